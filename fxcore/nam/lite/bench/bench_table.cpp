// The micro-benchmark tables, the register image and the data buffer.
#include "fxcore/nam/lite/bench/bench_table.h"

extern "C" {
// Nine 64-byte lines (576 bytes). The alignment puts every vector pair on its own line half and
// starts weights, 512 bytes in, on a line boundary, so loading the image or the weights never
// straddles a line.
alignas(64) BenchRegImage g_BenchRegs;
// 4096 bytes, 64 whole lines, passed to the kernels as data. The tap rows that compare positions
// at a multiple of 8 bytes with positions 4 bytes further on depend on this alignment; with a less
// aligned base their line-crossing ratios would no longer hold.
alignas(64) float g_BenchData[kBenchDataFloats];
}
// Row 57 points here through its reference. It holds 0.0 until a measured fmla chain time is
// stored, so that store has to come before row 57 is held against it.
double g_FmlaChainCycles = 0.0;
// The same arrangement for row 58 and the fadd chain.
double g_FaddChainCycles = 0.0;

#if defined(__aarch64__)
extern "C" {
// All kernels share the BenchKernel signature, so the tables can hold them as plain pointers. C
// linkage keeps the names unmangled, which is what lets the assembly labels resolve at link time.
void bench_add_2chains(uint64_t passes, float* data);
void bench_fmla4s_ind8(uint64_t passes, float* data);
// Twelve registers need 96 groups per pass, 8 full rounds, where the eight-register kernels do 64,
// also 8 rounds. If twelve run faster per instruction than eight, eight were too few to hide the
// latency.
void bench_fmla4s_ind12(uint64_t passes, float* data);
// Each fmla needs the previous result, so time per instruction gives latency, where the
// independent kernels give throughput.
void bench_fmla4s_chain(uint64_t passes, float* data);
void bench_fmla4s_elem_ind8(uint64_t passes, float* data);
void bench_fmla2s_ind8(uint64_t passes, float* data);
void bench_fmul4s_elem_ind8(uint64_t passes, float* data);
void bench_fadd4s_ind8(uint64_t passes, float* data);
void bench_fadd4s_chain(uint64_t passes, float* data);
void bench_fmadd_ind8(uint64_t passes, float* data);
void bench_fmadd_chain(uint64_t passes, float* data);
void bench_fmla2s_elem_ind8(uint64_t passes, float* data);
void bench_fmla2s_ind12(uint64_t passes, float* data);
void bench_fmla2s_ind16(uint64_t passes, float* data);
void bench_fmla2s_chain(uint64_t passes, float* data);
void bench_fmul2s_elem_ind8(uint64_t passes, float* data);
void bench_fadd2s_ind8(uint64_t passes, float* data);
void bench_fadd2s_chain(uint64_t passes, float* data);
void bench_fcmge2s_ind8(uint64_t passes, float* data);
void bench_bsl8b_ind8(uint64_t passes, float* data);
void bench_dup_high_ind8(uint64_t passes, float* data);
void bench_ins_high_ind8(uint64_t passes, float* data);
void bench_ldr_q(uint64_t passes, float* data);
void bench_ldr_s(uint64_t passes, float* data);
void bench_ldr_d(uint64_t passes, float* data);
void bench_ldp_d(uint64_t passes, float* data);
// Paired with the post-increment form below, this separates the cost of the load itself from that
// of updating the address.
void bench_ld1r_same(uint64_t passes, float* data);
void bench_ld1r_postinc(uint64_t passes, float* data);
// Going by the sizes in the labels, one pass covers 96 x 16 = 1536 bytes here, and 32 x 48 and 64
// x 24 give the same 1536 for the three-register forms, which fits in the 4096-byte buffer.
void bench_ld1_4s_postinc(uint64_t passes, float* data);
void bench_ld3_4s_postinc(uint64_t passes, float* data);
void bench_st3_4s_postinc(uint64_t passes, float* data);
void bench_ld3_2s_postinc(uint64_t passes, float* data);
void bench_st3_2s_postinc(uint64_t passes, float* data);
// One group is a pair of unlike instructions, counted as 2 in the table. The ld3 .2s kernel is the
// exception with 3, one load feeding two fmla.
void bench_dual_ldr_q_fmla4s(uint64_t passes, float* data);
void bench_dual_ld3_4s_fmla4s(uint64_t passes, float* data);
void bench_dual_ldr_d_fmla2s(uint64_t passes, float* data);
void bench_dual_ld3_2s_fmla2s(uint64_t passes, float* data);
void bench_dual_fadd2s_fmla2s(uint64_t passes, float* data);
void bench_dual_fmul2s_fmla2s(uint64_t passes, float* data);
// The tap kernels time one filter tap over 8 frames in up to three forms: loads first, loads
// spread through the arithmetic, and arithmetic alone. The first two have equal instruction
// counts, so their difference is due to ordering; the third is the floor without loads.
void bench_m5_tap_loads_first(uint64_t passes, float* data);
void bench_m5_tap_interleaved(uint64_t passes, float* data);
void bench_m5_tap_arith_only(uint64_t passes, float* data);
void bench_m10_tap_loads_first(uint64_t passes, float* data);
void bench_m10_tap_interleaved(uint64_t passes, float* data);
void bench_m10_tap_arith_only(uint64_t passes, float* data);
// This shape has no arithmetic-only kernel. Its 59 instructions are 2 ld3, 3 weight loads, 6 dup
// and 48 arithmetic.
void bench_m11_tap_loads_first(uint64_t passes, float* data);
void bench_m11_tap_interleaved(uint64_t passes, float* data);
void bench_m14_tap_loads_first(uint64_t passes, float* data);
void bench_m14_tap_interleaved(uint64_t passes, float* data);
void bench_m14_tap_arith_only(uint64_t passes, float* data);
void bench_m19_tap_loads_first(uint64_t passes, float* data);
void bench_m19_tap_interleaved(uint64_t passes, float* data);
// Its row has 6 groups per pass where its two siblings have 8, so only times divided by groups can
// be compared.
void bench_m19_tap_arith_only(uint64_t passes, float* data);
void bench_m16_tap_ldr(uint64_t passes, float* data);
// With 8-byte loads placed 4 past a multiple of 8, the offsets in a line run 4, 12, up to 60, and
// only the one at 60 crosses: one in 8.
void bench_m16_tap_ldr_plus4(uint64_t passes, float* data);
void bench_m16_tap_ldp(uint64_t passes, float* data);
// A 16-byte ldp starts at offsets 4, 20, 36 and 52, and only the last crosses: one in 4.
void bench_m16_tap_ldp_plus4(uint64_t passes, float* data);
// Pair kernels alternate two instructions, each consuming the other's result or a prior one, to
// show how latency depends on which operand receives the value.
void bench_pair_fmla_fmla_addend(uint64_t passes, float* data);
void bench_pair_fadd_fadd(uint64_t passes, float* data);
void bench_pair_fmla_fadd_first(uint64_t passes, float* data);
void bench_pair_fmla_fadd_second(uint64_t passes, float* data);
void bench_pair_fmla_fmla_mul(uint64_t passes, float* data);
void bench_pair_fadd_fmla_addend(uint64_t passes, float* data);
void bench_pair_fmul_fmla_addend(uint64_t passes, float* data);
void bench_pair_fmla_fmul_mul(uint64_t passes, float* data);
// Chain kernels repeat a two-link lap, whose links are also timed separately as pair rows.
void bench_chain_m14_z(uint64_t passes, float* data);
void bench_chain_m19_z(uint64_t passes, float* data);
void bench_chain_fmla_fmul_fmla(uint64_t passes, float* data);
}
#define BENCH_KERNEL(k) k
#else
// The argument is dropped unexpanded, so the tables still compile here although no kernel is
// declared.
#define BENCH_KERNEL(k) nullptr
#endif

