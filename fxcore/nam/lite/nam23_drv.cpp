// The block driver of methods 23 and 24: input stage, 23 layers through the
// method-23 kernels with a plan per layer, the head; code warm-up into L2
// spread over the input groups and the layers before the code runs.
#include "fxcore/nam/lite/lite_arch.h"
#include "fxcore/nam/lite/lite_kernels.h"
#include "fxcore/nam/lite/lite_lanes4.h"
#include "fxcore/nam/lite/lite_warm.h"
#include "fxcore/nam/lite/nam23.h"
#include "fxcore/nam/lite/namprof.h"

#include <algorithm>
#include <cstring>

extern "C" {
// Section bounds from the linker (weak: absent where no code went there).
extern const char __start_nam23_drv[] __attribute__((weak));
extern const char __stop_nam23_drv[] __attribute__((weak));
extern const char __start_nam23_k6[] __attribute__((weak));
extern const char __stop_nam23_k6[] __attribute__((weak));
extern const char __start_nam23_k15[] __attribute__((weak));
extern const char __stop_nam23_k15[] __attribute__((weak));
extern const char __start_nam23_head[] __attribute__((weak));
extern const char __stop_nam23_head[] __attribute__((weak));
}

namespace nam_lite_fast {

namespace {

// A weak bound the linker did not define arrives here as a null address, so the dummy target goes
// along with the bounds.
CodeRange Range(const void* start, const void* end)
{
    return code_range(start, end, spread_dummy_target());
}

[[gnu::always_inline]] inline const char* LineAt(const CodeRange& r, std::size_t o)
{
    return warm_line(r, o);
}

// Both markers lie outside 0 to kLiteLayers - 1, so one int can name the input, a layer or the
// head without clashing with a layer index.
constexpr int kInputStage = -1;
constexpr int kHeadStage = kLiteLayers;

// Charges the time (and the counts) since the last mark to a stage: the
// input, layer l, or the head.
[[gnu::always_inline]] inline void Mark(NamProfBlock* prof, int stage)
{
    if (prof == nullptr) {
        return;
    }
    if (stage == kInputStage) {
        namprof_mark(prof, &prof->section[kSecInput]);
        namprof_row(prof, prof->pmu_extra[kExtraInput]);
    } else if (stage == kHeadStage) {
        namprof_mark(prof, &prof->section[kSecHead]);
        namprof_row(prof, prof->pmu_extra[kExtraHead]);
    } else {
        // A layer's whole time goes to its taps slot, because the kernel interleaves taps, post
        // stage and ring writes; the ring and last slots stay untouched by this driver.
        namprof_mark(prof, &prof->taps[stage]);
        namprof_row(prof, prof->pmu_layer[stage]);
    }
}

} // namespace

CodeRange nam23_section(int which)
{
    switch (which) {
    case 0:
        return Range(__start_nam23_drv, __stop_nam23_drv);
    case 1:
        return Range(__start_nam23_k6, __stop_nam23_k6);
    case 2:
        return Range(__start_nam23_k15, __stop_nam23_k15);
    default:
        return Range(__start_nam23_head, __stop_nam23_head);
    }
}

__attribute__((section("nam23_drv"))) void nam23_drv(LiteModel* model, const float* in, float* out,
                                                     std::int32_t frames, bool warm_up, NamProfBlock* prof)
{
    const std::int32_t M = model->buffer_frames();
    // Without warm-up the four code ranges and w0 are this empty range on the dummy line, so the
    // prefetch loops below run unchanged instead of testing the flag at each line.
    const CodeRange off{spread_dummy_target(), 0};
    const LiteLayer& L0 = model->layers[0];
    const CodeRange drv = warm_up ? nam23_section(0) : off;
    const CodeRange k6 = warm_up ? nam23_section(1) : off;
    const CodeRange k15 = warm_up ? nam23_section(2) : off;
    const CodeRange head = warm_up ? nam23_section(3) : off;
    const CodeRange w0 =
        warm_up ? Range(&L0, reinterpret_cast<const char*>(L0.tap_weights + 12 * L0.kernel_size)) : off;

    // Input stage: groups of 4 frames into layer 0's ring.
    LiteLayer& first = model->layers[0];
    const std::int32_t N0 = first.ring_length;
    const std::int32_t pos0 = first.write_pos;
    const m23::RingCursor in_ring{first.ring.data(), N0, pos0};
    // Group g warms the next 256 bytes of the driver, 192 of the K=6 kernel and 64 of layer 0's
    // record. With 64 frames, 16 groups cover 4096, 3072 and 1024 bytes.
    for (std::int32_t f = 0, g = 0; f < frames; f += 4, ++g) {
        for (int i = 0; i < 4; ++i) {
            arch::prefetch_load_l2(LineAt(drv, 256 * static_cast<std::size_t>(g) + 64 * i));
        }
        for (int i = 0; i < 3; ++i) {
            arch::prefetch_load_l2(LineAt(k6, 192 * static_cast<std::size_t>(g) + 64 * i));
        }
        arch::prefetch_load_l1(LineAt(w0, 64 * static_cast<std::size_t>(g)));
        float v[12];
        lanes4::Rechannel(in + f, model->rechannel, model->cond.data() + f, v);
        lanes4::StoreGroup(in_ring.data, N0, M, pos0 + f, v, mirror4);
    }
    // This must advance before layer 0 runs: the kernel finds its input block at write_pos -
    // frames, which is then pos0 again. Only this advance is masked; the stores above take pos0 +
    // f unwrapped.
    first.write_pos = (pos0 + frames) & first.ring_mask;
    Mark(prof, kInputStage);

    m23::PrefetchPlan plan;
    for (std::int32_t l = 0; l < kLiteLayers; ++l) {
        // Six layers with 11 lines each warm 66 lines, 4224 bytes, of the K=15 kernel.
        if (l >= 8 && l <= 13) {
            for (int k = 0; k < 11; ++k) {
                arch::prefetch_load_l2(LineAt(k15, 704 * static_cast<std::size_t>(l - 8) + 64 * k));
            }
        }
        // The final layers share the head's code, 11 lines each, since the head runs directly
        // after the layer loop.
        if (l >= 21) {
            for (int k = 0; k < 11; ++k) {
                arch::prefetch_load_l2(LineAt(head, 704 * static_cast<std::size_t>(l - 21) + 64 * k));
            }
        }
        const bool last = l == kLiteLayers - 1;
        LiteLayer* consumer = last ? nullptr : &model->layers[l + 1];
        // The cursor keeps the consumer's position from before this block. The kernel writes
        // there, and the consumer's stored position does not move until the kernel is done.
        const m23::RingCursor cursor = last ? m23::RingCursor{model->head_ring.data(), model->head_ring_length,
                                                              model->head_ring_pos}
                                            : m23::RingCursor{consumer->ring.data(), consumer->ring_length,
                                                              consumer->write_pos};
        // The plan reads the consumer's write position as the start of the coming output, so it
        // has to be built before that position advances below.
        nam23_plan(model, l, frames, &plan);
        // Exactly one of the two rings is non-null: inner layers feed the next layer's ring, the
        // last layer feeds the head ring.
        const m23::RingCursor* next_ring = last ? nullptr : &cursor;
        const m23::RingCursor* head_ring = last ? &cursor : nullptr;
        if (model->layers[l].kernel_size == 15) {
            nam23_k15(model, l, frames, next_ring, head_ring, l == 0, &plan);
        } else {
            nam23_k6(model, l, frames, next_ring, head_ring, l == 0, &plan);
        }
        // Advancing after the kernel makes position minus frames point at the block just written,
        // which is where the next layer, or the head, starts reading.
        if (last) {
            model->head_ring_pos = (cursor.pos + frames) & model->head_ring_mask;
        } else {
            consumer->write_pos = (cursor.pos + frames) & consumer->ring_mask;
        }
        Mark(prof, l);
    }
    nam23_head(model, model->head_out.data(), frames);
    Mark(prof, kHeadStage);
    // The head writes whole groups of 8 into head_out, so head_out needs room for the rounded-up
    // count, while the caller's buffer receives exactly frames samples.
    if (frames > 0) {
        std::memcpy(out, model->head_out.data(), sizeof(float) * static_cast<std::size_t>(frames));
    }
}

} // namespace nam_lite_fast
