#pragma once
// The instrument's clocks: wall time, monotonic time and sleeps.
//
// On the instrument the wall clock is the system clock and a set calls
// settimeofday. On this computer the machine's clock is never set: the board
// keeps its own offset, which a set moves (with a line); the board file
// "/etc/board_clock" can start it at another date ("date=<epoch seconds>") or
// make every set fail ("set=refuse").
//
// Tests can run the clocks virtually: time then stands still except for
// Clock_Advance and sleeps, which return at once and advance it.
#include <cstdint>
#include <poll.h>

// Wall time in milliseconds and in seconds since 1970.
int64_t Clock_WallMs(void);
int64_t Clock_WallSec(void);
// Monotonic milliseconds (an arbitrary origin).
int64_t Clock_MonoMs(void);
// Sleeps ms milliseconds (nothing for ms <= 0).
void Clock_SleepMs(int64_t ms);
// Sets the wall clock to sec. Returns 0, or -1 with errno set.
int Clock_SetWall(int64_t sec);
// poll() with its limit (timeout_ms, -1 for none) on the monotonic clock.
// Virtually, descriptors that are ready answer at once; with none ready the
// limit passes at once and advances the clock, as a sleep does, or, held, the
// wait is a held sleep that times out when the clock reaches its end.
int Clock_Poll(struct pollfd* fds, nfds_t n, int timeout_ms);

// Tests: virtual time starting with a machine wall time of wall_ms (the
// monotonic clock starts at 1000000 ms); sleeps are recorded. A real sleep
// under way goes on virtually from the next hold or advance.
void Clock_UseVirtual(int64_t wall_ms);
void Clock_UseReal(void);
void Clock_Advance(int64_t ms);
// Tests, virtual time: with hold on, a sleep blocks until Clock_Advance (or
// Clock_AdvanceToHeld) has moved the clock to its end, instead of returning
// at once. Hold off, or the real clock, lets every held sleep go.
void Clock_HoldSleeps(bool hold);
// Sleeps (and descriptor waits) blocked now, and how many held ones have
// ended so far.
int Clock_HeldSleeps(void);
int64_t Clock_HeldSleepsEnded(void);
// Moves the virtual clock to the end of the earliest held sleep; false when none
// is held or a wait on the world is open.
bool Clock_AdvanceToHeld(void);
// The end of the sleep that thread tid (its kernel id) is held in, on the
// monotonic clock; -1 when it is not held.
int64_t Clock_HeldEndOf(int tid);
// A wait on something outside the clock (a daemon's event) with a time limit on
// the clock: while one is open, Clock_AdvanceToHeld leaves the clock alone, so
// other threads' held sleeps do not use up the limit. No effect otherwise.
void Clock_AwaitBegin(void);
void Clock_AwaitEnd(void);
struct ClockAwait {
    ClockAwait() { Clock_AwaitBegin(); }
    ~ClockAwait() { Clock_AwaitEnd(); }
    ClockAwait(const ClockAwait&) = delete;
    ClockAwait& operator=(const ClockAwait&) = delete;
};
// Takes the recorded virtual sleeps, oldest first; returns how many were copied.
int Clock_TakeSleeps(int64_t* out, int max);
// Forgets the board file and the offset; the next call reads them again.
void Clock_Reset(void);
