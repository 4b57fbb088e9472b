/* Micro-benchmark kernels, method 14 tap groups (64-bit vectors, vector-form
 * fmla on duplicated weights): rows 47-49 of g_InsnBench. Loads first (frame
 * pair 0 with v31 as its one free product register), the next pair's and the
 * next group's loads among the arithmetic, and the arithmetic alone. */
#include "fxcore/nam/lite/bench/kernels/bench_kernel.inc"

        BENCH_ENTRY bench_m14_tap_loads_first
        BENCH_LOOP
        .rept   8
            ld3     {v0.2s, v1.2s, v2.2s}, [x1], #24
            ld3     {v3.2s, v4.2s, v5.2s}, [x1], #24
            ld3     {v6.2s, v7.2s, v8.2s}, [x1], #24
            ld3     {v9.2s, v10.2s, v11.2s}, [x1], #24
            ldr     q12, [x3]
            ldr     d13, [x3, #16]
            ldr     d14, [x3, #24]
            ldr     d15, [x3, #32]
            ldr     d16, [x3, #40]
            ldr     d17, [x3, #48]
            ldr     d18, [x3, #56]
            fmul    v31.2s, v1.2s, v12.s[0]
            fmla    v31.2s, v0.2s, v13.2s
            fadd    v19.2s, v19.2s, v31.2s
            fmul    v31.2s, v1.2s, v12.s[1]
            fmul    v1.2s, v1.2s, v12.s[2]
            fmla    v31.2s, v0.2s, v14.2s
            fmla    v1.2s, v0.2s, v15.2s
            fmla    v19.2s, v2.2s, v16.2s
            fadd    v20.2s, v20.2s, v31.2s
            fadd    v21.2s, v21.2s, v1.2s
            fmla    v20.2s, v2.2s, v17.2s
            fmla    v21.2s, v2.2s, v18.2s
            fmul    v0.2s, v4.2s, v12.s[0]
            fmul    v31.2s, v4.2s, v12.s[1]
            fmul    v4.2s, v4.2s, v12.s[2]
            fmla    v0.2s, v3.2s, v13.2s
            fmla    v31.2s, v3.2s, v14.2s
            fmla    v4.2s, v3.2s, v15.2s
            fadd    v22.2s, v22.2s, v0.2s
            fadd    v23.2s, v23.2s, v31.2s
            fadd    v24.2s, v24.2s, v4.2s
            fmla    v22.2s, v5.2s, v16.2s
            fmla    v23.2s, v5.2s, v17.2s
            fmla    v24.2s, v5.2s, v18.2s
            fmul    v0.2s, v7.2s, v12.s[0]
            fmul    v31.2s, v7.2s, v12.s[1]
            fmul    v7.2s, v7.2s, v12.s[2]
            fmla    v0.2s, v6.2s, v13.2s
            fmla    v31.2s, v6.2s, v14.2s
            fmla    v7.2s, v6.2s, v15.2s
            fadd    v25.2s, v25.2s, v0.2s
            fadd    v26.2s, v26.2s, v31.2s
            fadd    v27.2s, v27.2s, v7.2s
            fmla    v25.2s, v8.2s, v16.2s
            fmla    v26.2s, v8.2s, v17.2s
            fmla    v27.2s, v8.2s, v18.2s
            fmul    v0.2s, v10.2s, v12.s[0]
            fmul    v31.2s, v10.2s, v12.s[1]
            fmul    v10.2s, v10.2s, v12.s[2]
            fmla    v0.2s, v9.2s, v13.2s
            fmla    v31.2s, v9.2s, v14.2s
            fmla    v10.2s, v9.2s, v15.2s
            fadd    v28.2s, v28.2s, v0.2s
            fadd    v29.2s, v29.2s, v31.2s
            fadd    v30.2s, v30.2s, v10.2s
            fmla    v28.2s, v11.2s, v16.2s
            fmla    v29.2s, v11.2s, v17.2s
            fmla    v30.2s, v11.2s, v18.2s
        .endr
        BENCH_REWIND
        BENCH_NEXT
        BENCH_EXIT bench_m14_tap_loads_first

        BENCH_ENTRY bench_m14_tap_interleaved
        ld3     {v0.2s, v1.2s, v2.2s}, [x1], #24
        ldr     q12, [x3]
        ldr     d13, [x3, #16]
        ldr     d14, [x3, #24]
        ldr     d15, [x3, #32]
        ldr     d16, [x3, #40]
        ldr     d17, [x3, #48]
        ldr     d18, [x3, #56]
        BENCH_LOOP
        .rept   8
            ld3     {v3.2s, v4.2s, v5.2s}, [x1], #24
            fmul    v6.2s, v1.2s, v12.s[0]
            fmul    v7.2s, v1.2s, v12.s[1]
            fmul    v1.2s, v1.2s, v12.s[2]
            fmla    v6.2s, v0.2s, v13.2s
            fmla    v7.2s, v0.2s, v14.2s
            fmla    v1.2s, v0.2s, v15.2s
            fadd    v20.2s, v20.2s, v6.2s
            fadd    v21.2s, v21.2s, v7.2s
            fadd    v22.2s, v22.2s, v1.2s
            fmla    v20.2s, v2.2s, v16.2s
            fmla    v21.2s, v2.2s, v17.2s
            fmla    v22.2s, v2.2s, v18.2s
            ld3     {v0.2s, v1.2s, v2.2s}, [x1], #24
            fmul    v6.2s, v4.2s, v12.s[0]
            fmul    v7.2s, v4.2s, v12.s[1]
            fmul    v4.2s, v4.2s, v12.s[2]
            fmla    v6.2s, v3.2s, v13.2s
            fmla    v7.2s, v3.2s, v14.2s
            fmla    v4.2s, v3.2s, v15.2s
            fadd    v23.2s, v23.2s, v6.2s
            fadd    v24.2s, v24.2s, v7.2s
            fadd    v25.2s, v25.2s, v4.2s
            fmla    v23.2s, v5.2s, v16.2s
            fmla    v24.2s, v5.2s, v17.2s
            fmla    v25.2s, v5.2s, v18.2s
            ld3     {v3.2s, v4.2s, v5.2s}, [x1], #24
            fmul    v6.2s, v1.2s, v12.s[0]
            fmul    v7.2s, v1.2s, v12.s[1]
            fmul    v1.2s, v1.2s, v12.s[2]
            fmla    v6.2s, v0.2s, v13.2s
            fmla    v7.2s, v0.2s, v14.2s
            fmla    v1.2s, v0.2s, v15.2s
            fadd    v26.2s, v26.2s, v6.2s
            fadd    v27.2s, v27.2s, v7.2s
            fadd    v28.2s, v28.2s, v1.2s
            fmla    v26.2s, v2.2s, v16.2s
            fmla    v27.2s, v2.2s, v17.2s
            fmla    v28.2s, v2.2s, v18.2s
            ld3     {v0.2s, v1.2s, v2.2s}, [x1], #24
            fmul    v6.2s, v4.2s, v12.s[0]
            fmul    v7.2s, v4.2s, v12.s[1]
            fmul    v4.2s, v4.2s, v12.s[2]
            ldr     q12, [x3]
            fmla    v6.2s, v3.2s, v13.2s
            fmla    v7.2s, v3.2s, v14.2s
            fmla    v4.2s, v3.2s, v15.2s
            ldr     d13, [x3, #16]
            ldr     d14, [x3, #24]
            ldr     d15, [x3, #32]
            fadd    v29.2s, v29.2s, v6.2s
            fadd    v30.2s, v30.2s, v7.2s
            fadd    v31.2s, v31.2s, v4.2s
            fmla    v29.2s, v5.2s, v16.2s
            fmla    v30.2s, v5.2s, v17.2s
            fmla    v31.2s, v5.2s, v18.2s
            ldr     d16, [x3, #40]
            ldr     d17, [x3, #48]
            ldr     d18, [x3, #56]
        .endr
        BENCH_REWIND
        BENCH_NEXT
        BENCH_EXIT bench_m14_tap_interleaved

        BENCH_ENTRY bench_m14_tap_arith_only
        BENCH_LOOP
        .rept   8
            fmul    v6.2s, v1.2s, v12.s[0]
            fmul    v7.2s, v1.2s, v12.s[1]
            fmul    v1.2s, v1.2s, v12.s[2]
            fmla    v6.2s, v0.2s, v13.2s
            fmla    v7.2s, v0.2s, v14.2s
            fmla    v1.2s, v0.2s, v15.2s
            fadd    v20.2s, v20.2s, v6.2s
            fadd    v21.2s, v21.2s, v7.2s
            fadd    v22.2s, v22.2s, v1.2s
            fmla    v20.2s, v2.2s, v16.2s
            fmla    v21.2s, v2.2s, v17.2s
            fmla    v22.2s, v2.2s, v18.2s
            fmul    v6.2s, v4.2s, v12.s[0]
            fmul    v7.2s, v4.2s, v12.s[1]
            fmul    v4.2s, v4.2s, v12.s[2]
            fmla    v6.2s, v3.2s, v13.2s
            fmla    v7.2s, v3.2s, v14.2s
            fmla    v4.2s, v3.2s, v15.2s
            fadd    v23.2s, v23.2s, v6.2s
            fadd    v24.2s, v24.2s, v7.2s
            fadd    v25.2s, v25.2s, v4.2s
            fmla    v23.2s, v5.2s, v16.2s
            fmla    v24.2s, v5.2s, v17.2s
            fmla    v25.2s, v5.2s, v18.2s
            fmul    v6.2s, v1.2s, v12.s[0]
            fmul    v7.2s, v1.2s, v12.s[1]
            fmul    v1.2s, v1.2s, v12.s[2]
            fmla    v6.2s, v0.2s, v13.2s
            fmla    v7.2s, v0.2s, v14.2s
            fmla    v1.2s, v0.2s, v15.2s
            fadd    v26.2s, v26.2s, v6.2s
            fadd    v27.2s, v27.2s, v7.2s
            fadd    v28.2s, v28.2s, v1.2s
            fmla    v26.2s, v2.2s, v16.2s
            fmla    v27.2s, v2.2s, v17.2s
            fmla    v28.2s, v2.2s, v18.2s
            fmul    v6.2s, v4.2s, v12.s[0]
            fmul    v7.2s, v4.2s, v12.s[1]
            fmul    v4.2s, v4.2s, v12.s[2]
            fmla    v6.2s, v3.2s, v13.2s
            fmla    v7.2s, v3.2s, v14.2s
            fmla    v4.2s, v3.2s, v15.2s
            fadd    v29.2s, v29.2s, v6.2s
            fadd    v30.2s, v30.2s, v7.2s
            fadd    v31.2s, v31.2s, v4.2s
            fmla    v29.2s, v5.2s, v16.2s
            fmla    v30.2s, v5.2s, v17.2s
            fmla    v31.2s, v5.2s, v18.2s
        .endr
        BENCH_NEXT
        BENCH_EXIT bench_m14_tap_arith_only

        BENCH_PAGE_END
