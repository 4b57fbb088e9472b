// Split-load kernels (method 11): 4-frame de-interleaving loads split into
// two-frame halves, the whole convolution of 8 frames first, then the post
// stage group by group with 4-frame stores.
#include "fxcore/nam/lite/lite_layer_body.h"
#include "fxcore/nam/lite/lite_lanes2.h"

namespace nam_lite_fast {

namespace {

constexpr body::Form kSplitForm{false, false, true, body::Store::Group4};

template <int K>
void SplitNext(LiteModel* m, int l, int n, const RingTarget* out, const RingTarget* head, bool first,
               const NextLayerPrefetch* a, const NextLayerPrefetch* b)
{
    auto hints = [&](int i) {
        body::NextRecordHints(a, i, 1);
        body::NextRecordHints(b, i, 2);
    };
#if defined(__aarch64__)
    if (!testing::portable_families()) {
        lanes2::Layer<K, lanes2::Load::Split, lanes2::Weights::Packed>(m, l, n, out, head, first, nullptr,
                                                                       kSplitForm, hints);
        return;
    }
#endif
    body::PortableLayer<K>(m, l, n, out, head, first, nullptr, kSplitForm, hints);
}

} // namespace

void lite_split_next_k6(LiteModel* m, int l, int n, const RingTarget* out, const RingTarget* head, bool first,
                        const NextLayerPrefetch* a, const NextLayerPrefetch* b)
{
    SplitNext<6>(m, l, n, out, head, first, a, b);
}

void lite_split_next_k15(LiteModel* m, int l, int n, const RingTarget* out, const RingTarget* head, bool first,
                         const NextLayerPrefetch* a, const NextLayerPrefetch* b)
{
    SplitNext<15>(m, l, n, out, head, first, a, b);
}

} // namespace nam_lite_fast
