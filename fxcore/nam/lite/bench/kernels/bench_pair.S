/* Micro-benchmark kernels, two kinds side by side: rows 33-38 of
 * g_InsnBench. No instruction of a group uses another's result. */
#include "fxcore/nam/lite/bench/kernels/bench_kernel.inc"

        BENCH_ENTRY bench_dual_ldr_q_fmla4s
        BENCH_LOOP
        .rept   8
            ldr     q0, [x1, #0]
            fmla    v8.4s, v16.4s, v17.4s
            ldr     q1, [x1, #16]
            fmla    v9.4s, v16.4s, v17.4s
            ldr     q2, [x1, #32]
            fmla    v10.4s, v16.4s, v17.4s
            ldr     q3, [x1, #48]
            fmla    v11.4s, v16.4s, v17.4s
            ldr     q4, [x1, #64]
            fmla    v12.4s, v16.4s, v17.4s
            ldr     q5, [x1, #80]
            fmla    v13.4s, v16.4s, v17.4s
            ldr     q6, [x1, #96]
            fmla    v14.4s, v16.4s, v17.4s
            ldr     q7, [x1, #112]
            fmla    v15.4s, v16.4s, v17.4s
        .endr
        BENCH_NEXT
        BENCH_EXIT bench_dual_ldr_q_fmla4s

        BENCH_ENTRY bench_dual_ld3_4s_fmla4s
        BENCH_LOOP
        .rept   2
            .rept   4
                ld3     {v0.4s, v1.4s, v2.4s}, [x1], #48
                fmla    v18.4s, v16.4s, v17.4s
                ld3     {v3.4s, v4.4s, v5.4s}, [x1], #48
                fmla    v19.4s, v16.4s, v17.4s
                ld3     {v6.4s, v7.4s, v8.4s}, [x1], #48
                fmla    v20.4s, v16.4s, v17.4s
                ld3     {v9.4s, v10.4s, v11.4s}, [x1], #48
                fmla    v21.4s, v16.4s, v17.4s
            .endr
            BENCH_REWIND
        .endr
        BENCH_NEXT
        BENCH_EXIT bench_dual_ld3_4s_fmla4s

        BENCH_ENTRY bench_dual_ldr_d_fmla2s
        BENCH_LOOP
        .rept   8
            ldr     d0, [x1, #0]
            fmla    v8.2s, v16.2s, v17.2s
            ldr     d1, [x1, #8]
            fmla    v9.2s, v16.2s, v17.2s
            ldr     d2, [x1, #16]
            fmla    v10.2s, v16.2s, v17.2s
            ldr     d3, [x1, #24]
            fmla    v11.2s, v16.2s, v17.2s
            ldr     d4, [x1, #32]
            fmla    v12.2s, v16.2s, v17.2s
            ldr     d5, [x1, #40]
            fmla    v13.2s, v16.2s, v17.2s
            ldr     d6, [x1, #48]
            fmla    v14.2s, v16.2s, v17.2s
            ldr     d7, [x1, #56]
            fmla    v15.2s, v16.2s, v17.2s
        .endr
        BENCH_NEXT
        BENCH_EXIT bench_dual_ldr_d_fmla2s

        BENCH_ENTRY bench_dual_ld3_2s_fmla2s
        BENCH_LOOP
        .rept   2
            .rept   8
                ld3     {v0.2s, v1.2s, v2.2s}, [x1], #24
                fmla    v18.2s, v16.2s, v17.2s
                fmla    v19.2s, v16.2s, v17.2s
                ld3     {v3.2s, v4.2s, v5.2s}, [x1], #24
                fmla    v20.2s, v16.2s, v17.2s
                fmla    v21.2s, v16.2s, v17.2s
                ld3     {v6.2s, v7.2s, v8.2s}, [x1], #24
                fmla    v22.2s, v16.2s, v17.2s
                fmla    v23.2s, v16.2s, v17.2s
                ld3     {v9.2s, v10.2s, v11.2s}, [x1], #24
                fmla    v24.2s, v16.2s, v17.2s
                fmla    v25.2s, v16.2s, v17.2s
            .endr
            BENCH_REWIND
        .endr
        BENCH_NEXT
        BENCH_EXIT bench_dual_ld3_2s_fmla2s

        BENCH_ENTRY bench_dual_fadd2s_fmla2s
        BENCH_LOOP
        .rept   8
            fadd    v0.2s, v16.2s, v17.2s
            fmla    v8.2s, v16.2s, v17.2s
            fadd    v1.2s, v16.2s, v17.2s
            fmla    v9.2s, v16.2s, v17.2s
            fadd    v2.2s, v16.2s, v17.2s
            fmla    v10.2s, v16.2s, v17.2s
            fadd    v3.2s, v16.2s, v17.2s
            fmla    v11.2s, v16.2s, v17.2s
            fadd    v4.2s, v16.2s, v17.2s
            fmla    v12.2s, v16.2s, v17.2s
            fadd    v5.2s, v16.2s, v17.2s
            fmla    v13.2s, v16.2s, v17.2s
            fadd    v6.2s, v16.2s, v17.2s
            fmla    v14.2s, v16.2s, v17.2s
            fadd    v7.2s, v16.2s, v17.2s
            fmla    v15.2s, v16.2s, v17.2s
        .endr
        BENCH_NEXT
        BENCH_EXIT bench_dual_fadd2s_fmla2s

        BENCH_ENTRY bench_dual_fmul2s_fmla2s
        BENCH_LOOP
        .rept   8
            fmul    v0.2s, v16.2s, v17.s[1]
            fmla    v8.2s, v16.2s, v17.2s
            fmul    v1.2s, v16.2s, v17.s[1]
            fmla    v9.2s, v16.2s, v17.2s
            fmul    v2.2s, v16.2s, v17.s[1]
            fmla    v10.2s, v16.2s, v17.2s
            fmul    v3.2s, v16.2s, v17.s[1]
            fmla    v11.2s, v16.2s, v17.2s
            fmul    v4.2s, v16.2s, v17.s[1]
            fmla    v12.2s, v16.2s, v17.2s
            fmul    v5.2s, v16.2s, v17.s[1]
            fmla    v13.2s, v16.2s, v17.2s
            fmul    v6.2s, v16.2s, v17.s[1]
            fmla    v14.2s, v16.2s, v17.2s
            fmul    v7.2s, v16.2s, v17.s[1]
            fmla    v15.2s, v16.2s, v17.2s
        .endr
        BENCH_NEXT
        BENCH_EXIT bench_dual_fmul2s_fmla2s

        BENCH_PAGE_END
