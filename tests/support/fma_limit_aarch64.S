// fma_limit_loop(iterations): twelve four-lane FMA chains, acc += 0 * 0,
// iterations passes. v8..v15 (callee-saved low halves) are not used.
#include "fxcore/nam/lite/bench/kernels/bench_property.inc"
    .text
    .globl fma_limit_loop
    .type fma_limit_loop, %function
    .p2align 6
fma_limit_loop:
    bti c
    movi v0.4s, #0
    movi v1.4s, #0
    movi v2.4s, #0
    movi v3.4s, #0
    movi v4.4s, #0
    movi v5.4s, #0
    movi v6.4s, #0
    movi v7.4s, #0
    movi v16.4s, #0
    movi v17.4s, #0
    movi v18.4s, #0
    movi v19.4s, #0
    movi v20.4s, #0
    movi v21.4s, #0
    cbz x0, 2f
1:
    fmla v0.4s, v20.4s, v21.4s
    fmla v1.4s, v20.4s, v21.4s
    fmla v2.4s, v20.4s, v21.4s
    fmla v3.4s, v20.4s, v21.4s
    fmla v4.4s, v20.4s, v21.4s
    fmla v5.4s, v20.4s, v21.4s
    fmla v6.4s, v20.4s, v21.4s
    fmla v7.4s, v20.4s, v21.4s
    fmla v16.4s, v20.4s, v21.4s
    fmla v17.4s, v20.4s, v21.4s
    fmla v18.4s, v20.4s, v21.4s
    fmla v19.4s, v20.4s, v21.4s
    subs x0, x0, #1
    b.ne 1b
2:
    ret
    .size fma_limit_loop, .-fma_limit_loop
    .section .note.GNU-stack, "", %progbits
