/* bench_call(kernel, passes, data, out, sentinels): v8-v15 from the 16
 * sentinel words, the kernel called through its pointer with x0 = passes and
 * x1 = data, then x0-x3 and v0-v31 stored to out. The caller's d8-d15, x19,
 * x20 and the return address are kept. */

        .pushsection .note.gnu.property, "a"
        .p2align 3
        .word   4
        .word   16
        .word   5
        .asciz  "GNU"
        .word   0xc0000000
        .word   4
        .word   3
        .word   0
        .popsection

        .text
        .global bench_call
        .type   bench_call, %function
        .p2align 4
bench_call:
        paciasp
        stp     x29, x30, [sp, #-96]!
        mov     x29, sp
        stp     x19, x20, [sp, #16]
        stp     d8, d9, [sp, #32]
        stp     d10, d11, [sp, #48]
        stp     d12, d13, [sp, #64]
        stp     d14, d15, [sp, #80]
        mov     x19, x3                 /* out */
        mov     x16, x0                 /* kernel */
        ldp     q8, q9, [x4, #0]
        ldp     q10, q11, [x4, #32]
        ldp     q12, q13, [x4, #64]
        ldp     q14, q15, [x4, #96]
        mov     x0, x1
        mov     x1, x2
        blr     x16
        stp     x0, x1, [x19, #0]
        stp     x2, x3, [x19, #16]
        add     x20, x19, #32
        stp     q0, q1, [x20, #0]
        stp     q2, q3, [x20, #32]
        stp     q4, q5, [x20, #64]
        stp     q6, q7, [x20, #96]
        stp     q8, q9, [x20, #128]
        stp     q10, q11, [x20, #160]
        stp     q12, q13, [x20, #192]
        stp     q14, q15, [x20, #224]
        stp     q16, q17, [x20, #256]
        stp     q18, q19, [x20, #288]
        stp     q20, q21, [x20, #320]
        stp     q22, q23, [x20, #352]
        stp     q24, q25, [x20, #384]
        stp     q26, q27, [x20, #416]
        stp     q28, q29, [x20, #448]
        stp     q30, q31, [x20, #480]
        ldp     d14, d15, [sp, #80]
        ldp     d12, d13, [sp, #64]
        ldp     d10, d11, [sp, #48]
        ldp     d8, d9, [sp, #32]
        ldp     x19, x20, [sp, #16]
        ldp     x29, x30, [sp], #96
        autiasp
        ret
        .size   bench_call, . - bench_call

/* A routine that a branch through a register may not enter on a guarded
 * page: it has no landing pad. It lies among the kernels. */
        .section bench_kernels, "ax", %progbits
        .p2align 12
        .global bench_no_landing_pad
        .type   bench_no_landing_pad, %function
        .p2align 4
bench_no_landing_pad:
        ret
        .size   bench_no_landing_pad, . - bench_no_landing_pad
        .p2align 12
