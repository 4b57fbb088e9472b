/* Micro-benchmark kernels, method 16 planar tap groups (three planes 128
 * bytes apart): rows 53-56 of g_InsnBench. ldr d one pair ahead or ldp two
 * pairs ahead, with the base on a cache line or 4 bytes past it. */
#include "fxcore/nam/lite/bench/kernels/bench_kernel.inc"

        BENCH_ENTRY bench_m16_tap_ldr
        ldr     d0, [x1, #0]
        ldr     d1, [x1, #128]
        ldr     d2, [x1, #256]
        ldr     q12, [x3]
        ldr     d13, [x3, #16]
        ldr     d14, [x3, #24]
        ldr     d15, [x3, #32]
        ldr     d16, [x3, #40]
        ldr     d17, [x3, #48]
        ldr     d18, [x3, #56]
        BENCH_LOOP
        .rept   4
            ldr     d3, [x1, #8]
            ldr     d4, [x1, #136]
            ldr     d5, [x1, #264]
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
            ldr     d0, [x1, #16]
            ldr     d1, [x1, #144]
            ldr     d2, [x1, #272]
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
            ldr     d3, [x1, #24]
            ldr     d4, [x1, #152]
            ldr     d5, [x1, #280]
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
            ldr     d0, [x1, #32]
            ldr     d1, [x1, #160]
            ldr     d2, [x1, #288]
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
            ldr     d3, [x1, #40]
            ldr     d4, [x1, #168]
            ldr     d5, [x1, #296]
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
            ldr     d0, [x1, #48]
            ldr     d1, [x1, #176]
            ldr     d2, [x1, #304]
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
            ldr     d3, [x1, #56]
            ldr     d4, [x1, #184]
            ldr     d5, [x1, #312]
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
            ldr     d0, [x1, #0]
            ldr     d1, [x1, #128]
            ldr     d2, [x1, #256]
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
        BENCH_NEXT
        BENCH_EXIT bench_m16_tap_ldr

        BENCH_ENTRY bench_m16_tap_ldr_plus4
        add     x1, x1, #4
        ldr     d0, [x1, #0]
        ldr     d1, [x1, #128]
        ldr     d2, [x1, #256]
        ldr     q12, [x3]
        ldr     d13, [x3, #16]
        ldr     d14, [x3, #24]
        ldr     d15, [x3, #32]
        ldr     d16, [x3, #40]
        ldr     d17, [x3, #48]
        ldr     d18, [x3, #56]
        BENCH_LOOP
        .rept   4
            ldr     d3, [x1, #8]
            ldr     d4, [x1, #136]
            ldr     d5, [x1, #264]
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
            ldr     d0, [x1, #16]
            ldr     d1, [x1, #144]
            ldr     d2, [x1, #272]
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
            ldr     d3, [x1, #24]
            ldr     d4, [x1, #152]
            ldr     d5, [x1, #280]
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
            ldr     d0, [x1, #32]
            ldr     d1, [x1, #160]
            ldr     d2, [x1, #288]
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
            ldr     d3, [x1, #40]
            ldr     d4, [x1, #168]
            ldr     d5, [x1, #296]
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
            ldr     d0, [x1, #48]
            ldr     d1, [x1, #176]
            ldr     d2, [x1, #304]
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
            ldr     d3, [x1, #56]
            ldr     d4, [x1, #184]
            ldr     d5, [x1, #312]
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
            ldr     d0, [x1, #0]
            ldr     d1, [x1, #128]
            ldr     d2, [x1, #256]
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
        BENCH_NEXT
        BENCH_EXIT bench_m16_tap_ldr_plus4

        BENCH_ENTRY bench_m16_tap_ldp
        ldp     d0, d3, [x1, #0]
        ldp     d1, d4, [x1, #128]
        ldp     d2, d5, [x1, #256]
        ldr     q12, [x3]
        ldr     d13, [x3, #16]
        ldr     d14, [x3, #24]
        ldr     d15, [x3, #32]
        ldr     d16, [x3, #40]
        ldr     d17, [x3, #48]
        ldr     d18, [x3, #56]
        BENCH_LOOP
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
        ldp     d8, d0, [x1, #16]
        ldp     d9, d1, [x1, #144]
        ldp     d10, d2, [x1, #272]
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
        fmul    v6.2s, v9.2s, v12.s[0]
        fmul    v7.2s, v9.2s, v12.s[1]
        fmul    v9.2s, v9.2s, v12.s[2]
        fmla    v6.2s, v8.2s, v13.2s
        fmla    v7.2s, v8.2s, v14.2s
        fmla    v9.2s, v8.2s, v15.2s
        fadd    v26.2s, v26.2s, v6.2s
        fadd    v27.2s, v27.2s, v7.2s
        fadd    v28.2s, v28.2s, v9.2s
        fmla    v26.2s, v10.2s, v16.2s
        fmla    v27.2s, v10.2s, v17.2s
        fmla    v28.2s, v10.2s, v18.2s
        ldp     d3, d8, [x1, #32]
        ldp     d4, d9, [x1, #160]
        ldp     d5, d10, [x1, #288]
        fmul    v6.2s, v1.2s, v12.s[0]
        fmul    v7.2s, v1.2s, v12.s[1]
        fmul    v1.2s, v1.2s, v12.s[2]
        ldr     q12, [x3]
        fmla    v6.2s, v0.2s, v13.2s
        fmla    v7.2s, v0.2s, v14.2s
        fmla    v1.2s, v0.2s, v15.2s
        ldr     d13, [x3, #16]
        ldr     d14, [x3, #24]
        ldr     d15, [x3, #32]
        fadd    v29.2s, v29.2s, v6.2s
        fadd    v30.2s, v30.2s, v7.2s
        fadd    v31.2s, v31.2s, v1.2s
        fmla    v29.2s, v2.2s, v16.2s
        fmla    v30.2s, v2.2s, v17.2s
        fmla    v31.2s, v2.2s, v18.2s
        ldr     d16, [x3, #40]
        ldr     d17, [x3, #48]
        ldr     d18, [x3, #56]
        fmul    v6.2s, v4.2s, v12.s[0]
        fmul    v7.2s, v4.2s, v12.s[1]
        fmul    v4.2s, v4.2s, v12.s[2]
        fmla    v6.2s, v3.2s, v13.2s
        fmla    v7.2s, v3.2s, v14.2s
        fmla    v4.2s, v3.2s, v15.2s
        fadd    v20.2s, v20.2s, v6.2s
        fadd    v21.2s, v21.2s, v7.2s
        fadd    v22.2s, v22.2s, v4.2s
        fmla    v20.2s, v5.2s, v16.2s
        fmla    v21.2s, v5.2s, v17.2s
        fmla    v22.2s, v5.2s, v18.2s
        ldp     d0, d3, [x1, #48]
        ldp     d1, d4, [x1, #176]
        ldp     d2, d5, [x1, #304]
        fmul    v6.2s, v9.2s, v12.s[0]
        fmul    v7.2s, v9.2s, v12.s[1]
        fmul    v9.2s, v9.2s, v12.s[2]
        fmla    v6.2s, v8.2s, v13.2s
        fmla    v7.2s, v8.2s, v14.2s
        fmla    v9.2s, v8.2s, v15.2s
        fadd    v23.2s, v23.2s, v6.2s
        fadd    v24.2s, v24.2s, v7.2s
        fadd    v25.2s, v25.2s, v9.2s
        fmla    v23.2s, v10.2s, v16.2s
        fmla    v24.2s, v10.2s, v17.2s
        fmla    v25.2s, v10.2s, v18.2s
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
        ldp     d8, d0, [x1, #0]
        ldp     d9, d1, [x1, #128]
        ldp     d10, d2, [x1, #256]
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
        fmul    v6.2s, v9.2s, v12.s[0]
        fmul    v7.2s, v9.2s, v12.s[1]
        fmul    v9.2s, v9.2s, v12.s[2]
        fmla    v6.2s, v8.2s, v13.2s
        fmla    v7.2s, v8.2s, v14.2s
        fmla    v9.2s, v8.2s, v15.2s
        fadd    v20.2s, v20.2s, v6.2s
        fadd    v21.2s, v21.2s, v7.2s
        fadd    v22.2s, v22.2s, v9.2s
        fmla    v20.2s, v10.2s, v16.2s
        fmla    v21.2s, v10.2s, v17.2s
        fmla    v22.2s, v10.2s, v18.2s
        ldp     d3, d8, [x1, #16]
        ldp     d4, d9, [x1, #144]
        ldp     d5, d10, [x1, #272]
        fmul    v6.2s, v1.2s, v12.s[0]
        fmul    v7.2s, v1.2s, v12.s[1]
        fmul    v1.2s, v1.2s, v12.s[2]
        fmla    v6.2s, v0.2s, v13.2s
        fmla    v7.2s, v0.2s, v14.2s
        fmla    v1.2s, v0.2s, v15.2s
        fadd    v23.2s, v23.2s, v6.2s
        fadd    v24.2s, v24.2s, v7.2s
        fadd    v25.2s, v25.2s, v1.2s
        fmla    v23.2s, v2.2s, v16.2s
        fmla    v24.2s, v2.2s, v17.2s
        fmla    v25.2s, v2.2s, v18.2s
        fmul    v6.2s, v4.2s, v12.s[0]
        fmul    v7.2s, v4.2s, v12.s[1]
        fmul    v4.2s, v4.2s, v12.s[2]
        fmla    v6.2s, v3.2s, v13.2s
        fmla    v7.2s, v3.2s, v14.2s
        fmla    v4.2s, v3.2s, v15.2s
        fadd    v26.2s, v26.2s, v6.2s
        fadd    v27.2s, v27.2s, v7.2s
        fadd    v28.2s, v28.2s, v4.2s
        fmla    v26.2s, v5.2s, v16.2s
        fmla    v27.2s, v5.2s, v17.2s
        fmla    v28.2s, v5.2s, v18.2s
        ldp     d0, d3, [x1, #32]
        ldp     d1, d4, [x1, #160]
        ldp     d2, d5, [x1, #288]
        fmul    v6.2s, v9.2s, v12.s[0]
        fmul    v7.2s, v9.2s, v12.s[1]
        fmul    v9.2s, v9.2s, v12.s[2]
        ldr     q12, [x3]
        fmla    v6.2s, v8.2s, v13.2s
        fmla    v7.2s, v8.2s, v14.2s
        fmla    v9.2s, v8.2s, v15.2s
        ldr     d13, [x3, #16]
        ldr     d14, [x3, #24]
        ldr     d15, [x3, #32]
        fadd    v29.2s, v29.2s, v6.2s
        fadd    v30.2s, v30.2s, v7.2s
        fadd    v31.2s, v31.2s, v9.2s
        fmla    v29.2s, v10.2s, v16.2s
        fmla    v30.2s, v10.2s, v17.2s
        fmla    v31.2s, v10.2s, v18.2s
        ldr     d16, [x3, #40]
        ldr     d17, [x3, #48]
        ldr     d18, [x3, #56]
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
        ldp     d8, d0, [x1, #48]
        ldp     d9, d1, [x1, #176]
        ldp     d10, d2, [x1, #304]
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
        fmul    v6.2s, v9.2s, v12.s[0]
        fmul    v7.2s, v9.2s, v12.s[1]
        fmul    v9.2s, v9.2s, v12.s[2]
        fmla    v6.2s, v8.2s, v13.2s
        fmla    v7.2s, v8.2s, v14.2s
        fmla    v9.2s, v8.2s, v15.2s
        fadd    v26.2s, v26.2s, v6.2s
        fadd    v27.2s, v27.2s, v7.2s
        fadd    v28.2s, v28.2s, v9.2s
        fmla    v26.2s, v10.2s, v16.2s
        fmla    v27.2s, v10.2s, v17.2s
        fmla    v28.2s, v10.2s, v18.2s
        ldp     d3, d8, [x1, #0]
        ldp     d4, d9, [x1, #128]
        ldp     d5, d10, [x1, #256]
        fmul    v6.2s, v1.2s, v12.s[0]
        fmul    v7.2s, v1.2s, v12.s[1]
        fmul    v1.2s, v1.2s, v12.s[2]
        ldr     q12, [x3]
        fmla    v6.2s, v0.2s, v13.2s
        fmla    v7.2s, v0.2s, v14.2s
        fmla    v1.2s, v0.2s, v15.2s
        ldr     d13, [x3, #16]
        ldr     d14, [x3, #24]
        ldr     d15, [x3, #32]
        fadd    v29.2s, v29.2s, v6.2s
        fadd    v30.2s, v30.2s, v7.2s
        fadd    v31.2s, v31.2s, v1.2s
        fmla    v29.2s, v2.2s, v16.2s
        fmla    v30.2s, v2.2s, v17.2s
        fmla    v31.2s, v2.2s, v18.2s
        ldr     d16, [x3, #40]
        ldr     d17, [x3, #48]
        ldr     d18, [x3, #56]
        fmul    v6.2s, v4.2s, v12.s[0]
        fmul    v7.2s, v4.2s, v12.s[1]
        fmul    v4.2s, v4.2s, v12.s[2]
        fmla    v6.2s, v3.2s, v13.2s
        fmla    v7.2s, v3.2s, v14.2s
        fmla    v4.2s, v3.2s, v15.2s
        fadd    v20.2s, v20.2s, v6.2s
        fadd    v21.2s, v21.2s, v7.2s
        fadd    v22.2s, v22.2s, v4.2s
        fmla    v20.2s, v5.2s, v16.2s
        fmla    v21.2s, v5.2s, v17.2s
        fmla    v22.2s, v5.2s, v18.2s
        ldp     d0, d3, [x1, #16]
        ldp     d1, d4, [x1, #144]
        ldp     d2, d5, [x1, #272]
        fmul    v6.2s, v9.2s, v12.s[0]
        fmul    v7.2s, v9.2s, v12.s[1]
        fmul    v9.2s, v9.2s, v12.s[2]
        fmla    v6.2s, v8.2s, v13.2s
        fmla    v7.2s, v8.2s, v14.2s
        fmla    v9.2s, v8.2s, v15.2s
        fadd    v23.2s, v23.2s, v6.2s
        fadd    v24.2s, v24.2s, v7.2s
        fadd    v25.2s, v25.2s, v9.2s
        fmla    v23.2s, v10.2s, v16.2s
        fmla    v24.2s, v10.2s, v17.2s
        fmla    v25.2s, v10.2s, v18.2s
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
        ldp     d8, d0, [x1, #32]
        ldp     d9, d1, [x1, #160]
        ldp     d10, d2, [x1, #288]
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
        fmul    v6.2s, v9.2s, v12.s[0]
        fmul    v7.2s, v9.2s, v12.s[1]
        fmul    v9.2s, v9.2s, v12.s[2]
        fmla    v6.2s, v8.2s, v13.2s
        fmla    v7.2s, v8.2s, v14.2s
        fmla    v9.2s, v8.2s, v15.2s
        fadd    v20.2s, v20.2s, v6.2s
        fadd    v21.2s, v21.2s, v7.2s
        fadd    v22.2s, v22.2s, v9.2s
        fmla    v20.2s, v10.2s, v16.2s
        fmla    v21.2s, v10.2s, v17.2s
        fmla    v22.2s, v10.2s, v18.2s
        ldp     d3, d8, [x1, #48]
        ldp     d4, d9, [x1, #176]
        ldp     d5, d10, [x1, #304]
        fmul    v6.2s, v1.2s, v12.s[0]
        fmul    v7.2s, v1.2s, v12.s[1]
        fmul    v1.2s, v1.2s, v12.s[2]
        fmla    v6.2s, v0.2s, v13.2s
        fmla    v7.2s, v0.2s, v14.2s
        fmla    v1.2s, v0.2s, v15.2s
        fadd    v23.2s, v23.2s, v6.2s
        fadd    v24.2s, v24.2s, v7.2s
        fadd    v25.2s, v25.2s, v1.2s
        fmla    v23.2s, v2.2s, v16.2s
        fmla    v24.2s, v2.2s, v17.2s
        fmla    v25.2s, v2.2s, v18.2s
        fmul    v6.2s, v4.2s, v12.s[0]
        fmul    v7.2s, v4.2s, v12.s[1]
        fmul    v4.2s, v4.2s, v12.s[2]
        fmla    v6.2s, v3.2s, v13.2s
        fmla    v7.2s, v3.2s, v14.2s
        fmla    v4.2s, v3.2s, v15.2s
        fadd    v26.2s, v26.2s, v6.2s
        fadd    v27.2s, v27.2s, v7.2s
        fadd    v28.2s, v28.2s, v4.2s
        fmla    v26.2s, v5.2s, v16.2s
        fmla    v27.2s, v5.2s, v17.2s
        fmla    v28.2s, v5.2s, v18.2s
        ldp     d0, d3, [x1, #0]
        ldp     d1, d4, [x1, #128]
        ldp     d2, d5, [x1, #256]
        fmul    v6.2s, v9.2s, v12.s[0]
        fmul    v7.2s, v9.2s, v12.s[1]
        fmul    v9.2s, v9.2s, v12.s[2]
        ldr     q12, [x3]
        fmla    v6.2s, v8.2s, v13.2s
        fmla    v7.2s, v8.2s, v14.2s
        fmla    v9.2s, v8.2s, v15.2s
        ldr     d13, [x3, #16]
        ldr     d14, [x3, #24]
        ldr     d15, [x3, #32]
        fadd    v29.2s, v29.2s, v6.2s
        fadd    v30.2s, v30.2s, v7.2s
        fadd    v31.2s, v31.2s, v9.2s
        fmla    v29.2s, v10.2s, v16.2s
        fmla    v30.2s, v10.2s, v17.2s
        fmla    v31.2s, v10.2s, v18.2s
        ldr     d16, [x3, #40]
        ldr     d17, [x3, #48]
        ldr     d18, [x3, #56]
        BENCH_NEXT
        BENCH_EXIT bench_m16_tap_ldp

        BENCH_ENTRY bench_m16_tap_ldp_plus4
        add     x1, x1, #4
        ldp     d0, d3, [x1, #0]
        ldp     d1, d4, [x1, #128]
        ldp     d2, d5, [x1, #256]
        ldr     q12, [x3]
        ldr     d13, [x3, #16]
        ldr     d14, [x3, #24]
        ldr     d15, [x3, #32]
        ldr     d16, [x3, #40]
        ldr     d17, [x3, #48]
        ldr     d18, [x3, #56]
        BENCH_LOOP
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
        ldp     d8, d0, [x1, #16]
        ldp     d9, d1, [x1, #144]
        ldp     d10, d2, [x1, #272]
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
        fmul    v6.2s, v9.2s, v12.s[0]
        fmul    v7.2s, v9.2s, v12.s[1]
        fmul    v9.2s, v9.2s, v12.s[2]
        fmla    v6.2s, v8.2s, v13.2s
        fmla    v7.2s, v8.2s, v14.2s
        fmla    v9.2s, v8.2s, v15.2s
        fadd    v26.2s, v26.2s, v6.2s
        fadd    v27.2s, v27.2s, v7.2s
        fadd    v28.2s, v28.2s, v9.2s
        fmla    v26.2s, v10.2s, v16.2s
        fmla    v27.2s, v10.2s, v17.2s
        fmla    v28.2s, v10.2s, v18.2s
        ldp     d3, d8, [x1, #32]
        ldp     d4, d9, [x1, #160]
        ldp     d5, d10, [x1, #288]
        fmul    v6.2s, v1.2s, v12.s[0]
        fmul    v7.2s, v1.2s, v12.s[1]
        fmul    v1.2s, v1.2s, v12.s[2]
        ldr     q12, [x3]
        fmla    v6.2s, v0.2s, v13.2s
        fmla    v7.2s, v0.2s, v14.2s
        fmla    v1.2s, v0.2s, v15.2s
        ldr     d13, [x3, #16]
        ldr     d14, [x3, #24]
        ldr     d15, [x3, #32]
        fadd    v29.2s, v29.2s, v6.2s
        fadd    v30.2s, v30.2s, v7.2s
        fadd    v31.2s, v31.2s, v1.2s
        fmla    v29.2s, v2.2s, v16.2s
        fmla    v30.2s, v2.2s, v17.2s
        fmla    v31.2s, v2.2s, v18.2s
        ldr     d16, [x3, #40]
        ldr     d17, [x3, #48]
        ldr     d18, [x3, #56]
        fmul    v6.2s, v4.2s, v12.s[0]
        fmul    v7.2s, v4.2s, v12.s[1]
        fmul    v4.2s, v4.2s, v12.s[2]
        fmla    v6.2s, v3.2s, v13.2s
        fmla    v7.2s, v3.2s, v14.2s
        fmla    v4.2s, v3.2s, v15.2s
        fadd    v20.2s, v20.2s, v6.2s
        fadd    v21.2s, v21.2s, v7.2s
        fadd    v22.2s, v22.2s, v4.2s
        fmla    v20.2s, v5.2s, v16.2s
        fmla    v21.2s, v5.2s, v17.2s
        fmla    v22.2s, v5.2s, v18.2s
        ldp     d0, d3, [x1, #48]
        ldp     d1, d4, [x1, #176]
        ldp     d2, d5, [x1, #304]
        fmul    v6.2s, v9.2s, v12.s[0]
        fmul    v7.2s, v9.2s, v12.s[1]
        fmul    v9.2s, v9.2s, v12.s[2]
        fmla    v6.2s, v8.2s, v13.2s
        fmla    v7.2s, v8.2s, v14.2s
        fmla    v9.2s, v8.2s, v15.2s
        fadd    v23.2s, v23.2s, v6.2s
        fadd    v24.2s, v24.2s, v7.2s
        fadd    v25.2s, v25.2s, v9.2s
        fmla    v23.2s, v10.2s, v16.2s
        fmla    v24.2s, v10.2s, v17.2s
        fmla    v25.2s, v10.2s, v18.2s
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
        ldp     d8, d0, [x1, #0]
        ldp     d9, d1, [x1, #128]
        ldp     d10, d2, [x1, #256]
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
        fmul    v6.2s, v9.2s, v12.s[0]
        fmul    v7.2s, v9.2s, v12.s[1]
        fmul    v9.2s, v9.2s, v12.s[2]
        fmla    v6.2s, v8.2s, v13.2s
        fmla    v7.2s, v8.2s, v14.2s
        fmla    v9.2s, v8.2s, v15.2s
        fadd    v20.2s, v20.2s, v6.2s
        fadd    v21.2s, v21.2s, v7.2s
        fadd    v22.2s, v22.2s, v9.2s
        fmla    v20.2s, v10.2s, v16.2s
        fmla    v21.2s, v10.2s, v17.2s
        fmla    v22.2s, v10.2s, v18.2s
        ldp     d3, d8, [x1, #16]
        ldp     d4, d9, [x1, #144]
        ldp     d5, d10, [x1, #272]
        fmul    v6.2s, v1.2s, v12.s[0]
        fmul    v7.2s, v1.2s, v12.s[1]
        fmul    v1.2s, v1.2s, v12.s[2]
        fmla    v6.2s, v0.2s, v13.2s
        fmla    v7.2s, v0.2s, v14.2s
        fmla    v1.2s, v0.2s, v15.2s
        fadd    v23.2s, v23.2s, v6.2s
        fadd    v24.2s, v24.2s, v7.2s
        fadd    v25.2s, v25.2s, v1.2s
        fmla    v23.2s, v2.2s, v16.2s
        fmla    v24.2s, v2.2s, v17.2s
        fmla    v25.2s, v2.2s, v18.2s
        fmul    v6.2s, v4.2s, v12.s[0]
        fmul    v7.2s, v4.2s, v12.s[1]
        fmul    v4.2s, v4.2s, v12.s[2]
        fmla    v6.2s, v3.2s, v13.2s
        fmla    v7.2s, v3.2s, v14.2s
        fmla    v4.2s, v3.2s, v15.2s
        fadd    v26.2s, v26.2s, v6.2s
        fadd    v27.2s, v27.2s, v7.2s
        fadd    v28.2s, v28.2s, v4.2s
        fmla    v26.2s, v5.2s, v16.2s
        fmla    v27.2s, v5.2s, v17.2s
        fmla    v28.2s, v5.2s, v18.2s
        ldp     d0, d3, [x1, #32]
        ldp     d1, d4, [x1, #160]
        ldp     d2, d5, [x1, #288]
        fmul    v6.2s, v9.2s, v12.s[0]
        fmul    v7.2s, v9.2s, v12.s[1]
        fmul    v9.2s, v9.2s, v12.s[2]
        ldr     q12, [x3]
        fmla    v6.2s, v8.2s, v13.2s
        fmla    v7.2s, v8.2s, v14.2s
        fmla    v9.2s, v8.2s, v15.2s
        ldr     d13, [x3, #16]
        ldr     d14, [x3, #24]
        ldr     d15, [x3, #32]
        fadd    v29.2s, v29.2s, v6.2s
        fadd    v30.2s, v30.2s, v7.2s
        fadd    v31.2s, v31.2s, v9.2s
        fmla    v29.2s, v10.2s, v16.2s
        fmla    v30.2s, v10.2s, v17.2s
        fmla    v31.2s, v10.2s, v18.2s
        ldr     d16, [x3, #40]
        ldr     d17, [x3, #48]
        ldr     d18, [x3, #56]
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
        ldp     d8, d0, [x1, #48]
        ldp     d9, d1, [x1, #176]
        ldp     d10, d2, [x1, #304]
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
        fmul    v6.2s, v9.2s, v12.s[0]
        fmul    v7.2s, v9.2s, v12.s[1]
        fmul    v9.2s, v9.2s, v12.s[2]
        fmla    v6.2s, v8.2s, v13.2s
        fmla    v7.2s, v8.2s, v14.2s
        fmla    v9.2s, v8.2s, v15.2s
        fadd    v26.2s, v26.2s, v6.2s
        fadd    v27.2s, v27.2s, v7.2s
        fadd    v28.2s, v28.2s, v9.2s
        fmla    v26.2s, v10.2s, v16.2s
        fmla    v27.2s, v10.2s, v17.2s
        fmla    v28.2s, v10.2s, v18.2s
        ldp     d3, d8, [x1, #0]
        ldp     d4, d9, [x1, #128]
        ldp     d5, d10, [x1, #256]
        fmul    v6.2s, v1.2s, v12.s[0]
        fmul    v7.2s, v1.2s, v12.s[1]
        fmul    v1.2s, v1.2s, v12.s[2]
        ldr     q12, [x3]
        fmla    v6.2s, v0.2s, v13.2s
        fmla    v7.2s, v0.2s, v14.2s
        fmla    v1.2s, v0.2s, v15.2s
        ldr     d13, [x3, #16]
        ldr     d14, [x3, #24]
        ldr     d15, [x3, #32]
        fadd    v29.2s, v29.2s, v6.2s
        fadd    v30.2s, v30.2s, v7.2s
        fadd    v31.2s, v31.2s, v1.2s
        fmla    v29.2s, v2.2s, v16.2s
        fmla    v30.2s, v2.2s, v17.2s
        fmla    v31.2s, v2.2s, v18.2s
        ldr     d16, [x3, #40]
        ldr     d17, [x3, #48]
        ldr     d18, [x3, #56]
        fmul    v6.2s, v4.2s, v12.s[0]
        fmul    v7.2s, v4.2s, v12.s[1]
        fmul    v4.2s, v4.2s, v12.s[2]
        fmla    v6.2s, v3.2s, v13.2s
        fmla    v7.2s, v3.2s, v14.2s
        fmla    v4.2s, v3.2s, v15.2s
        fadd    v20.2s, v20.2s, v6.2s
        fadd    v21.2s, v21.2s, v7.2s
        fadd    v22.2s, v22.2s, v4.2s
        fmla    v20.2s, v5.2s, v16.2s
        fmla    v21.2s, v5.2s, v17.2s
        fmla    v22.2s, v5.2s, v18.2s
        ldp     d0, d3, [x1, #16]
        ldp     d1, d4, [x1, #144]
        ldp     d2, d5, [x1, #272]
        fmul    v6.2s, v9.2s, v12.s[0]
        fmul    v7.2s, v9.2s, v12.s[1]
        fmul    v9.2s, v9.2s, v12.s[2]
        fmla    v6.2s, v8.2s, v13.2s
        fmla    v7.2s, v8.2s, v14.2s
        fmla    v9.2s, v8.2s, v15.2s
        fadd    v23.2s, v23.2s, v6.2s
        fadd    v24.2s, v24.2s, v7.2s
        fadd    v25.2s, v25.2s, v9.2s
        fmla    v23.2s, v10.2s, v16.2s
        fmla    v24.2s, v10.2s, v17.2s
        fmla    v25.2s, v10.2s, v18.2s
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
        ldp     d8, d0, [x1, #32]
        ldp     d9, d1, [x1, #160]
        ldp     d10, d2, [x1, #288]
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
        fmul    v6.2s, v9.2s, v12.s[0]
        fmul    v7.2s, v9.2s, v12.s[1]
        fmul    v9.2s, v9.2s, v12.s[2]
        fmla    v6.2s, v8.2s, v13.2s
        fmla    v7.2s, v8.2s, v14.2s
        fmla    v9.2s, v8.2s, v15.2s
        fadd    v20.2s, v20.2s, v6.2s
        fadd    v21.2s, v21.2s, v7.2s
        fadd    v22.2s, v22.2s, v9.2s
        fmla    v20.2s, v10.2s, v16.2s
        fmla    v21.2s, v10.2s, v17.2s
        fmla    v22.2s, v10.2s, v18.2s
        ldp     d3, d8, [x1, #48]
        ldp     d4, d9, [x1, #176]
        ldp     d5, d10, [x1, #304]
        fmul    v6.2s, v1.2s, v12.s[0]
        fmul    v7.2s, v1.2s, v12.s[1]
        fmul    v1.2s, v1.2s, v12.s[2]
        fmla    v6.2s, v0.2s, v13.2s
        fmla    v7.2s, v0.2s, v14.2s
        fmla    v1.2s, v0.2s, v15.2s
        fadd    v23.2s, v23.2s, v6.2s
        fadd    v24.2s, v24.2s, v7.2s
        fadd    v25.2s, v25.2s, v1.2s
        fmla    v23.2s, v2.2s, v16.2s
        fmla    v24.2s, v2.2s, v17.2s
        fmla    v25.2s, v2.2s, v18.2s
        fmul    v6.2s, v4.2s, v12.s[0]
        fmul    v7.2s, v4.2s, v12.s[1]
        fmul    v4.2s, v4.2s, v12.s[2]
        fmla    v6.2s, v3.2s, v13.2s
        fmla    v7.2s, v3.2s, v14.2s
        fmla    v4.2s, v3.2s, v15.2s
        fadd    v26.2s, v26.2s, v6.2s
        fadd    v27.2s, v27.2s, v7.2s
        fadd    v28.2s, v28.2s, v4.2s
        fmla    v26.2s, v5.2s, v16.2s
        fmla    v27.2s, v5.2s, v17.2s
        fmla    v28.2s, v5.2s, v18.2s
        ldp     d0, d3, [x1, #0]
        ldp     d1, d4, [x1, #128]
        ldp     d2, d5, [x1, #256]
        fmul    v6.2s, v9.2s, v12.s[0]
        fmul    v7.2s, v9.2s, v12.s[1]
        fmul    v9.2s, v9.2s, v12.s[2]
        ldr     q12, [x3]
        fmla    v6.2s, v8.2s, v13.2s
        fmla    v7.2s, v8.2s, v14.2s
        fmla    v9.2s, v8.2s, v15.2s
        ldr     d13, [x3, #16]
        ldr     d14, [x3, #24]
        ldr     d15, [x3, #32]
        fadd    v29.2s, v29.2s, v6.2s
        fadd    v30.2s, v30.2s, v7.2s
        fadd    v31.2s, v31.2s, v9.2s
        fmla    v29.2s, v10.2s, v16.2s
        fmla    v30.2s, v10.2s, v17.2s
        fmla    v31.2s, v10.2s, v18.2s
        ldr     d16, [x3, #40]
        ldr     d17, [x3, #48]
        ldr     d18, [x3, #56]
        BENCH_NEXT
        BENCH_EXIT bench_m16_tap_ldp_plus4

        BENCH_PAGE_END
