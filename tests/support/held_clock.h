#pragma once
// Drives the held virtual clock (Clock_HoldSleeps): whenever a thread sleeps,
// the clock moves to the end of the earliest held sleep and the helper waits
// for that sleep to end, until done() holds. Work that does not sleep on the
// clock (a daemon's reply, an event) runs meanwhile in real time.
#include "platform/clock/clock.h"

#include <chrono>
#include <functional>
#include <unistd.h>

namespace held_clock {

// Until done() or limit_s real seconds: each time advance() moved the clock,
// waits for a held sleep to end. step, when given, runs once before each move
// of the clock, while the sleep it ends is held: the test's own part in step
// with the sleeper (an audio period for each poll of a wait, say).
inline bool Drive(const std::function<bool()>& done, const std::function<bool()>& advance, int limit_s,
                  const std::function<void()>& step = {})
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(limit_s);
    bool stepped = false;
    while (std::chrono::steady_clock::now() < end) {
        if (done())
            return true;
        const int64_t ended = Clock_HeldSleepsEnded();
        if (step && !stepped) {
            // No move of the clock before its step: a sleeper that comes to be
            // held just after this look waits for the next turn.
            if (Clock_HeldSleeps() == 0) {
                usleep(500);
                continue;
            }
            step();
            stepped = true;
        }
        if (!advance()) {
            usleep(500);
            continue;
        }
        stepped = false;
        while (Clock_HeldSleepsEnded() == ended && std::chrono::steady_clock::now() < end)
            usleep(100);
    }
    return done();
}

}  // namespace held_clock

// False when done() did not come within limit_s real seconds (a hang); step
// as for Drive.
inline bool AdvanceHeldUntil(const std::function<bool()>& done, int limit_s = 120,
                             const std::function<void()>& step = {})
{
    return held_clock::Drive(done, Clock_AdvanceToHeld, limit_s, step);
}

// The same, the clock moved only to the ends of thread tid's sleeps (others'
// sleeps that end before are let go on the way): what that thread sees of the
// clock is then its own sleeps alone.
inline bool AdvanceThreadUntil(int tid, const std::function<bool()>& done, int limit_s = 120)
{
    return held_clock::Drive(
        done,
        [tid] {
            const int64_t at = Clock_HeldEndOf(tid);
            if (at < 0)
                return false;
            Clock_Advance(at - Clock_MonoMs());
            return true;
        },
        limit_s);
}
