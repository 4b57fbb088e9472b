/*
 * Gathers tick times and event counts for one audio call in a block owned by the caller, then
 * folds them into process-wide totals that a report can print at any time. A measured call runs
 * begin, then a mark at each section end, then end; the control functions merely set atomic flags
 * that begin and end act on. The counters belong to the thread that opened them, and other threads
 * still get times but no counts.
 */
#include "fxcore/nam/lite/namprof.h"

#include "fxcore/nam/lite/lite_method.h"

#include <cstdio>
#include <cstring>
#include <pthread.h>

namespace nam_lite_fast {

NamProfRecord g_NamProfRecord{};

namespace {

std::atomic<std::uint8_t> g_on{0};
std::atomic<std::uint8_t> g_layer_pmu{0};
std::atomic<std::uint8_t> g_reset_request{0};
// Processing-thread state.
std::uint8_t g_open_failed = 0;
// Meaningful only while the counters are open; it names the thread that opened them.
pthread_t g_owner{};
// Cost of a single counter read per event, measured at opening and shown as a reference row; it is
// not subtracted from the results.
std::atomic<std::uint64_t> g_read_cost[5];

// True when another thread opened the counters, in which case the caller must neither read nor
// close them.
bool OwnedElsewhere()
{
    return pmu_is_open() && !pthread_equal(g_owner, pthread_self());
}

// A separate load and store, not an atomic add: enough for readers to see whole values, but two
// threads adding at once would lose counts, so there must be one writer at a time.
void Add(int word, std::uint64_t v)
{
    std::atomic<std::uint64_t>& w = g_NamProfRecord.word[word];
    w.store(w.load(std::memory_order_relaxed) + v, std::memory_order_relaxed);
}

// Indexed by NamProfSection, so the order must follow that enum.
const char* const kSectionNames[8] = {
    "入力の変換・head 累積クリア",  "リング書き込み（23 層）", "タップ 0-4（K=6 の 21 層）",
    "タップ 0-13（K=15 の 2 層）", "最後のタップ＋後段（23 層）", "head（K=16 畳み込み）",
    "出力のコピー",                "合計（process 全体）",
};
const char* const kExtraNames[3] = {"入力の変換", "head", "出力のコピー"};

// Prints five event columns and the ratio of the second to the first. Bit i of mask tells whether
// event i was counted; a dash of the same width keeps the table aligned otherwise. The ratio needs
// bits 0 and 1 and a non-zero divisor.
void PrintColumns(const double c[5], std::uint64_t mask, double p)
{
    if (mask & 1u) {
        std::printf(" %9.0f", c[0] * p);
    } else {
        std::printf(" %9s", "-");
    }
    if (mask & 2u) {
        std::printf(" %9.0f", c[1] * p);
    } else {
        std::printf(" %9s", "-");
    }
    if ((mask & 3u) == 3u && c[0] != 0.0) {
        std::printf(" %5.2f", c[1] / c[0]);
    } else {
        std::printf(" %5s", "-");
    }
    for (int i = 2; i < 5; ++i) {
        if (mask & (1u << i)) {
            std::printf(" %9.1f", c[i] * p);
        } else {
            std::printf(" %9s", "-");
        }
    }
}

} // namespace

void namprof_set(bool on, bool layer_pmu)
{
    // Switching on also asks for a reset, so the new run starts from empty totals. Switching off
    // leaves them in place for a later report.
    if (on) {
        g_reset_request.store(1, std::memory_order_release);
    }
    g_layer_pmu.store(on && layer_pmu ? 1 : 0, std::memory_order_release);
    g_on.store(on ? 1 : 0, std::memory_order_release);
}

bool namprof_is_on()
{
    return g_on.load(std::memory_order_relaxed) != 0;
}

bool namprof_layer_pmu_is_on()
{
    return g_layer_pmu.load(std::memory_order_relaxed) != 0;
}

void namprof_request_reset()
{
    // Only a request: the totals are cleared at the end of the next measured call, by the thread
    // that also adds to them.
    g_reset_request.store(1, std::memory_order_release);
}

bool namprof_call_begin(NamProfBlock* block, std::uint64_t* start)
{
    if (!g_on.load(std::memory_order_relaxed)) {
        // While measuring is off, this thread gives up the counters unless another one holds them.
        // Clearing the failure flag lets the next switch-on try to open them again.
        if (!OwnedElsewhere()) {
            g_open_failed = 0;
            pmu_close();
        }
        return false;
    }
    std::memset(block, 0, sizeof *block);
    *start = block->t_prev = arch::tick();
    // The block's pmu_on is still 0 here, so namprof_row does nothing for this call and only times
    // are kept.
    if (OwnedElsewhere()) {
        return true;
    }
    if (!g_layer_pmu.load(std::memory_order_relaxed)) {
        g_open_failed = 0;
        pmu_close();
        return true;
    }
    // A failed open is remembered, so it is not retried at every call; the flag clears once
    // measuring or the per-layer counts are switched off.
    if (!pmu_is_open() && !g_open_failed) {
        if (!pmu_open()) {
            g_open_failed = 1;
        } else {
            g_owner = pthread_self();
            std::uint64_t a[5], b[5];
            // Two reads back to back: their difference is what one read itself adds to each event.
            if (pmu_read(a) && pmu_read(b)) {
                for (int i = 0; i < 5; ++i) {
                    g_read_cost[i].store(b[i] - a[i], std::memory_order_relaxed);
                }
            }
        }
    }
    // The start time is taken again after opening and the first read, so that neither is charged
    // to the first section.
    if (pmu_is_open() && pmu_read(block->pmu_prev)) {
        block->pmu_on = 1;
        *start = block->t_prev = arch::tick();
    }
    return true;
}

void namprof_call_end(NamProfBlock* b, std::uint64_t start, int frames, std::uint32_t mirror_updates)
{
    // The total ends at the last mark, so the folding done below is not part of it.
    b->section[kSecTotal] = b->t_prev - start;
    // These three sections are sums of the per-layer slots; marking them directly as well would
    // count the time twice.
    for (int l = 0; l < kLiteLayers; ++l) {
        b->section[kSecRing] += b->ring[l];
        b->section[kSecLast] += b->last[l];
        b->section[kLiteKernelSizes[l] == 15 ? kSecTaps15 : kSecTaps6] += b->taps[l];
    }
    // The reset comes before the adding, so this call becomes the first block of the new totals.
    if (g_reset_request.exchange(0, std::memory_order_acq_rel) != 0) {
        for (auto& w : g_NamProfRecord.word) {
            w.store(0, std::memory_order_relaxed);
        }
    }
    using R = NamProfRecord;
    Add(R::kBlocks, 1);
    Add(R::kFrames, static_cast<std::uint64_t>(frames));
    Add(R::kMirrorUpdates, mirror_updates);
    for (int s = 0; s < 8; ++s) {
        Add(R::kSectionSum + s, b->section[s]);
        std::atomic<std::uint64_t>& m = g_NamProfRecord.word[R::kSectionMax + s];
        // Each section keeps its own maximum, possibly from different calls, so the maxima need
        // not add up to the total's maximum.
        if (b->section[s] > m.load(std::memory_order_relaxed)) {
            m.store(b->section[s], std::memory_order_relaxed);
        }
    }
    for (int l = 0; l < kLiteLayers; ++l) {
        Add(R::kRing + l, b->ring[l]);
        Add(R::kTaps + l, b->taps[l]);
        Add(R::kLast + l, b->last[l]);
    }
    // A read that fails during the call clears pmu_on, and then all event rows of that call are
    // dropped. kPmuBlocks therefore counts complete calls only and can be lower than kBlocks.
    if (b->pmu_on) {
        for (int l = 0; l < kLiteLayers; ++l) {
            for (int i = 0; i < 5; ++i) {
                // Rows of five words: layer 22, event 4 lands at 90 + 110 + 4 = 204, just below
                // kPmuExtra.
                Add(R::kPmuLayer + 5 * l + i, b->pmu_layer[l][i]);
            }
        }
        for (int k = 0; k < 3; ++k) {
            for (int i = 0; i < 5; ++i) {
                Add(R::kPmuExtra + 5 * k + i, b->pmu_extra[k][i]);
            }
        }
        std::uint64_t mask = 0;
        for (int i = 0; i < 5; ++i) {
            if (pmu_has_event(i)) {
                mask |= 1u << i;
            }
        }
        std::atomic<std::uint64_t>& m = g_NamProfRecord.word[R::kPmuMask];
        m.store(m.load(std::memory_order_relaxed) | mask, std::memory_order_relaxed);
        Add(R::kPmuBlocks, 1);
    }
}

void namprof_report()
{
    using R = NamProfRecord;
    // The report works on a copy, so its figures stay consistent with each other while printing.
    // The words are loaded one by one, so a call ending meanwhile may be partly included.
    std::uint64_t w[R::kWords];
    for (int i = 0; i < R::kWords; ++i) {
        w[i] = g_NamProfRecord.word[i].load(std::memory_order_relaxed);
    }
    const std::uint64_t hz = arch::tick_hz();
    const double freq = static_cast<double>(hz);
    // Also guards the divisions by block count and tick frequency below.
    if (w[R::kBlocks] == 0 || !(freq > 0.0)) {
        std::printf("\n[NAM prof] データなし（\"audio namprof on\" で開始）\n\n");
        return;
    }
    const double us = 1000000.0 / freq;
    const double n = 1.0 / static_cast<double>(w[R::kBlocks]);
    const double avg = static_cast<double>(w[R::kSectionSum + kSecTotal]) * n * us;
    const double max = static_cast<double>(w[R::kSectionMax + kSecTotal]) * us;
    // Allowed time of an average block at 20.833 us per frame: 64 frames give 1333.3 us, so an
    // average of 100 us prints as 7.5 %.
    const double budget = static_cast<double>(w[R::kFrames]) * 20.833333333333332 * n;
    const double pct = 100.0 / budget;
    std::printf("\n--- NAM Load Measurement (namprof) ---\n");
    std::printf("Max: %8.3f us (%3.3f%%)\n", max, pct * max);
    std::printf("Avg: %8.3f us (%3.3f%%)\n", avg, pct * avg);
    const std::uint32_t method = lite_get_method();
    std::printf("（方式 %d: %s / %llu ブロック / 計測%s。区間計測の負担を含む）\n", static_cast<int>(method),
                lite_method_name(method), static_cast<unsigned long long>(w[R::kBlocks]),
                namprof_is_on() ? "中" : "停止");
    std::printf("\n  Avg(us)  Avg(%%)   Max(us)  Max(%%)    割合  区間\n");
    for (int s = 0; s < 8; ++s) {
        const double a = static_cast<double>(w[R::kSectionSum + s]) * (us * n);
        const double m = static_cast<double>(w[R::kSectionMax + s]) * us;
        // Share of the average total, unlike pct, which relates to the allowed time.
        const double share = avg > 0.0 ? (100.0 / avg) * a : 0.0;
        std::printf("%9.2f %7.3f %9.2f %7.3f %6.1f%%  %s\n", a, pct * a, m, pct * m, share, kSectionNames[s]);
    }
    std::printf("（%% は 1 ブロックの許容時間 %.3f us に対する割合。割合は合計（Avg）に対する比。\n", budget);
    std::printf("  区間ごとの Max は別々のブロックで出た値なので、足しても合計の Max にはならない）\n");
    if (method >= 5 && method <= 28) {
        std::printf("（方式 5 以降は層ごとにタップ・最後のタップ・リングへの書き込みをまとめて計算するので、\n"
                    "  その層の時間は全部「タップ」の区間と層ごとの taps 列に入る。head のリング書き込みは最後の層に入る。\n"
                    "  方式 9 の大きいリング（512 列以上）の層は方式 2 と同じく ring / taps / last に分かれる）\n");
    }
    const int cls = lite_method_class(method);
    if (cls == 5) {
        std::printf("（方式 18/19: 各層の先読みの計画づくりと、タップの間に出す先読みはその層に入る。\n"
                    "  ブロックの頭で層 0 のために出す数本の先読みは「入力の変換」に入る）\n");
    } else if (cls == 6) {
        std::printf("（方式 20: 各層の先読みの計画づくりと、タップの間に出す先読みはその層に入る）\n");
    } else if (cls == 4) {
        std::printf("（方式 13・15〜17: ブロックの頭の先読みは「入力の変換」に、各層の先読みの計画づくりはその層に、\n"
                    "  ブロックの最後の L2 への先読みは「出力のコピー」に入る。方式 16/17 と他の方式を切り替えた\n"
                    "  最初のブロックは、リングの並びの変換（1ms 弱）が「入力の変換」に入る）\n");
    }
    if (method == 17) {
        std::printf("DC ZVA: %s\n", lite_dc_zva_available() ? "使える（64 バイト）" : "使えない（方式 16 と同じ動き）");
    }
    std::printf("ミラー更新 %.2f 回/ブロック\n", static_cast<double>(w[R::kMirrorUpdates]) * n);
    std::printf("\n層ごとの Avg (us/ブロック)\n");
    std::printf("   #  K    d    ring    taps    last\n");
    for (int l = 0; l < kLiteLayers; ++l) {
        std::printf("  %2d %2d %4d %7.2f %7.2f %7.2f\n", l, kLiteKernelSizes[l], kLiteDilations[l],
                    static_cast<double>(w[R::kRing + l]) * (us * n), static_cast<double>(w[R::kTaps + l]) * (us * n),
                    static_cast<double>(w[R::kLast + l]) * (us * n));
    }
    const std::uint64_t pmu_blocks = w[R::kPmuBlocks];
    if (pmu_blocks == 0) {
        // Without per-layer counting requested, missing event data is normal and no error is
        // printed.
        if (namprof_layer_pmu_is_on()) {
            std::printf("\nPMU: 読めていない（%s）\n", pmu_last_error());
        }
        std::printf("\n");
        return;
    }
    // Event averages divide by the calls that have counts, not by all measured calls.
    const double p = 1.0 / static_cast<double>(pmu_blocks);
    const std::uint64_t mask = w[R::kPmuMask];
    std::printf("\nPMU（1 ブロックあたり。ユーザ空間のみ。%llu ブロックの平均。PMU を読む read() の時間は上の時間に入っている）\n",
                static_cast<unsigned long long>(pmu_blocks));
    std::printf("   #  K    d  サイクル      命令   IPC  L1D ミス   L2 ミス  L1I ミス\n");
    double total[5] = {};
    for (int l = 0; l < kLiteLayers; ++l) {
        double c[5];
        for (int i = 0; i < 5; ++i) {
            c[i] = static_cast<double>(w[R::kPmuLayer + 5 * l + i]);
            // Raw sums are collected here; PrintColumns applies the averaging, for the total row
            // too.
            total[i] += c[i];
        }
        std::printf("  %2d %2d %4d", l, kLiteKernelSizes[l], kLiteDilations[l]);
        PrintColumns(c, mask, p);
        std::printf("\n");
    }
    for (int k = 0; k < 3; ++k) {
        double c[5];
        for (int i = 0; i < 5; ++i) {
            c[i] = static_cast<double>(w[R::kPmuExtra + 5 * k + i]);
            total[i] += c[i];
        }
        std::printf("            ");
        PrintColumns(c, mask, p);
        std::printf("  %s\n", kExtraNames[k]);
    }
    std::printf("            ");
    PrintColumns(total, mask, p);
    std::printf("  合計\n");
    double cost[5];
    for (int i = 0; i < 5; ++i) {
        // Scaled up by the block count because PrintColumns multiplies by its inverse, which
        // leaves the cost of one read.
        cost[i] = static_cast<double>(g_read_cost[i].load(std::memory_order_relaxed)) *
                  static_cast<double>(pmu_blocks);
    }
    std::printf("            ");
    PrintColumns(cost, mask, p);
    std::printf("  （参考）PMU を読むだけのぶん 1 回\n");
    std::printf("\n");
}

} // namespace nam_lite_fast
