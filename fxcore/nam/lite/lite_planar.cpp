// Planar two-lane kernels (methods 16 and 17): planar rings and head_sum,
// duplicated weights, one plan step per iteration, and on request the whole
// output lines of a block that does not wrap zeroed first (DC ZVA).
#include "fxcore/nam/lite/lite_layer_body.h"
#include "fxcore/nam/lite/lite_lanes2.h"

namespace nam_lite_fast {

namespace {

constexpr body::Form kPlanarForm{true, true, true, body::Store::Iteration};

template <int K>
void Planar(LiteModel* m, int l, int n, const RingTarget* out, const RingTarget* head, bool first, PrefetchPlan* plan,
            bool zero_lines)
{
    if (n <= 0) {
        return;
    }
    const RingTarget* t = out ? out : head;
    if (zero_lines && t) {
        zero_full_lines(t->base, t->stride, t->size, t->mirror, t->pos, n);
    }
    auto hints = [&](int) { body::PlanStep(plan); };
#if defined(__aarch64__)
    if (!testing::portable_families()) {
        lanes2::Layer<K, lanes2::Load::Planar, lanes2::Weights::Duplicated>(m, l, n, out, head, first, kPlanarForm,
                                                                            hints);
        return;
    }
#endif
    body::PortableLayer<K>(m, l, n, out, head, first, nullptr, kPlanarForm, hints);
}

} // namespace

void lite_planar_k6(LiteModel* m, int l, int n, const RingTarget* out, const RingTarget* head, bool first,
                    PrefetchPlan* plan, bool zero_lines)
{
    Planar<6>(m, l, n, out, head, first, plan, zero_lines);
}

void lite_planar_k15(LiteModel* m, int l, int n, const RingTarget* out, const RingTarget* head, bool first,
                     PrefetchPlan* plan, bool zero_lines)
{
    Planar<15>(m, l, n, out, head, first, plan, zero_lines);
}

} // namespace nam_lite_fast
