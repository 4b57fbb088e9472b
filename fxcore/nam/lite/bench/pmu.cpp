/*
 * Keeps one process-wide group of perf counters that a single thread opens, reads and closes.
 * Opening builds the group event by event, starts it and proves that cycles advance before
 * publishing it through the open flag. Reads are then accepted only from the thread whose token
 * matches the set's. Failures are written to one shared text buffer, which the caller fetches
 * afterwards.
 */
#include "fxcore/nam/lite/bench/pmu.h"

#include "fxcore/nam/lite/bench/pmu_events.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <linux/perf_event.h>

namespace nam_lite_fast {

namespace {

const char* const kNames[kPmuEvents] = {"cycles", "instr", "L1D_refill", "L2D_refill", "L1I_refill"};

struct PmuCounterSet
{
    // Slot i belongs to event i, and -1 means it has no counter. Slot 0 is the group leader.
    std::int32_t fd[kPmuEvents] = {-1, -1, -1, -1, -1};
    // Position of each event's value in the group read, which holds opened events only. If event 2
    // fails to open, the indexes are 0, 1, -1, 2, 3 and count is 4.
    std::int32_t index[kPmuEvents] = {-1, -1, -1, -1, -1};
    std::int32_t count = 0;
    std::atomic<bool> open{false};
    std::uint32_t owner_token = 0;
    bool error_reported = false;
    char error_text[256] = {};
};

PmuCounterSet g_set;
// 0 means this thread has never opened the set. Closing leaves the token in place; the next open
// changes the owner's number, so a stale token no longer matches.
thread_local std::uint32_t pmu_thread_token = 0;

const char* Describe(int err)
{
    const char* d = strerrordesc_np(err);
    return d ? d : "unknown error";
}

void pmu_set_error(const char* format, ...) __attribute__((format(printf, 1, 2)));
void pmu_set_error(const char* format, ...)
{
    va_list ap;
    va_start(ap, format);
    std::vsnprintf(g_set.error_text, sizeof g_set.error_text, format, ap);
    va_end(ap);
}

void pmu_append_error(const char* format, ...) __attribute__((format(printf, 1, 2)));
void pmu_append_error(const char* format, ...)
{
    const std::size_t used = std::strlen(g_set.error_text);
    // A full buffer already holds 255 characters and the terminator, so further text is dropped.
    if (used >= sizeof g_set.error_text - 1) {
        return;
    }
    va_list ap;
    va_start(ap, format);
    std::vsnprintf(g_set.error_text + used, sizeof g_set.error_text - used, format, ap);
    va_end(ap);
}

int pmu_read_group(std::uint64_t values[kPmuEvents], int* err)
{
    return pmu_read_group_fds(g_set.fd[0], g_set.index, g_set.count, values, err);
}

void CloseAll()
{
    pmu_close_fds(g_set.fd, g_set.index, &g_set.count);
}

void SetStatusText(int status, const char* what, int err)
{
    switch (status) {
    case 2:
        pmu_set_error("%s: read() に失敗（errno=%d %s）", what, err, Describe(err));
        break;
    case 3:
        pmu_set_error("%s: 読み出した長さが合わない", what);
        break;
    default:
        pmu_set_error("%s: PMU に載っていない（time_running == 0）", what);
        break;
    }
}

bool Owner()
{
    return pmu_thread_token != 0 && pmu_thread_token == g_set.owner_token;
}

} // namespace

bool pmu_open()
{
    if (g_set.open.load(std::memory_order_acquire)) {
        if (Owner()) {
            // Opening again on the owning thread succeeds and leaves the counters running.
            return true;
        }
        pmu_set_error("別のスレッドで開いている（そのスレッドで close() してから開く）");
        return false;
    }
    g_set.error_text[0] = '\0';
    const PmuEventRow* rows = pmu_event_rows();
    for (int i = 0; i < kPmuEvents; ++i) {
        int err = 0;
        const int fd = pmu_open_event(rows[i], i == 0 ? -1 : g_set.fd[0], PERF_FLAG_FD_CLOEXEC, &err);
        if (fd >= 0) {
            g_set.fd[i] = fd;
            g_set.index[i] = g_set.count;
            g_set.count += 1;
        } else if (i == 0) {
            // Without the leader there is no group to join, so only this failure ends the open. A
            // missing member is noted and reads as 0, which means the error text can be non-empty
            // after a successful open.
            pmu_set_error("perf_event_open(%s) に失敗（errno=%d %s）", kNames[0], err, Describe(err));
            return false;
        } else {
            pmu_append_error("%s%s errno=%d %s", g_set.error_text[0] ? " / " : "開けないイベント（値は 0）: ",
                             kNames[i], err, Describe(err));
        }
    }
    const PmuSystemCalls& calls = pmu_calls();
    calls.ioctl(g_set.fd[0], PERF_EVENT_IOC_RESET, PERF_IOC_FLAG_GROUP);
    if (calls.ioctl(g_set.fd[0], PERF_EVENT_IOC_ENABLE, PERF_IOC_FLAG_GROUP) < 0) {
        // Saved first, because the calls made while closing can overwrite errno.
        const int err = errno;
        CloseAll();
        pmu_set_error("開始できない（ioctl(ENABLE): errno=%d %s）", err, Describe(err));
        return false;
    }
    std::uint64_t a[kPmuEvents] = {}, b[kPmuEvents] = {};
    int err = 0;
    int status = pmu_read_group(a, &err);
    if (status == 0) {
        // Volatile keeps the loop from being optimised away, so cycles must rise between the two
        // reads.
        volatile int spin = 0;
        for (int i = 0; i < 1000; ++i) {
            spin = spin + 1;
        }
        status = pmu_read_group(b, &err);
    }
    if (status != 0 || b[0] <= a[0]) {
        CloseAll();
        if (status == 0) {
            pmu_set_error("%s: cycles が増えない（グループが PMU に載らない）", "開けたが数えていない");
        } else {
            SetStatusText(status, "開けたが数えていない", err);
        }
        return false;
    }
    g_set.owner_token += 1;
    // After wrapping, 0 is skipped because it marks threads without a token.
    if (g_set.owner_token == 0) {
        g_set.owner_token = 1;
    }
    pmu_thread_token = g_set.owner_token;
    g_set.error_reported = false;
    g_set.open.store(true, std::memory_order_release);
    return true;
}

bool pmu_is_open()
{
    return g_set.open.load(std::memory_order_relaxed);
}

bool pmu_read(std::uint64_t values[5])
{
    if (!values || !g_set.open.load(std::memory_order_acquire)) {
        return false;
    }
    if (!Owner()) {
        // Only the first read failure after an open sets the text, so repeated failures don't
        // overwrite the cause.
        if (!g_set.error_reported) {
            g_set.error_reported = true;
            pmu_set_error("%s: 開いたスレッドではない", "read");
        }
        return false;
    }
    int err = 0;
    const int status = pmu_read_group(values, &err);
    if (status == 0) {
        return true;
    }
    if (!g_set.error_reported) {
        g_set.error_reported = true;
        SetStatusText(status, "read", err);
    }
    return false;
}

void pmu_close()
{
    if (!g_set.open.load(std::memory_order_acquire)) {
        return;
    }
    g_set.open.store(false, std::memory_order_release);
    CloseAll();
}

bool pmu_has_event(int event)
{
    // A negative event becomes a large unsigned value, so one comparison rejects both ends.
    const auto i = static_cast<unsigned>(event);
    return i < kPmuEvents && g_set.open.load(std::memory_order_acquire) && g_set.fd[i] >= 0;
}

const char* pmu_event_name(int event)
{
    const auto i = static_cast<unsigned>(event);
    return i < kPmuEvents ? kNames[i] : "unknown";
}

const char* pmu_last_error()
{
    return g_set.error_text;
}

} // namespace nam_lite_fast
