// The block drivers of methods 25 to 28: one design in three sections. Input
// stage in groups of 4 with code warm-up into L2 and layer-0 data into L1,
// the 23 layers with a plan built right before each kernel call and the
// K=15 and head code warmed in the layers before they run, then the head.
#include "fxcore/nam/lite/lab_step.h"
#include "fxcore/nam/lite/lite_warm.h"

#include <cstring>

#if !NAM_A2_VECTOR
#error "the lab drivers call the A2 kernels: build this source with their instruction set"
#endif

extern "C" {
// Runs one block through the model: the input goes into layer 0's ring, each layer reads its own
// ring and writes the next one's, and the last layer writes the head ring that the head turns into
// output. The write positions in the model are the shared state; a ring's position moves only
// after its block is written. Each layer's prefetch plan looks ahead to the data of the following
// layer and the ring after that, so plans depend on positions not yet advanced. Three template
// instances differ in weight layout, kernels and warmed code.
extern const char __start_a2c3_drv_lab[] __attribute__((weak));
extern const char __stop_a2c3_drv_lab[] __attribute__((weak));
extern const char __start_a2c3_drv_lab2[] __attribute__((weak));
extern const char __stop_a2c3_drv_lab2[] __attribute__((weak));
extern const char __start_a2c3_drv_lab3[] __attribute__((weak));
extern const char __stop_a2c3_drv_lab3[] __attribute__((weak));
extern const char __start_a2c3_k6[] __attribute__((weak));
extern const char __stop_a2c3_k6[] __attribute__((weak));
extern const char __start_a2c3_k15[] __attribute__((weak));
extern const char __stop_a2c3_k15[] __attribute__((weak));
extern const char __start_a2c3_k6s[] __attribute__((weak));
extern const char __stop_a2c3_k6s[] __attribute__((weak));
extern const char __start_a2c3_k15s[] __attribute__((weak));
extern const char __stop_a2c3_k15s[] __attribute__((weak));
}

