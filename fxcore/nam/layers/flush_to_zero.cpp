/*
 * Reads and writes the calling thread's floating-point control word, with one branch per
 * architecture. Enabling flush-to-zero reads the word, ORs in the bits and writes it back, so the
 * other control bits keep their values.
 */
#include "fxcore/nam/layers/flush_to_zero.h"

#if defined(__x86_64__) || defined(__i386__)
#include <xmmintrin.h>
#endif

namespace nam {

std::uint64_t save_flush_to_zero()
{
#if defined(__aarch64__)
    std::uint64_t fpcr;
    __asm__ __volatile__("mrs %0, fpcr" : "=r"(fpcr));
    return fpcr;
#elif defined(__x86_64__) || defined(__i386__)
    return _mm_getcsr();
#else
    // No control word here: 0 stands in, and restoring it has no effect.
    return 0;
#endif
}

void restore_flush_to_zero(std::uint64_t saved)
{
#if defined(__aarch64__)
    __asm__ __volatile__("msr fpcr, %0" : : "r"(saved));
#elif defined(__x86_64__) || defined(__i386__)
    _mm_setcsr(static_cast<unsigned>(saved));
#else
    (void)saved;
#endif
}

void enable_flush_to_zero()
{
#if defined(__aarch64__)
    restore_flush_to_zero(save_flush_to_zero() | 0x1000000u); // FZ
#elif defined(__x86_64__) || defined(__i386__)
    restore_flush_to_zero(save_flush_to_zero() | 0x8040u); // FTZ and DAZ
#endif
}

} // namespace nam
