#pragma once
// What the two event-counter facilities share: the attribute record, the four
// system calls (replaceable by tests), opening one event with its fallback,
// the validated group read and closing a group.
#include <cstddef>
#include <cstdint>
#include <sys/types.h>

namespace nam_lite_fast {

constexpr int kPmuEvents = 5;

// The perf_event_attr record up to its 136-byte size (the distribution's
// headers stop at an older size).
struct PerfAttr
{
    std::uint32_t type;
    std::uint32_t size;
    std::uint64_t config;
    std::uint64_t sample_period;
    std::uint64_t sample_type;
    std::uint64_t read_format;
    std::uint64_t flags; // bit 0 disabled, 5 exclude_kernel, 6 exclude_hv
    std::uint32_t wakeup_events;
    std::uint32_t bp_type;
    std::uint64_t config1;
    std::uint64_t config2;
    std::uint64_t branch_sample_type;
    std::uint64_t sample_regs_user;
    std::uint32_t sample_stack_user;
    std::int32_t clockid;
    std::uint64_t sample_regs_intr;
    std::uint32_t aux_watermark;
    std::uint16_t sample_max_stack;
    std::uint16_t reserved_2;
    std::uint32_t aux_sample_size;
    std::uint32_t reserved_3;
    std::uint64_t sig_data;
    std::uint64_t config3;
};
static_assert(sizeof(PerfAttr) == 136, "perf_event_attr of size 136");

struct PmuSystemCalls
{
    long (*perf_event_open)(const PerfAttr* attr, pid_t pid, int cpu, int group_fd, unsigned long flags);
    int (*ioctl)(int fd, unsigned long request, unsigned long arg);
    long (*read)(int fd, void* buffer, std::size_t bytes);
    int (*close)(int fd);
};

struct PmuEventRow
{
    int event;
    std::uint32_t type;
    std::uint64_t config;
    std::uint32_t fallback_type;
    std::uint64_t fallback_config;
    const char* label;
};

// The calls in use (the real ones unless a test replaced them).
const PmuSystemCalls& pmu_calls();

// Opens one event (leader when group_fd < 0); on failure returns -1 with the
// errno of the last attempt in *err.
int pmu_open_event(const PmuEventRow& row, int group_fd, unsigned long flags, int* err);

// One validated group read: 0 ok, 2 read failed (errno in *err), 3 short read
// or a wrong event count, 4 the group was never on the PMU.
int pmu_read_group_fds(int leader, const std::int32_t index[kPmuEvents], int count,
                       std::uint64_t values[kPmuEvents], int* err);

// Disables the group, closes the members last first and then the leader, and
// marks everything closed.
void pmu_close_fds(std::int32_t fd[kPmuEvents], std::int32_t index[kPmuEvents], std::int32_t* count);

// Hardware rows, or the software stand-ins while a test asks for them.
const PmuEventRow* pmu_event_rows();

namespace testing {
// nullptr restores the real calls.
void pmu_set_calls(const PmuSystemCalls* calls);
// Task clock, CPU clock, page faults, context switches, migrations.
void pmu_use_software_events(bool on);
} // namespace testing

} // namespace nam_lite_fast
