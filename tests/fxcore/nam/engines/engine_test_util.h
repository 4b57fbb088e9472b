#pragma once
// Helpers of the model engine tests: captured log lines, the thread's
// floating-point mode and a tone analysis.
#include "support/captured_stdout.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#if defined(__x86_64__)
#include <xmmintrin.h>
#endif

namespace engine_test {

using ::Captured;

// The flush-to-zero bits of this thread's floating-point control.
inline uint64_t FpMode()
{
#if defined(__aarch64__)
    uint64_t fpcr;
    asm volatile("mrs %0, fpcr" : "=r"(fpcr));
    return fpcr & (1u << 24);
#elif defined(__x86_64__)
    return _mm_getcsr() & 0x8040u;
#else
    return 0;
#endif
}

inline void ClearFlushToZero()
{
#if defined(__aarch64__)
    uint64_t fpcr;
    asm volatile("mrs %0, fpcr" : "=r"(fpcr));
    fpcr &= ~(uint64_t{1} << 24);
    asm volatile("msr fpcr, %0" : : "r"(fpcr));
#elif defined(__x86_64__)
    _mm_setcsr(_mm_getcsr() & ~0x8040u);
#endif
}


// A sine of whole periods per block length n.
inline std::vector<float> Sine(std::size_t n, double cycles, double amplitude)
{
    std::vector<float> v(n);
    for (std::size_t i = 0; i < n; ++i)
        v[i] = static_cast<float>(amplitude * std::sin(2.0 * M_PI * cycles * static_cast<double>(i) / n));
    return v;
}

struct Tone {
    double dc;           // mean
    double fundamental;  // amplitude at the test frequency
    double distortion;   // RMS of everything else over the fundamental's RMS
    double peak;         // largest |x - dc|
    bool finite;
};

// Fits dc + a sin + b cos at `cycles` periods over the block and measures the rest.
inline Tone Analyse(const std::vector<float>& y, double cycles)
{
    const std::size_t n = y.size();
    double dc = 0, s = 0, c = 0;
    Tone t{};
    t.finite = true;
    for (std::size_t i = 0; i < n; ++i) {
        if (!std::isfinite(y[i]))
            t.finite = false;
        double ph = 2.0 * M_PI * cycles * static_cast<double>(i) / n;
        dc += y[i];
        s += y[i] * std::sin(ph);
        c += y[i] * std::cos(ph);
    }
    dc /= n;
    s *= 2.0 / n;
    c *= 2.0 / n;
    double rest = 0;
    for (std::size_t i = 0; i < n; ++i) {
        double ph = 2.0 * M_PI * cycles * static_cast<double>(i) / n;
        double e = y[i] - dc - s * std::sin(ph) - c * std::cos(ph);
        rest += e * e;
        t.peak = std::max(t.peak, std::fabs(y[i] - dc));
    }
    t.dc = dc;
    t.fundamental = std::hypot(s, c);
    t.distortion = std::sqrt(rest / n) / (t.fundamental / std::sqrt(2.0) + 1e-30);
    return t;
}

}  // namespace engine_test
