// Section E. The measurement and the cold-page step are portable; the run
// bodies are fixed instruction sequences on aarch64 (stamps, waits, loads,
// stores, prefetches and line zeroing in one asm statement each).
#include "fxcore/nam/lite/bench/run/bench_cache.h"

#include "fxcore/nam/lite/bench/bench_table.h"
#include "fxcore/nam/lite/lite_arch.h"

#include <cstdio>
#include <cstring>

namespace nam_lite_fast {

// Measures reads, writes, prefetches and DC ZVA on lines that are either warm or freshly evicted,
// and prints the results in cycles. bench_cache_tests drives it: it times the stamps themselves
// first, since their cost is handed to each later row for subtraction, then checks whether DC ZVA
// is usable, then runs the test groups. A run body takes its page from bench_prepare_cold_page,
// stamps the counter around one asm sequence and returns tick intervals; the measure functions
// filter and average those. The page counter and the PMU handle are shared state, so the tests
// must run one at a time.
std::uint32_t g_BenchColdPage = 0;

// Needs a work area of at least 2 MB (512 pages of 4096 bytes). Returns a page whose first 36
// lines have been evicted but whose address translation has just been used.
unsigned char* bench_prepare_cold_page()
{
    // 167 is odd and so shares no factor with 512: all the pages are visited before one repeats.
    // The first call uses page 167, the fourth wraps to 156.
    g_BenchColdPage = (g_BenchColdPage + 167) % 512;
    unsigned char* page = g_BenchState.work_area + static_cast<std::size_t>(g_BenchColdPage) * 4096;
    // 36 lines cover the largest user, the 32 lines of E3, and the 13 lines that E1 and E2 touch.
    for (int line = 0; line < 36; ++line) {
        arch::clean_invalidate_line(page + 64 * line);
    }
    arch::data_barrier();
    volatile const std::uint64_t* last = reinterpret_cast<const std::uint64_t*>(page + 4032);
    (void)*last;
    return page;
}

namespace detail {

void measure_begin(MeasureState& m)
{
    m = MeasureState{};
    m.r = BenchResult{};
    // Half a microsecond in ticks: a 25 MHz counter gives 12.5. It keeps the outlier limit from
    // becoming too tight when runs last only a few ticks.
    m.addend = g_BenchTimerHz * 5e-7;
}

void measure_attempt_begin(MeasureState& m)
{
    // With the counters off the read is skipped and before_ok is false, which makes the end of the
    // attempt ignore the events as well.
    m.before_ok = (g_BenchCachePmu.counting & 1) && bench_pmu_read(g_BenchCachePmu, m.before);
}

// Turns one attempt's runs into one pair of means. It may be called at most kBenchAttempts times
// after measure_begin, because r.count indexes the fixed arrays.
void measure_attempt_end(MeasureState& m, const BenchIntervals* runs)
{
    std::uint64_t after[5];
    // The counters are read before the statistics below, so the sorting work is not counted. The
    // event sums cover all 32 runs, including those the time filter later drops.
    if (m.before_ok && bench_pmu_read(g_BenchCachePmu, after)) {
        m.sum_l1d += after[2] - m.before[2];
        m.sum_l2 += after[3] - m.before[3];
        ++m.counted;
    }
    std::uint64_t totals[kBenchRunsPerAttempt];
    for (int i = 0; i < kBenchRunsPerAttempt; ++i) {
        totals[i] = runs[i].total;
    }
    std::nth_element(totals, totals + 16, totals + kBenchRunsPerAttempt);
    // The filter looks at the total, so a run interrupted during its preparation or wait is
    // dropped too. With a middle total of 400 ticks at 25 MHz the limit is 512.5.
    const double threshold = 1.25 * static_cast<double>(totals[16]) + m.addend;
    double d = 0.0, s = 0.0;
    int kept = 0;
    for (int i = 0; i < kBenchRunsPerAttempt; ++i) {
        if (static_cast<double>(runs[i].total) <= threshold) {
            d += static_cast<double>(runs[i].main);
            s += static_cast<double>(runs[i].second);
            ++kept;
        }
    }
    m.r.excluded += kBenchRunsPerAttempt - kept;
    m.r.attempts += kBenchRunsPerAttempt;
    // kept cannot be zero: at least 17 totals are no larger than totals[16], which itself lies
    // below the threshold.
    m.means[m.r.count] = d / kept;
    m.seconds[m.r.count] = s / kept;
    ++m.r.count;
}

// Needs at least one finished attempt. The two arrays are sorted independently, so median and
// issue may come from different attempts.
BenchResult measure_end(MeasureState& m)
{
    const int n = m.r.count;
    std::sort(m.means, m.means + n);
    std::sort(m.seconds, m.seconds + n);
    // For an odd count both indices meet, at 10 for 21 groups; for an even count such as 20 the
    // elements 9 and 10 are averaged.
    m.r.median = (m.means[(n - 1) / 2] + m.means[n / 2]) / 2.0;
    m.r.min = m.means[0];
    m.r.issue = (m.seconds[(n - 1) / 2] + m.seconds[n / 2]) / 2.0;
    if (m.counted > 0) {
        // Scales the sums to events per run, over the attempts whose two counter reads both
        // succeeded. A negative index means the event has no counter, and its result field is left
        // untouched.
        const double f = 1.0 / (32.0 * m.counted);
        if (g_BenchCachePmu.index[2] >= 0) {
            m.r.pmu_l1d = static_cast<double>(m.sum_l1d) * f;
        }
        if (g_BenchCachePmu.index[3] >= 0) {
            m.r.pmu_l2 = static_cast<double>(m.sum_l2) * f;
        }
    }
    return m.r;
}

} // namespace detail

// Bit 4 set means DC ZVA is prohibited; the low four bits give the block size as 4 << bs bytes, so
// 4 means 64. Other sizes are refused because the run bodies step by 64.
bool bench_print_dczid(std::uint64_t dczid)
{
    const unsigned dzp = (dczid >> 4) & 1u;
    const unsigned bs = dczid & 0xfu;
    const bool usable = dzp == 0 && bs == 4;
    std::printf("   DCZID_EL0 = 0x%llx（DZP = %u、ブロック %u バイト）→ DC ZVA は%s\n",
                static_cast<unsigned long long>(dczid), dzp, 4u << bs, usable ? "使える" : "使えない（E2 (iii) と E4 は省く）");
    std::fflush(stdout);
    return usable;
}

#if defined(__aarch64__)

namespace {

// Eight aligned lines for the warm DC ZVA test, which zeroes them on each run.
alignas(64) unsigned char g_BenchZvaLines[512];

// The isb makes earlier instructions complete before the counter is read, so work under test does
// not slide past the stamp.
#define NB_STAMP(r) "isb\n\tmrs %[" r "], cntvct_el0\n\t"
// The dsb additionally waits for outstanding memory accesses, which is how the write tests time
// completion and not just issue.
#define NB_DONE(r) "dsb sy\n\tisb\n\tmrs %[" r "], cntvct_el0\n\t"
// R rounds of 50 dependent additions.
#define NB_WAIT(R)                                                                                                  \
    "mov %w[cnt], #" #R "\n\t"                                                                                      \
    "1:\n\t"                                                                                                        \
    ".rept 50\n\tadd %[acc], %[acc], #1\n\t.endr\n\t"                                                               \
    "subs %w[cnt], %w[cnt], #1\n\t"                                                                                 \
    "b.ne 1b\n\t"
// count prefetches of kind at base + 64j.
#define NB_PRFM(kind, base, count)                                                                                  \
    ".set .Lnb_off, 0\n\t"                                                                                          \
    ".rept " count "\n\t"                                                                                           \
    "prfm " kind ", [%[" base "], #.Lnb_off]\n\t"                                                                   \
    ".set .Lnb_off, .Lnb_off + 64\n\t"                                                                              \
    ".endr\n\t"
// Reads 48 bytes and advances p by the same amount, so sixteen in a row cover 768 bytes.
#define NB_LD3(a, b, c) "ld3 {v" #a ".4s, v" #b ".4s, v" #c ".4s}, [%[p]], #48\n\t"
// A move of the register onto itself. It consumes the loaded value, so the timed stretch holds an
// instruction that depends on each load.
#define NB_TOUCH(a) "mov v" #a ".16b, v" #a ".16b\n\t"
#define NB_ALL_V                                                                                                    \
    "v0", "v1", "v2", "v3", "v4", "v5", "v6", "v7", "v8", "v9", "v10", "v11", "v12", "v13", "v14", "v15", "v16",    \
        "v17", "v18", "v19", "v20", "v21", "v22", "v23", "v24", "v25", "v26", "v27", "v28", "v29", "v30", "v31"

// volatile and the memory clobber keep the compiler from moving page preparation across the stamp,
// so that work counts in the total.
inline std::uint64_t Stamp()
{
    std::uint64_t t;
    __asm__ __volatile__(NB_STAMP("t") : [t] "=r"(t) : : "memory");
    return t;
}

const unsigned char* L1Buf()
{
    return reinterpret_cast<const unsigned char*>(g_BenchData);
}

// Mode 0 reads the same warm bytes each run, 1 a cold page, 2 and 3 a cold page after L1 or L2
// prefetches. The main interval is the reading, the second the prefetch and wait.
template <int Mode>
BenchIntervals E1()
{
    const std::uint64_t t0 = Stamp();
    const unsigned char* P = Mode == 0 ? L1Buf() : bench_prepare_cold_page();
    const unsigned char* p = P + 20;
    std::uint64_t tA, tB, tC, tE, acc = 0;
    std::uint32_t cnt;
    // The .if tests are settled by the assembler, so no mode adds a branch. The wait is 30 x 50
    // dependent additions, about 1500 cycles at one per cycle. Ten loads fill v0 to v29; the last
    // six reuse registers, each touched before it is overwritten.
    __asm__ __volatile__(
        NB_STAMP("tA")
        ".if %c[mode] == 2\n\t" NB_PRFM("pldl1keep", "P", "13") ".endif\n\t"
        ".if %c[mode] == 3\n\t" NB_PRFM("pldl2keep", "P", "13") ".endif\n\t"
        NB_WAIT(30)
        NB_STAMP("tB")
        NB_LD3(0, 1, 2) NB_LD3(3, 4, 5) NB_LD3(6, 7, 8) NB_LD3(9, 10, 11) NB_LD3(12, 13, 14)
        NB_LD3(15, 16, 17) NB_LD3(18, 19, 20) NB_LD3(21, 22, 23) NB_LD3(24, 25, 26) NB_LD3(27, 28, 29)
        NB_TOUCH(0) NB_LD3(0, 1, 2) NB_TOUCH(3) NB_LD3(3, 4, 5) NB_TOUCH(6) NB_LD3(6, 7, 8)
        NB_TOUCH(9) NB_LD3(9, 10, 11) NB_TOUCH(12) NB_LD3(12, 13, 14) NB_TOUCH(15) NB_LD3(15, 16, 17)
        NB_TOUCH(0) NB_TOUCH(3) NB_TOUCH(6) NB_TOUCH(9) NB_TOUCH(12) NB_TOUCH(15) NB_TOUCH(18) NB_TOUCH(21)
        NB_TOUCH(24) NB_TOUCH(27)
        NB_STAMP("tC")
        NB_STAMP("tE")
        : [tA] "=&r"(tA), [tB] "=&r"(tB), [tC] "=&r"(tC), [tE] "=&r"(tE), [p] "+r"(p), [acc] "+r"(acc),
          [cnt] "=&r"(cnt)
        : [P] "r"(P), [mode] "i"(Mode)
        : NB_ALL_V, "cc", "memory");
    return {tC - tB, tB - tA, tE - t0};
}

// Same modes as E1, except that 2 prefetches for store and 3 zeroes lines first. The main interval
// runs until the stores complete, the second until the last is issued. Mode 3 requires
// bench_print_dczid to have returned true.
template <int Mode>
BenchIntervals E2()
{
    const std::uint64_t t0 = Stamp();
    unsigned char* P = Mode == 0 ? reinterpret_cast<unsigned char*>(g_BenchData) : bench_prepare_cold_page();
    unsigned char* p = P + 20;
    unsigned char* z = P + 64;
    std::uint64_t tA, tB, tC, tE, acc = 0;
    std::uint32_t cnt;
    // Prefetch and wait come before tA, so they count only in the total, while the DC ZVA loop
    // comes after it and is charged to the write. The stored values are whatever v0 to v2 hold;
    // only the timing matters.
    __asm__ __volatile__(
        ".if %c[mode] == 2\n\t" NB_PRFM("pstl1keep", "P", "13") ".endif\n\t"
        NB_WAIT(30)
        NB_STAMP("tA")
        ".if %c[mode] == 3\n\t"
        ".rept 11\n\tdc zva, %[z]\n\tadd %[z], %[z], #64\n\t.endr\n\t"
        ".endif\n\t"
        ".rept 16\n\tst3 {v0.4s, v1.4s, v2.4s}, [%[p]], #48\n\t.endr\n\t"
        NB_STAMP("tB")
        NB_DONE("tC")
        NB_STAMP("tE")
        : [tA] "=&r"(tA), [tB] "=&r"(tB), [tC] "=&r"(tC), [tE] "=&r"(tE), [p] "+r"(p), [z] "+r"(z),
          [acc] "+r"(acc), [cnt] "=&r"(cnt)
        : [P] "r"(P), [mode] "i"(Mode)
        : "cc", "memory");
    return {tC - tA, tB - tA, tE - t0};
}

// The second interval is the cost of issuing N prefetches, the main one that of loading from each
// line after about 3000 cycles. Each line has its own register, so N may not exceed 32.
template <int N, int Mode>
BenchIntervals E3()
{
    const std::uint64_t t0 = Stamp();
    const unsigned char* P = Mode == 0 ? L1Buf() : bench_prepare_cold_page();
    std::uint64_t tA, tB, tC, tD, tE, acc = 0;
    std::uint32_t cnt;
    __asm__ __volatile__(
        NB_STAMP("tA")
        ".if %c[mode] == 2\n\t" NB_PRFM("pldl1keep", "P", "%c[n]") ".endif\n\t"
        ".if %c[mode] == 3\n\t" NB_PRFM("pldl2keep", "P", "%c[n]") ".endif\n\t"
        NB_STAMP("tB")
        NB_WAIT(60)
        NB_STAMP("tC")
        ".irp r, 0,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20,21,22,23,24,25,26,27,28,29,30,31\n\t"
        ".if \\r < %c[n]\n\tldr d\\r, [%[P], #(\\r * 64)]\n\t.endif\n\t"
        ".endr\n\t"
        ".irp r, 0,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20,21,22,23,24,25,26,27,28,29,30,31\n\t"
        ".if \\r < %c[n]\n\tmov v\\r\\().16b, v\\r\\().16b\n\t.endif\n\t"
        ".endr\n\t"
        NB_STAMP("tD")
        NB_STAMP("tE")
        : [tA] "=&r"(tA), [tB] "=&r"(tB), [tC] "=&r"(tC), [tD] "=&r"(tD), [tE] "=&r"(tE), [acc] "+r"(acc),
          [cnt] "=&r"(cnt)
        : [P] "r"(P), [mode] "i"(Mode), [n] "i"(N)
        : NB_ALL_V, "cc", "memory");
    return {tD - tC, tB - tA, tE - t0};
}

// The warm case loads its eight lines before the first stamp, so only the zeroing is timed.
// Stepping p by 64 is right only for 64-byte blocks, hence the DCZID check in the caller.
template <bool Cold>
BenchIntervals E4()
{
    const std::uint64_t t0 = Stamp();
    unsigned char* p = Cold ? bench_prepare_cold_page() : g_BenchZvaLines;
    std::uint64_t tA, tB, tC, tE;
    __asm__ __volatile__(
        ".if %c[cold] == 0\n\t"
        ".irp r, 0,1,2,3,4,5,6,7\n\tldr d\\r, [%[p], #(\\r * 64)]\n\t.endr\n\t"
        ".irp r, 0,1,2,3,4,5,6,7\n\tmov v\\r\\().16b, v\\r\\().16b\n\t.endr\n\t"
        ".endif\n\t"
        NB_STAMP("tA")
        ".rept 8\n\tdc zva, %[p]\n\tadd %[p], %[p], #64\n\t.endr\n\t"
        NB_STAMP("tB")
        NB_DONE("tC")
        NB_STAMP("tE")
        : [tA] "=&r"(tA), [tB] "=&r"(tB), [tC] "=&r"(tC), [tE] "=&r"(tE), [p] "+r"(p)
        : [cold] "i"(Cold ? 1 : 0)
        : "v0", "v1", "v2", "v3", "v4", "v5", "v6", "v7", "memory");
    return {tC - tA, tB - tA, tE - t0};
}

// Back-to-back stamps with nothing between them: the main interval is the price of one NB_STAMP,
// the second that of one NB_DONE.
BenchIntervals StampCost()
{
    std::uint64_t t0, t1, t2, t3, tE;
    __asm__ __volatile__(NB_STAMP("t0") NB_STAMP("t1") NB_STAMP("t2") NB_DONE("t3") NB_STAMP("tE")
                         : [t0] "=&r"(t0), [t1] "=&r"(t1), [t2] "=&r"(t2), [t3] "=&r"(t3), [tE] "=&r"(tE)
                         :
                         : "memory");
    return {t2 - t1, t3 - t2, tE - t0};
}

// PMU counts span whole attempts, page preparation included. This body does only the preparation,
// so its counts show how much of a cold row's events come from there.
BenchIntervals ColdPageCost()
{
    const std::uint64_t t0 = Stamp();
    bench_prepare_cold_page();
    return {0, 0, Stamp() - t0};
}

// The asm needs the mode as a compile-time constant, so the switch picks one of four instances.
// Values outside 0 to 2 run mode 3.
template <int N>
BenchResult E3Mode(int mode)
{
    switch (mode) {
    case 0:
        return bench_measure(E3<N, 0>);
    case 1:
        return bench_measure(E3<N, 1>);
    case 2:
        return bench_measure(E3<N, 2>);
    default:
        return bench_measure(E3<N, 3>);
    }
}

// The L1D and L2 headings appear only while the counters run.
void Head(const char* third, const char* explanation)
{
    std::printf("     中央     最小 %s  除外%s  内容（%s）\n", third, (g_BenchCachePmu.counting & 1) ? "    L1D     L2" : "",
                explanation);
    std::fflush(stdout);
}

} // namespace

BenchResult bench_e1_read(int mode)
{
    switch (mode) {
    case 0:
        return bench_measure(E1<0>);
    case 1:
        return bench_measure(E1<1>);
    case 2:
        return bench_measure(E1<2>);
    default:
        return bench_measure(E1<3>);
    }
}

BenchResult bench_e2_write(int mode)
{
    switch (mode) {
    case 0:
        return bench_measure(E2<0>);
    case 1:
        return bench_measure(E2<1>);
    case 2:
        return bench_measure(E2<2>);
    default:
        return bench_measure(E2<3>);
    }
}

BenchResult bench_e3_prefetch4(int mode)
{
    return E3Mode<4>(mode);
}
BenchResult bench_e3_prefetch8(int mode)
{
    return E3Mode<8>(mode);
}
BenchResult bench_e3_prefetch16(int mode)
{
    return E3Mode<16>(mode);
}
BenchResult bench_e3_prefetch32(int mode)
{
    return E3Mode<32>(mode);
}

BenchResult bench_e4_zva(bool cold)
{
    return cold ? bench_measure(E4<true>) : bench_measure(E4<false>);
}

#endif

// The work area and the timer rates must be set up beforehand, since the cold pages and the
// tick-to-cycle conversion depend on them.
void bench_cache_tests()
{
#if !defined(__aarch64__)
    std::printf("\nE. 省略（このビルドには Armv8-A の計測ループがない）\n");
    std::fflush(stdout);
#else
    std::printf("\nE. キャッシュから追い出された所の読み書きと先読み（値はサイクル。1 回あたり）\n");
    std::printf("   冷 = 2MB の作業領域を 4KB のページに分け、1 回ごとに 668KB 先のページを使う。使う直前にそのページの\n");
    std::printf("        ライン 0〜35 を DC CIVAC で追い出し、最後のラインを読んで TLB を温めておく（どちらも計測の外）\n");
    std::printf("   %d 回ぶんの区間の和を %d で割ったものを 1 組とし、%d 組の中央値と最小値。除外 = 割り込まれて和から除いた回\n",
                32, 32, 21);
    std::fflush(stdout);
    bench_pmu_open(&g_BenchCachePmu, "E");
    const BenchResult stamps = bench_measure(StampCost);
    // StampCost returns the plain stamp in median and the dsb stamp in issue; both are converted
    // from ticks to cycles here.
    const double c1 = stamps.median * g_BenchCyclesPerTick;
    const double c2 = stamps.issue * g_BenchCyclesPerTick;
    std::printf("   計測の区間そのもの: isb＋mrs = %.1f、dsb sy＋isb＋mrs = %.1f サイクル（下の値からは引いてある）\n", c1, c2);
    if (g_BenchCachePmu.counting & 1) {
        const BenchResult page = bench_measure(ColdPageCost);
        // A negative value means the event was not measured, so the line is left out.
        if (page.pmu_l1d >= 0.0 && page.pmu_l2 >= 0.0) {
            std::printf("   冷えたページの準備だけの PMU: L1D %.2f、L2 %.2f /回（下の冷えた行の PMU の値にはこれが含まれる）\n",
                        page.pmu_l1d, page.pmu_l2);
        }
    }
    const bool zva = bench_print_dczid(arch::dczid());

    std::printf("\n E1. 冷えた 768 バイト（64 フレーム x 12B。+%d バイトから = 13 ライン）を ld3 {.4s x3} x16 で読む\n", 20);
    Head("     前段", "中央・最小 = 読む時間、前段 = 先読みを出して待つ時間");
    const char* const e1[] = {"L1 にあるとき（参考。同じ 768 バイトを毎回読む。前段は待ちだけ）", "(i) 先読みなし（前段は待ちだけ）",
                              "(ii) PRFM PLDL1KEEP x13 → 約 1500 サイクル待ってから読む",
                              "(iii) PRFM PLDL2KEEP x13 → 約 1500 サイクル待ってから読む"};
    for (int mode = 0; mode < 4; ++mode) {
        // Both E1 intervals end with one plain stamp, so c1 is passed for each.
        bench_print_row(bench_e1_read(mode), e1[mode], c1, c1);
    }

    std::printf("\n E2. 冷えた 768 バイト（+%d バイトから = 13 ライン）へ st3 {.4s x3} x16 で書く\n", 20);
    Head(" 出し終え", "中央・最小 = 書き終える（dsb sy で完了を待つ）まで、出し終え = 最後の st3 を出すまで");
    const char* const e2[] = {"L1 にあるとき（参考。同じ 768 バイトに毎回書く）", "(i) そのまま書く",
                              "(ii) PRFM PSTL1KEEP x13 → 約 1500 サイクル待ってから書く"};
    for (int mode = 0; mode < 3; ++mode) {
        // The main write interval contains the tB stamp and the closing dsb stamp, hence c1 + c2;
        // the issue interval contains only the former.
        bench_print_row(bench_e2_write(mode), e2[mode], c1 + c2, c1);
    }
    // Running mode 3 where DC ZVA is prohibited would fault, so the row is replaced by a note.
    if (zva) {
        bench_print_row(bench_e2_write(3),
                        "(iii) 書く直前に、768 バイトに完全に入る 11 ラインを DC ZVA で確保してから書く（DC ZVA の時間も含む）",
                        c1 + c2, c1);
    } else {
        std::printf("  (iii) DC ZVA は使えないので省く\n");
    }

    std::printf("\n E3. 冷えた N ラインへの先読み（PRFM を N 本続けて出す時間と、約 3000 サイクル待ってから各ラインを\n");
    std::printf("     ldr d 1 つずつで読む時間。先読みが捨てられずに全部効いていれば、読む時間は「L1 にあるとき」に近くなる）\n");
    Head("     PRFM", "中央・最小 = 読む時間、PRFM = 先読みを N 本出す時間");
    BenchResult (*const e3[])(int) = {bench_e3_prefetch4, bench_e3_prefetch8, bench_e3_prefetch16, bench_e3_prefetch32};
    const int ns[] = {4, 8, 16, 32};
    // e3 and ns are parallel arrays: entry i must pair the function with its line count, or the
    // labels would be wrong.
    for (int i = 0; i < 4; ++i) {
        for (int mode = 0; mode < 4; ++mode) {
            char label[160];
            bench_e3_label(label, sizeof label, ns[i], mode);
            bench_print_row(e3[i](mode), label, c1, c1);
        }
    }

    std::printf("\n E4. DC ZVA 1 回の時間（8 ラインに続けて出した 1 回あたり）\n");
    if (zva) {
        Head(" 出し終え", "中央・最小 = 終わる（dsb sy で完了を待つ）まで、出し終え = 最後の DC ZVA を出すまで");
        bench_print_row_per_line(bench_e4_zva(false), "L1 にあるライン（同じ 8 ライン。前もって読んでおく）", c1 + c2, c1);
        bench_print_row_per_line(bench_e4_zva(true), "冷えたライン（ページの先頭の 8 ライン）", c1 + c2, c1);
    } else {
        std::printf("   DC ZVA は使えないので省く\n");
    }
    bench_pmu_close(&g_BenchCachePmu);
#endif
}

// Lies outside the aarch64 guard, so it builds on every platform. Japanese characters take three
// bytes each in UTF-8, and snprintf cuts at size bytes, possibly inside a character.
void bench_e3_label(char* out, std::size_t size, int n, int mode)
{
    switch (mode) {
    case 0:
        std::snprintf(out, size, "N=%2d  L1 にあるとき（参考）", n);
        break;
    case 1:
        std::snprintf(out, size, "N=%2d  先読みなし", n);
        break;
    case 2:
        std::snprintf(out, size, "N=%2d  PRFM PLDL1KEEP x%d → 約 3000 サイクル待ってから読む", n, n);
        break;
    default:
        std::snprintf(out, size, "N=%2d  PRFM PLDL2KEEP x%d → 約 3000 サイクル待ってから読む", n, n);
        break;
    }
}

} // namespace nam_lite_fast
