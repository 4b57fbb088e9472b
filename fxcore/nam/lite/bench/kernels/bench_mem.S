/* Micro-benchmark kernels, loads and stores in L1: rows 22-32 of
 * g_InsnBench. Walks rewind the data pointer after each 768 bytes. */
#include "fxcore/nam/lite/bench/kernels/bench_kernel.inc"

        BENCH_ENTRY bench_ldr_q
        BENCH_LOOP
        .rept   8
            ldr     q0, [x1, #0]
            ldr     q1, [x1, #16]
            ldr     q2, [x1, #32]
            ldr     q3, [x1, #48]
            ldr     q4, [x1, #64]
            ldr     q5, [x1, #80]
            ldr     q6, [x1, #96]
            ldr     q7, [x1, #112]
        .endr
        BENCH_NEXT
        BENCH_EXIT bench_ldr_q

        BENCH_ENTRY bench_ldr_s
        BENCH_LOOP
        .rept   8
            ldr     s0, [x1, #0]
            ldr     s1, [x1, #4]
            ldr     s2, [x1, #8]
            ldr     s3, [x1, #12]
            ldr     s4, [x1, #16]
            ldr     s5, [x1, #20]
            ldr     s6, [x1, #24]
            ldr     s7, [x1, #28]
        .endr
        BENCH_NEXT
        BENCH_EXIT bench_ldr_s

        BENCH_ENTRY bench_ldr_d
        BENCH_LOOP
        .rept   8
            ldr     d0, [x1, #0]
            ldr     d1, [x1, #8]
            ldr     d2, [x1, #16]
            ldr     d3, [x1, #24]
            ldr     d4, [x1, #32]
            ldr     d5, [x1, #40]
            ldr     d6, [x1, #48]
            ldr     d7, [x1, #56]
        .endr
        BENCH_NEXT
        BENCH_EXIT bench_ldr_d

        BENCH_ENTRY bench_ldp_d
        BENCH_LOOP
        .rept   8
            ldp     d0, d1, [x1, #0]
            ldp     d2, d3, [x1, #16]
            ldp     d4, d5, [x1, #32]
            ldp     d6, d7, [x1, #48]
            ldp     d8, d9, [x1, #64]
            ldp     d10, d11, [x1, #80]
            ldp     d12, d13, [x1, #96]
            ldp     d14, d15, [x1, #112]
        .endr
        BENCH_NEXT
        BENCH_EXIT bench_ldp_d

        BENCH_ENTRY bench_ld1r_same
        BENCH_LOOP
        .rept   8
            ld1r    {v0.2s}, [x1]
            ld1r    {v1.2s}, [x1]
            ld1r    {v2.2s}, [x1]
            ld1r    {v3.2s}, [x1]
            ld1r    {v4.2s}, [x1]
            ld1r    {v5.2s}, [x1]
            ld1r    {v6.2s}, [x1]
            ld1r    {v7.2s}, [x1]
        .endr
        BENCH_NEXT
        BENCH_EXIT bench_ld1r_same

        BENCH_ENTRY bench_ld1r_postinc
        BENCH_LOOP
        .rept   24
            ld1r    {v0.2s}, [x1], #4
            ld1r    {v1.2s}, [x1], #4
            ld1r    {v2.2s}, [x1], #4
            ld1r    {v3.2s}, [x1], #4
            ld1r    {v4.2s}, [x1], #4
            ld1r    {v5.2s}, [x1], #4
            ld1r    {v6.2s}, [x1], #4
            ld1r    {v7.2s}, [x1], #4
        .endr
        BENCH_REWIND
        BENCH_NEXT
        BENCH_EXIT bench_ld1r_postinc

        BENCH_ENTRY bench_ld1_4s_postinc
        BENCH_LOOP
        .rept   2
            .rept   6
                ld1     {v0.4s}, [x1], #16
                ld1     {v1.4s}, [x1], #16
                ld1     {v2.4s}, [x1], #16
                ld1     {v3.4s}, [x1], #16
                ld1     {v4.4s}, [x1], #16
                ld1     {v5.4s}, [x1], #16
                ld1     {v6.4s}, [x1], #16
                ld1     {v7.4s}, [x1], #16
            .endr
            BENCH_REWIND
        .endr
        BENCH_NEXT
        BENCH_EXIT bench_ld1_4s_postinc

        BENCH_ENTRY bench_ld3_4s_postinc
        BENCH_LOOP
        .rept   2
            .rept   4
                ld3     {v0.4s, v1.4s, v2.4s}, [x1], #48
                ld3     {v3.4s, v4.4s, v5.4s}, [x1], #48
                ld3     {v6.4s, v7.4s, v8.4s}, [x1], #48
                ld3     {v9.4s, v10.4s, v11.4s}, [x1], #48
            .endr
            BENCH_REWIND
        .endr
        BENCH_NEXT
        BENCH_EXIT bench_ld3_4s_postinc

        BENCH_ENTRY bench_st3_4s_postinc
        BENCH_LOOP
        .rept   2
            .rept   4
                st3     {v0.4s, v1.4s, v2.4s}, [x1], #48
                st3     {v3.4s, v4.4s, v5.4s}, [x1], #48
                st3     {v6.4s, v7.4s, v8.4s}, [x1], #48
                st3     {v9.4s, v10.4s, v11.4s}, [x1], #48
            .endr
            BENCH_REWIND
        .endr
        BENCH_NEXT
        BENCH_EXIT bench_st3_4s_postinc

        BENCH_ENTRY bench_ld3_2s_postinc
        BENCH_LOOP
        .rept   2
            .rept   8
                ld3     {v0.2s, v1.2s, v2.2s}, [x1], #24
                ld3     {v3.2s, v4.2s, v5.2s}, [x1], #24
                ld3     {v6.2s, v7.2s, v8.2s}, [x1], #24
                ld3     {v9.2s, v10.2s, v11.2s}, [x1], #24
            .endr
            BENCH_REWIND
        .endr
        BENCH_NEXT
        BENCH_EXIT bench_ld3_2s_postinc

        BENCH_ENTRY bench_st3_2s_postinc
        BENCH_LOOP
        .rept   2
            .rept   8
                st3     {v0.2s, v1.2s, v2.2s}, [x1], #24
                st3     {v3.2s, v4.2s, v5.2s}, [x1], #24
                st3     {v6.2s, v7.2s, v8.2s}, [x1], #24
                st3     {v9.2s, v10.2s, v11.2s}, [x1], #24
            .endr
            BENCH_REWIND
        .endr
        BENCH_NEXT
        BENCH_EXIT bench_st3_2s_postinc

        BENCH_PAGE_END
