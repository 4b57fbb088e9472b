/*
 * Opens a group of hardware counters, checks that it really counts, and reads it around timed
 * runs. The first event leads the group: if it cannot be opened there are no counters at all,
 * while any other failing event only loses its column. After each failure counting stays 0, so
 * users of the group test that bit first. The add chain serves as the known work for the check.
 */
#include "fxcore/nam/lite/bench/bench_pmu.h"

#include "fxcore/nam/lite/bench/pmu_events.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <linux/perf_event.h>

namespace nam_lite_fast {

namespace {

// Descriptor 0 can be a real file, so a closed entry is marked by -1 and a zeroed group must pass
// through here before use.
void Reset(BenchPmuGroup* g)
{
    for (int i = 0; i < kPmuEvents; ++i) {
        g->fd[i] = -1;
        g->index[i] = -1;
    }
    g->count = 0;
    g->counting = 0;
}

} // namespace

void bench_pmu_close(BenchPmuGroup* g)
{
    pmu_close_fds(g->fd, g->index, &g->count);
    g->counting = 0;
}

void bench_pmu_open(BenchPmuGroup* g, const char* section)
{
    Reset(g);
    const PmuEventRow* rows = pmu_event_rows();
    for (int i = 0; i < kPmuEvents; ++i) {
        int err = 0;
        const int fd = pmu_open_event(rows[i], i == 0 ? -1 : g->fd[0], 0, &err);
        if (fd >= 0) {
            g->fd[i] = fd;
            // The index is the event's place among those opened, which is how a group read is
            // matched to events. If only the third of five fails, the indices are 0, 1, -1, 2, 3.
            g->index[i] = g->count;
            g->count += 1;
        } else if (i == 0) {
            std::printf("   %s. PMU: 使えない（perf_event_open(%s): errno=%d %s）。PMU の列は省く\n", section,
                        rows[0].label, err, std::strerror(err));
            return;
        } else {
            std::printf("   %s. PMU: %s は開けない（errno=%d %s）。その列は - にする\n", section, rows[i].label, err,
                        std::strerror(err));
        }
    }
    const PmuSystemCalls& calls = pmu_calls();
    calls.ioctl(g->fd[0], PERF_EVENT_IOC_RESET, PERF_IOC_FLAG_GROUP);
    if (calls.ioctl(g->fd[0], PERF_EVENT_IOC_ENABLE, PERF_IOC_FLAG_GROUP) < 0) {
        // Saved before printing, since printf may overwrite errno.
        const int err = errno;
        std::printf("   %s. PMU: 開始できない（errno=%d %s）。PMU の列は省く\n", section, err, std::strerror(err));
        bench_pmu_close(g);
        return;
    }
    // Enabling can succeed for a group the hardware cannot schedule together, so 256,000 additions
    // are run between two reads and the leader's value has to rise.
    std::uint64_t a[kPmuEvents] = {}, b[kPmuEvents] = {};
    bool ok = bench_pmu_read(*g, a);
    if (ok) {
        bench_add_chain(1000);
        ok = bench_pmu_read(*g, b);
    }
    if (ok && g->index[0] >= 0 && b[0] > a[0]) {
        g->counting = 1;
        std::printf("   %s. PMU: 使える（%d イベント。ユーザ空間のみ。値は割り込まれなかった回の 1 回あたりの平均）\n",
                    section, g->count);
        return;
    }
    std::printf("   %s. PMU: 開けたが数えていない（グループが PMU に載らない）。PMU の列は省く\n", section);
    bench_pmu_close(g);
}

bool bench_pmu_read(const BenchPmuGroup& g, std::uint64_t values[5])
{
    int err = 0;
    return g.fd[0] >= 0 && pmu_read_group_fds(g.fd[0], g.index, g.count, values, &err) == 0;
}

void bench_add_chain(std::uint64_t n)
{
    // The assembly loops decrement before they test, so 0 would wrap and run for 2^64 passes.
    if (n == 0) {
        return;
    }
    std::uint64_t acc = 0;
#if defined(__aarch64__)
    // Each add needs the previous sum, so the additions cannot overlap; 256 per pass keep the cost
    // of the loop control small beside them.
    __asm__ __volatile__("1:\n\t"
                         ".rept 256\n\t"
                         "add %0, %0, #1\n\t"
                         ".endr\n\t"
                         "subs %1, %1, #1\n\t"
                         "b.ne 1b\n\t"
                         : "+r"(acc), "+r"(n)
                         :
                         : "cc");
#elif defined(__x86_64__)
    __asm__ __volatile__("1:\n\t"
                         ".rept 256\n\t"
                         "addq $1, %0\n\t"
                         ".endr\n\t"
                         "subq $1, %1\n\t"
                         "jne 1b\n\t"
                         : "+r"(acc), "+r"(n)
                         :
                         : "cc");
#else
    for (std::uint64_t i = 0; i < n * 256; ++i) {
        acc = acc + 1;
        __asm__ __volatile__("" : "+r"(acc));
    }
#endif
}

} // namespace nam_lite_fast
