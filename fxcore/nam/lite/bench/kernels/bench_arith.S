/* Micro-benchmark kernels, arithmetic and register moves: rows 0-21 of
 * g_InsnBench. Independent rows rotate through their destinations, chains
 * feed every result into the next instruction. */
#include "fxcore/nam/lite/bench/kernels/bench_kernel.inc"

        BENCH_FUNC bench_add_2chains
        mov     x1, #0
        mov     x2, x1
        BENCH_LOOP
        .rept   128
            add     x1, x1, #1
            add     x2, x2, #1
        .endr
        BENCH_NEXT
        ret
        .size   bench_add_2chains, . - bench_add_2chains

        BENCH_ENTRY bench_fmla4s_ind8
        BENCH_LOOP
        .rept   8
            fmla    v0.4s, v16.4s, v17.4s
            fmla    v1.4s, v16.4s, v17.4s
            fmla    v2.4s, v16.4s, v17.4s
            fmla    v3.4s, v16.4s, v17.4s
            fmla    v4.4s, v16.4s, v17.4s
            fmla    v5.4s, v16.4s, v17.4s
            fmla    v6.4s, v16.4s, v17.4s
            fmla    v7.4s, v16.4s, v17.4s
        .endr
        BENCH_NEXT
        BENCH_EXIT bench_fmla4s_ind8

        BENCH_ENTRY bench_fmla4s_ind12
        BENCH_LOOP
        .rept   8
            fmla    v0.4s, v16.4s, v17.4s
            fmla    v1.4s, v16.4s, v17.4s
            fmla    v2.4s, v16.4s, v17.4s
            fmla    v3.4s, v16.4s, v17.4s
            fmla    v4.4s, v16.4s, v17.4s
            fmla    v5.4s, v16.4s, v17.4s
            fmla    v6.4s, v16.4s, v17.4s
            fmla    v7.4s, v16.4s, v17.4s
            fmla    v8.4s, v16.4s, v17.4s
            fmla    v9.4s, v16.4s, v17.4s
            fmla    v10.4s, v16.4s, v17.4s
            fmla    v11.4s, v16.4s, v17.4s
        .endr
        BENCH_NEXT
        BENCH_EXIT bench_fmla4s_ind12

        BENCH_ENTRY bench_fmla4s_chain
        BENCH_LOOP
        .rept   64
            fmla    v0.4s, v16.4s, v17.4s
        .endr
        BENCH_NEXT
        BENCH_EXIT bench_fmla4s_chain

        BENCH_ENTRY bench_fmla4s_elem_ind8
        BENCH_LOOP
        .rept   8
            fmla    v0.4s, v16.4s, v17.s[1]
            fmla    v1.4s, v16.4s, v17.s[1]
            fmla    v2.4s, v16.4s, v17.s[1]
            fmla    v3.4s, v16.4s, v17.s[1]
            fmla    v4.4s, v16.4s, v17.s[1]
            fmla    v5.4s, v16.4s, v17.s[1]
            fmla    v6.4s, v16.4s, v17.s[1]
            fmla    v7.4s, v16.4s, v17.s[1]
        .endr
        BENCH_NEXT
        BENCH_EXIT bench_fmla4s_elem_ind8

        BENCH_ENTRY bench_fmla2s_ind8
        BENCH_LOOP
        .rept   8
            fmla    v0.2s, v16.2s, v17.2s
            fmla    v1.2s, v16.2s, v17.2s
            fmla    v2.2s, v16.2s, v17.2s
            fmla    v3.2s, v16.2s, v17.2s
            fmla    v4.2s, v16.2s, v17.2s
            fmla    v5.2s, v16.2s, v17.2s
            fmla    v6.2s, v16.2s, v17.2s
            fmla    v7.2s, v16.2s, v17.2s
        .endr
        BENCH_NEXT
        BENCH_EXIT bench_fmla2s_ind8

        BENCH_ENTRY bench_fmul4s_elem_ind8
        BENCH_LOOP
        .rept   8
            fmul    v0.4s, v16.4s, v17.s[1]
            fmul    v1.4s, v16.4s, v17.s[1]
            fmul    v2.4s, v16.4s, v17.s[1]
            fmul    v3.4s, v16.4s, v17.s[1]
            fmul    v4.4s, v16.4s, v17.s[1]
            fmul    v5.4s, v16.4s, v17.s[1]
            fmul    v6.4s, v16.4s, v17.s[1]
            fmul    v7.4s, v16.4s, v17.s[1]
        .endr
        BENCH_NEXT
        BENCH_EXIT bench_fmul4s_elem_ind8

        BENCH_ENTRY bench_fadd4s_ind8
        BENCH_LOOP
        .rept   8
            fadd    v0.4s, v0.4s, v17.4s
            fadd    v1.4s, v1.4s, v17.4s
            fadd    v2.4s, v2.4s, v17.4s
            fadd    v3.4s, v3.4s, v17.4s
            fadd    v4.4s, v4.4s, v17.4s
            fadd    v5.4s, v5.4s, v17.4s
            fadd    v6.4s, v6.4s, v17.4s
            fadd    v7.4s, v7.4s, v17.4s
        .endr
        BENCH_NEXT
        BENCH_EXIT bench_fadd4s_ind8

        BENCH_ENTRY bench_fadd4s_chain
        BENCH_LOOP
        .rept   64
            fadd    v0.4s, v0.4s, v17.4s
        .endr
        BENCH_NEXT
        BENCH_EXIT bench_fadd4s_chain

        BENCH_ENTRY bench_fmadd_ind8
        BENCH_LOOP
        .rept   8
            fmadd   s0, s16, s17, s0
            fmadd   s1, s16, s17, s1
            fmadd   s2, s16, s17, s2
            fmadd   s3, s16, s17, s3
            fmadd   s4, s16, s17, s4
            fmadd   s5, s16, s17, s5
            fmadd   s6, s16, s17, s6
            fmadd   s7, s16, s17, s7
        .endr
        BENCH_NEXT
        BENCH_EXIT bench_fmadd_ind8

        BENCH_ENTRY bench_fmadd_chain
        BENCH_LOOP
        .rept   64
            fmadd   s0, s16, s17, s0
        .endr
        BENCH_NEXT
        BENCH_EXIT bench_fmadd_chain

        BENCH_ENTRY bench_fmla2s_elem_ind8
        BENCH_LOOP
        .rept   8
            fmla    v0.2s, v16.2s, v17.s[1]
            fmla    v1.2s, v16.2s, v17.s[1]
            fmla    v2.2s, v16.2s, v17.s[1]
            fmla    v3.2s, v16.2s, v17.s[1]
            fmla    v4.2s, v16.2s, v17.s[1]
            fmla    v5.2s, v16.2s, v17.s[1]
            fmla    v6.2s, v16.2s, v17.s[1]
            fmla    v7.2s, v16.2s, v17.s[1]
        .endr
        BENCH_NEXT
        BENCH_EXIT bench_fmla2s_elem_ind8

        BENCH_ENTRY bench_fmla2s_ind12
        BENCH_LOOP
        .rept   8
            fmla    v0.2s, v16.2s, v17.2s
            fmla    v1.2s, v16.2s, v17.2s
            fmla    v2.2s, v16.2s, v17.2s
            fmla    v3.2s, v16.2s, v17.2s
            fmla    v4.2s, v16.2s, v17.2s
            fmla    v5.2s, v16.2s, v17.2s
            fmla    v6.2s, v16.2s, v17.2s
            fmla    v7.2s, v16.2s, v17.2s
            fmla    v8.2s, v16.2s, v17.2s
            fmla    v9.2s, v16.2s, v17.2s
            fmla    v10.2s, v16.2s, v17.2s
            fmla    v11.2s, v16.2s, v17.2s
        .endr
        BENCH_NEXT
        BENCH_EXIT bench_fmla2s_ind12

        BENCH_ENTRY bench_fmla2s_ind16
        BENCH_LOOP
        .rept   4
            fmla    v0.2s, v16.2s, v17.2s
            fmla    v1.2s, v16.2s, v17.2s
            fmla    v2.2s, v16.2s, v17.2s
            fmla    v3.2s, v16.2s, v17.2s
            fmla    v4.2s, v16.2s, v17.2s
            fmla    v5.2s, v16.2s, v17.2s
            fmla    v6.2s, v16.2s, v17.2s
            fmla    v7.2s, v16.2s, v17.2s
            fmla    v8.2s, v16.2s, v17.2s
            fmla    v9.2s, v16.2s, v17.2s
            fmla    v10.2s, v16.2s, v17.2s
            fmla    v11.2s, v16.2s, v17.2s
            fmla    v12.2s, v16.2s, v17.2s
            fmla    v13.2s, v16.2s, v17.2s
            fmla    v14.2s, v16.2s, v17.2s
            fmla    v15.2s, v16.2s, v17.2s
        .endr
        BENCH_NEXT
        BENCH_EXIT bench_fmla2s_ind16

        BENCH_ENTRY bench_fmla2s_chain
        BENCH_LOOP
        .rept   64
            fmla    v0.2s, v16.2s, v17.2s
        .endr
        BENCH_NEXT
        BENCH_EXIT bench_fmla2s_chain

        BENCH_ENTRY bench_fmul2s_elem_ind8
        BENCH_LOOP
        .rept   8
            fmul    v0.2s, v16.2s, v17.s[1]
            fmul    v1.2s, v16.2s, v17.s[1]
            fmul    v2.2s, v16.2s, v17.s[1]
            fmul    v3.2s, v16.2s, v17.s[1]
            fmul    v4.2s, v16.2s, v17.s[1]
            fmul    v5.2s, v16.2s, v17.s[1]
            fmul    v6.2s, v16.2s, v17.s[1]
            fmul    v7.2s, v16.2s, v17.s[1]
        .endr
        BENCH_NEXT
        BENCH_EXIT bench_fmul2s_elem_ind8

        BENCH_ENTRY bench_fadd2s_ind8
        BENCH_LOOP
        .rept   8
            fadd    v0.2s, v0.2s, v17.2s
            fadd    v1.2s, v1.2s, v17.2s
            fadd    v2.2s, v2.2s, v17.2s
            fadd    v3.2s, v3.2s, v17.2s
            fadd    v4.2s, v4.2s, v17.2s
            fadd    v5.2s, v5.2s, v17.2s
            fadd    v6.2s, v6.2s, v17.2s
            fadd    v7.2s, v7.2s, v17.2s
        .endr
        BENCH_NEXT
        BENCH_EXIT bench_fadd2s_ind8

        BENCH_ENTRY bench_fadd2s_chain
        BENCH_LOOP
        .rept   64
            fadd    v0.2s, v0.2s, v17.2s
        .endr
        BENCH_NEXT
        BENCH_EXIT bench_fadd2s_chain

        BENCH_ENTRY bench_fcmge2s_ind8
        BENCH_LOOP
        .rept   8
            fcmge   v0.2s, v16.2s, #0.0
            fcmge   v1.2s, v16.2s, #0.0
            fcmge   v2.2s, v16.2s, #0.0
            fcmge   v3.2s, v16.2s, #0.0
            fcmge   v4.2s, v16.2s, #0.0
            fcmge   v5.2s, v16.2s, #0.0
            fcmge   v6.2s, v16.2s, #0.0
            fcmge   v7.2s, v16.2s, #0.0
        .endr
        BENCH_NEXT
        BENCH_EXIT bench_fcmge2s_ind8

        BENCH_ENTRY bench_bsl8b_ind8
        BENCH_LOOP
        .rept   8
            bsl     v0.8b, v16.8b, v17.8b
            bsl     v1.8b, v16.8b, v17.8b
            bsl     v2.8b, v16.8b, v17.8b
            bsl     v3.8b, v16.8b, v17.8b
            bsl     v4.8b, v16.8b, v17.8b
            bsl     v5.8b, v16.8b, v17.8b
            bsl     v6.8b, v16.8b, v17.8b
            bsl     v7.8b, v16.8b, v17.8b
        .endr
        BENCH_NEXT
        BENCH_EXIT bench_bsl8b_ind8

        BENCH_ENTRY bench_dup_high_ind8
        BENCH_LOOP
        .rept   8
            dup     d0, v16.d[1]
            dup     d1, v16.d[1]
            dup     d2, v16.d[1]
            dup     d3, v16.d[1]
            dup     d4, v16.d[1]
            dup     d5, v16.d[1]
            dup     d6, v16.d[1]
            dup     d7, v16.d[1]
        .endr
        BENCH_NEXT
        BENCH_EXIT bench_dup_high_ind8

        BENCH_ENTRY bench_ins_high_ind8
        BENCH_LOOP
        .rept   8
            ins     v0.d[1], v16.d[0]
            ins     v1.d[1], v16.d[0]
            ins     v2.d[1], v16.d[0]
            ins     v3.d[1], v16.d[0]
            ins     v4.d[1], v16.d[0]
            ins     v5.d[1], v16.d[0]
            ins     v6.d[1], v16.d[0]
            ins     v7.d[1], v16.d[0]
        .endr
        BENCH_NEXT
        BENCH_EXIT bench_ins_high_ind8

        BENCH_PAGE_END
