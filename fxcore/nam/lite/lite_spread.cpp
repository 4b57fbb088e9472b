// Spread-prefetch members with their own loop shapes: one kernel for both
// kernel sizes (the first K - 6 taps three per pass from a table of start
// addresses) and the members whose post stage runs on two-frame halves. The
// written-out bounded and branch-free members are fused kernels
// (lite_fused.cpp). Also the dummy hint target and the portable switch.
#include "fxcore/nam/lite/lite_layer_body.h"
#include "fxcore/nam/lite/lite_lanes2.h"

#include <atomic>

#if defined(__aarch64__)
#include <arm_neon.h>
#endif

namespace nam_lite_fast {

namespace {

alignas(64) char g_dummy_target[256];
std::atomic<bool> g_portable{false};

constexpr body::Form kSpreadForm{false, false, false, body::Store::Group4};

} // namespace

const char* spread_dummy_target()
{
    return g_dummy_target;
}

namespace testing {
void use_portable_families(bool on)
{
    g_portable.store(on, std::memory_order_relaxed);
}
bool portable_families()
{
    return g_portable.load(std::memory_order_relaxed);
}
} // namespace testing

namespace {

template <int K, class Vector>
void Spread(LiteModel* m, int l, int n, const RingTarget* out, const RingTarget* head, bool first, float* copy,
            const SpreadPlan* sp, Vector&& vector)
{
#if defined(__aarch64__)
    if (!testing::portable_families()) {
        vector();
        return;
    }
#else
    (void)vector;
#endif
    body::PortableLayer<K>(m, l, n, out, head, first, copy, kSpreadForm,
                           [&](int i) { body::SpreadBranchFree(sp, i); });
}

} // namespace

void lite_spread_bf_k6k15(LiteModel* m, int l, int n, const RingTarget* out, const RingTarget* head, bool first,
                          float* copy, const SpreadPlan* sp)
{
    body::ByKernelSize(m, l, [&](auto k) {
        Spread<decltype(k)::value>(m, l, n, out, head, first, copy, sp, [&] {
#if defined(__aarch64__)
            lanes4::LoopedTaps(m, l, n, out, head, first, copy, sp);
#endif
        });
    });
}

void lite_spread_post64_k6(LiteModel* m, int l, int n, const RingTarget* out, const RingTarget* head, bool first,
                           float* copy, const SpreadPlan* sp)
{
    Spread<6>(m, l, n, out, head, first, copy, sp, [&] {
#if defined(__aarch64__)
        lanes4::Post64<6>(m, l, n, out, head, first, copy, sp);
#endif
    });
}

void lite_spread_post64_k15(LiteModel* m, int l, int n, const RingTarget* out, const RingTarget* head, bool first,
                            float* copy, const SpreadPlan* sp)
{
    Spread<15>(m, l, n, out, head, first, copy, sp, [&] {
#if defined(__aarch64__)
        lanes4::Post64<15>(m, l, n, out, head, first, copy, sp);
#endif
    });
}

} // namespace nam_lite_fast
