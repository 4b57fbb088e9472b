#pragma once
// The block driver's layer kernels and its head (Lite sources and tests only).
#include "fxcore/nam/lite/lite_model.h"

namespace nam_lite_fast {

// The line plan of the class-4 methods: regions of whole 64-byte lines,
// walked a fixed number of lines per 8-frame step.
struct PrefetchPlan
{
    struct Entry
    {
        const void* addr; // 64-byte aligned
        std::int32_t lines;
        std::int32_t kind; // 0 read, otherwise written
    };
    static constexpr int kEntries = 48;

    std::int32_t count;
    std::int32_t total_lines;
    std::int32_t lines_per_step;
    std::int32_t cursor_entry;
    std::int32_t cursor_line;
    Entry entries[kEntries];
};

// Appends the region [a, a + bytes) as the lines it touches; nothing when the
// plan is full.
void plan_add_region(PrefetchPlan* plan, const void* a, std::size_t bytes, int kind);
// The window a block of frames written at target->pos occupies (store entries);
// with zero_lines and no wrap only its partly written edge lines.
void plan_ring_store(int frames, int B, bool planar, bool zero_lines, PrefetchPlan* plan, const RingTarget* target);
// Everything layer 0 touches in a block: its record line, its parameters, its
// history in ring 0, the windows of rings 0 and 1, cond and head_sum.
void plan_first_layer(const LiteModel* model, int frames, int B, bool planar, bool duplicated, bool zero_lines,
                      PrefetchPlan* plan);
// The plan of the stage after layer j (the head after layer 22), cursor at 0.
void plan_next_stage(const LiteModel* model, int j, int frames, bool planar, bool duplicated, bool zero_lines,
                     PrefetchPlan* plan);
// Every line of every entry, read or store hints into L1 (level 1) or L2.
void plan_issue_all(const PrefetchPlan& plan, int level);
// Zeroes every whole 64-byte line of the window a block of frames written at
// p covers in each plane of a planar ring (and its mirror part below B), when
// the window does not wrap.
void zero_full_lines(float* ring, std::int32_t stride, std::int32_t size, std::int32_t B, std::int32_t p, int frames);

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

namespace testing {
// The frame-by-frame form of the fused kernels (the vector form must equal it).
void fused_portable(LiteModel*, int, int, const RingTarget*, const RingTarget*, bool, float*);
} // namespace testing

using LitePlanKernel = void (*)(LiteModel*, int, int, const RingTarget*, const RingTarget*, bool, float*,
                                PrefetchPlan*);
void lite_fused_plan_k6(LiteModel*, int, int, const RingTarget*, const RingTarget*, bool, float*, PrefetchPlan*);
void lite_fused_plan_k15(LiteModel*, int, int, const RingTarget*, const RingTarget*, bool, float*, PrefetchPlan*);

// The kernel families of the two-lane and spread methods (10 to 12, 14 to 22).
// Pair (10, 12): near list into L1, far list (or null) into L2.
using LitePairKernel = void (*)(LiteModel*, int, int, const RingTarget*, const RingTarget*, bool,
                                const NextLayerPrefetch*, const NextLayerPrefetch*);
void lite_pair_next_k6(LiteModel*, int, int, const RingTarget*, const RingTarget*, bool, const NextLayerPrefetch*,
                       const NextLayerPrefetch*);
void lite_pair_next_k15(LiteModel*, int, int, const RingTarget*, const RingTarget*, bool, const NextLayerPrefetch*,
                        const NextLayerPrefetch*);
// Split loads (11): first record into L1, second (or null) into L2.
void lite_split_next_k6(LiteModel*, int, int, const RingTarget*, const RingTarget*, bool, const NextLayerPrefetch*,
                        const NextLayerPrefetch*);
void lite_split_next_k15(LiteModel*, int, int, const RingTarget*, const RingTarget*, bool, const NextLayerPrefetch*,
                         const NextLayerPrefetch*);
// Vector form with duplicated weights and planar head_sum (14, 15, 19).
using LiteVecNextKernel = void (*)(LiteModel*, int, int, const RingTarget*, const RingTarget*, bool,
                                   const NextLayerPrefetch*);
using LiteVecPlanKernel = void (*)(LiteModel*, int, int, const RingTarget*, const RingTarget*, bool, PrefetchPlan*);
using LiteVecSpreadKernel = void (*)(LiteModel*, int, int, const RingTarget*, const RingTarget*, bool,
                                     const SpreadPlan*);
void lite_vec_next_k6(LiteModel*, int, int, const RingTarget*, const RingTarget*, bool, const NextLayerPrefetch*);
void lite_vec_next_k15(LiteModel*, int, int, const RingTarget*, const RingTarget*, bool, const NextLayerPrefetch*);
void lite_vec_plan_k6(LiteModel*, int, int, const RingTarget*, const RingTarget*, bool, PrefetchPlan*);
void lite_vec_plan_k15(LiteModel*, int, int, const RingTarget*, const RingTarget*, bool, PrefetchPlan*);
void lite_vec_spread_k6(LiteModel*, int, int, const RingTarget*, const RingTarget*, bool, const SpreadPlan*);
void lite_vec_spread_k15(LiteModel*, int, int, const RingTarget*, const RingTarget*, bool, const SpreadPlan*);
// Planar rings (16, 17): plan steps, whole output lines zeroed when asked.
using LitePlanarKernel = void (*)(LiteModel*, int, int, const RingTarget*, const RingTarget*, bool, PrefetchPlan*,
                                  bool);
void lite_planar_k6(LiteModel*, int, int, const RingTarget*, const RingTarget*, bool, PrefetchPlan*, bool);
void lite_planar_k15(LiteModel*, int, int, const RingTarget*, const RingTarget*, bool, PrefetchPlan*, bool);
// Spread prefetch (18, 20, 21, 22): bounded or branch-free hints.
using LiteSpreadKernel = void (*)(LiteModel*, int, int, const RingTarget*, const RingTarget*, bool, float*,
                                  const SpreadPlan*);
void lite_spread_k6(LiteModel*, int, int, const RingTarget*, const RingTarget*, bool, float*, const SpreadPlan*);
void lite_spread_k15(LiteModel*, int, int, const RingTarget*, const RingTarget*, bool, float*, const SpreadPlan*);
void lite_spread_bf_k6(LiteModel*, int, int, const RingTarget*, const RingTarget*, bool, float*, const SpreadPlan*);
void lite_spread_bf_k15(LiteModel*, int, int, const RingTarget*, const RingTarget*, bool, float*, const SpreadPlan*);
void lite_spread_bf_k6k15(LiteModel*, int, int, const RingTarget*, const RingTarget*, bool, float*,
                          const SpreadPlan*);
void lite_spread_post64_k6(LiteModel*, int, int, const RingTarget*, const RingTarget*, bool, float*,
                           const SpreadPlan*);
void lite_spread_post64_k15(LiteModel*, int, int, const RingTarget*, const RingTarget*, bool, float*,
                            const SpreadPlan*);
// The static 64-byte aligned area the branch-free members aim absent hints at.
const char* spread_dummy_target();

namespace testing {
// While set, the families above run their portable form (the vector forms
// must equal it); no effect off aarch64, where only the portable form exists.
void use_portable_families(bool on);
bool portable_families();
} // namespace testing

// The head of the block driver: groups of 8 frames from the head ring into
// head_out, windows read in place or gathered, in one of four instruction
// forms with the same values (planar rings; methods 10 and 12; 11; the rest).
enum class HeadForm { Quad, Pairs, Split, Planar };
HeadForm head_form_of(std::uint32_t method, bool planar);
void lite_block_head(LiteModel* model, int frames, HeadForm form);
namespace testing {
void block_head_portable(LiteModel* model, int frames, HeadForm form);
} // namespace testing

// The next-layer record for the kernel of layer j (methods 7, 8, 10, 11, 12, 14).
void build_next_layer_prefetch(const LiteModel* model, int layer, int frames, NextLayerPrefetch* out);

} // namespace nam_lite_fast