namespace nam_lite_fast {

const unsigned char* lab_dummy()
{
    return nam::wavenet::a2_dummy_line;
}

CodeRange lab_section(LabSection which)
{
    // The start and stop symbols are weak, so a section absent from the link gives null bounds; d
    // is passed along as the line to use then.
    const unsigned char* d = lab_dummy();
    auto extent = [d](const nam::wavenet::A2CodeExtent& x) { return code_range(x.begin, x.end, d); };
    switch (which) {
    case LabSection::DrvLab:
        return code_range(__start_a2c3_drv_lab, __stop_a2c3_drv_lab, d);
    case LabSection::DrvLab2:
        return code_range(__start_a2c3_drv_lab2, __stop_a2c3_drv_lab2, d);
    case LabSection::DrvLab3:
        return code_range(__start_a2c3_drv_lab3, __stop_a2c3_drv_lab3, d);
    case LabSection::K6:
        return code_range(__start_a2c3_k6, __stop_a2c3_k6, d);
    case LabSection::K15:
        return code_range(__start_a2c3_k15, __stop_a2c3_k15, d);
    case LabSection::K6s:
        return code_range(__start_a2c3_k6s, __stop_a2c3_k6s, d);
    case LabSection::K15s:
        return code_range(__start_a2c3_k15s, __stop_a2c3_k15s, d);
    case LabSection::K6t:
        return extent(nam::wavenet::a2_code_extent_k6t());
    case LabSection::K15t:
        return extent(nam::wavenet::a2_code_extent_k15t());
    case LabSection::Head:
        return extent(nam::wavenet::a2_code_extent_head());
    }
    // Reached only for a value outside the enumeration.
    return CodeRange{reinterpret_cast<const char*>(d), 0};
}

namespace {

[[gnu::always_inline]] inline std::uint64_t U(const void* p)
{
    return static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(p));
}

[[gnu::always_inline]] inline std::uint64_t LineOf(const void* p)
{
    return U(p) & ~std::uint64_t{63};
}

[[gnu::always_inline]] inline const float* FrameOf(const std::vector<float>& ring, std::int32_t f)
{
    // A frame is 3 interleaved floats, 12 bytes, so f = 10 lies 120 bytes into the ring.
    return ring.data() + 3 * static_cast<std::ptrdiff_t>(f);
}

// 64 max(L - 2, 0), L the lines from the line of `first` through the line
// that holds the byte before `end`.
[[gnu::always_inline]] inline std::uint64_t LimitOf(const void* first, const void* end)
{
    // Taking end - 1 keeps an end on a line boundary from counting one line too many. 288 bytes
    // from an aligned start cover 5 lines and give 192; the test for more than 2 keeps the
    // unsigned subtraction from wrapping.
    const std::uint64_t lines = ((U(end) - 1) & ~std::uint64_t{63}) / 64 - LineOf(first) / 64 + 1;
    return lines > 2 ? 64 * (lines - 2) : 0;
}

template <LabDriver D>
[[gnu::always_inline]] inline void BuildPlan(const LiteModel* m, std::int32_t l, std::int32_t frames,
                                             LabPrefetchPlan* plan)
{
    std::uint64_t* e = plan->entry;
    const std::uint64_t dummy = U(lab_dummy());
    // Every address word starts at the dummy line, so a kernel can prefetch each entry without
    // testing whether it has a target.
    for (int i = 0; i < 13; ++i) {
        e[i] = dummy;
    }
    // These three words are byte limits, not addresses, so they must not keep the dummy address.
    e[kLabNextLayerLimit] = e[kLabNextOutMirrorLimit] = e[kLabNextTapsLimit] = 0;
    // What gets prefetched belongs to the consumer of layer l's output: layer l + 1, or the head
    // after the last layer. The head is treated as a layer with dilation 1.
    const bool head = l == kLiteLayers - 1;
    const LiteLayer* c = head ? nullptr : &m->layers[l + 1];
    const int K = head ? kLiteHeadTaps : c->kernel_size;
    const int d = head ? 1 : c->dilation;
    const std::int32_t pc = head ? m->head_ring_pos : c->write_pos;
    const std::int32_t mask = head ? m->head_ring_mask : c->ring_mask;
    const std::vector<float>& ring = head ? m->head_ring : c->ring;

    int n = 0;
    for_each_history_run(K, d, mask, pc, frames, [&](std::int32_t a, std::int32_t b) {
        // A run longer than one block is split into streams one block apart: 160 frames at 64 a
        // block start streams at a, a + 64 and a + 128. Only 5 stream words exist, and the step of
        // at least 1 keeps the loop moving when frames is 0.
        for (std::int32_t p = a; p < b && n < 5; p += std::max(frames, 1)) {
            e[kLabStreams + n++] = U(FrameOf(ring, p));
        }
    });
    // Layer l writes the ring that the plan of layer l - 1 already named as its next output. Layer
    // 0 has no predecessor, so it names its own output here, 96 bytes or 8 frames ahead, which is
    // one kernel step.
    if (l == 0) {
        e[kLabOwnOut] = U(FrameOf(m->layers[1].ring, m->layers[1].write_pos)) + 96;
    }
    if (head) {
        e[kLabNextLayer] = LineOf(m->head_weights);
        e[kLabNextLayerLimit] = LimitOf(m->head_weights, m->head_weights + 3 * kLiteHeadTaps);
        // No ring follows the head, so the output and mirror words keep the dummy and 0.
        return;
    }
    const void* first = c;
    // Measuring from the record's start to the end of one of its arrays requires that array to be
    // stored inside the record. Each driver covers just the part its kernels read outside taps16.
    const void* end = c->tap_weights + 12 * c->kernel_size;
    if (D == LabDriver::Lab2) {
        end = c->b1x1 + 4;
    } else if (D == LabDriver::Lab3) {
        first = c->post_pairs;
        end = c->post_pairs + 36;
    }
    e[kLabNextLayer] = LineOf(first);
    e[kLabNextLayerLimit] = LimitOf(first, end);
    if (D != LabDriver::Lab) {
        e[kLabNextTaps] = LineOf(c->taps16);
        // One tap block is 16 floats, 64 bytes, and the last two are left out as in LimitOf: 256
        // for K = 6, 832 for K = 15.
        e[kLabNextTapsLimit] = 64u * static_cast<std::uint64_t>(std::max(c->kernel_size - 2, 0));
    }
    // The ring after the consumer: layer l + 2's, or the head ring after layer 21.
    const bool to_head = l == kLiteLayers - 2;
    const std::int32_t M = m->buffer_frames();
    const std::int32_t q = to_head ? m->head_ring_pos : m->layers[l + 2].write_pos;
    const std::int32_t Nq = to_head ? m->head_ring_length : m->layers[l + 2].ring_length;
    const std::vector<float>& out = to_head ? m->head_ring : m->layers[l + 2].ring;
    e[kLabNextOut] = U(FrameOf(out, q));
    // The first M frames of a ring are repeated behind its end, so only a write that starts below
    // M has a mirror to prefetch.
    if (q < M) {
        e[kLabNextOutMirror] = U(FrameOf(out, q + Nq));
        // The limit is the offset of the last 96-byte step. With q = 16, frames = 64 and M = 64,
        // 48 frames are mirrored: 576 bytes, and 575 / 96 * 96 = 480.
        const std::int32_t bytes = 12 * (std::min(q + frames, M) - q);
        e[kLabNextOutMirrorLimit] = bytes > 0 ? static_cast<std::uint64_t>((bytes - 1) / 96 * 96) : 0;
    }
}

template <LabDriver D>
[[gnu::always_inline]] inline void Drive(LiteModel* m, const float* in, float* out, std::int32_t frames,
                                         const CodeRange& drv, const CodeRange& k6, const CodeRange& k15,
                                         const CodeRange& hr, LabLayerKernel k6f, LabLayerKernel k15f)
{
    const std::int32_t M = m->buffer_frames();
    const unsigned char* dummy = lab_dummy();
    LiteLayer& L0 = m->layers[0];
    CodeRange a, b;
    // No plan covers layer 0's weights, because each plan describes the layer after its own; the
    // input stage loads them through a and b.
    if (D == LabDriver::Lab) {
        a = b = code_range(&L0, L0.tap_weights + 12 * L0.kernel_size, dummy);
    } else {
        a = D == LabDriver::Lab2 ? code_range(&L0, L0.b1x1 + 4, dummy) : code_range(L0.post_pairs, L0.post_pairs + 36, dummy);
        b = code_range(L0.taps16, L0.taps16 + 16 * L0.kernel_size, dummy);
    }

    // Input stage: groups of 4 frames into layer 0's ring.
    const std::int32_t N0 = L0.ring_length;
    const std::int32_t pos0 = L0.write_pos;
    const LabRingCursor in_ring{L0.ring.data(), N0, pos0, M};
    // The warm-up advances with the input, so its reach depends on the block size: 64 frames make
    // 16 groups, covering 4096 bytes of driver code and 3072 of kernel code.
    for (std::int32_t f = 0, g = 0; f < frames; f += 4, ++g) {
        for (int i = 0; i < 4; ++i) {
            arch::prefetch_load_l2(warm_line(drv, 256 * static_cast<std::size_t>(g) + 64 * i));
        }
        for (int i = 0; i < 3; ++i) {
            arch::prefetch_load_l2(warm_line(k6, 192 * static_cast<std::size_t>(g) + 64 * i));
        }
        if (D == LabDriver::Lab) {
            arch::prefetch_load_l1(warm_line(a, 64 * static_cast<std::size_t>(g)));
        } else {
            // Even groups load from a and odd ones from b, so 16 groups reach 8 lines of each.
            arch::prefetch_load_l1(warm_line(g % 2 == 0 ? a : b, 64 * static_cast<std::size_t>(g / 2)));
        }
        float v[12];
        lanes4::Rechannel(in + f, m->rechannel, m->cond.data() + f, v);
        lab_step::StoreGroup(&in_ring, pos0 + f, v);
    }
    // The position must pass the block before the layer loop, which finds the block's first frame
    // by subtracting frames again.
    L0.write_pos = (pos0 + frames) & L0.ring_mask;

    // The K=15 warm-up spans layers 8 to 13 for Lab and 5 to 13 for the others, at 11 lines a
    // layer: up to 4224 or 6336 bytes.
    const int window15 = D == LabDriver::Lab ? 8 : 5;
    LabPrefetchPlan plan;
    for (std::int32_t l = 0; l < kLiteLayers; ++l) {
        if (l >= window15 && l <= 13) {
            for (int k = 0; k < 11; ++k) {
                arch::prefetch_load_l2(warm_line(k15, 704 * static_cast<std::size_t>(l - window15) + 64 * k));
            }
        }
        if (l >= kLiteLayers - 2) {
            for (int k = 0; k < 11; ++k) {
                arch::prefetch_load_l2(warm_line(hr, 704 * static_cast<std::size_t>(l - (kLiteLayers - 2)) + 64 * k));
            }
        }
        LiteLayer& L = m->layers[l];
        const int K = L.kernel_size;
        const float* taps[kLiteMaxTaps];
        // This can go negative after a wrap; the mask below repairs it. With mask 255, a block
        // written at 192 leaves write_pos 0, start is -64, and -64 & 255 is 192.
        const std::int32_t start = L.write_pos - frames;
        for (int j = 0; j < K; ++j) {
            // Tap j lies K - 1 - j dilations back, so with K = 6, d = 4 and start = 192 the
            // pointers go from frame 172 to frame 192. Only the first frame is wrapped; the rest
            // of the block may run on into the mirror behind the ring.
            taps[j] = FrameOf(L.ring, (start - (K - 1 - j) * L.dilation) & L.ring_mask);
        }
        const bool last = l == kLiteLayers - 1;
        LiteLayer* c = last ? nullptr : &m->layers[l + 1];
        const LabRingCursor cursor = last ? LabRingCursor{m->head_ring.data(), m->head_ring_length, m->head_ring_pos, M}
                                          : LabRingCursor{c->ring.data(), c->ring_length, c->write_pos, M};
        // The plan has to be built before the consumer's write position moves below, as it reads
        // that position as the start of the block.
        BuildPlan<D>(m, l, frames, &plan);
        // The post block and tap weights must match the kernels passed in: tap_weights has 12
        // floats per tap, taps16 has 16.
        const float* post = D == LabDriver::Lab3 ? L.post_pairs : L.conv_bias;
        const float* tap_w = D == LabDriver::Lab ? L.tap_weights : L.taps16;
        (K == 15 ? k15f : k6f)(taps, post, tap_w, m->cond.data(), m->head_sum.data(), last ? nullptr : &cursor,
                               last ? &cursor : nullptr, l == 0, kLiteSlope, &plan, frames);
        if (last) {
            // The position moves only after the kernel has written through the cursor, which keeps
            // the old value.
            m->head_ring_pos = (cursor.write_pos + frames) & m->head_ring_mask;
        } else {
            c->write_pos = (cursor.write_pos + frames) & c->ring_mask;
        }
    }
    // The view points at the live head position, which the last layer has already moved past this
    // block.
    const nam::wavenet::A2HeadView view{m->head_ring.data(), m->head_ring_length, m->head_ring_mask,
                                        &m->head_ring_pos,   m->head_weights,     m->head_bias,
                                        m->head_scale};
    nam::wavenet::a2c3_head(&view, m->head_ring_length + M, m->head_out.data(), frames);
    // A negative count turned into size_t would be a huge length, so the copy is guarded.
    if (frames > 0) {
        std::memcpy(out, m->head_out.data(), sizeof(float) * static_cast<std::size_t>(frames));
    }
}

} // namespace

