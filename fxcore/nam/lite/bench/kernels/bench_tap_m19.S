/* Micro-benchmark kernels, method 19 tap groups (64-bit vectors, z + u as
 * an fmla by [1 1]): rows 50-52 of g_InsnBench. Loads first, the next half's
 * ld3 and the next group's weights among the arithmetic, and the arithmetic
 * alone; the register sets R0-R3 rotate through data, output and z roles. */
#include "fxcore/nam/lite/bench/kernels/bench_kernel.inc"

        BENCH_ENTRY bench_m19_tap_loads_first
        fmov    v31.2s, #1.0
        BENCH_LOOP
        .rept   4
            ldr     q24, [x3]
            ldr     d25, [x3, #16]
            ldr     d26, [x3, #24]
            ldr     d27, [x3, #32]
            ldr     d28, [x3, #40]
            ldr     d29, [x3, #48]
            ldr     d30, [x3, #56]
            ld3     {v18.2s, v19.2s, v20.2s}, [x1], #24
            ld3     {v21.2s, v22.2s, v23.2s}, [x1], #24
            fmul    v12.2s, v19.2s, v24.s[0]
            fmul    v15.2s, v22.2s, v24.s[0]
            fmul    v13.2s, v19.2s, v24.s[1]
            fmul    v16.2s, v22.2s, v24.s[1]
            fmul    v14.2s, v19.2s, v24.s[2]
            fmul    v17.2s, v22.2s, v24.s[2]
            fmla    v12.2s, v18.2s, v25.2s
            fmla    v15.2s, v21.2s, v25.2s
            fmla    v13.2s, v18.2s, v26.2s
            fmla    v16.2s, v21.2s, v26.2s
            fmla    v14.2s, v18.2s, v27.2s
            fmla    v17.2s, v21.2s, v27.2s
            fmla    v12.2s, v0.2s, v31.2s
            fmla    v15.2s, v3.2s, v31.2s
            fmla    v13.2s, v1.2s, v31.2s
            fmla    v16.2s, v4.2s, v31.2s
            fmla    v14.2s, v2.2s, v31.2s
            fmla    v17.2s, v5.2s, v31.2s
            fmla    v12.2s, v20.2s, v28.2s
            fmla    v15.2s, v23.2s, v28.2s
            fmla    v13.2s, v20.2s, v29.2s
            fmla    v16.2s, v23.2s, v29.2s
            fmla    v14.2s, v20.2s, v30.2s
            fmla    v17.2s, v23.2s, v30.2s
            ld3     {v0.2s, v1.2s, v2.2s}, [x1], #24
            ld3     {v3.2s, v4.2s, v5.2s}, [x1], #24
            fmul    v18.2s, v1.2s, v24.s[0]
            fmul    v21.2s, v4.2s, v24.s[0]
            fmul    v19.2s, v1.2s, v24.s[1]
            fmul    v22.2s, v4.2s, v24.s[1]
            fmul    v20.2s, v1.2s, v24.s[2]
            fmul    v23.2s, v4.2s, v24.s[2]
            fmla    v18.2s, v0.2s, v25.2s
            fmla    v21.2s, v3.2s, v25.2s
            fmla    v19.2s, v0.2s, v26.2s
            fmla    v22.2s, v3.2s, v26.2s
            fmla    v20.2s, v0.2s, v27.2s
            fmla    v23.2s, v3.2s, v27.2s
            fmla    v18.2s, v6.2s, v31.2s
            fmla    v21.2s, v9.2s, v31.2s
            fmla    v19.2s, v7.2s, v31.2s
            fmla    v22.2s, v10.2s, v31.2s
            fmla    v20.2s, v8.2s, v31.2s
            fmla    v23.2s, v11.2s, v31.2s
            fmla    v18.2s, v2.2s, v28.2s
            fmla    v21.2s, v5.2s, v28.2s
            fmla    v19.2s, v2.2s, v29.2s
            fmla    v22.2s, v5.2s, v29.2s
            fmla    v20.2s, v2.2s, v30.2s
            fmla    v23.2s, v5.2s, v30.2s
            ldr     q24, [x3]
            ldr     d25, [x3, #16]
            ldr     d26, [x3, #24]
            ldr     d27, [x3, #32]
            ldr     d28, [x3, #40]
            ldr     d29, [x3, #48]
            ldr     d30, [x3, #56]
            ld3     {v6.2s, v7.2s, v8.2s}, [x1], #24
            ld3     {v9.2s, v10.2s, v11.2s}, [x1], #24
            fmul    v0.2s, v7.2s, v24.s[0]
            fmul    v3.2s, v10.2s, v24.s[0]
            fmul    v1.2s, v7.2s, v24.s[1]
            fmul    v4.2s, v10.2s, v24.s[1]
            fmul    v2.2s, v7.2s, v24.s[2]
            fmul    v5.2s, v10.2s, v24.s[2]
            fmla    v0.2s, v6.2s, v25.2s
            fmla    v3.2s, v9.2s, v25.2s
            fmla    v1.2s, v6.2s, v26.2s
            fmla    v4.2s, v9.2s, v26.2s
            fmla    v2.2s, v6.2s, v27.2s
            fmla    v5.2s, v9.2s, v27.2s
            fmla    v0.2s, v12.2s, v31.2s
            fmla    v3.2s, v15.2s, v31.2s
            fmla    v1.2s, v13.2s, v31.2s
            fmla    v4.2s, v16.2s, v31.2s
            fmla    v2.2s, v14.2s, v31.2s
            fmla    v5.2s, v17.2s, v31.2s
            fmla    v0.2s, v8.2s, v28.2s
            fmla    v3.2s, v11.2s, v28.2s
            fmla    v1.2s, v8.2s, v29.2s
            fmla    v4.2s, v11.2s, v29.2s
            fmla    v2.2s, v8.2s, v30.2s
            fmla    v5.2s, v11.2s, v30.2s
            ld3     {v12.2s, v13.2s, v14.2s}, [x1], #24
            ld3     {v15.2s, v16.2s, v17.2s}, [x1], #24
            fmul    v6.2s, v13.2s, v24.s[0]
            fmul    v9.2s, v16.2s, v24.s[0]
            fmul    v7.2s, v13.2s, v24.s[1]
            fmul    v10.2s, v16.2s, v24.s[1]
            fmul    v8.2s, v13.2s, v24.s[2]
            fmul    v11.2s, v16.2s, v24.s[2]
            fmla    v6.2s, v12.2s, v25.2s
            fmla    v9.2s, v15.2s, v25.2s
            fmla    v7.2s, v12.2s, v26.2s
            fmla    v10.2s, v15.2s, v26.2s
            fmla    v8.2s, v12.2s, v27.2s
            fmla    v11.2s, v15.2s, v27.2s
            fmla    v6.2s, v18.2s, v31.2s
            fmla    v9.2s, v21.2s, v31.2s
            fmla    v7.2s, v19.2s, v31.2s
            fmla    v10.2s, v22.2s, v31.2s
            fmla    v8.2s, v20.2s, v31.2s
            fmla    v11.2s, v23.2s, v31.2s
            fmla    v6.2s, v14.2s, v28.2s
            fmla    v9.2s, v17.2s, v28.2s
            fmla    v7.2s, v14.2s, v29.2s
            fmla    v10.2s, v17.2s, v29.2s
            fmla    v8.2s, v14.2s, v30.2s
            fmla    v11.2s, v17.2s, v30.2s
        .endr
        BENCH_REWIND
        BENCH_NEXT
        BENCH_EXIT bench_m19_tap_loads_first

        BENCH_ENTRY bench_m19_tap_interleaved
        fmov    v31.2s, #1.0
        ld3     {v0.2s, v1.2s, v2.2s}, [x1], #24
        ld3     {v3.2s, v4.2s, v5.2s}, [x1], #24
        ldr     q24, [x3]
        ldr     d25, [x3, #16]
        ldr     d26, [x3, #24]
        ldr     d27, [x3, #32]
        ldr     d28, [x3, #40]
        ldr     d29, [x3, #48]
        ldr     d30, [x3, #56]
        BENCH_LOOP
        .rept   4
            fmul    v18.2s, v1.2s, v24.s[0]
            fmul    v21.2s, v4.2s, v24.s[0]
            fmul    v19.2s, v1.2s, v24.s[1]
            fmul    v22.2s, v4.2s, v24.s[1]
            fmul    v20.2s, v1.2s, v24.s[2]
            fmul    v23.2s, v4.2s, v24.s[2]
            fmla    v18.2s, v0.2s, v25.2s
            fmla    v21.2s, v3.2s, v25.2s
            fmla    v19.2s, v0.2s, v26.2s
            fmla    v22.2s, v3.2s, v26.2s
            fmla    v20.2s, v0.2s, v27.2s
            fmla    v23.2s, v3.2s, v27.2s
            fmla    v18.2s, v6.2s, v31.2s
            fmla    v21.2s, v9.2s, v31.2s
            fmla    v19.2s, v7.2s, v31.2s
            fmla    v22.2s, v10.2s, v31.2s
            fmla    v20.2s, v8.2s, v31.2s
            ld3     {v6.2s, v7.2s, v8.2s}, [x1], #24
            fmla    v23.2s, v11.2s, v31.2s
            ld3     {v9.2s, v10.2s, v11.2s}, [x1], #24
            fmla    v18.2s, v2.2s, v28.2s
            fmla    v21.2s, v5.2s, v28.2s
            fmla    v19.2s, v2.2s, v29.2s
            fmla    v22.2s, v5.2s, v29.2s
            fmla    v20.2s, v2.2s, v30.2s
            fmla    v23.2s, v5.2s, v30.2s
            fmul    v0.2s, v7.2s, v24.s[0]
            fmul    v3.2s, v10.2s, v24.s[0]
            fmul    v1.2s, v7.2s, v24.s[1]
            fmul    v4.2s, v10.2s, v24.s[1]
            fmul    v2.2s, v7.2s, v24.s[2]
            fmul    v5.2s, v10.2s, v24.s[2]
            ldr     q24, [x3]
            fmla    v0.2s, v6.2s, v25.2s
            fmla    v3.2s, v9.2s, v25.2s
            fmla    v1.2s, v6.2s, v26.2s
            fmla    v4.2s, v9.2s, v26.2s
            fmla    v2.2s, v6.2s, v27.2s
            fmla    v5.2s, v9.2s, v27.2s
            ldr     d25, [x3, #16]
            ldr     d26, [x3, #24]
            ldr     d27, [x3, #32]
            fmla    v0.2s, v12.2s, v31.2s
            fmla    v3.2s, v15.2s, v31.2s
            fmla    v1.2s, v13.2s, v31.2s
            fmla    v4.2s, v16.2s, v31.2s
            fmla    v2.2s, v14.2s, v31.2s
            ld3     {v12.2s, v13.2s, v14.2s}, [x1], #24
            fmla    v5.2s, v17.2s, v31.2s
            ld3     {v15.2s, v16.2s, v17.2s}, [x1], #24
            fmla    v0.2s, v8.2s, v28.2s
            fmla    v3.2s, v11.2s, v28.2s
            fmla    v1.2s, v8.2s, v29.2s
            fmla    v4.2s, v11.2s, v29.2s
            fmla    v2.2s, v8.2s, v30.2s
            fmla    v5.2s, v11.2s, v30.2s
            ldr     d28, [x3, #40]
            ldr     d29, [x3, #48]
            ldr     d30, [x3, #56]
            fmul    v6.2s, v13.2s, v24.s[0]
            fmul    v9.2s, v16.2s, v24.s[0]
            fmul    v7.2s, v13.2s, v24.s[1]
            fmul    v10.2s, v16.2s, v24.s[1]
            fmul    v8.2s, v13.2s, v24.s[2]
            fmul    v11.2s, v16.2s, v24.s[2]
            fmla    v6.2s, v12.2s, v25.2s
            fmla    v9.2s, v15.2s, v25.2s
            fmla    v7.2s, v12.2s, v26.2s
            fmla    v10.2s, v15.2s, v26.2s
            fmla    v8.2s, v12.2s, v27.2s
            fmla    v11.2s, v15.2s, v27.2s
            fmla    v6.2s, v18.2s, v31.2s
            fmla    v9.2s, v21.2s, v31.2s
            fmla    v7.2s, v19.2s, v31.2s
            fmla    v10.2s, v22.2s, v31.2s
            fmla    v8.2s, v20.2s, v31.2s
            ld3     {v18.2s, v19.2s, v20.2s}, [x1], #24
            fmla    v11.2s, v23.2s, v31.2s
            ld3     {v21.2s, v22.2s, v23.2s}, [x1], #24
            fmla    v6.2s, v14.2s, v28.2s
            fmla    v9.2s, v17.2s, v28.2s
            fmla    v7.2s, v14.2s, v29.2s
            fmla    v10.2s, v17.2s, v29.2s
            fmla    v8.2s, v14.2s, v30.2s
            fmla    v11.2s, v17.2s, v30.2s
            fmul    v12.2s, v19.2s, v24.s[0]
            fmul    v15.2s, v22.2s, v24.s[0]
            fmul    v13.2s, v19.2s, v24.s[1]
            fmul    v16.2s, v22.2s, v24.s[1]
            fmul    v14.2s, v19.2s, v24.s[2]
            fmul    v17.2s, v22.2s, v24.s[2]
            ldr     q24, [x3]
            fmla    v12.2s, v18.2s, v25.2s
            fmla    v15.2s, v21.2s, v25.2s
            fmla    v13.2s, v18.2s, v26.2s
            fmla    v16.2s, v21.2s, v26.2s
            fmla    v14.2s, v18.2s, v27.2s
            fmla    v17.2s, v21.2s, v27.2s
            ldr     d25, [x3, #16]
            ldr     d26, [x3, #24]
            ldr     d27, [x3, #32]
            fmla    v12.2s, v0.2s, v31.2s
            fmla    v15.2s, v3.2s, v31.2s
            fmla    v13.2s, v1.2s, v31.2s
            fmla    v16.2s, v4.2s, v31.2s
            fmla    v14.2s, v2.2s, v31.2s
            ld3     {v0.2s, v1.2s, v2.2s}, [x1], #24
            fmla    v17.2s, v5.2s, v31.2s
            ld3     {v3.2s, v4.2s, v5.2s}, [x1], #24
            fmla    v12.2s, v20.2s, v28.2s
            fmla    v15.2s, v23.2s, v28.2s
            fmla    v13.2s, v20.2s, v29.2s
            fmla    v16.2s, v23.2s, v29.2s
            fmla    v14.2s, v20.2s, v30.2s
            fmla    v17.2s, v23.2s, v30.2s
            ldr     d28, [x3, #40]
            ldr     d29, [x3, #48]
            ldr     d30, [x3, #56]
        .endr
        BENCH_REWIND
        BENCH_NEXT
        BENCH_EXIT bench_m19_tap_interleaved

        BENCH_ENTRY bench_m19_tap_arith_only
        fmov    v31.2s, #1.0
        BENCH_LOOP
        .rept   4
            fmul    v18.2s, v1.2s, v24.s[0]
            fmul    v21.2s, v4.2s, v24.s[0]
            fmul    v19.2s, v1.2s, v24.s[1]
            fmul    v22.2s, v4.2s, v24.s[1]
            fmul    v20.2s, v1.2s, v24.s[2]
            fmul    v23.2s, v4.2s, v24.s[2]
            fmla    v18.2s, v0.2s, v25.2s
            fmla    v21.2s, v3.2s, v25.2s
            fmla    v19.2s, v0.2s, v26.2s
            fmla    v22.2s, v3.2s, v26.2s
            fmla    v20.2s, v0.2s, v27.2s
            fmla    v23.2s, v3.2s, v27.2s
            fmla    v18.2s, v6.2s, v31.2s
            fmla    v21.2s, v9.2s, v31.2s
            fmla    v19.2s, v7.2s, v31.2s
            fmla    v22.2s, v10.2s, v31.2s
            fmla    v20.2s, v8.2s, v31.2s
            fmla    v23.2s, v11.2s, v31.2s
            fmla    v18.2s, v2.2s, v28.2s
            fmla    v21.2s, v5.2s, v28.2s
            fmla    v19.2s, v2.2s, v29.2s
            fmla    v22.2s, v5.2s, v29.2s
            fmla    v20.2s, v2.2s, v30.2s
            fmla    v23.2s, v5.2s, v30.2s
            fmul    v6.2s, v1.2s, v24.s[0]
            fmul    v9.2s, v4.2s, v24.s[0]
            fmul    v7.2s, v1.2s, v24.s[1]
            fmul    v10.2s, v4.2s, v24.s[1]
            fmul    v8.2s, v1.2s, v24.s[2]
            fmul    v11.2s, v4.2s, v24.s[2]
            fmla    v6.2s, v0.2s, v25.2s
            fmla    v9.2s, v3.2s, v25.2s
            fmla    v7.2s, v0.2s, v26.2s
            fmla    v10.2s, v3.2s, v26.2s
            fmla    v8.2s, v0.2s, v27.2s
            fmla    v11.2s, v3.2s, v27.2s
            fmla    v6.2s, v12.2s, v31.2s
            fmla    v9.2s, v15.2s, v31.2s
            fmla    v7.2s, v13.2s, v31.2s
            fmla    v10.2s, v16.2s, v31.2s
            fmla    v8.2s, v14.2s, v31.2s
            fmla    v11.2s, v17.2s, v31.2s
            fmla    v6.2s, v2.2s, v28.2s
            fmla    v9.2s, v5.2s, v28.2s
            fmla    v7.2s, v2.2s, v29.2s
            fmla    v10.2s, v5.2s, v29.2s
            fmla    v8.2s, v2.2s, v30.2s
            fmla    v11.2s, v5.2s, v30.2s
            fmul    v12.2s, v1.2s, v24.s[0]
            fmul    v15.2s, v4.2s, v24.s[0]
            fmul    v13.2s, v1.2s, v24.s[1]
            fmul    v16.2s, v4.2s, v24.s[1]
            fmul    v14.2s, v1.2s, v24.s[2]
            fmul    v17.2s, v4.2s, v24.s[2]
            fmla    v12.2s, v0.2s, v25.2s
            fmla    v15.2s, v3.2s, v25.2s
            fmla    v13.2s, v0.2s, v26.2s
            fmla    v16.2s, v3.2s, v26.2s
            fmla    v14.2s, v0.2s, v27.2s
            fmla    v17.2s, v3.2s, v27.2s
            fmla    v12.2s, v18.2s, v31.2s
            fmla    v15.2s, v21.2s, v31.2s
            fmla    v13.2s, v19.2s, v31.2s
            fmla    v16.2s, v22.2s, v31.2s
            fmla    v14.2s, v20.2s, v31.2s
            fmla    v17.2s, v23.2s, v31.2s
            fmla    v12.2s, v2.2s, v28.2s
            fmla    v15.2s, v5.2s, v28.2s
            fmla    v13.2s, v2.2s, v29.2s
            fmla    v16.2s, v5.2s, v29.2s
            fmla    v14.2s, v2.2s, v30.2s
            fmla    v17.2s, v5.2s, v30.2s
        .endr
        BENCH_NEXT
        BENCH_EXIT bench_m19_tap_arith_only

        BENCH_PAGE_END
