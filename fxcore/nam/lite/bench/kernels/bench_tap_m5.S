/* Micro-benchmark kernels, method 5 tap groups (one tap, 8 frames):
 * rows 39-41 of g_InsnBench. Loads first, loads one group ahead among the
 * arithmetic (two register sets), and the arithmetic alone. */
#include "fxcore/nam/lite/bench/kernels/bench_kernel.inc"

/* Steps 1 and 2 of a group: the six temporaries v10-v15 from channel 1
 * times weights 3-5, then plus channel 0 times weights 0-2 (a: frames 0-3,
 * b: frames 4-7). */
.macro M5_PRODUCTS c0a, c1a, c0b, c1b, w0, w1
        fmul    v10.4s, \c1a\().4s, \w0\().s[3]
        fmul    v11.4s, \c1b\().4s, \w0\().s[3]
        fmul    v12.4s, \c1a\().4s, \w1\().s[0]
        fmul    v13.4s, \c1b\().4s, \w1\().s[0]
        fmul    v14.4s, \c1a\().4s, \w1\().s[1]
        fmul    v15.4s, \c1b\().4s, \w1\().s[1]
        fmla    v10.4s, \c0a\().4s, \w0\().s[0]
        fmla    v11.4s, \c0b\().4s, \w0\().s[0]
        fmla    v12.4s, \c0a\().4s, \w0\().s[1]
        fmla    v13.4s, \c0b\().4s, \w0\().s[1]
        fmla    v14.4s, \c0a\().4s, \w0\().s[2]
        fmla    v15.4s, \c0b\().4s, \w0\().s[2]
.endm

/* Steps 3 and 4: the running sums v18-v23 take the temporaries, then
 * channel 2 times weights 6-8. */
.macro M5_SUMS c2a, c2b, w1, w2
        fadd    v18.4s, v18.4s, v10.4s
        fadd    v19.4s, v19.4s, v11.4s
        fadd    v20.4s, v20.4s, v12.4s
        fadd    v21.4s, v21.4s, v13.4s
        fadd    v22.4s, v22.4s, v14.4s
        fadd    v23.4s, v23.4s, v15.4s
        fmla    v18.4s, \c2a\().4s, \w1\().s[2]
        fmla    v19.4s, \c2b\().4s, \w1\().s[2]
        fmla    v20.4s, \c2a\().4s, \w1\().s[3]
        fmla    v21.4s, \c2b\().4s, \w1\().s[3]
        fmla    v22.4s, \c2a\().4s, \w2\().s[0]
        fmla    v23.4s, \c2b\().4s, \w2\().s[0]
.endm

        BENCH_ENTRY bench_m5_tap_loads_first
        BENCH_LOOP
        .rept   8
            ld3     {v0.4s, v1.4s, v2.4s}, [x1], #48
            ld3     {v3.4s, v4.4s, v5.4s}, [x1], #48
            ldr     q6, [x3]
            ldr     q7, [x3, #16]
            ldr     q8, [x3, #32]
            M5_PRODUCTS v0, v1, v3, v4, v6, v7
            M5_SUMS v2, v5, v7, v8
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
            M5_SUMS v2, v5, v7, v8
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
            M5_SUMS v26, v29, v31, v9
        .endr
        BENCH_REWIND
        BENCH_NEXT
        BENCH_EXIT bench_m5_tap_interleaved

        BENCH_ENTRY bench_m5_tap_arith_only
        BENCH_LOOP
        .rept   8
            M5_PRODUCTS v0, v1, v3, v4, v6, v7
            M5_SUMS v2, v5, v7, v8
        .endr
        BENCH_NEXT
        BENCH_EXIT bench_m5_tap_arith_only

        BENCH_PAGE_END
