/*
 * Times the kernels of two tables through one shared loop and prints cycles per group, then turns
 * pair timings into latencies. A kernel reaches bench_time_loop through a file-level pointer,
 * because the loop signature carries only a pass count and one address. The instruction table runs
 * first and leaves two of its chain times in globals; the latency table follows. Cycle values
 * depend on g_BenchCyclesPerTick, so the clock calibration has to come before this section.
 */
#include "fxcore/nam/lite/bench/bench_instruction_timing.h"

#include "fxcore/nam/lite/bench/bench_state.h"

#include <cstdio>

namespace nam_lite_fast {

namespace {

const InsnBenchRow* g_insn = g_InsnBench;
const LatencyBenchRow* g_latency = g_LatencyBench;

// bench_time_loop times one plain loop: the kernel being timed waits here.
BenchKernel g_timed = nullptr;

// Returning data unchanged makes each timing start from the same operands, unlike a loop that
// walks on through memory.
std::uintptr_t KernelLoop(std::uint64_t passes, std::uintptr_t data)
{
    g_timed(passes, reinterpret_cast<float*>(data));
    return data;
}

// Cycles of one group of the kernel: m ticks for k passes of `groups`.
double GroupCycles(BenchKernel kernel, int groups)
{
    g_timed = kernel;
    std::uintptr_t data = reinterpret_cast<std::uintptr_t>(g_BenchData);
    const BenchTiming t = bench_time_loop(KernelLoop, &data);
    // For example, 2400 ticks at 62.5 cycles per tick are 150,000 cycles; with 1000 passes of 50
    // groups that gives 3 cycles per group.
    return static_cast<double>(t.min_ticks) * g_BenchCyclesPerTick /
           (static_cast<double>(groups) * static_cast<double>(t.passes));
}

void PrintInstructionTable()
{
    std::printf("\nA. 命令の速さ（独立 = 結果を待たずに続けて出せる間隔、依存の鎖 = 結果が出るまでの待ち時間）\n");
    std::printf(" サイクル 命令数   IPC  内容（サイクルは 1 命令、または内容に書いた組 1 つあたり）\n");
    std::printf("%9.2f %6d %5.2f  %s\n", 1.0, 1, 1.0, "add 依存の鎖（換算の基準）");
    std::fflush(stdout);
    for (int i = 0; i < kInsnBenchRows; ++i) {
        const InsnBenchRow& row = g_insn[i];
        const double cycles = GroupCycles(row.kernel, row.groups);
        const double ipc = cycles > 0.0 ? row.insns_per_group / cycles : 0.0;
        std::printf("%9.2f %6d %5.2f  %s\n", cycles, row.insns_per_group, ipc, row.name);
        std::fflush(stdout);
        // Rows 14 and 17 are picked by position, so inserting or moving table rows before them
        // changes which times land in these globals.
        if (i == 14) {
            g_FmlaChainCycles = cycles;
        } else if (i == 17) {
            g_FaddChainCycles = cycles;
        }
    }
}

void PrintLatencyTable()
{
    std::printf("\n 命令の組み合わせごとの待ち時間（.2s。メモリは使わない。「A → B」= A の結果を B のその入力に使う）\n");
    std::printf("   組 = 前の結果を使わない A と、その結果を使う B を 1 組として続けたときの 1 組の時間。B は A の結果を待って出て、\n");
    std::printf("        次の組の A は B の次のサイクルに出るので、待ち = 組 - 1（上の表の「fadd .2s ＋ fmla .2s の組（独立）」などが\n");
    std::printf("        2 なら、2 つの演算は同時に出ないので、そうなる）。\n");
    std::printf("        [確認] の 2 行は待ちが依存の鎖で分かっている組み合わせ。待ち = 鎖 なら、この測り方が合っている\n");
    std::printf(" サイクル   待ち  内容（サイクル = 1 組）\n");
    std::fflush(stdout);
    double waits[kLatencyBenchRows] = {};
    bool chain_head = false;
    for (int j = 0; j < kLatencyBenchRows; ++j) {
        const LatencyBenchRow& row = g_latency[j];
        const double c = GroupCycles(row.kernel, row.groups);
        if (row.first_part < 0) {
            // B waits for A and the next A issues one cycle after B, so a group lasts the latency
            // plus one: 5 cycles per group mean a wait of 4.
            waits[j] = c - 1.0;
            if (row.reference != nullptr) {
                std::printf("%9.2f %6.2f  %s（依存の鎖 = %.2f）\n", c, waits[j], row.name, *row.reference);
            } else {
                std::printf("%9.2f %6.2f  %s\n", c, waits[j], row.name);
            }
        } else {
            // The second heading is printed once, before the first chain row, so pair rows have to
            // come ahead of chain rows in the table.
            if (!chain_head) {
                std::printf("   1 周 = 2 種類を交互につないだ鎖（どの命令も直前の結果を待つ）の 1 周。2 つの待ちの和になるはず\n");
                std::printf(" サイクル 上の和  内容（サイクル = 1 周、上の和 = 上の表の 2 つの待ちの和）\n");
                chain_head = true;
            }
            // For a chain row this holds the whole lap, not a wait. Its two parts must index
            // earlier pair rows, since later entries are still zero: waits of 4 and 2 print 6
            // beside the measured lap.
            waits[j] = c;
            std::printf("%9.2f %6.2f  %s\n", c, waits[row.first_part] + waits[row.second_part], row.name);
        }
        std::fflush(stdout);
    }
}

} // namespace

void bench_fill_kernel_operands()
{
    for (auto& v : g_BenchRegs.regs) {
        for (float& f : v) {
            f = 0.001f;
        }
    }
    for (float& w : g_BenchRegs.weights) {
        w = 0.5f;
    }
    for (float& x : g_BenchData) {
        x = 0.001f;
    }
}

void bench_instruction_timing()
{
    // A null kernel in the first row stands for a build without kernels, so neither table is
    // touched.
    if (g_insn[0].kernel == nullptr) {
        std::printf("\nA. 省略（このビルドには Armv8-A の計測ループがない）\n");
        std::fflush(stdout);
        return;
    }
    PrintInstructionTable();
    PrintLatencyTable();
}

namespace testing {
void script_bench_tables(const InsnBenchRow* insn, const LatencyBenchRow* latency)
{
    g_insn = insn != nullptr ? insn : g_InsnBench;
    g_latency = latency != nullptr ? latency : g_LatencyBench;
}
} // namespace testing

} // namespace nam_lite_fast
