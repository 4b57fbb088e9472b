// The load measurement on a scripted 24 MHz clock: whole reports, the notes of
// the methods, the event part, reset requests and calls on a foreign thread.
#include "fxcore/nam/lite/lite_arch_testing.h"
#include "fxcore/nam/lite/lite_method.h"
#include "fxcore/nam/lite/namprof.h"
#include "namprof_script.h"
#include "pmu_fake.h"
#include "support/stdout_of.h"

#include <gtest/gtest.h>

#include <string>

namespace nam_lite_fast {
namespace {

using namprof_script::Call;
using namprof_script::ClockScope;

std::string Report()
{
    return StdoutOf([] { namprof_report(); });
}

// The part of a report between the budget note and the mirror line.
std::string Notes(const std::string& report)
{
    // The marker takes in its own newline, so a method without notes gives an empty string. When a
    // marker is absent the result is "?", which no row expects, so the comparison fails instead of
    // matching by chance.
    const std::string from = "足しても合計の Max にはならない）\n";
    const auto a = report.find(from);
    const auto b = report.find("ミラー更新");
    return a == std::string::npos || b == std::string::npos ? "?" : report.substr(a + from.size(), b - a - from.size());
}

TEST(NamProf, NoData)
{
    ClockScope clock;
    EXPECT_EQ(Report(), "\n[NAM prof] データなし（\"audio namprof on\" で開始）\n\n");
}

// The numbers follow from the three calls of the next test. A block costs 72 us when the output
// copy takes 1 us and 78 us when it takes 7, so the average is (72 + 78 + 72) / 3 = 74 and the
// copy averages (1 + 7 + 1) / 3 = 3. The 23 layers at 1 us each give the 23 us rows, and 23 / 74
// is 31.1%. The budget is 64 frames at 48 kHz, 1333.333 us, of which 74 us is 5.550%. Mirror
// updates are (1 + 0 + 3) / 3 = 1.33.
const char* const kThreeBlocks = R"(
--- NAM Load Measurement (namprof) ---
Max:   78.000 us (5.850%)
Avg:   74.000 us (5.550%)
（方式 1: mirror reduced (previous product) / 3 ブロック / 計測中。区間計測の負担を含む）

