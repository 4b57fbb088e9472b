/* Micro-benchmark kernels, forwarding latency: the rows of g_LatencyBench.
 * Pair rows: A then B taking A's result in the operand under test; chain
 * rows: every instruction takes the result of the one before. */
#include "fxcore/nam/lite/bench/kernels/bench_kernel.inc"

        BENCH_ENTRY bench_pair_fmla_fmla_addend
        BENCH_LOOP
        .rept   8
            fmla    v0.2s, v16.2s, v17.2s
            fmla    v0.2s, v18.2s, v17.2s
            fmla    v1.2s, v16.2s, v17.2s
            fmla    v1.2s, v18.2s, v17.2s
            fmla    v2.2s, v16.2s, v17.2s
            fmla    v2.2s, v18.2s, v17.2s
            fmla    v3.2s, v16.2s, v17.2s
            fmla    v3.2s, v18.2s, v17.2s
            fmla    v4.2s, v16.2s, v17.2s
            fmla    v4.2s, v18.2s, v17.2s
            fmla    v5.2s, v16.2s, v17.2s
            fmla    v5.2s, v18.2s, v17.2s
            fmla    v6.2s, v16.2s, v17.2s
            fmla    v6.2s, v18.2s, v17.2s
            fmla    v7.2s, v16.2s, v17.2s
            fmla    v7.2s, v18.2s, v17.2s
        .endr
        BENCH_NEXT
        BENCH_EXIT bench_pair_fmla_fmla_addend

        BENCH_ENTRY bench_pair_fadd_fadd
        BENCH_LOOP
        .rept   8
            fadd    v0.2s, v16.2s, v17.2s
            fadd    v8.2s, v0.2s, v17.2s
            fadd    v1.2s, v16.2s, v17.2s
            fadd    v9.2s, v1.2s, v17.2s
            fadd    v2.2s, v16.2s, v17.2s
            fadd    v10.2s, v2.2s, v17.2s
            fadd    v3.2s, v16.2s, v17.2s
            fadd    v11.2s, v3.2s, v17.2s
            fadd    v4.2s, v16.2s, v17.2s
            fadd    v12.2s, v4.2s, v17.2s
            fadd    v5.2s, v16.2s, v17.2s
            fadd    v13.2s, v5.2s, v17.2s
            fadd    v6.2s, v16.2s, v17.2s
            fadd    v14.2s, v6.2s, v17.2s
            fadd    v7.2s, v16.2s, v17.2s
            fadd    v15.2s, v7.2s, v17.2s
        .endr
        BENCH_NEXT
        BENCH_EXIT bench_pair_fadd_fadd

        BENCH_ENTRY bench_pair_fmla_fadd_first
        BENCH_LOOP
        .rept   8
            fmla    v0.2s, v16.2s, v17.2s
            fadd    v8.2s, v0.2s, v17.2s
            fmla    v1.2s, v16.2s, v17.2s
            fadd    v9.2s, v1.2s, v17.2s
            fmla    v2.2s, v16.2s, v17.2s
            fadd    v10.2s, v2.2s, v17.2s
            fmla    v3.2s, v16.2s, v17.2s
            fadd    v11.2s, v3.2s, v17.2s
            fmla    v4.2s, v16.2s, v17.2s
            fadd    v12.2s, v4.2s, v17.2s
            fmla    v5.2s, v16.2s, v17.2s
            fadd    v13.2s, v5.2s, v17.2s
            fmla    v6.2s, v16.2s, v17.2s
            fadd    v14.2s, v6.2s, v17.2s
            fmla    v7.2s, v16.2s, v17.2s
            fadd    v15.2s, v7.2s, v17.2s
        .endr
        BENCH_NEXT
        BENCH_EXIT bench_pair_fmla_fadd_first

        BENCH_ENTRY bench_pair_fmla_fadd_second
        BENCH_LOOP
        .rept   8
            fmla    v0.2s, v16.2s, v17.2s
            fadd    v8.2s, v17.2s, v0.2s
            fmla    v1.2s, v16.2s, v17.2s
            fadd    v9.2s, v17.2s, v1.2s
            fmla    v2.2s, v16.2s, v17.2s
            fadd    v10.2s, v17.2s, v2.2s
            fmla    v3.2s, v16.2s, v17.2s
            fadd    v11.2s, v17.2s, v3.2s
            fmla    v4.2s, v16.2s, v17.2s
            fadd    v12.2s, v17.2s, v4.2s
            fmla    v5.2s, v16.2s, v17.2s
            fadd    v13.2s, v17.2s, v5.2s
            fmla    v6.2s, v16.2s, v17.2s
            fadd    v14.2s, v17.2s, v6.2s
            fmla    v7.2s, v16.2s, v17.2s
            fadd    v15.2s, v17.2s, v7.2s
        .endr
        BENCH_NEXT
        BENCH_EXIT bench_pair_fmla_fadd_second

        BENCH_ENTRY bench_pair_fmla_fmla_mul
        BENCH_LOOP
        .rept   8
            fmla    v0.2s, v16.2s, v17.2s
            fmla    v8.2s, v0.2s, v17.2s
            fmla    v1.2s, v16.2s, v17.2s
            fmla    v9.2s, v1.2s, v17.2s
            fmla    v2.2s, v16.2s, v17.2s
            fmla    v10.2s, v2.2s, v17.2s
            fmla    v3.2s, v16.2s, v17.2s
            fmla    v11.2s, v3.2s, v17.2s
            fmla    v4.2s, v16.2s, v17.2s
            fmla    v12.2s, v4.2s, v17.2s
            fmla    v5.2s, v16.2s, v17.2s
            fmla    v13.2s, v5.2s, v17.2s
            fmla    v6.2s, v16.2s, v17.2s
            fmla    v14.2s, v6.2s, v17.2s
            fmla    v7.2s, v16.2s, v17.2s
            fmla    v15.2s, v7.2s, v17.2s
        .endr
        BENCH_NEXT
        BENCH_EXIT bench_pair_fmla_fmla_mul

        BENCH_ENTRY bench_pair_fadd_fmla_addend
        BENCH_LOOP
        .rept   8
            fadd    v0.2s, v16.2s, v17.2s
            fmla    v0.2s, v18.2s, v17.2s
            fadd    v1.2s, v16.2s, v17.2s
            fmla    v1.2s, v18.2s, v17.2s
            fadd    v2.2s, v16.2s, v17.2s
            fmla    v2.2s, v18.2s, v17.2s
            fadd    v3.2s, v16.2s, v17.2s
            fmla    v3.2s, v18.2s, v17.2s
            fadd    v4.2s, v16.2s, v17.2s
            fmla    v4.2s, v18.2s, v17.2s
            fadd    v5.2s, v16.2s, v17.2s
            fmla    v5.2s, v18.2s, v17.2s
            fadd    v6.2s, v16.2s, v17.2s
            fmla    v6.2s, v18.2s, v17.2s
            fadd    v7.2s, v16.2s, v17.2s
            fmla    v7.2s, v18.2s, v17.2s
        .endr
        BENCH_NEXT
        BENCH_EXIT bench_pair_fadd_fmla_addend

        BENCH_ENTRY bench_pair_fmul_fmla_addend
        BENCH_LOOP
        .rept   8
            fmul    v0.2s, v16.2s, v17.s[1]
            fmla    v0.2s, v18.2s, v17.2s
            fmul    v1.2s, v16.2s, v17.s[1]
            fmla    v1.2s, v18.2s, v17.2s
            fmul    v2.2s, v16.2s, v17.s[1]
            fmla    v2.2s, v18.2s, v17.2s
            fmul    v3.2s, v16.2s, v17.s[1]
            fmla    v3.2s, v18.2s, v17.2s
            fmul    v4.2s, v16.2s, v17.s[1]
            fmla    v4.2s, v18.2s, v17.2s
            fmul    v5.2s, v16.2s, v17.s[1]
            fmla    v5.2s, v18.2s, v17.2s
            fmul    v6.2s, v16.2s, v17.s[1]
            fmla    v6.2s, v18.2s, v17.2s
            fmul    v7.2s, v16.2s, v17.s[1]
            fmla    v7.2s, v18.2s, v17.2s
        .endr
        BENCH_NEXT
        BENCH_EXIT bench_pair_fmul_fmla_addend

        BENCH_ENTRY bench_pair_fmla_fmul_mul
        BENCH_LOOP
        .rept   8
            fmla    v0.2s, v16.2s, v17.2s
            fmul    v8.2s, v0.2s, v17.s[1]
            fmla    v1.2s, v16.2s, v17.2s
            fmul    v9.2s, v1.2s, v17.s[1]
            fmla    v2.2s, v16.2s, v17.2s
            fmul    v10.2s, v2.2s, v17.s[1]
            fmla    v3.2s, v16.2s, v17.2s
            fmul    v11.2s, v3.2s, v17.s[1]
            fmla    v4.2s, v16.2s, v17.2s
            fmul    v12.2s, v4.2s, v17.s[1]
            fmla    v5.2s, v16.2s, v17.2s
            fmul    v13.2s, v5.2s, v17.s[1]
            fmla    v6.2s, v16.2s, v17.2s
            fmul    v14.2s, v6.2s, v17.s[1]
            fmla    v7.2s, v16.2s, v17.2s
            fmul    v15.2s, v7.2s, v17.s[1]
        .endr
        BENCH_NEXT
        BENCH_EXIT bench_pair_fmla_fmul_mul

        BENCH_ENTRY bench_chain_m14_z
        BENCH_LOOP
        .rept   32
            fadd    v0.2s, v0.2s, v18.2s
            fmla    v0.2s, v16.2s, v17.2s
        .endr
        BENCH_NEXT
        BENCH_EXIT bench_chain_m14_z

        BENCH_ENTRY bench_chain_m19_z
        BENCH_LOOP
        .rept   4
            fmla    v1.2s, v0.2s, v17.2s
            fmla    v1.2s, v16.2s, v18.2s
            fmla    v2.2s, v1.2s, v17.2s
            fmla    v2.2s, v16.2s, v18.2s
            fmla    v3.2s, v2.2s, v17.2s
            fmla    v3.2s, v16.2s, v18.2s
            fmla    v4.2s, v3.2s, v17.2s
            fmla    v4.2s, v16.2s, v18.2s
            fmla    v5.2s, v4.2s, v17.2s
            fmla    v5.2s, v16.2s, v18.2s
            fmla    v6.2s, v5.2s, v17.2s
            fmla    v6.2s, v16.2s, v18.2s
            fmla    v7.2s, v6.2s, v17.2s
            fmla    v7.2s, v16.2s, v18.2s
            fmla    v0.2s, v7.2s, v17.2s
            fmla    v0.2s, v16.2s, v18.2s
        .endr
        BENCH_NEXT
        BENCH_EXIT bench_chain_m19_z

        BENCH_ENTRY bench_chain_fmla_fmul_fmla
        BENCH_LOOP
        .rept   16
            fmul    v1.2s, v0.2s, v17.s[1]
            fmla    v1.2s, v16.2s, v17.2s
            fmul    v0.2s, v1.2s, v17.s[1]
            fmla    v0.2s, v16.2s, v17.2s
        .endr
        BENCH_NEXT
        BENCH_EXIT bench_chain_fmla_fmul_fmla

        BENCH_PAGE_END
