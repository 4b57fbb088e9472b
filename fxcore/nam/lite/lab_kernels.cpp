// The layer kernels of methods 25 and 26: 8 frames a step in two halves of 4
// (one 128-bit vector per channel on aarch64), weights reread every step,
// 18 prefetches a step spread over the tap loads.
#include "fxcore/nam/lite/lab_step.h"

namespace nam_lite_fast {

namespace {

using namespace lab_step;

// Runs one layer of K taps over a block. In each step the taps add into two accumulators that
// start from the bias, and Half then turns each one into four output frames. Steps are whole, so
// inputs, skip sums and ring space must reach to the next multiple of 8 frames.
template <int K>
[[gnu::always_inline]] inline void Layer(const float* const* taps, const float* post, const float* tap_w,
                                         const float* cond_in, float* skip_acc, const LabRingCursor* next_ring,
                                         const LabRingCursor* head_ring, bool first_layer, float slope,
                                         const LabPrefetchPlan* plan, std::int32_t frames)
{
    if (frames <= 0) {
        return;
    }
    // Rounds up: 12 frames give 2 steps, so 16 frames are computed and stored.
    const std::int32_t steps = (frames + 7) / 8;
    for (std::int32_t s = 0; s < steps; ++s) {
        const Offsets o = At(plan, s);
        lanes4::Acc acc[2] = {lanes4::Bias(post), lanes4::Bias(post)};
        for (int k = 0; k < K; ++k) {
            // A frame is three floats, so a step advances 24 floats or 96 bytes, the stride of
            // o.o96.
            const float* x = taps[k] + 24 * static_cast<std::ptrdiff_t>(s);
            lanes4::Tap(acc[0], x, tap_w + 12 * k);
            lanes4::Tap(acc[1], x + 12, tap_w + 12 * k);
            // Both schedules issue the same nine pairs of lines; only their places among the taps
            // differ.
            if (K == 6) {
                if (k == 1) {
                    Stream(plan, o, 0);
                    OwnOut(plan, o);
                    Stream(plan, o, 3);
                    Stream(plan, o, 4);
                    NextLayer(plan, o);
                    Mirror(plan, o);
                } else if (k == 2) {
                    // Streams 1 and 2 are issued as single hints here, the upper line of each pair
                    // first.
                    arch::prefetch_load_l1(Word(plan, kLabStreams + 1) + o.o96 + 64);
                    arch::prefetch_load_l1(Word(plan, kLabStreams + 1) + o.o96);
                } else if (k == 3) {
                    arch::prefetch_load_l1(Word(plan, kLabStreams + 2) + o.o96 + 64);
                } else if (k == 5) {
                    arch::prefetch_load_l1(Word(plan, kLabStreams + 2) + o.o96);
                    NextOut(plan, o);
                }
            } else {
                if (k == 2) {
                    Stream(plan, o, 1);
                    Stream(plan, o, 2);
                    OwnOut(plan, o);
                    Stream(plan, o, 3);
                    Stream(plan, o, 4);
                    NextOut(plan, o);
                } else if (k == 6) {
                    NextLayer(plan, o);
                    Mirror(plan, o);
                    Stream(plan, o, 0);
                }
            }
        }
        // Both accumulators hold all K taps by now. The last argument is the half's first frame:
        // step 2, half 1 gives 20.
        for (int half = 0; half < 2; ++half) {
            Half(acc[half], taps, K, post, cond_in, skip_acc, next_ring, head_ring, first_layer, slope, 8 * s + 4 * half);
        }
    }
}

} // namespace

// Layer is always inlined, so its loop lands in this kernel's own section.
__attribute__((section("a2c3_k6"), aligned(16))) NAM_LAB_KERNEL(a2c3_k6)
{
    Layer<6>(taps, post, tap_w, cond_in, skip_acc, next_ring, head_ring, first_layer, slope, plan, frames);
}

__attribute__((section("a2c3_k15"), aligned(16))) NAM_LAB_KERNEL(a2c3_k15)
{
    Layer<15>(taps, post, tap_w, cond_in, skip_acc, next_ring, head_ring, first_layer, slope, plan, frames);
}

} // namespace nam_lite_fast