  Avg(us)  Avg(%)   Max(us)  Max(%)    割合  区間
     1.00   0.075      1.00   0.075    1.4%  入力の変換・head 累積クリア
    23.00   1.725     23.00   1.725   31.1%  リング書き込み（23 層）
    21.00   1.575     21.00   1.575   28.4%  タップ 0-4（K=6 の 21 層）
     2.00   0.150      2.00   0.150    2.7%  タップ 0-13（K=15 の 2 層）
    23.00   1.725     23.00   1.725   31.1%  最後のタップ＋後段（23 層）
     1.00   0.075      1.00   0.075    1.4%  head（K=16 畳み込み）
     3.00   0.225      7.00   0.525    4.1%  出力のコピー
    74.00   5.550     78.00   5.850  100.0%  合計（process 全体）
（% は 1 ブロックの許容時間 1333.333 us に対する割合。割合は合計（Avg）に対する比。
  区間ごとの Max は別々のブロックで出た値なので、足しても合計の Max にはならない）
ミラー更新 1.33 回/ブロック

層ごとの Avg (us/ブロック)
   #  K    d    ring    taps    last
   0  6    1    1.00    1.00    1.00
   1  6    3    1.00    1.00    1.00
   2  6    7    1.00    1.00    1.00
   3  6   17    1.00    1.00    1.00
   4  6   41    1.00    1.00    1.00
   5  6  101    1.00    1.00    1.00
   6  6  239    1.00    1.00    1.00
   7  6    1    1.00    1.00    1.00
   8  6    3    1.00    1.00    1.00
   9  6    7    1.00    1.00    1.00
  10  6   17    1.00    1.00    1.00
  11  6   41    1.00    1.00    1.00
  12  6  101    1.00    1.00    1.00
  13  6  239    1.00    1.00    1.00
  14 15    1    1.00    1.00    1.00
  15 15   13    1.00    1.00    1.00
  16  6    1    1.00    1.00    1.00
  17  6    3    1.00    1.00    1.00
  18  6    7    1.00    1.00    1.00
  19  6   17    1.00    1.00    1.00
  20  6   41    1.00    1.00    1.00
  21  6  101    1.00    1.00    1.00
  22  6  239    1.00    1.00    1.00

)";

TEST(NamProf, ThreeBlocksWithoutCounters)
{
    ClockScope clock;
    namprof_set(true, false);
    EXPECT_TRUE(namprof_is_on());
    EXPECT_FALSE(namprof_layer_pmu_is_on());
    Call(64, 1);
    Call(64, 0, 7); // the output copy takes 7 us in this one
    Call(64, 3);
    EXPECT_EQ(g_NamProfRecord.word[NamProfRecord::kBlocks].load(), 3u);
    EXPECT_EQ(g_NamProfRecord.word[NamProfRecord::kFrames].load(), 192u);
    EXPECT_EQ(Report(), kThreeBlocks);
    // Switched off, the totals stay and the method line says so.
    namprof_set(false, true);
    // The counting flag alone is not enough: with the measurement off, the per-layer counting
    // reads as off too.
    EXPECT_FALSE(namprof_layer_pmu_is_on());
    // This call must add nothing, so the report below still speaks of 3 blocks.
    Call(64, 0);
    const std::string off = Report();
    EXPECT_NE(off.find("/ 3 ブロック / 計測停止。"), std::string::npos) << off;
}

TEST(NamProf, NotesByMethod)
{
    ClockScope clock;
    namprof_set(true, false);
    Call(64, 0);
    const std::string five =
        "（方式 5 以降は層ごとにタップ・最後のタップ・リングへの書き込みをまとめて計算するので、\n"
        "  その層の時間は全部「タップ」の区間と層ごとの taps 列に入る。head のリング書き込みは最後の層に入る。\n"
        "  方式 9 の大きいリング（512 列以上）の層は方式 2 と同じく ring / taps / last に分かれる）\n";
    const std::string class4 =
        "（方式 13・15〜17: ブロックの頭の先読みは「入力の変換」に、各層の先読みの計画づくりはその層に、\n"
        "  ブロックの最後の L2 への先読みは「出力のコピー」に入る。方式 16/17 と他の方式を切り替えた\n"
        "  最初のブロックは、リングの並びの変換（1ms 弱）が「入力の変換」に入る）\n";
    struct Row
    {
        std::uint32_t method;
        std::int64_t dczid;
        std::string notes;
    };
    // The notes build up by method: none for 2, the shared one from 5 on, and a further one for 13
    // and 17, for 18 and for 20. The DC ZVA line belongs to 17 and depends on the register value.
    // In DCZID_EL0 the low four bits are the log2 of the block size in 4-byte words, so 0x04 means
    // 16 words or 64 bytes; bit 4, set in 0x14, prohibits the instruction.
    const Row rows[] = {
        {2, -1, ""},
        {5, -1, five},
        {13, -1, five + class4},
        {17, 0x04, five + class4 + "DC ZVA: 使える（64 バイト）\n"},
        {17, 0x14, five + class4 + "DC ZVA: 使えない（方式 16 と同じ動き）\n"},
        {18, -1,
         five + "（方式 18/19: 各層の先読みの計画づくりと、タップの間に出す先読みはその層に入る。\n"
                "  ブロックの頭で層 0 のために出す数本の先読みは「入力の変換」に入る）\n"},
        {20, -1, five + "（方式 20: 各層の先読みの計画づくりと、タップの間に出す先読みはその層に入る）\n"},
        {25, -1, five},
    };
    // The single measured block serves all rows, because the method line and the notes follow the
    // method set when the report is printed.
    for (const Row& r : rows) {
        SCOPED_TRACE(r.method);
        arch::testing::script_dczid(r.dczid);
        // An answer kept from the row before would hide the new register value, so it is dropped
        // after the value is scripted.
        testing::forget_dc_zva();
        lite_set_method(r.method);
        const std::string report = Report();
        EXPECT_EQ(Notes(report), r.notes);
        EXPECT_NE(report.find("（方式 " + std::to_string(r.method) + ": " + lite_method_name(r.method) + " / "),
                  std::string::npos);
    }
    arch::testing::script_dczid(-1);
}

TEST(NamProf, EventPartWithMissingEvents)
{
    ClockScope clock;
    pmufake::Scope fake;
    // Set after the Scope, whose constructor puts a fresh State in place and would wipe it.
    pmufake::g.member_errno = ENOENT; // only cycles count
    namprof_set(true, true);
    Call(64, 0);
    Call(64, 0);
    EXPECT_TRUE(pmu_is_open());
    EXPECT_EQ(g_NamProfRecord.word[NamProfRecord::kPmuBlocks].load(), 2u);
    // Bit 0 stands for cycles, the one event that opened.
    EXPECT_EQ(g_NamProfRecord.word[NamProfRecord::kPmuMask].load(), 1u);
    const std::string report = Report();
    const std::string part = report.substr(report.find("\nPMU（"));
    // Every read adds 1000 to the stand-in's counter: 1000 per row and call.
    std::string want = "\nPMU（1 ブロックあたり。ユーザ空間のみ。2 ブロックの平均。PMU を読む read() の時間は上の時間に入っている）\n"
                       "   #  K    d  サイクル      命令   IPC  L1D ミス   L2 ミス  L1I ミス\n";
    for (int l = 0; l < kLiteLayers; ++l) {
        char line[128];
        std::snprintf(line, sizeof line, "  %2d %2d %4d      1000         -     -         -         -         -\n", l,
                      kLiteKernelSizes[l], kLiteDilations[l]);
        want += line;
    }
    // The total is 23 layers plus three other sections, 26 reads of 1000 each. The last row, the
    // cost of a read by itself, stays out of that sum.
    want += "                  1000         -     -         -         -         -  入力の変換\n"
            "                  1000         -     -         -         -         -  head\n"
            "                  1000         -     -         -         -         -  出力のコピー\n"
            "                 26000         -     -         -         -         -  合計\n"
            "                  1000         -     -         -         -         -  （参考）PMU を読むだけのぶん 1 回\n"
            "\n";
    EXPECT_EQ(part, want);
    // Switching the counting off closes the set on the next call.
    namprof_set(true, false);
    Call(64, 0);
    EXPECT_FALSE(pmu_is_open());
    EXPECT_TRUE(pmufake::g.live.empty());
}

TEST(NamProf, EventPartWithIpc)
{
    ClockScope clock;
    pmufake::Scope fake;
    namprof_set(true, true);
    Call(64, 0);
    const std::string report = Report();
    // The stand-in counts event i as (i + 1) x cycles.
    EXPECT_NE(report.find("   0  6    1      1000      2000  2.00    3000.0    4000.0    5000.0\n"), std::string::npos)
        << report;
    namprof_set(false, false);
    Call(64, 0);
    EXPECT_FALSE(pmu_is_open());
}

TEST(NamProf, CountersUnreadable)
{
    ClockScope clock;
    pmufake::Scope fake;
    pmufake::g.leader_errno = ENOENT;
    namprof_set(true, true);
    Call(64, 0);
    // The second call is the one that would show a retry in opens_called.
    Call(64, 0);
    EXPECT_EQ(pmufake::g.opens_called, 2); // leader and its fallback, once: no retry
    const std::string report = Report();
    // The last layer row ends the timing part, so what follows it is exactly what the counters add
    // to the report.
    const std::string tail = "  22  6  239    1.00    1.00    1.00\n";
    EXPECT_EQ(report.substr(report.find(tail) + tail.size()),
              "\nPMU: 読めていない（perf_event_open(cycles) に失敗（errno=2 No such file or directory））\n\n");
    // Without the counting flag the line goes.
    namprof_set(true, false);
    Call(64, 0);
    const std::string quiet = Report();
    EXPECT_EQ(quiet.substr(quiet.find(tail) + tail.size()), "\n");
}

TEST(NamProf, ResetRequestTakenByTheNextCall)
{
    ClockScope clock;
    namprof_set(true, false);
    Call(64, 0);
    Call(64, 0);
    Call(64, 0);
    namprof_request_reset();
    EXPECT_EQ(g_NamProfRecord.word[NamProfRecord::kBlocks].load(), 3u);
    // The pending reset is carried out before this call is added, so the totals hold this block
    // alone: 1 block, 32 frames, 2 mirror updates.
    Call(32, 2);
    EXPECT_EQ(g_NamProfRecord.word[NamProfRecord::kBlocks].load(), 1u);
    EXPECT_EQ(g_NamProfRecord.word[NamProfRecord::kFrames].load(), 32u);
    EXPECT_EQ(g_NamProfRecord.word[NamProfRecord::kMirrorUpdates].load(), 2u);
    // A request made while off waits for the next measured call.
    namprof_set(false, false);
    namprof_request_reset();
    Call(64, 0);
    EXPECT_EQ(g_NamProfRecord.word[NamProfRecord::kBlocks].load(), 1u);
}

TEST(NamProf, SectionMaximaNeverExceedSums)
{
    ClockScope clock;
    namprof_set(true, false);
    for (int i = 0; i < 5; ++i) {
        // The output copy takes 1, 2, 3, 4 and 5 us, so its maximum is 5 and its sum 15.
        Call(64, 0, 1 + i);
    }
    for (int s = 0; s < 8; ++s) {
        EXPECT_LE(g_NamProfRecord.word[NamProfRecord::kSectionMax + s].load(),
                  g_NamProfRecord.word[NamProfRecord::kSectionSum + s].load());
    }
}

} // namespace
} // namespace nam_lite_fast
