/* bench_pointer_chase(p, n): n passes of 16 dependent loads p = *p (the first
 * word of the line p points to); returns the last p. n = 0 returns p. */
#include "fxcore/nam/lite/bench/kernels/bench_property.inc"

        .text
        .global bench_pointer_chase
        .type   bench_pointer_chase, %function
        .p2align 6
bench_pointer_chase:
        bti     c
        cbz     x1, 2f
1:
        .rept   16
            ldr     x0, [x0]
        .endr
        subs    x1, x1, #1
        b.ne    1b
2:
        ret
        .size   bench_pointer_chase, . - bench_pointer_chase
