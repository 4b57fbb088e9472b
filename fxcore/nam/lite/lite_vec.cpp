// Vector-form kernels (methods 14, 15, 19): pairs of frames in two-lane
// vectors with the duplicated weights, planar head_sum, one store decision
// per iteration and one final mirror2 repair; three hint strategies.
#include "fxcore/nam/lite/lite_layer_body.h"
#include "fxcore/nam/lite/lite_lanes2.h"

namespace nam_lite_fast {

namespace {

// Shared by the vector and portable paths, so both follow the same store form.
constexpr body::Form kVecForm{false, true, true, body::Store::Iteration};

// hints is called with an iteration index and is the only thing that differs between the
// strategies, apart from kJoinFma. That flag reaches the two-lane kernel alone; the portable path
// does not take it.
template <int K, bool kJoinFma, class Hint>
void Vec(LiteModel* m, int l, int n, const RingTarget* out, const RingTarget* head, bool first, Hint&& hints)
{
#if defined(__aarch64__)
    // Checked on each call, so a change of the switch takes effect from the next layer.
    if (!testing::portable_families()) {
        lanes2::Layer<K, lanes2::Load::Pairs, lanes2::Weights::Duplicated, kJoinFma>(m, l, n, out, head, first,
                                                                                     kVecForm, hints);
        return;
    }
#endif
    // The null argument is the copy target: these kernels offer no extra copy of the output.
    body::PortableLayer<K>(m, l, n, out, head, first, nullptr, kVecForm, hints);
}

} // namespace

// K is fixed by the entry point, so the caller must match it to the layer; in the Lite shape only
// layers 14 and 15, counted from 0, have 15 taps.
void lite_vec_next_k6(LiteModel* m, int l, int n, const RingTarget* out, const RingTarget* head, bool first,
                      const NextLayerPrefetch* next)
{
    Vec<6, false>(m, l, n, out, head, first, [&](int i) { body::NextRecordHints(next, i, 1); });
}

void lite_vec_next_k15(LiteModel* m, int l, int n, const RingTarget* out, const RingTarget* head, bool first,
                       const NextLayerPrefetch* next)
{
    Vec<15, false>(m, l, n, out, head, first, [&](int i) { body::NextRecordHints(next, i, 1); });
}

// The iteration index is dropped because PlanStep works from the plan alone, which is passed as
// mutable.
void lite_vec_plan_k6(LiteModel* m, int l, int n, const RingTarget* out, const RingTarget* head, bool first,
                      PrefetchPlan* plan)
{
    Vec<6, false>(m, l, n, out, head, first, [&](int) { body::PlanStep(plan); });
}

void lite_vec_plan_k15(LiteModel* m, int l, int n, const RingTarget* out, const RingTarget* head, bool first,
                       PrefetchPlan* plan)
{
    Vec<15, false>(m, l, n, out, head, first, [&](int) { body::PlanStep(plan); });
}

// Here the plan is read-only and the index selects the step. This strategy also sets kJoinFma,
// unlike the other two.
void lite_vec_spread_k6(LiteModel* m, int l, int n, const RingTarget* out, const RingTarget* head, bool first,
                        const SpreadPlan* sp)
{
    Vec<6, true>(m, l, n, out, head, first, [&](int i) { body::SpreadBounded(sp, i); });
}

void lite_vec_spread_k15(LiteModel* m, int l, int n, const RingTarget* out, const RingTarget* head, bool first,
                         const SpreadPlan* sp)
{
    Vec<15, true>(m, l, n, out, head, first, [&](int i) { body::SpreadBounded(sp, i); });
}

} // namespace nam_lite_fast