// The trailing number is the row's index, so inserting a row shifts all later ones, including the
// numbering that continues in the latency table. Groups times instructions per group gives the
// instructions in a pass: row 39 has 8 x 29 = 232, row 55 has 6 x 61 = 366. Both numbers must
// match the kernel's assembly, since nothing here checks them. Row 53's 67 is 12 ldr, 7 weights
// and 48 arithmetic; row 55 replaces the 12 ldr with 6 ldp, giving 61. A missing row would compile
// as a zeroed entry with a null kernel.
const InsnBenchRow g_InsnBench[kInsnBenchRows] = {
    {BENCH_KERNEL(bench_add_2chains), 256, 1, "add 独立 2 本（整数の 2 命令同時発行）"},  // 0
    {BENCH_KERNEL(bench_fmla4s_ind8), 64, 1, "fmla .4s 独立 8 本"},  // 1
    {BENCH_KERNEL(bench_fmla4s_ind12), 96, 1, "fmla .4s 独立 12 本"},  // 2
    {BENCH_KERNEL(bench_fmla4s_chain), 64, 1, "fmla .4s 依存の鎖（累積の待ち時間）"},  // 3
    {BENCH_KERNEL(bench_fmla4s_elem_ind8), 64, 1, "fmla .4s 要素指定（v17.s[1]）独立 8 本"},  // 4
    {BENCH_KERNEL(bench_fmla2s_ind8), 64, 1, "fmla .2s（64 ビット）独立 8 本（.4s の半分なら NEON の演算器は 64 ビット幅）"},  // 5
    {BENCH_KERNEL(bench_fmul4s_elem_ind8), 64, 1, "fmul .4s 要素指定 独立 8 本"},  // 6
    {BENCH_KERNEL(bench_fadd4s_ind8), 64, 1, "fadd .4s 独立 8 本"},  // 7
    {BENCH_KERNEL(bench_fadd4s_chain), 64, 1, "fadd .4s 依存の鎖"},  // 8
    {BENCH_KERNEL(bench_fmadd_ind8), 64, 1, "fmadd（スカラ）独立 8 本"},  // 9
    {BENCH_KERNEL(bench_fmadd_chain), 64, 1, "fmadd（スカラ）依存の鎖"},  // 10
    {BENCH_KERNEL(bench_fmla2s_elem_ind8), 64, 1, "fmla .2s 要素指定（v17.s[1]）独立 8 本"},  // 11
    {BENCH_KERNEL(bench_fmla2s_ind12), 96, 1, "fmla .2s 独立 12 本（8 本で待ちが埋まっていれば 8 本と同じ）"},  // 12
    {BENCH_KERNEL(bench_fmla2s_ind16), 64, 1, "fmla .2s 独立 16 本"},  // 13
    {BENCH_KERNEL(bench_fmla2s_chain), 64, 1, "fmla .2s 依存の鎖（累積の待ち時間）"},  // 14
    {BENCH_KERNEL(bench_fmul2s_elem_ind8), 64, 1, "fmul .2s 要素指定 独立 8 本"},  // 15
    {BENCH_KERNEL(bench_fadd2s_ind8), 64, 1, "fadd .2s 独立 8 本"},  // 16
    {BENCH_KERNEL(bench_fadd2s_chain), 64, 1, "fadd .2s 依存の鎖"},  // 17
    {BENCH_KERNEL(bench_fcmge2s_ind8), 64, 1, "fcmge .2s（#0.0 と比べる）独立 8 本"},  // 18
    {BENCH_KERNEL(bench_bsl8b_ind8), 64, 1, "bsl .8b 独立 8 本"},  // 19
    {BENCH_KERNEL(bench_dup_high_ind8), 64, 1, "dup d, v.d[1]（上位 64 ビットを D へ = vget_high_f32）独立 8 本"},  // 20
    {BENCH_KERNEL(bench_ins_high_ind8), 64, 1, "ins v.d[1], v.d[0]（D を上位 64 ビットへ = vcombine_f32）独立 8 本"},  // 21
    {BENCH_KERNEL(bench_ldr_q), 64, 1, "ldr q（16B）L1"},  // 22
    {BENCH_KERNEL(bench_ldr_s), 64, 1, "ldr s（4B）L1"},  // 23
    {BENCH_KERNEL(bench_ldr_d), 64, 1, "ldr d（8B）L1"},  // 24
    {BENCH_KERNEL(bench_ldp_d), 64, 1, "ldp d, d（8B x2）L1"},  // 25
    {BENCH_KERNEL(bench_ld1r_same), 64, 1, "ld1r {v.2s}（1 個読んで 2 レーンへ複製）独立 8 本（同じアドレス）L1"},  // 26
    {BENCH_KERNEL(bench_ld1r_postinc), 192, 1, "同（後置インクリメント #4 で 1 本ずつ別のアドレス）L1"},  // 27
    {BENCH_KERNEL(bench_ld1_4s_postinc), 96, 1, "ld1 {.4s}（16B・後置インクリメント）L1"},  // 28
    {BENCH_KERNEL(bench_ld3_4s_postinc), 32, 1, "ld3 {.4s x3}（48B・後置インクリメント）L1"},  // 29
    {BENCH_KERNEL(bench_st3_4s_postinc), 32, 1, "st3 {.4s x3}（48B・後置インクリメント）L1"},  // 30
    {BENCH_KERNEL(bench_ld3_2s_postinc), 64, 1, "ld3 {.2s x3}（24B・後置インクリメント）L1"},  // 31
    {BENCH_KERNEL(bench_st3_2s_postinc), 64, 1, "st3 {.2s x3}（24B・後置インクリメント）L1"},  // 32
    {BENCH_KERNEL(bench_dual_ldr_q_fmla4s), 64, 2, "ldr q ＋ fmla .4s の組（同時に出せれば、遅い方の 1 命令ぶん）"},  // 33
    {BENCH_KERNEL(bench_dual_ld3_4s_fmla4s), 32, 2, "ld3 ＋ fmla .4s の組"},  // 34
    {BENCH_KERNEL(bench_dual_ldr_d_fmla2s), 64, 2, "ldr d ＋ fmla .2s の組"},  // 35
    {BENCH_KERNEL(bench_dual_ld3_2s_fmla2s), 64, 3, "ld3 {.2s x3} ＋ fmla .2s x2 の組"},  // 36
    {BENCH_KERNEL(bench_dual_fadd2s_fmla2s), 64, 2, "fadd .2s ＋ fmla .2s の組（独立。2 種類の演算を同時に出せれば 1、出せなければ 2）"},  // 37
    {BENCH_KERNEL(bench_dual_fmul2s_fmla2s), 64, 2, "fmul .2s 要素指定 ＋ fmla .2s の組（独立）"},  // 38
    {BENCH_KERNEL(bench_m5_tap_loads_first), 8, 29, "方式 5 のタップ 1 つ x 8 フレームの組（読み出し 5 命令 → 演算 24 命令の順）"},  // 39
    {BENCH_KERNEL(bench_m5_tap_interleaved), 8, 29, "同（次の組の読み出しを演算の間に入れた順。GCC の出力に近い）"},  // 40
    {BENCH_KERNEL(bench_m5_tap_arith_only), 8, 24, "同（演算 24 命令だけ）"},  // 41
    {BENCH_KERNEL(bench_m10_tap_loads_first), 8, 55, "64 ビット版（方式 10 の形）の同じ組（ld3 .2s x4 ＋ 重み 3 → 演算 48 命令の順）"},  // 42
    {BENCH_KERNEL(bench_m10_tap_interleaved), 8, 55, "同（読み出しを演算の間に入れた順）"},  // 43
    {BENCH_KERNEL(bench_m10_tap_arith_only), 8, 48, "同（演算 48 命令だけ）"},  // 44
    {BENCH_KERNEL(bench_m11_tap_loads_first), 8, 59, "64 ビット版（方式 11 の形: ld3 .4s x2 ＋ 重み 3 ＋ 上半分の dup x6 → 演算 48 命令の順）"},  // 45
    {BENCH_KERNEL(bench_m11_tap_interleaved), 8, 59, "同（読み出しと dup を演算の間に入れた順）"},  // 46
    {BENCH_KERNEL(bench_m14_tap_loads_first), 8, 59, "方式 14 の形（通常の形の fmla .2s ＋ 複製した重み）の同じ組（ld3 .2s x4 ＋ 重み ldr q x1・ldr d x6 → 演算 48 命令の順。組 0 は m のレジスタが 1 本しかない）"},  // 47
    {BENCH_KERNEL(bench_m14_tap_interleaved), 8, 59, "同（組ごとに、次の組の読み出しを演算の間に入れた順）"},  // 48
    {BENCH_KERNEL(bench_m14_tap_arith_only), 8, 48, "同（演算 48 命令だけ）"},  // 49
    {BENCH_KERNEL(bench_m19_tap_loads_first), 8, 59, "方式 19 の形（z + u も fmla: t = u + z x [1 1]。2 組ずつ fmul x6 → fmla x6 x3）の同じ組（タップの頭で重み 7、2 組ごとに ld3 .2s x2 → 演算 24 命令の順）"},  // 50
    {BENCH_KERNEL(bench_m19_tap_interleaved), 8, 59, "同（次の 2 組の ld3 を、今の 2 組の演算の間（前の z を使い終えた所）に入れた順）"},  // 51
    {BENCH_KERNEL(bench_m19_tap_arith_only), 6, 48, "同（演算 48 命令だけ）"},  // 52
    {BENCH_KERNEL(bench_m16_tap_ldr), 8, 67, "方式 16 の形（planar）の同じ組（ldr d x12 ＋ 重み 7。読み出しは組ごとに演算の間に。位置は 8 の倍数）"},  // 53
    {BENCH_KERNEL(bench_m16_tap_ldr_plus4), 8, 67, "同（位置が 8 の倍数＋4。ldr d の 8 回に 1 回がラインをまたぐ）"},  // 54
    {BENCH_KERNEL(bench_m16_tap_ldp), 6, 61, "同（データを ldp d, d x6 で読む。位置は 8 の倍数）"},  // 55
    {BENCH_KERNEL(bench_m16_tap_ldp_plus4), 6, 61, "同（ldp d, d x6。位置が 8 の倍数＋4。ldp の 4 回に 1 回がラインをまたぐ）"},  // 56
};

