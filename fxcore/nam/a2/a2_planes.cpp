// The eight-lane plane kernels of the three-channel A2 models (x86-64, AVX2 +
// FMA; their body is a2_planes.inc) and the choice of the set a block runs:
// sixteen lanes where the processor has AVX-512. Built with -ffp-contract=off.
#include "fxcore/nam/a2/a2_fast_testing.h"
#include "fxcore/nam/a2/a2_planes.h"

#include <atomic>

#if NAM_A2_PLANES
#include "fxcore/nam/a2/a2_planes.inc"
#endif

namespace nam::wavenet {

namespace {

std::atomic<bool> s_wide_allowed{true};

} // namespace

void a2_allow_wide(bool allow)
{
    s_wide_allowed.store(allow, std::memory_order_relaxed);
}

#if NAM_A2_PLANES

namespace {

constexpr A2PlaneKernels kLanes8 = PlaneKernels<a2_lanes::Lanes8>();

} // namespace

const A2PlaneKernels& a2p_kernels()
{
    static const bool has_wide = __builtin_cpu_supports("avx512f");
    return has_wide && s_wide_allowed.load(std::memory_order_relaxed) ? a2p_lanes16 : kLanes8;
}

#endif // NAM_A2_PLANES

} // namespace nam::wavenet
