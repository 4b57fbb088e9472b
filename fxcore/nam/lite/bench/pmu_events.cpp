/*
 * Wraps the perf system calls used for counter groups: opening an event with a fallback encoding,
 * reading a whole group with checks, and closing it. Every call goes through a replaceable
 * function table, and the event rows can be switched to software events, so tests can run without
 * hardware counters. Descriptors and indexes stay with the caller.
 */
#include "fxcore/nam/lite/bench/pmu_events.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <linux/perf_event.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace nam_lite_fast {

namespace {

long RealOpen(const PerfAttr* attr, pid_t pid, int cpu, int group_fd, unsigned long flags)
{
    return syscall(SYS_perf_event_open, attr, pid, cpu, group_fd, flags);
}

int RealIoctl(int fd, unsigned long request, unsigned long arg)
{
    return ::ioctl(fd, request, arg);
}

long RealRead(int fd, void* buffer, std::size_t bytes)
{
    return ::read(fd, buffer, bytes);
}

int RealClose(int fd)
{
    return ::close(fd);
}

const PmuSystemCalls kRealCalls{RealOpen, RealIoctl, RealRead, RealClose};
std::atomic<const PmuSystemCalls*> g_calls{&kRealCalls};

// Rows are in event order, since callers use the position as the event number. Where both
// encodings are equal, there is no second attempt.
const PmuEventRow kHardwareRows[kPmuEvents] = {
    {0, PERF_TYPE_HARDWARE, PERF_COUNT_HW_CPU_CYCLES, PERF_TYPE_RAW, 0x11, "cycles"},
    {1, PERF_TYPE_HARDWARE, PERF_COUNT_HW_INSTRUCTIONS, PERF_TYPE_RAW, 0x08, "instructions"},
    {2, PERF_TYPE_HW_CACHE, 0x10000, PERF_TYPE_RAW, 0x03, "L1D read miss"},
    {3, PERF_TYPE_RAW, 0x17, PERF_TYPE_RAW, 0x17, "L2D_CACHE_REFILL(0x17)"},
    {4, PERF_TYPE_RAW, 0x01, PERF_TYPE_RAW, 0x01, "L1I_CACHE_REFILL(0x01)"},
};

const PmuEventRow kSoftwareRows[kPmuEvents] = {
    {0, PERF_TYPE_SOFTWARE, PERF_COUNT_SW_TASK_CLOCK, PERF_TYPE_SOFTWARE, PERF_COUNT_SW_TASK_CLOCK, "cycles"},
    {1, PERF_TYPE_SOFTWARE, PERF_COUNT_SW_CPU_CLOCK, PERF_TYPE_SOFTWARE, PERF_COUNT_SW_CPU_CLOCK, "instructions"},
    {2, PERF_TYPE_SOFTWARE, PERF_COUNT_SW_PAGE_FAULTS, PERF_TYPE_SOFTWARE, PERF_COUNT_SW_PAGE_FAULTS,
     "L1D read miss"},
    {3, PERF_TYPE_SOFTWARE, PERF_COUNT_SW_CONTEXT_SWITCHES, PERF_TYPE_SOFTWARE, PERF_COUNT_SW_CONTEXT_SWITCHES,
     "L2D_CACHE_REFILL(0x17)"},
    {4, PERF_TYPE_SOFTWARE, PERF_COUNT_SW_CPU_MIGRATIONS, PERF_TYPE_SOFTWARE, PERF_COUNT_SW_CPU_MIGRATIONS,
     "L1I_CACHE_REFILL(0x01)"},
};
std::atomic<bool> g_software{false};

// Mirrors the kernel's layout for the read format requested in OpenOnce; changing that format
// means changing this struct. Only the first nr values are filled.
struct GroupRead
{
    std::uint64_t nr;
    std::uint64_t time_enabled;
    std::uint64_t time_running;
    std::uint64_t value[kPmuEvents];
};
static_assert(sizeof(GroupRead) == 64);

long OpenOnce(std::uint32_t type, std::uint64_t config, bool leader, int group_fd, unsigned long flags)
{
    PerfAttr attr;
    std::memset(&attr, 0, sizeof attr);
    attr.size = sizeof attr;
    attr.type = type;
    attr.config = config;
    attr.read_format = PERF_FORMAT_GROUP | PERF_FORMAT_TOTAL_TIME_ENABLED | PERF_FORMAT_TOTAL_TIME_RUNNING;
    // Only the leader starts disabled. Members count when the leader does, so enabling it starts
    // the group together.
    attr.flags = (leader ? 1u : 0u) | (1u << 5) | (1u << 6);
    // Pid 0 with cpu -1 follows the calling thread on whichever CPU it runs.
    return pmu_calls().perf_event_open(&attr, 0, -1, group_fd, flags);
}

} // namespace

