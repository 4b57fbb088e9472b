#pragma once
// What the lab kernels share, always inlined into each kernel's section: the
// two-line hints of the plan's words in step s and the group store into a
// ring cursor (repair by a2_rewind).
#include "fxcore/nam/lite/lab.h"
#include "fxcore/nam/lite/lite_arch.h"
#include "fxcore/nam/lite/lite_lanes4.h"

#include <algorithm>
#include <cstring>

namespace nam_lite_fast::lab_step {

[[gnu::always_inline]] inline const char* Word(const LabPrefetchPlan* plan, int i)
{
    return reinterpret_cast<const char*>(static_cast<std::uintptr_t>(plan->entry[i]));
}

[[gnu::always_inline]] inline void Load2(const char* p)
{
    arch::prefetch_load_l1(p);
    arch::prefetch_load_l1(p + 64);
}

[[gnu::always_inline]] inline void Store2(const char* p)
{
    arch::prefetch_store_l1(p);
    arch::prefetch_store_l1(p + 64);
}

// The step's offsets: 96 s for streams and stores, min(128 s, limit) for the
// parameter words, min(96 s, limit) for the mirror.
struct Offsets
{
    std::uint64_t o96, layer, mirror, taps;
};

[[gnu::always_inline]] inline Offsets At(const LabPrefetchPlan* plan, std::int32_t s)
{
    const std::uint64_t o96 = 96u * static_cast<std::uint64_t>(s);
    const std::uint64_t o128 = 128u * static_cast<std::uint64_t>(s);
    return Offsets{o96, std::min(o128, plan->entry[kLabNextLayerLimit]),
                   std::min(o96, plan->entry[kLabNextOutMirrorLimit]), std::min(o128, plan->entry[kLabNextTapsLimit])};
}

[[gnu::always_inline]] inline void Stream(const LabPrefetchPlan* plan, const Offsets& o, int i)
{
    Load2(Word(plan, kLabStreams + i) + o.o96);
}
[[gnu::always_inline]] inline void NextLayer(const LabPrefetchPlan* plan, const Offsets& o)
{
    Load2(Word(plan, kLabNextLayer) + o.layer);
}
[[gnu::always_inline]] inline void NextTaps(const LabPrefetchPlan* plan, const Offsets& o)
{
    Load2(Word(plan, kLabNextTaps) + o.taps);
}
[[gnu::always_inline]] inline void OwnOut(const LabPrefetchPlan* plan, const Offsets& o)
{
    Store2(Word(plan, kLabOwnOut) + o.o96);
}
[[gnu::always_inline]] inline void NextOut(const LabPrefetchPlan* plan, const Offsets& o)
{
    Store2(Word(plan, kLabNextOut) + o.o96);
}
[[gnu::always_inline]] inline void Mirror(const LabPrefetchPlan* plan, const Offsets& o)
{
    Store2(Word(plan, kLabNextOutMirror) + o.mirror);
}

[[gnu::always_inline]] inline void Rewind(float* data, std::int32_t N, std::int32_t M, std::int32_t p)
{
    nam::wavenet::a2_rewind(data, N, M, p, 4);
}

[[gnu::always_inline]] inline void StoreGroup(const LabRingCursor* ring, std::int32_t p, const float* v)
{
    lanes4::StoreGroup(ring->ring, ring->ring_size, ring->max_buffer_size, p, v, Rewind);
}

// The post stage of one half (4 frames from t4): mixin, activation, the skip
// sums into the head ring or skip_acc, the output into next_ring.
[[gnu::always_inline]] inline void Half(const lanes4::Acc& acc, const float* const* taps, int K, const float* post,
                                        const float* cond_in, float* skip_acc, const LabRingCursor* next_ring,
                                        const LabRingCursor* head_ring, bool first_layer, float slope,
                                        std::int32_t t4)
{
    float h[12];
    float y[12];
    float* skip = skip_acc + 3 * static_cast<std::ptrdiff_t>(t4);
    lanes4::Post(acc, post, slope, cond_in + t4, first_layer ? nullptr : skip,
                 next_ring != nullptr ? taps[K - 1] + 3 * static_cast<std::ptrdiff_t>(t4) : nullptr, h, y);
    if (head_ring != nullptr) {
        StoreGroup(head_ring, head_ring->write_pos + t4, h);
    } else {
        std::memcpy(skip, h, 12 * sizeof(float));
    }
    if (next_ring != nullptr) {
        StoreGroup(next_ring, next_ring->write_pos + t4, y);
    }
}

} // namespace nam_lite_fast::lab_step
