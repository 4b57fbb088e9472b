/*
 * Works out, before a layer runs, which memory the following stage will touch, so that the layer's
 * kernel can prefetch it between its own taps. The plan holds addresses and sizes only and reads
 * no samples. It depends on the consumer's write position still being the one before this block,
 * so it must be built ahead of the kernel call and the advance.
 */
#include "fxcore/nam/lite/nam23.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

namespace nam_lite_fast {

namespace {

// Frame f of an interleaved ring.
[[gnu::always_inline]] inline float* Frame(const std::vector<float>& ring, std::int32_t f)
{
    // The plan also carries store targets, hence the cast; nothing is written through it here.
    return const_cast<float*>(ring.data()) + 3 * static_cast<std::ptrdiff_t>(f);
}

// 64-byte lines from a layer record's start through the last byte of its taps.
[[gnu::always_inline]] inline std::int32_t RecordLines(const LiteLayer& layer)
{
    const std::size_t end = offsetof(LiteLayer, tap_weights) + sizeof(float) * 12 * static_cast<std::size_t>(layer.kernel_size);
    return static_cast<std::int32_t>((end + 63) / 64);
}

} // namespace

__attribute__((section("nam23_drv"))) void nam23_plan(const LiteModel* model, std::int32_t layer, std::int32_t frames,
                                                      m23::PrefetchPlan* plan)
{
    std::memset(plan, 0, sizeof *plan);
    const bool head = layer == kLiteLayers - 1;
    const LiteLayer* consumer = head ? nullptr : &model->layers[layer + 1];
    const int K = head ? kLiteHeadTaps : consumer->kernel_size;
    const int d = head ? 1 : consumer->dilation;
    const std::int32_t pos = head ? model->head_ring_pos : consumer->write_pos;
    const std::int32_t mask = head ? model->head_ring_mask : consumer->ring_mask;
    const std::vector<float>& ring = head ? model->head_ring : consumer->ring;

    // History pieces of at most `frames` frames, the five oldest kept.
    for_each_history_run(K, d, mask, pos, frames, [&](std::int32_t a, std::int32_t b) {
        // A kernel walks each stream for one block, so longer runs are cut: 150 frames at a block
        // of 64 start streams at a, a + 64 and a + 128. The max keeps the loop moving when frames
        // is 0.
        for (std::int32_t p = a; p < b && plan->stream_count < 5; p += std::max(frames, 1)) {
            plan->streams[plan->stream_count++] = Frame(ring, p);
        }
    });

    if (head) {
        const auto first = reinterpret_cast<std::uintptr_t>(model->head_weights);
        plan->weights = reinterpret_cast<const void*>(first & ~std::uintptr_t{63});
        plan->weight_lines = 4;
        return;
    }
    plan->weights = consumer;
    plan->weight_lines = RecordLines(*consumer);

    const std::int32_t M = model->buffer_frames();
    const bool last = layer + 1 == kLiteLayers - 1;
    // The consumer's own output goes to the ring after it, or to the head ring.
    const std::int32_t q = last ? model->head_ring_pos : model->layers[layer + 2].write_pos;
    const std::int32_t Nq = last ? model->head_ring_length : model->layers[layer + 2].ring_length;
    const std::vector<float>& out_ring = last ? model->head_ring : model->layers[layer + 2].ring;
    plan->next_out = Frame(out_ring, q);
    // Frames below M are stored a second time at q + Nq. With M = 128, q = 64 and 128 frames, 64
    // frames or 768 bytes are mirrored.
    if (q < M) {
        plan->next_out_mirror = Frame(out_ring, q + Nq);
        plan->next_out_mirror_bytes = 12 * (std::min(q + frames, M) - q);
    }
    // Later layers had their output prefetched as next_out by the layer before; layer 0 has no
    // such predecessor.
    if (layer == 0) {
        plan->own_out = Frame(model->layers[1].ring, model->layers[1].write_pos);
    }
}

} // namespace nam_lite_fast