// Turns the run-time driver into a template instance, giving the same plan that Drive builds from
// equal positions. A value outside the enumeration leaves *plan untouched.
void lab_plan(const LiteModel* model, LabDriver driver, std::int32_t layer, std::int32_t frames,
              LabPrefetchPlan* plan)
{
    switch (driver) {
    case LabDriver::Lab:
        BuildPlan<LabDriver::Lab>(model, layer, frames, plan);
        break;
    case LabDriver::Lab2:
        BuildPlan<LabDriver::Lab2>(model, layer, frames, plan);
        break;
    case LabDriver::Lab3:
        BuildPlan<LabDriver::Lab3>(model, layer, frames, plan);
        break;
    }
}

__attribute__((section("a2c3_drv_lab"), aligned(16))) void a2c3_drv_lab(LiteModel* model, const float* in, float* out,
                                                                         std::int32_t frames, bool warm_up)
{
    // Without warm-up every code range is the dummy with length 0. Drive runs the same steps and
    // its prefetches of layer 0 data and its plans stay in effect; only the code warm-up loses its
    // targets.
    const CodeRange off{reinterpret_cast<const char*>(lab_dummy()), 0};
    Drive<LabDriver::Lab>(model, in, out, frames, warm_up ? lab_section(LabSection::DrvLab) : off,
                          warm_up ? lab_section(LabSection::K6) : off, warm_up ? lab_section(LabSection::K15) : off,
                          warm_up ? lab_section(LabSection::Head) : off, a2c3_k6, a2c3_k15);
}

// Drive is always inlined, so its body lands in this named section and the section's bounds cover
// the code that the input stage warms.
__attribute__((section("a2c3_drv_lab2"), aligned(16))) void a2c3_drv_lab2(LiteModel* model, const float* in,
                                                                           float* out, std::int32_t frames)
{
    Drive<LabDriver::Lab2>(model, in, out, frames, lab_section(LabSection::DrvLab2), lab_section(LabSection::K6s),
                           lab_section(LabSection::K15s), lab_section(LabSection::Head), a2c3_k6s, a2c3_k15s);
}

__attribute__((section("a2c3_drv_lab3"), aligned(16))) void a2c3_drv_lab3(LiteModel* model, const float* in,
                                                                           float* out, std::int32_t frames)
{
    // These kernels come from the A2 path, so their warm-up ranges do too, while the driver's
    // range is this file's own section.
    Drive<LabDriver::Lab3>(model, in, out, frames, lab_section(LabSection::DrvLab3), lab_section(LabSection::K6t),
                           lab_section(LabSection::K15t), lab_section(LabSection::Head), nam::wavenet::a2c3_k6t,
                           nam::wavenet::a2c3_k15t);
}

} // namespace nam_lite_fast
