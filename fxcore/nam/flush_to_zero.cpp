/*
 * Sets the flush bits in the calling thread's floating-point control register, and does nothing on
 * processors other than ARM64 and x86.
 */
#include "fxcore/nam/flush_to_zero.h"

#include <cstdint>

#if defined(__x86_64__) || defined(__i386__)
#include <xmmintrin.h>
#endif

namespace nam {

void enable_flush_to_zero()
{
#if defined(__aarch64__)
    // Read, modify, write keeps the other control bits, such as the rounding mode.
    std::uint64_t fpcr;
    __asm__ __volatile__("mrs %0, fpcr" : "=r"(fpcr));
    fpcr |= 0x1000000u; // FZ
    __asm__ __volatile__("msr fpcr, %0" : : "r"(fpcr));
#elif defined(__x86_64__) || defined(__i386__)
    // 0x8000 flushes results, 0x0040 treats subnormal inputs as zero.
    _mm_setcsr(_mm_getcsr() | 0x8040u); // FTZ and DAZ
#endif
}

} // namespace nam
