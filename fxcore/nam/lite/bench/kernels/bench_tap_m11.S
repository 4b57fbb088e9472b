/* Micro-benchmark kernels, method 11 tap groups (128-bit ld3 split by
 * dups, 64-bit arithmetic): rows 45-46 of g_InsnBench. Loads and dups first,
 * and spread half a group ahead (w4-w7 alternating v13 and v31). */
#include "fxcore/nam/lite/bench/kernels/bench_kernel.inc"

        BENCH_ENTRY bench_m11_tap_loads_first
        BENCH_LOOP
        .rept   8
            ld3     {v0.4s, v1.4s, v2.4s}, [x1], #48
            ld3     {v6.4s, v7.4s, v8.4s}, [x1], #48
            ldr     q12, [x3]
            ldr     q13, [x3, #16]
            ldr     q14, [x3, #32]
            dup     d3, v0.d[1]
            dup     d4, v1.d[1]
            dup     d5, v2.d[1]
            dup     d9, v6.d[1]
            dup     d10, v7.d[1]
            dup     d11, v8.d[1]
            fmul    v15.2s, v1.2s, v12.s[3]
            fmul    v16.2s, v4.2s, v12.s[3]
            fmul    v17.2s, v1.2s, v13.s[0]
            fmul    v30.2s, v4.2s, v13.s[0]
            fmul    v1.2s, v1.2s, v13.s[1]
            fmul    v4.2s, v4.2s, v13.s[1]
            fmla    v15.2s, v0.2s, v12.s[0]
            fmla    v16.2s, v3.2s, v12.s[0]
            fmla    v17.2s, v0.2s, v12.s[1]
            fmla    v30.2s, v3.2s, v12.s[1]
            fmla    v1.2s, v0.2s, v12.s[2]
            fmla    v4.2s, v3.2s, v12.s[2]
            fadd    v18.2s, v18.2s, v15.2s
            fadd    v21.2s, v21.2s, v16.2s
            fadd    v19.2s, v19.2s, v17.2s
            fadd    v22.2s, v22.2s, v30.2s
            fadd    v20.2s, v20.2s, v1.2s
            fadd    v23.2s, v23.2s, v4.2s
            fmla    v18.2s, v2.2s, v13.s[2]
            fmla    v21.2s, v5.2s, v13.s[2]
            fmla    v19.2s, v2.2s, v13.s[3]
            fmla    v22.2s, v5.2s, v13.s[3]
            fmla    v20.2s, v2.2s, v14.s[0]
            fmla    v23.2s, v5.2s, v14.s[0]
            fmul    v15.2s, v7.2s, v12.s[3]
            fmul    v16.2s, v10.2s, v12.s[3]
            fmul    v17.2s, v7.2s, v13.s[0]
            fmul    v30.2s, v10.2s, v13.s[0]
            fmul    v7.2s, v7.2s, v13.s[1]
            fmul    v10.2s, v10.2s, v13.s[1]
            fmla    v15.2s, v6.2s, v12.s[0]
            fmla    v16.2s, v9.2s, v12.s[0]
            fmla    v17.2s, v6.2s, v12.s[1]
            fmla    v30.2s, v9.2s, v12.s[1]
            fmla    v7.2s, v6.2s, v12.s[2]
            fmla    v10.2s, v9.2s, v12.s[2]
            fadd    v24.2s, v24.2s, v15.2s
            fadd    v27.2s, v27.2s, v16.2s
            fadd    v25.2s, v25.2s, v17.2s
            fadd    v28.2s, v28.2s, v30.2s
            fadd    v26.2s, v26.2s, v7.2s
            fadd    v29.2s, v29.2s, v10.2s
            fmla    v24.2s, v8.2s, v13.s[2]
            fmla    v27.2s, v11.2s, v13.s[2]
            fmla    v25.2s, v8.2s, v13.s[3]
            fmla    v28.2s, v11.2s, v13.s[3]
            fmla    v26.2s, v8.2s, v14.s[0]
            fmla    v29.2s, v11.2s, v14.s[0]
        .endr
        BENCH_REWIND
        BENCH_NEXT
        BENCH_EXIT bench_m11_tap_loads_first

        BENCH_ENTRY bench_m11_tap_interleaved
        ld3     {v0.4s, v1.4s, v2.4s}, [x1], #48
        ldr     q12, [x3]
        ldr     q13, [x3, #16]
        dup     d3, v0.d[1]
        dup     d4, v1.d[1]
        dup     d5, v2.d[1]
        BENCH_LOOP
        .rept   4
            fmul    v15.2s, v1.2s, v12.s[3]
            fmul    v16.2s, v4.2s, v12.s[3]
            ld3     {v6.4s, v7.4s, v8.4s}, [x1], #48
            fmul    v17.2s, v1.2s, v13.s[0]
            fmul    v30.2s, v4.2s, v13.s[0]
            fmul    v1.2s, v1.2s, v13.s[1]
            fmul    v4.2s, v4.2s, v13.s[1]
            ldr     q14, [x3, #32]
            fmla    v15.2s, v0.2s, v12.s[0]
            fmla    v16.2s, v3.2s, v12.s[0]
            fmla    v17.2s, v0.2s, v12.s[1]
            fmla    v30.2s, v3.2s, v12.s[1]
            ldr     q31, [x3, #16]
            fmla    v1.2s, v0.2s, v12.s[2]
            fmla    v4.2s, v3.2s, v12.s[2]
            fadd    v18.2s, v18.2s, v15.2s
            fadd    v21.2s, v21.2s, v16.2s
            dup     d9, v6.d[1]
            fadd    v19.2s, v19.2s, v17.2s
            fadd    v22.2s, v22.2s, v30.2s
            fadd    v20.2s, v20.2s, v1.2s
            fadd    v23.2s, v23.2s, v4.2s
            dup     d10, v7.d[1]
            fmla    v18.2s, v2.2s, v13.s[2]
            fmla    v21.2s, v5.2s, v13.s[2]
            fmla    v19.2s, v2.2s, v13.s[3]
            fmla    v22.2s, v5.2s, v13.s[3]
            dup     d11, v8.d[1]
            fmla    v20.2s, v2.2s, v14.s[0]
            fmla    v23.2s, v5.2s, v14.s[0]
            fmul    v15.2s, v7.2s, v12.s[3]
            fmul    v16.2s, v10.2s, v12.s[3]
            ld3     {v0.4s, v1.4s, v2.4s}, [x1], #48
            fmul    v17.2s, v7.2s, v13.s[0]
            fmul    v30.2s, v10.2s, v13.s[0]
            fmul    v7.2s, v7.2s, v13.s[1]
            fmul    v10.2s, v10.2s, v13.s[1]
            fmla    v15.2s, v6.2s, v12.s[0]
            fmla    v16.2s, v9.2s, v12.s[0]
            fmla    v17.2s, v6.2s, v12.s[1]
            fmla    v30.2s, v9.2s, v12.s[1]
            fmla    v7.2s, v6.2s, v12.s[2]
            fmla    v10.2s, v9.2s, v12.s[2]
            ldr     q12, [x3]
            fadd    v24.2s, v24.2s, v15.2s
            fadd    v27.2s, v27.2s, v16.2s
            dup     d3, v0.d[1]
            fadd    v25.2s, v25.2s, v17.2s
            fadd    v28.2s, v28.2s, v30.2s
            fadd    v26.2s, v26.2s, v7.2s
            fadd    v29.2s, v29.2s, v10.2s
            dup     d4, v1.d[1]
            fmla    v24.2s, v8.2s, v13.s[2]
            fmla    v27.2s, v11.2s, v13.s[2]
            fmla    v25.2s, v8.2s, v13.s[3]
            fmla    v28.2s, v11.2s, v13.s[3]
            dup     d5, v2.d[1]
            fmla    v26.2s, v8.2s, v14.s[0]
            fmla    v29.2s, v11.2s, v14.s[0]
            fmul    v15.2s, v1.2s, v12.s[3]
            fmul    v16.2s, v4.2s, v12.s[3]
            ld3     {v6.4s, v7.4s, v8.4s}, [x1], #48
            fmul    v17.2s, v1.2s, v31.s[0]
            fmul    v30.2s, v4.2s, v31.s[0]
            fmul    v1.2s, v1.2s, v31.s[1]
            fmul    v4.2s, v4.2s, v31.s[1]
            ldr     q14, [x3, #32]
            fmla    v15.2s, v0.2s, v12.s[0]
            fmla    v16.2s, v3.2s, v12.s[0]
            fmla    v17.2s, v0.2s, v12.s[1]
            fmla    v30.2s, v3.2s, v12.s[1]
            ldr     q13, [x3, #16]
            fmla    v1.2s, v0.2s, v12.s[2]
            fmla    v4.2s, v3.2s, v12.s[2]
            fadd    v18.2s, v18.2s, v15.2s
            fadd    v21.2s, v21.2s, v16.2s
            dup     d9, v6.d[1]
            fadd    v19.2s, v19.2s, v17.2s
            fadd    v22.2s, v22.2s, v30.2s
            fadd    v20.2s, v20.2s, v1.2s
            fadd    v23.2s, v23.2s, v4.2s
            dup     d10, v7.d[1]
            fmla    v18.2s, v2.2s, v31.s[2]
            fmla    v21.2s, v5.2s, v31.s[2]
            fmla    v19.2s, v2.2s, v31.s[3]
            fmla    v22.2s, v5.2s, v31.s[3]
            dup     d11, v8.d[1]
            fmla    v20.2s, v2.2s, v14.s[0]
            fmla    v23.2s, v5.2s, v14.s[0]
            fmul    v15.2s, v7.2s, v12.s[3]
            fmul    v16.2s, v10.2s, v12.s[3]
            ld3     {v0.4s, v1.4s, v2.4s}, [x1], #48
            fmul    v17.2s, v7.2s, v31.s[0]
            fmul    v30.2s, v10.2s, v31.s[0]
            fmul    v7.2s, v7.2s, v31.s[1]
            fmul    v10.2s, v10.2s, v31.s[1]
            fmla    v15.2s, v6.2s, v12.s[0]
            fmla    v16.2s, v9.2s, v12.s[0]
            fmla    v17.2s, v6.2s, v12.s[1]
            fmla    v30.2s, v9.2s, v12.s[1]
            fmla    v7.2s, v6.2s, v12.s[2]
            fmla    v10.2s, v9.2s, v12.s[2]
            ldr     q12, [x3]
            fadd    v24.2s, v24.2s, v15.2s
            fadd    v27.2s, v27.2s, v16.2s
            dup     d3, v0.d[1]
            fadd    v25.2s, v25.2s, v17.2s
            fadd    v28.2s, v28.2s, v30.2s
            fadd    v26.2s, v26.2s, v7.2s
            fadd    v29.2s, v29.2s, v10.2s
            dup     d4, v1.d[1]
            fmla    v24.2s, v8.2s, v31.s[2]
            fmla    v27.2s, v11.2s, v31.s[2]
            fmla    v25.2s, v8.2s, v31.s[3]
            fmla    v28.2s, v11.2s, v31.s[3]
            dup     d5, v2.d[1]
            fmla    v26.2s, v8.2s, v14.s[0]
            fmla    v29.2s, v11.2s, v14.s[0]
        .endr
        BENCH_REWIND
        BENCH_NEXT
        BENCH_EXIT bench_m11_tap_interleaved

        BENCH_PAGE_END
