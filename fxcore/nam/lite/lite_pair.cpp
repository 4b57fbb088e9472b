// Two-frame pair kernels (methods 10 and 12): two-lane arithmetic on pairs of
// frames, 64-bit de-interleaving loads and stores, the near list hinted into
// L1 and the far list into L2, the pair at N' - 1 repaired at once.
#include "fxcore/nam/lite/lite_layer_body.h"
#include "fxcore/nam/lite/lite_lanes2.h"

namespace nam_lite_fast {

namespace {

constexpr body::Form kPairForm{false, false, false, body::Store::Pair};

template <int K>
void PairNext(LiteModel* m, int l, int n, const RingTarget* out, const RingTarget* head, bool first,
              const NextLayerPrefetch* near, const NextLayerPrefetch* far)
{
    auto hints = [&](int i) {
        body::NextRecordHints(near, i, 1);
        body::NextRecordHints(far, i, 2);
    };
#if defined(__aarch64__)
    if (!testing::portable_families()) {
        lanes2::Layer<K, lanes2::Load::Pairs, lanes2::Weights::Packed>(m, l, n, out, head, first, nullptr, kPairForm,
                                                                       hints);
        return;
    }
#endif
    body::PortableLayer<K>(m, l, n, out, head, first, nullptr, kPairForm, hints);
}

} // namespace

void lite_pair_next_k6(LiteModel* m, int l, int n, const RingTarget* out, const RingTarget* head, bool first,
                       const NextLayerPrefetch* near, const NextLayerPrefetch* far)
{
    PairNext<6>(m, l, n, out, head, first, near, far);
}

void lite_pair_next_k15(LiteModel* m, int l, int n, const RingTarget* out, const RingTarget* head, bool first,
                        const NextLayerPrefetch* near, const NextLayerPrefetch* far)
{
    PairNext<15>(m, l, n, out, head, first, near, far);
}

} // namespace nam_lite_fast