// The trailing numbers continue from the first table, but the part fields are indexes into this
// array, so add 57 to find the row. Row 65 has parts 2 and 5, meaning rows 59 and 62; row 66 has 4
// and 0, rows 61 and 57; row 67 has 7 and 6, rows 64 and 63. Moving a pair row therefore means
// updating these indexes. Pair rows stand before the chains that refer to them. The reference is
// an address, so the value seen is the one in the cell when it is read, not when the table was
// built.
const LatencyBenchRow g_LatencyBench[kLatencyBenchRows] = {
    {BENCH_KERNEL(bench_pair_fmla_fmla_addend), 64, -1, -1, &g_FmlaChainCycles, "[確認] fmla → fmla の足す側"},  // 57
    {BENCH_KERNEL(bench_pair_fadd_fadd), 64, -1, -1, &g_FaddChainCycles, "[確認] fadd → fadd"},  // 58
    {BENCH_KERNEL(bench_pair_fmla_fadd_first), 64, -1, -1, nullptr, "fmla → fadd の 1 つ目の入力（方式 14 の t = z + u の z）"},  // 59
    {BENCH_KERNEL(bench_pair_fmla_fadd_second), 64, -1, -1, nullptr, "fmla → fadd の 2 つ目の入力（方式 14 の t = z + u の u）"},  // 60
    {BENCH_KERNEL(bench_pair_fmla_fmla_mul), 64, -1, -1, nullptr, "fmla → fmla の掛ける側（方式 19 の t = u + z x 1 の z）"},  // 61
    {BENCH_KERNEL(bench_pair_fadd_fmla_addend), 64, -1, -1, nullptr, "fadd → fmla の足す側（方式 14 の t → z = t + s2 x w）"},  // 62
    {BENCH_KERNEL(bench_pair_fmul_fmla_addend), 64, -1, -1, nullptr, "fmul（要素指定）→ fmla の足す側（m = s1 x w → u = m + s0 x w）"},  // 63
    {BENCH_KERNEL(bench_pair_fmla_fmul_mul), 64, -1, -1, nullptr, "fmla → fmul（要素指定）の掛ける側"},  // 64
    {BENCH_KERNEL(bench_chain_m14_z), 32, 2, 5, nullptr, "方式 14 の z の鎖: fmla → fadd の 1 つ目 → fmla の足す側"},  // 65
    {BENCH_KERNEL(bench_chain_m19_z), 32, 4, 0, nullptr, "方式 19 の z の鎖: fmla → fmla の掛ける側 → fmla の足す側"},  // 66
    {BENCH_KERNEL(bench_chain_fmla_fmul_fmla), 32, 7, 6, nullptr, "fmla → fmul（要素指定）→ fmla の足す側"},  // 67
};