const PmuSystemCalls& pmu_calls()
{
    return *g_calls.load(std::memory_order_acquire);
}

const PmuEventRow* pmu_event_rows()
{
    return g_software.load(std::memory_order_acquire) ? kSoftwareRows : kHardwareRows;
}

int pmu_open_event(const PmuEventRow& row, int group_fd, unsigned long flags, int* err)
{
    const bool leader = group_fd < 0;
    long fd = OpenOnce(row.type, row.config, leader, group_fd, flags);
    // errno is taken right after each attempt, before another call can change it.
    int e = fd < 0 ? errno : 0;
    if (fd < 0 && (row.fallback_type != row.type || row.fallback_config != row.config)) {
        fd = OpenOnce(row.fallback_type, row.fallback_config, leader, group_fd, flags);
        e = fd < 0 ? errno : 0;
    }
    *err = e;
    return fd < 0 ? -1 : static_cast<int>(fd);
}

int pmu_read_group_fds(int leader, const std::int32_t index[kPmuEvents], int count,
                       std::uint64_t values[kPmuEvents], int* err)
{
    GroupRead g;
    std::memset(&g, 0, sizeof g);
    const long n = pmu_calls().read(leader, &g, sizeof g);
    if (n < 0) {
        *err = errno;
        return 2;
    }
    // Three header words come before the values, so a group of 4 needs at least (4 + 3) x 8 = 56
    // bytes.
    if (n < static_cast<long>((count + 3) * 8) || g.nr != static_cast<std::uint64_t>(count)) {
        return 3;
    }
    if (g.time_running == 0) {
        return 4;
    }
    for (int i = 0; i < kPmuEvents; ++i) {
        // Maps read positions back to event order. Values are written only on success; earlier
        // returns leave the caller's array untouched.
        values[i] = index[i] >= 0 ? g.value[index[i]] : 0;
    }
    return 0;
}

void pmu_close_fds(std::int32_t fd[kPmuEvents], std::int32_t index[kPmuEvents], std::int32_t* count)
{
    const PmuSystemCalls& calls = pmu_calls();
    if (fd[0] >= 0) {
        calls.ioctl(fd[0], PERF_EVENT_IOC_DISABLE, PERF_IOC_FLAG_GROUP);
    }
    // Going backwards closes the leader in slot 0 last, after its members.
    for (int i = kPmuEvents - 1; i >= 0; --i) {
        if (fd[i] >= 0) {
            calls.close(fd[i]);
        }
    }
    for (int i = 0; i < kPmuEvents; ++i) {
        fd[i] = -1;
        index[i] = -1;
    }
    *count = 0;
}

namespace testing {

void pmu_set_calls(const PmuSystemCalls* calls)
{
    // Only the pointer is kept, so the table must outlive its use.
    g_calls.store(calls ? calls : &kRealCalls, std::memory_order_release);
}

void pmu_use_software_events(bool on)
{
    // Affects events opened afterwards; a group already open keeps its counters.
    g_software.store(on, std::memory_order_release);
}

} // namespace testing

} // namespace nam_lite_fast
