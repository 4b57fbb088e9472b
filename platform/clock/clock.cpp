// The clocks shared by both builds: machine time, real or virtual, and sleeps.
#include "platform/clock/clock.h"

#include "platform/clock/clock_board.h"

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <set>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

namespace {

// Guards all the state below and, through the ClockBoard_ calls made under it, the board's as
// well. It is not recursive, so nothing here may call another Clock_ function while holding it.
std::mutex s_Lock;
bool s_Virtual = false;
// Sleeps and advances move both virtual clocks by the same step, while a set moves only the wall
// one, so the ends of held sleeps stay valid across it.
int64_t s_VirtWallMs = 0;
int64_t s_VirtMonoMs = 0;
constexpr std::size_t kMaxSleeps = 256;
// Held sleeps: their ends on the virtual monotonic clock.
bool s_Hold = false;
int64_t s_HeldEnded = 0;
int s_Awaiting = 0;
// How often a held descriptor wait looks at the clock.
constexpr int kHeldPollSliceMs = 10;

// Made on first use and never destroyed, so the clocks serve static
// initialisation and threads that outlive main alike.
struct Waits {
    std::deque<int64_t> sleeps;
    // Two threads may be held to the same end, hence a multiset. Each erases its entry by
    // iterator, which leaves an equal one in place.
    std::multiset<int64_t> heldEnds;
    std::map<int, int64_t> heldEndOf;  // by thread
    std::condition_variable cond;
};
Waits& s_W()
{
    static Waits* w = new Waits;
    return *w;
}

int64_t s_Read(clockid_t id)
{
    struct timespec ts = {};
    clock_gettime(id, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// Machine wall time; the lock is held.
int64_t s_MachineWallMs()
{
    return s_Virtual ? s_VirtWallMs : s_Read(CLOCK_REALTIME);
}

}  // namespace

int64_t Clock_WallMs(void)
{
    std::lock_guard<std::mutex> g(s_Lock);
    // The board gets the same machine time that its offset is added to, since a date in the board
    // file becomes an offset against it.
    int64_t m = s_MachineWallMs();
    return m + ClockBoard_OffsetMs(m);
}

int64_t Clock_WallSec(void)
{
    int64_t ms = Clock_WallMs();
    // Rounds down before 1970 too: -1 ms gives -1 and -1001 ms gives -2, where plain division
    // would give 0 and -1.
    return ms >= 0 ? ms / 1000 : -((-ms + 999) / 1000);
}

int64_t Clock_MonoMs(void)
{
    std::lock_guard<std::mutex> g(s_Lock);
    return s_Virtual ? s_VirtMonoMs : s_Read(CLOCK_MONOTONIC);
}

void Clock_SleepMs(int64_t ms)
{
    if (ms <= 0)
        return;
    {
        std::unique_lock<std::mutex> g(s_Lock);
        bool rest = false;
        if (!s_Virtual) {
            // A real sleep; what is left of it when a test turns the clock virtual
            // is slept there (not recorded: the test did not see it start).
            const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
            // False means the time ran out on the real clock, so the sleep is complete. Otherwise
            // the rest goes on virtually: turned 400 ms into a 1000 ms sleep, about 600 ms remain.
            if (!s_W().cond.wait_until(g, end, [] { return s_Virtual; }))
                return;
            ms = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()).count();
            if (ms <= 0)
                return;
            rest = true;
        }
        {
            if (!rest) {
                if (s_W().sleeps.size() == kMaxSleeps)
                    s_W().sleeps.pop_front();
                s_W().sleeps.push_back(ms);
            }
            // Without a hold the sleeper moves the clock itself, so two threads sleeping 100 ms
            // each move it by 200 ms.
            if (!s_Hold) {
                s_VirtWallMs += ms;
                s_VirtMonoMs += ms;
                return;
            }
            const int64_t end = s_VirtMonoMs + ms;
            auto at = s_W().heldEnds.insert(end);
            const int tid = static_cast<int>(syscall(SYS_gettid));
            s_W().heldEndOf[tid] = end;
            s_W().cond.notify_all();
            // Waiting releases the lock, so another thread can advance the clock. A sleep let go
            // by the end of the hold leaves the clock where it is.
            s_W().cond.wait(g, [&] { return !s_Virtual || !s_Hold || s_VirtMonoMs >= end; });
            s_W().heldEndOf.erase(tid);
            s_W().heldEnds.erase(at);
            // Counted under the same lock as the removal, so whoever sees the sleep gone also sees
            // it counted.
            ++s_HeldEnded;
            s_W().cond.notify_all();
            return;
        }
    }
}

int Clock_Poll(struct pollfd* fds, nfds_t n, int timeout_ms)
{
    std::unique_lock<std::mutex> g(s_Lock);
    // The lock is dropped before any poll that may block, or every other clock call would stall
    // with it.
    if (!s_Virtual || timeout_ms < 0) {
        g.unlock();
        return poll(fds, n, timeout_ms);
    }
    int rc;
    if (!s_Hold) {
        g.unlock();
        rc = poll(fds, n, 0);
        // Only a timeout uses up the limit; ready descriptors or an error leave the clock still.
        if (rc == 0) {
            g.lock();
            s_VirtWallMs += timeout_ms;
            s_VirtMonoMs += timeout_ms;
        }
        return rc;
    }
    const int64_t end = s_VirtMonoMs + timeout_ms;
    auto at = s_W().heldEnds.insert(end);
    const int tid = static_cast<int>(syscall(SYS_gettid));
    s_W().heldEndOf[tid] = end;
    s_W().cond.notify_all();
    int err;
    // The condition variable cannot wake a poll, so the wait runs in short real slices and looks
    // at the clock between them. The descriptors are polled at least once, even with a limit of 0.
    do {
        g.unlock();
        rc = poll(fds, n, kHeldPollSliceMs);
        // Kept because the locking and bookkeeping that follow may change errno before the caller
        // reads it.
        err = errno;
        g.lock();
    } while (rc == 0 && s_Virtual && s_Hold && s_VirtMonoMs < end);
    s_W().heldEndOf.erase(tid);
    s_W().heldEnds.erase(at);
    ++s_HeldEnded;
    s_W().cond.notify_all();
    errno = err;
    return rc;
}

int Clock_SetWall(int64_t sec)
{
    std::lock_guard<std::mutex> g(s_Lock);
    int64_t machine = s_MachineWallMs();
    int64_t next = machine;
    int rc = ClockBoard_Set(sec, machine, s_Virtual, &next);
    // The board decides what the machine's time becomes: unchanged where it keeps an offset, the
    // new time where the machine itself is set.
    if (rc == 0 && s_Virtual)
        s_VirtWallMs = next;
    return rc;
}

void Clock_UseVirtual(int64_t wall_ms)
{
    std::lock_guard<std::mutex> g(s_Lock);
    s_Virtual = true;
    s_VirtWallMs = wall_ms;
    s_VirtMonoMs = 1000000;
    s_Hold = false;
    s_W().sleeps.clear();
    // A real sleep under way turns at the next hold or advance, not here: a test
    // that holds right after turning finds it held, whatever the threads' timing.
}

void Clock_UseReal(void)
{
    std::lock_guard<std::mutex> g(s_Lock);
    s_Virtual = false;
    s_Hold = false;
    s_W().sleeps.clear();
    s_W().cond.notify_all();
}

void Clock_Advance(int64_t ms)
{
    std::lock_guard<std::mutex> g(s_Lock);
    if (!s_Virtual || ms <= 0)
        return;
    s_VirtWallMs += ms;
    s_VirtMonoMs += ms;
    s_W().cond.notify_all();
}

void Clock_HoldSleeps(bool hold)
{
    std::lock_guard<std::mutex> g(s_Lock);
    s_Hold = hold;
    s_W().cond.notify_all();
}

int Clock_HeldSleeps(void)
{
    std::lock_guard<std::mutex> g(s_Lock);
    return static_cast<int>(s_W().heldEnds.size());
}

int64_t Clock_HeldSleepsEnded(void)
{
    std::lock_guard<std::mutex> g(s_Lock);
    return s_HeldEnded;
}

bool Clock_AdvanceToHeld(void)
{
    std::lock_guard<std::mutex> g(s_Lock);
    if (!s_Virtual || s_W().heldEnds.empty() || s_Awaiting > 0)
        return false;
    // Zero or less when a sleep's end is reached but its thread has not yet removed it. With the
    // clock at 1000000 and ends at 1000050 and 1000200, the first call steps 50; further calls
    // step 0 until that thread has left, then 150.
    const int64_t step = *s_W().heldEnds.begin() - s_VirtMonoMs;
    if (step > 0) {
        s_VirtWallMs += step;
        s_VirtMonoMs += step;
    }
    s_W().cond.notify_all();
    return true;
}

int64_t Clock_HeldEndOf(int tid)
{
    std::lock_guard<std::mutex> g(s_Lock);
    auto it = s_W().heldEndOf.find(tid);
    return it == s_W().heldEndOf.end() ? -1 : it->second;
}

int Clock_TakeSleeps(int64_t* out, int max)
{
    std::lock_guard<std::mutex> g(s_Lock);
    int n = 0;
    // Sleeps beyond max stay queued for the next call.
    while (n < max && !s_W().sleeps.empty()) {
        out[n++] = s_W().sleeps.front();
        s_W().sleeps.pop_front();
    }
    return n;
}

void Clock_Reset(void)
{
    std::lock_guard<std::mutex> g(s_Lock);
    ClockBoard_Reset();
}

void Clock_AwaitBegin(void)
{
    std::lock_guard<std::mutex> g(s_Lock);
    // A count, not a flag, so that waits of several threads may overlap.
    ++s_Awaiting;
}

void Clock_AwaitEnd(void)
{
    std::lock_guard<std::mutex> g(s_Lock);
    --s_Awaiting;
}
