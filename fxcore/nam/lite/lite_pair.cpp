// The two-lane families that read two next-layer records (the first hinted
// into L1, the second, when given, into L2):
// - pair kernels (methods 10 and 12): 64-bit de-interleaving loads and
//   stores of pairs of frames, the pair at N' - 1 repaired at once;
// - split-load kernels (method 11): 4-frame loads split into two-frame
//   halves, the whole convolution of 8 frames first, then the post stage
//   group by group with 4-frame stores.
#include "fxcore/nam/lite/lite_layer_body.h"
#include "fxcore/nam/lite/lite_lanes2.h"

namespace nam_lite_fast {

namespace {

constexpr body::Form kPairForm{false, false, false, body::Store::Pair};
constexpr body::Form kSplitForm{false, false, true, body::Store::Group4};

template <int K, bool kSplit>
void TwoRecords(LiteModel* m, int l, int n, const RingTarget* out, const RingTarget* head, bool first,
                const NextLayerPrefetch* near, const NextLayerPrefetch* far)
{
    const body::Form& form = kSplit ? kSplitForm : kPairForm;
    auto hints = [&](int i) {
        body::NextRecordHints(near, i, 1);
        body::NextRecordHints(far, i, 2);
    };
#if defined(__aarch64__)
    if (!testing::portable_families()) {
        constexpr lanes2::Load kLoad = kSplit ? lanes2::Load::Split : lanes2::Load::Pairs;
        lanes2::Layer<K, kLoad, lanes2::Weights::Packed>(m, l, n, out, head, first, form, hints);
        return;
    }
#endif
    body::PortableLayer<K>(m, l, n, out, head, first, nullptr, form, hints);
}

} // namespace

void lite_pair_next_k6(LiteModel* m, int l, int n, const RingTarget* out, const RingTarget* head, bool first,
                       const NextLayerPrefetch* near, const NextLayerPrefetch* far)
{
    TwoRecords<6, false>(m, l, n, out, head, first, near, far);
}

void lite_pair_next_k15(LiteModel* m, int l, int n, const RingTarget* out, const RingTarget* head, bool first,
                        const NextLayerPrefetch* near, const NextLayerPrefetch* far)
{
    TwoRecords<15, false>(m, l, n, out, head, first, near, far);
}

void lite_split_next_k6(LiteModel* m, int l, int n, const RingTarget* out, const RingTarget* head, bool first,
                        const NextLayerPrefetch* a, const NextLayerPrefetch* b)
{
    TwoRecords<6, true>(m, l, n, out, head, first, a, b);
}

void lite_split_next_k15(LiteModel* m, int l, int n, const RingTarget* out, const RingTarget* head, bool first,
                         const NextLayerPrefetch* a, const NextLayerPrefetch* b)
{
    TwoRecords<15, true>(m, l, n, out, head, first, a, b);
}

} // namespace nam_lite_fast
