// The micro-benchmark tables in both builds: counts, parts, references and
// names; which rows have a kernel.
#include "fxcore/nam/lite/bench/bench_table.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

namespace {

// Timed instructions of one pass of rows 0-56, as the rows' bodies hold them.
constexpr int kTimed[kInsnBenchRows] = {
    256, 64, 96, 64, 64, 64, 64, 64, 64, 64, 64, 64, 96, 64, 64, 64, 64, 64, 64,  // 0-18
    64, 64, 64,                                                                  // 19-21
    64, 64, 64, 64, 64, 192, 96, 32, 32, 64, 64,                                 // 22-32
    128, 64, 128, 192, 128, 128,                                                 // 33-38
    232, 232, 192, 440, 440, 384, 472, 472, 472, 472, 384, 472, 472, 288,        // 39-52
    536, 536, 366, 366,                                                          // 53-56
};

TEST(BenchTable, InstructionRowsCountTheirBodies)
{
    for (int r = 0; r < kInsnBenchRows; ++r) {
        SCOPED_TRACE(r);
        const InsnBenchRow& row = g_InsnBench[r];
        // A row added to the table without a count in kTimed meets the zero that fills the rest of
        // that array. The product check then fails unless the row is empty too, and the check on
        // groups catches that case.
        EXPECT_EQ(row.groups * row.insns_per_group, kTimed[r]);
        EXPECT_GT(row.groups, 0);
    }
    // The product cannot tell 64 groups of 3 from 192 groups of 1, so the split itself is pinned
    // for two rows: row 0 is 256 x 1 and row 36 is 64 x 3 = 192.
    EXPECT_EQ(g_InsnBench[0].insns_per_group, 1);
    EXPECT_EQ(g_InsnBench[36].groups, 64);
    EXPECT_EQ(g_InsnBench[36].insns_per_group, 3);
}

TEST(BenchTable, LatencyRowsPairsChainsAndReferences)
{
    // Indexed by i - 8, so it serves latency rows 8 to 10 only. One more latency row needs one
    // more pair here, or the loop reads past the end.
    const int parts[3][2] = {{2, 5}, {4, 0}, {7, 6}};
    for (int i = 0; i < kLatencyBenchRows; ++i) {
        SCOPED_TRACE(57 + i);
        const LatencyBenchRow& row = g_LatencyBench[i];
        if (i < 8) {
            EXPECT_EQ(row.groups, 64);
            EXPECT_EQ(row.first_part, -1);
            EXPECT_EQ(row.second_part, -1);
        } else {
            EXPECT_EQ(row.groups, 32);
            EXPECT_EQ(row.first_part, parts[i - 8][0]);
            EXPECT_EQ(row.second_part, parts[i - 8][1]);
            // the parts are pair rows
            EXPECT_LT(row.first_part, 8);
            EXPECT_LT(row.second_part, 8);
        }
        // The pointers are compared, not the values behind them: rows 0 and 1 must name the two
        // chain cells themselves, and every later row must hold null.
        const double* want = i == 0 ? &g_FmlaChainCycles : i == 1 ? &g_FaddChainCycles : nullptr;
        EXPECT_EQ(row.reference, want);
        // The name prefix has to go with a reference cell. strlen gives the length in bytes, so
        // the multi-byte characters are compared whole.
        EXPECT_EQ(std::strncmp(row.name, "[確認]", std::strlen("[確認]")) == 0, i < 2);
    }
}

TEST(BenchTable, NamesAsTheReportPrintsThem)
{
    for (const InsnBenchRow& r : g_InsnBench)
        EXPECT_GT(std::strlen(r.name), 4u);
    for (const LatencyBenchRow& r : g_LatencyBench)
        EXPECT_GT(std::strlen(r.name), 4u);
    // rows 44 and 49 share their text, as the report prints it
    EXPECT_STREQ(g_InsnBench[44].name, g_InsnBench[49].name);
    EXPECT_STREQ(g_InsnBench[0].name, "add 独立 2 本（整数の 2 命令同時発行）");
    EXPECT_STREQ(g_InsnBench[27].name, "同（後置インクリメント #4 で 1 本ずつ別のアドレス）L1");
    EXPECT_STREQ(g_InsnBench[56].name,
                 "同（ldp d, d x6。位置が 8 の倍数＋4。ldp の 4 回に 1 回がラインをまたぐ）");
    EXPECT_STREQ(g_LatencyBench[0].name, "[確認] fmla → fmla の足す側");
    EXPECT_STREQ(g_LatencyBench[10].name, "fmla → fmul（要素指定）→ fmla の足す側");
}

TEST(BenchTable, BuffersAndChainCells)
{
    EXPECT_EQ(reinterpret_cast<uintptr_t>(&g_BenchRegs) % 64, 0u);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(g_BenchData) % 64, 0u);
    EXPECT_EQ(sizeof g_BenchData, 4096u);
    EXPECT_EQ(reinterpret_cast<const char*>(g_BenchRegs.weights) - reinterpret_cast<const char*>(g_BenchRegs.regs),
              512);
    // This holds only while nothing in the process has stored a chain time, so a test that fills
    // the cells must not run before this one.
    EXPECT_EQ(g_FmlaChainCycles, 0.0);
    EXPECT_EQ(g_FaddChainCycles, 0.0);
}

// The kernels are Armv8-A code: every row has one there, none elsewhere.
TEST(BenchTable, KernelsWhereTheyAreBuilt)
{
    // In a build without kernels the rows keep their counts and names but carry a null pointer, so
    // code that walks the tables must test it before a call.
    for (int r = 0; r < kInsnBenchRows; ++r) {
#if defined(__aarch64__)
        EXPECT_NE(g_InsnBench[r].kernel, nullptr) << r;
#else
        EXPECT_EQ(g_InsnBench[r].kernel, nullptr) << r;
#endif
    }
    for (const LatencyBenchRow& row : g_LatencyBench) {
#if defined(__aarch64__)
        EXPECT_NE(row.kernel, nullptr) << row.name;
#else
        EXPECT_EQ(row.kernel, nullptr) << row.name;
#endif
    }
}

}  // namespace
