// LiteModel::process: method resolution, ring preparation, the measurement
// steps and the generic path of methods 0 to 4.
#include "fxcore/nam/lite/lab.h"
#include "fxcore/nam/lite/lite_method.h"
#include "fxcore/nam/lite/lite_model.h"
#include "fxcore/nam/lite/lite_tap_run.h"
#include "fxcore/nam/lite/nam23.h"
#include "fxcore/nam/lite/namprof.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <string>

#if defined(__aarch64__)
#include <arm_neon.h>
#endif

namespace nam_lite_fast {

namespace {

// Runs one block of audio by the method number read at its start. process first brings the rings
// into the state that method needs, with mirrors rebuilt or marked stale and the layout planar or
// interleaved, then hands over to a block driver or to process_generic. The generic path passes
// the residual from layer to layer through their rings, then runs the head over its own ring.
// mirrors_valid lasts between calls, so leaving methods 3 and 4 costs one rebuild, not one per
// block.
void CopyMirror(LiteModel* m, float* ring, std::int32_t size, std::int32_t stride)
{
    const std::int32_t B = m->buffer_frames();
    if (m->planar) {
        for (int c = 0; c < 3; ++c) {
            float* plane = ring + static_cast<std::ptrdiff_t>(c) * stride;
            std::memcpy(plane + size, plane, sizeof(float) * B);
        }
    } else {
        std::memcpy(ring + 3 * static_cast<std::ptrdiff_t>(size), ring, sizeof(float) * 3 * B);
    }
    // Counts one refresh per ring, even when three planes were copied.
    m->mirror_copies += 1;
}

} // namespace

void LiteModel::rebuild_mirrors()
{
    // Only methods 3 and 4 clear the flag, so on other calls this returns at once.
    if (mirrors_valid) {
        return;
    }
    for (LiteLayer& L : layers) {
        CopyMirror(this, L.ring.data(), L.ring_length, L.stride);
    }
    CopyMirror(this, head_ring.data(), head_ring_length, head_stride);
    mirrors_valid = true;
}

void LiteModel::process(float** input, float** output, int num_frames)
{
    // A block larger than B would overrun the block buffers and the mirrors, so the model grows
    // before anything is touched.
    if (num_frames > max_buffer_size) {
        set_max_buffer_size(num_frames);
    }
    // Loaded once, so a change of method from another thread takes effect at the next block and
    // not in the middle of this one.
    std::uint32_t method = g_LiteMethod.load(std::memory_order_relaxed);
    NamProfBlock block;
    std::uint64_t start = 0;
    NamProfBlock* rec = namprof_call_begin(&block, &start) ? &block : nullptr;
    // Reset before the rebuild, so the copies made by rebuild_mirrors count towards this call's
    // record.
    mirror_copies = 0;
    // The block drivers work in groups of 8 frames. A block of 60 frames with method 16 goes to
    // the generic path as method 2, with interleaved rings.
    if (method >= 5 && num_frames % 8 == 0) {
        rebuild_mirrors();
        set_ring_layout(this, method == 16 || method == 17);
        // 25 to 28 take no record: the whole call is charged to the output section.
        if (method == 23 || method == 24) {
            nam23_drv(this, input[0], output[0], num_frames, method == 23, rec);
        } else if (method == 25 || method == 26) {
            a2c3_drv_lab(this, input[0], output[0], num_frames, method == 25);
        } else if (method == 27) {
            a2c3_drv_lab2(this, input[0], output[0], num_frames);
        } else if (method == 28) {
            a2c3_drv_lab3(this, input[0], output[0], num_frames);
        } else {
            run_block(input[0], output[0], num_frames, method, rec);
        }
    } else if (method >= 5) {
        rebuild_mirrors();
        set_ring_layout(this, false);
        process_generic(2, input[0], output[0], num_frames, rec);
    } else if (method >= 3) {
        set_ring_layout(this, false);
        // Methods 3 and 4 write the rings without refreshing the mirrors, so the next call with
        // another method has to rebuild them first.
        mirrors_valid = false;
    } else {
        rebuild_mirrors();
        set_ring_layout(this, false);
    }
    // Tests the method as loaded, so a method of 5 or more that already ran as generic method 2
    // does not run twice.
    if (method <= 4) {
        process_generic(method, input[0], output[0], num_frames, rec);
    }
    if (rec) {
        namprof_mark(rec, &rec->section[kSecOutput]);
        namprof_row(rec, rec->pmu_extra[kExtraOutput]);
        namprof_call_end(rec, start, num_frames, mirror_copies);
    }
}

void LiteModel::process_generic(std::uint32_t method, const float* in, float* out, int n, NamProfBlock* rec)
{
    float* res = residual.data();
    for (int f = 0; f < n; ++f) {
        const float u = in[f];
        cond[f] = u;
        res[3 * f] = rechannel[0] * u;
        res[3 * f + 1] = rechannel[1] * u;
        res[3 * f + 2] = rechannel[2] * u;
    }
    std::fill_n(head_sum.data(), 3 * static_cast<std::size_t>(std::max(n, 0)), 0.0f);
    if (rec) {
        namprof_mark(rec, &rec->section[kSecInput]);
        namprof_row(rec, rec->pmu_extra[kExtraInput]);
    }
    // Mirror mode for the ring writes: method 0 refreshes always, methods 1 and 2 only when
    // needed, methods 3 and 4 never.
    const int mode = method == 0 ? 0 : method <= 2 ? 1 : 2;
    for (int l = 0; l < kLiteLayers; ++l) {
        LiteLayer& L = layers[l];
        // Kept before the write advances write_pos, because split_read_layer places its windows
        // from the block's first frame.
        const std::int32_t p = L.write_pos;
        write_ring_block(this, L.ring.data(), L.ring_length, &L.write_pos, res, n, mode);
        if (rec) {
            namprof_mark(rec, &rec->ring[l]);
        }
        if (L.kernel_size != 6 && L.kernel_size != 15) {
            throw std::runtime_error("LiteModel: unexpected kernel_size " + std::to_string(L.kernel_size));
        }
        if (method <= 2) {
            if (L.kernel_size == 6) {
                lite_tap_pass_k6(this, l, cond.data(), n, rec);
            } else {
                lite_tap_pass_k15(this, l, cond.data(), n, rec);
            }
        } else {
            split_read_layer(l, p, n, rec);
        }
        if (rec) {
            namprof_row(rec, rec->pmu_layer[l]);
        }
    }
    // Also taken before the write: the first output frame reaches 15 frames back from where the
    // block begins.
    const std::int32_t q = head_ring_pos - 15;
    write_head_ring(this, n, mode);
    // The grouped head covers whole groups of four and the scalar head the rest: with n = 10,
    // frames 0 to 7 are grouped and 8 and 9 are scalar. For methods 0, 1 and 3 the scalar head
    // does all frames.
    int first = 0;
    if (method == 2 || method == 4) {
        first = 4 * (n / 4);
        head_groups(method, first, q);
    }
    lite_head_scalar(this, head_out.data(), n, first);
    if (rec) {
        namprof_mark(rec, &rec->section[kSecHead]);
        namprof_row(rec, rec->pmu_extra[kExtraHead]);
    }
    if (n > 0) {
        std::memcpy(out, head_out.data(), sizeof(float) * n);
    }
}

// One layer of methods 3 and 4: every window is read in at most two runs,
// split at the ring's end, since the mirror is not kept.
void LiteModel::split_read_layer(int l, std::int32_t p, int n, NamProfBlock* rec)
{
    LiteLayer& L = layers[l];
    const int K = L.kernel_size;
    float* acc = conv_acc.data();
    auto runs = [&](std::int32_t s, auto&& body) {
        // With a ring of 256 frames, s = 244 and n = 64, the first run takes 12 frames up to the
        // end and the second takes 52 from the ring's start, with f0 = 12 keeping the outputs
        // aligned.
        const int m = std::min(n, L.ring_length - s);
        body(L.ring.data() + 3 * static_cast<std::ptrdiff_t>(s), 0, m);
        if (n > m) {
            body(L.ring.data(), m, n - m);
        }
    };
    for (int k = 0; k < K - 1; ++k) {
        // The mask also wraps negative positions: p = 8 with a lag of 20 gives frame 244 of 256.
        const std::int32_t s = (p - (K - 1 - k) * L.dilation) & L.ring_mask;
        runs(s, [&](const float* x, int f0, int count) { TapRun(L, x, k, acc + 3 * f0, count); });
    }
    if (rec) {
        namprof_mark(rec, &rec->taps[l]);
    }
    // The last tap has lag 0 and reads the frames just written. It runs after the other taps
    // because it takes their finished sums from conv_acc.
    runs(p & L.ring_mask, [&](const float* x, int f0, int count) {
        LastRun(L, x, cond.data() + f0, acc + 3 * f0, head_sum.data() + 3 * f0, residual.data() + 3 * f0, count);
    });
    if (rec) {
        namprof_mark(rec, &rec->last[l]);
    }
}

// Head frames [0, frames) of methods 2 and 4, four at a time: the group at g
// reads the 19 head-ring frames from q + g on, in place when they lie in the
// ring (method 4) or in ring and mirror (method 2), else gathered.
void LiteModel::head_groups(std::uint32_t method, int frames, std::int32_t q)
{
    // The end of the frames readable in place. Method 4 stops at the ring itself; method 2 may
    // read on through B mirrored frames.
    const std::int32_t limit = head_ring_length + (method == 2 ? buffer_frames() : 0);
    const float* w = head_weights;
    float local[19 * 3];
    for (int g = 0; g < frames; g += 4) {
        const std::int32_t s = (q + g) & head_ring_mask;
        const float* x = head_ring.data() + 3 * static_cast<std::ptrdiff_t>(s);
        // The group needs frames s to s + 18. In a ring of 256 without mirror, s = 237 is read in
        // place and s = 238 is gathered frame by frame.
        if (s + 18 >= limit) {
            for (int i = 0; i < 19; ++i) {
                const float* h = head_ring.data() + 3 * static_cast<std::ptrdiff_t>((q + g + i) & head_ring_mask);
                local[3 * i] = h[0];
                local[3 * i + 1] = h[1];
                local[3 * i + 2] = h[2];
            }
            x = local;
        }
#if defined(__aarch64__)
        float32x4_t acc = vdupq_n_f32(head_bias);
        // Tap j loads frames j to j + 3, one lane per output frame. Channel 2 is multiplied first,
        // then 1 and 0 are fused in, and the tap's sum is added last; the portable branch keeps
        // this order, as regrouping could change the rounding.
        for (int j = 0; j < kLiteHeadTaps; ++j) {
            const float32x4x3_t h = vld3q_f32(x + 3 * j);
            float32x4_t sum = vmulq_n_f32(h.val[2], w[3 * j + 2]);
            sum = vfmaq_n_f32(sum, h.val[1], w[3 * j + 1]);
            sum = vfmaq_n_f32(sum, h.val[0], w[3 * j]);
            acc = vaddq_f32(acc, sum);
        }
        vst1q_f32(head_out.data() + g, vmulq_n_f32(acc, head_scale));
#else
        float acc[4] = {head_bias, head_bias, head_bias, head_bias};
        for (int j = 0; j < kLiteHeadTaps; ++j) {
            for (int i = 0; i < 4; ++i) {
                const float* h = x + 3 * (i + j);
                float sum = w[3 * j + 2] * h[2];
                sum = std::fma(w[3 * j + 1], h[1], sum);
                sum = std::fma(w[3 * j], h[0], sum);
                acc[i] = acc[i] + sum;
            }
        }
        for (int i = 0; i < 4; ++i) {
            // The scale is applied once, after the bias and all taps are summed.
            head_out[g + i] = head_scale * acc[i];
        }
#endif
    }
}

} // namespace nam_lite_fast
