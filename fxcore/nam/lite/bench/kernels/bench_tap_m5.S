/* Micro-benchmark kernels, method 5 tap groups (one tap, 8 frames):
 * rows 39-41 of g_InsnBench. Loads first, loads one group ahead among the
 * arithmetic (two register sets), and the arithmetic alone. */
#include "fxcore/nam/lite/bench/kernels/bench_kernel.inc"

        BENCH_ENTRY bench_m5_tap_loads_first
        BENCH_LOOP
        .rept   8
            ld3     {v0.4s, v1.4s, v2.4s}, [x1], #48
            ld3     {v3.4s, v4.4s, v5.4s}, [x1], #48
            ldr     q6, [x3]
            ldr     q7, [x3, #16]
            ldr     q8, [x3, #32]
            fmul    v10.4s, v1.4s, v6.s[3]
            fmul    v11.4s, v4.4s, v6.s[3]
            fmul    v12.4s, v1.4s, v7.s[0]
            fmul    v13.4s, v4.4s, v7.s[0]
            fmul    v14.4s, v1.4s, v7.s[1]
            fmul    v15.4s, v4.4s, v7.s[1]
            fmla    v10.4s, v0.4s, v6.s[0]
            fmla    v11.4s, v3.4s, v6.s[0]
            fmla    v12.4s, v0.4s, v6.s[1]
            fmla    v13.4s, v3.4s, v6.s[1]
            fmla    v14.4s, v0.4s, v6.s[2]
            fmla    v15.4s, v3.4s, v6.s[2]
            fadd    v18.4s, v18.4s, v10.4s
            fadd    v19.4s, v19.4s, v11.4s
            fadd    v20.4s, v20.4s, v12.4s
            fadd    v21.4s, v21.4s, v13.4s
            fadd    v22.4s, v22.4s, v14.4s
            fadd    v23.4s, v23.4s, v15.4s
            fmla    v18.4s, v2.4s, v7.s[2]
            fmla    v19.4s, v5.4s, v7.s[2]
            fmla    v20.4s, v2.4s, v7.s[3]
            fmla    v21.4s, v5.4s, v7.s[3]
            fmla    v22.4s, v2.4s, v8.s[0]
            fmla    v23.4s, v5.4s, v8.s[0]
        .endr
        BENCH_REWIND
        BENCH_NEXT
        BENCH_EXIT bench_m5_tap_loads_first

        BENCH_ENTRY bench_m5_tap_interleaved
        ld3     {v0.4s, v1.4s, v2.4s}, [x1], #48
        ld3     {v3.4s, v4.4s, v5.4s}, [x1], #48
        ldr     q6, [x3]
        ldr     q7, [x3, #16]
        ldr     q8, [x3, #32]
        BENCH_LOOP
        .rept   4
            fmul    v10.4s, v1.4s, v6.s[3]
            ld3     {v24.4s, v25.4s, v26.4s}, [x1], #48
            fmul    v11.4s, v4.4s, v6.s[3]
            fmul    v12.4s, v1.4s, v7.s[0]
            ld3     {v27.4s, v28.4s, v29.4s}, [x1], #48
            fmul    v13.4s, v4.4s, v7.s[0]
            fmul    v14.4s, v1.4s, v7.s[1]
            fmul    v15.4s, v4.4s, v7.s[1]
            fmla    v10.4s, v0.4s, v6.s[0]
            ldr     q30, [x3]
            fmla    v11.4s, v3.4s, v6.s[0]
            fmla    v12.4s, v0.4s, v6.s[1]
            ldr     q31, [x3, #16]
            fmla    v13.4s, v3.4s, v6.s[1]
            fmla    v14.4s, v0.4s, v6.s[2]
            ldr     q9, [x3, #32]
            fmla    v15.4s, v3.4s, v6.s[2]
            fadd    v18.4s, v18.4s, v10.4s
            fadd    v19.4s, v19.4s, v11.4s
            fadd    v20.4s, v20.4s, v12.4s
            fadd    v21.4s, v21.4s, v13.4s
            fadd    v22.4s, v22.4s, v14.4s
            fadd    v23.4s, v23.4s, v15.4s
            fmla    v18.4s, v2.4s, v7.s[2]
            fmla    v19.4s, v5.4s, v7.s[2]
            fmla    v20.4s, v2.4s, v7.s[3]
            fmla    v21.4s, v5.4s, v7.s[3]
            fmla    v22.4s, v2.4s, v8.s[0]
            fmla    v23.4s, v5.4s, v8.s[0]
            fmul    v10.4s, v25.4s, v30.s[3]
            ld3     {v0.4s, v1.4s, v2.4s}, [x1], #48
            fmul    v11.4s, v28.4s, v30.s[3]
            fmul    v12.4s, v25.4s, v31.s[0]
            ld3     {v3.4s, v4.4s, v5.4s}, [x1], #48
            fmul    v13.4s, v28.4s, v31.s[0]
            fmul    v14.4s, v25.4s, v31.s[1]
            fmul    v15.4s, v28.4s, v31.s[1]
            fmla    v10.4s, v24.4s, v30.s[0]
            ldr     q6, [x3]
            fmla    v11.4s, v27.4s, v30.s[0]
            fmla    v12.4s, v24.4s, v30.s[1]
            ldr     q7, [x3, #16]
            fmla    v13.4s, v27.4s, v30.s[1]
            fmla    v14.4s, v24.4s, v30.s[2]
            ldr     q8, [x3, #32]
            fmla    v15.4s, v27.4s, v30.s[2]
            fadd    v18.4s, v18.4s, v10.4s
            fadd    v19.4s, v19.4s, v11.4s
            fadd    v20.4s, v20.4s, v12.4s
            fadd    v21.4s, v21.4s, v13.4s
            fadd    v22.4s, v22.4s, v14.4s
            fadd    v23.4s, v23.4s, v15.4s
            fmla    v18.4s, v26.4s, v31.s[2]
            fmla    v19.4s, v29.4s, v31.s[2]
            fmla    v20.4s, v26.4s, v31.s[3]
            fmla    v21.4s, v29.4s, v31.s[3]
            fmla    v22.4s, v26.4s, v9.s[0]
            fmla    v23.4s, v29.4s, v9.s[0]
        .endr
        BENCH_REWIND
        BENCH_NEXT
        BENCH_EXIT bench_m5_tap_interleaved

        BENCH_ENTRY bench_m5_tap_arith_only
        BENCH_LOOP
        .rept   8
            fmul    v10.4s, v1.4s, v6.s[3]
            fmul    v11.4s, v4.4s, v6.s[3]
            fmul    v12.4s, v1.4s, v7.s[0]
            fmul    v13.4s, v4.4s, v7.s[0]
            fmul    v14.4s, v1.4s, v7.s[1]
            fmul    v15.4s, v4.4s, v7.s[1]
            fmla    v10.4s, v0.4s, v6.s[0]
            fmla    v11.4s, v3.4s, v6.s[0]
            fmla    v12.4s, v0.4s, v6.s[1]
            fmla    v13.4s, v3.4s, v6.s[1]
            fmla    v14.4s, v0.4s, v6.s[2]
            fmla    v15.4s, v3.4s, v6.s[2]
            fadd    v18.4s, v18.4s, v10.4s
            fadd    v19.4s, v19.4s, v11.4s
            fadd    v20.4s, v20.4s, v12.4s
            fadd    v21.4s, v21.4s, v13.4s
            fadd    v22.4s, v22.4s, v14.4s
            fadd    v23.4s, v23.4s, v15.4s
            fmla    v18.4s, v2.4s, v7.s[2]
            fmla    v19.4s, v5.4s, v7.s[2]
            fmla    v20.4s, v2.4s, v7.s[3]
            fmla    v21.4s, v5.4s, v7.s[3]
            fmla    v22.4s, v2.4s, v8.s[0]
            fmla    v23.4s, v5.4s, v8.s[0]
        .endr
        BENCH_NEXT
        BENCH_EXIT bench_m5_tap_arith_only

        BENCH_PAGE_END
