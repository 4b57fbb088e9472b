#pragma once
// The block driver's layer kernels and its head (Lite sources and tests only).
#include "fxcore/nam/lite/lite_model.h"

namespace nam_lite_fast {

using LiteFusedKernel = void (*)(LiteModel*, int, int, const RingTarget*, const RingTarget*, bool, float*);
using LiteNextKernel = void (*)(LiteModel*, int, int, const RingTarget*, const RingTarget*, bool, float*,
                                const NextLayerPrefetch*);

void lite_fused_k6(LiteModel*, int, int, const RingTarget*, const RingTarget*, bool, float*);
void lite_fused_k15(LiteModel*, int, int, const RingTarget*, const RingTarget*, bool, float*);
void lite_fused_pf_k6(LiteModel*, int, int, const RingTarget*, const RingTarget*, bool, float*);
void lite_fused_pf_k15(LiteModel*, int, int, const RingTarget*, const RingTarget*, bool, float*);
void lite_fused_next_l1_k6(LiteModel*, int, int, const RingTarget*, const RingTarget*, bool, float*,
                           const NextLayerPrefetch*);
void lite_fused_next_l1_k15(LiteModel*, int, int, const RingTarget*, const RingTarget*, bool, float*,
                            const NextLayerPrefetch*);
void lite_fused_next_l2_k6(LiteModel*, int, int, const RingTarget*, const RingTarget*, bool, float*,
                           const NextLayerPrefetch*);
void lite_fused_next_l2_k15(LiteModel*, int, int, const RingTarget*, const RingTarget*, bool, float*,
                            const NextLayerPrefetch*);

// The head of the block driver: groups of 8 frames from the head ring into
// head_out, windows read in place or gathered.
void lite_block_head(LiteModel* model, int frames);

// The next-layer record for the kernel of layer j (methods 7, 8, 10, 11, 12, 14).
void build_next_layer_prefetch(const LiteModel* model, int layer, int frames, NextLayerPrefetch* out);

} // namespace nam_lite_fast
