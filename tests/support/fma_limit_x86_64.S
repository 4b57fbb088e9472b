// fma_limit_loop(iterations): twelve eight-lane FMA chains, acc += 0 * 0
// (zeros: no subnormal or overflow slows them), iterations passes.
    .text
    .globl fma_limit_loop
    .type fma_limit_loop, @function
    .p2align 6
fma_limit_loop:
    vxorps %ymm0, %ymm0, %ymm0
    vxorps %ymm1, %ymm1, %ymm1
    vxorps %ymm2, %ymm2, %ymm2
    vxorps %ymm3, %ymm3, %ymm3
    vxorps %ymm4, %ymm4, %ymm4
    vxorps %ymm5, %ymm5, %ymm5
    vxorps %ymm6, %ymm6, %ymm6
    vxorps %ymm7, %ymm7, %ymm7
    vxorps %ymm8, %ymm8, %ymm8
    vxorps %ymm9, %ymm9, %ymm9
    vxorps %ymm10, %ymm10, %ymm10
    vxorps %ymm11, %ymm11, %ymm11
    vxorps %ymm12, %ymm12, %ymm12
    vxorps %ymm13, %ymm13, %ymm13
    test %rdi, %rdi
    jz 2f
    .p2align 5
1:
    vfmadd231ps %ymm12, %ymm13, %ymm0
    vfmadd231ps %ymm12, %ymm13, %ymm1
    vfmadd231ps %ymm12, %ymm13, %ymm2
    vfmadd231ps %ymm12, %ymm13, %ymm3
    vfmadd231ps %ymm12, %ymm13, %ymm4
    vfmadd231ps %ymm12, %ymm13, %ymm5
    vfmadd231ps %ymm12, %ymm13, %ymm6
    vfmadd231ps %ymm12, %ymm13, %ymm7
    vfmadd231ps %ymm12, %ymm13, %ymm8
    vfmadd231ps %ymm12, %ymm13, %ymm9
    vfmadd231ps %ymm12, %ymm13, %ymm10
    vfmadd231ps %ymm12, %ymm13, %ymm11
    dec %rdi
    jnz 1b
2:
    vzeroupper
    ret
    .size fma_limit_loop, .-fma_limit_loop
    .section .note.GNU-stack, "", @progbits
