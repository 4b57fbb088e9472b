// Line plans of the block driver: the first-layer touch list, the plan of the
// stage after a layer, ring write windows and the zeroing of whole lines.
#include "fxcore/nam/lite/lite_arch.h"
#include "fxcore/nam/lite/lite_kernels.h"

#include <algorithm>

namespace nam_lite_fast {

namespace {

// Turns the memory that coming work will read or write into lists of 64-byte lines, so that it can
// be prefetched ahead of use. The builders all end in plan_add_region or AddLine, which append
// entries with a kind (0 for loads, 1 for stores) and keep total_lines in step. plan_next_stage
// also spreads that total over steps of 8 frames, while plan_issue_all hints a whole list at once.
// zero_full_lines is the counterpart of plans built with zero_lines: it clears the whole lines
// that those plans leave out.
std::uintptr_t Down(std::uintptr_t a)
{
    return a & ~static_cast<std::uintptr_t>(63);
}

const char* Bytes(const float* p)
{
    return reinterpret_cast<const char*>(p);
}

// A full plan drops the line without a signal; total_lines then stays as it is, so it keeps
// matching the stored entries.
void AddLine(PrefetchPlan* plan, std::uintptr_t line, int kind)
{
    if (plan->count >= PrefetchPlan::kEntries) {
        return;
    }
    plan->entries[plan->count++] = PrefetchPlan::Entry{reinterpret_cast<const void*>(line), 1, kind};
    plan->total_lines += 1;
}

// The partly written edge lines of [a, e).
void AddEdges(PrefetchPlan* plan, const char* a, const char* e)
{
    const auto start = reinterpret_cast<std::uintptr_t>(a);
    const auto end = reinterpret_cast<std::uintptr_t>(e);
    if (end <= start) {
        return;
    }
    // end is exclusive, so the last touched line is that of byte end - 1.
    const std::uintptr_t last = Down(end - 1);
    if (start % 64 != 0) {
        AddLine(plan, Down(start), 1);
        if (end % 64 != 0 && last != Down(start)) {
            AddLine(plan, last, 1);
        }
    } else if (end % 64 != 0) {
        AddLine(plan, last, 1);
    }
}

// A ring range of `frames` frames from frame s: one region, or one per plane.
void AddRingRange(PrefetchPlan* plan, const float* ring, bool planar, std::int32_t stride, std::int32_t s,
                  std::int32_t frames, int kind)
{
    if (frames <= 0) {
        return;
    }
    // An interleaved frame is 12 bytes in one region; a planar frame is 4 bytes in each of three
    // planes, so a planar range uses up three entries.
    if (!planar) {
        plan_add_region(plan, ring + 3 * static_cast<std::ptrdiff_t>(s), 12 * static_cast<std::size_t>(frames), kind);
        return;
    }
    for (int c = 0; c < 3; ++c) {
        plan_add_region(plan, ring + static_cast<std::ptrdiff_t>(c) * stride + s, 4 * static_cast<std::size_t>(frames),
                        kind);
    }
}

// The windows of earlier frames that taps 0 to K - 2 read, merged.
void AddHistory(PrefetchPlan* plan, const float* ring, bool planar, std::int32_t stride, std::int32_t mask,
                std::int32_t p, int K, int d, int frames)
{
    for_each_history_run(K, d, mask, p, frames,
                         [&](std::int32_t s, std::int32_t e) { AddRingRange(plan, ring, planar, stride, s, e - s, 0); });
}

void AddParameters(PrefetchPlan* plan, const LiteLayer& L, bool duplicated)
{
    if (duplicated) {
        if (L.kernel_size > 0) {
            plan_add_region(plan, L.taps16, 64 * static_cast<std::size_t>(L.kernel_size), 0);
        }
        // The 36 floats take 144 bytes, and 192 covers the three lines they occupy.
        plan_add_region(plan, L.post_pairs, 192, 0);
    } else {
        // The packed post block is 24 floats (96 bytes) from byte 64 of the record, and the taps
        // follow at byte 160, so the line at byte 128 belongs to both regions and is counted
        // twice.
        if (L.kernel_size > 0) {
            plan_add_region(plan, L.tap_weights, 48 * static_cast<std::size_t>(L.kernel_size), 0);
        }
        plan_add_region(plan, L.conv_bias, 96, 0);
    }
}

// Rounds up so that the list is used up by the last step: 50 lines over 64 frames give 8 steps of
// 7 lines. Fewer than 8 frames make no step and a rate of 0.
void Finish(PrefetchPlan* plan, int frames)
{
    const int steps = frames / 8;
    plan->lines_per_step = steps > 0 ? (plan->total_lines + steps - 1) / steps : 0;
    plan->cursor_entry = 0;
    plan->cursor_line = 0;
}

} // namespace

void plan_add_region(PrefetchPlan* plan, const void* a, std::size_t bytes, int kind)
{
    if (plan->count >= PrefetchPlan::kEntries) {
        return;
    }
    const auto start = reinterpret_cast<std::uintptr_t>(a);
    const std::uintptr_t first = Down(start);
    // Counts each line the bytes touch: 100 bytes from offset 40 end at 140, and Down(203) / 64
    // gives 3 lines. Zero bytes at an unaligned address would still count one line, so callers
    // test for empty ranges first.
    const auto lines = static_cast<std::int32_t>((Down(start + bytes + 63) - first) / 64);
    plan->entries[plan->count++] = PrefetchPlan::Entry{reinterpret_cast<const void*>(first), lines, kind};
    plan->total_lines += lines;
}

void plan_ring_store(int n, int B, bool planar, bool zero_lines, PrefetchPlan* plan, const RingTarget* t)
{
    const std::int32_t N = t->size, p = t->pos, S = t->stride;
    // This branch addresses three planes without looking at planar, so zero_lines must come only
    // with planar rings. A block that wraps is not zeroed and takes the full ranges below.
    if (zero_lines && p + n <= N) {
        for (int c = 0; c < 3; ++c) {
            const float* P = t->base + static_cast<std::ptrdiff_t>(c) * S;
            AddEdges(plan, Bytes(P + p), Bytes(P + p + n));
            if (p < B) {
                AddEdges(plan, Bytes(P + p + N), Bytes(P + std::min(p + n, B) + N));
            }
        }
        return;
    }
    // The store runs straight on past N. With N = 256, p = 224 and n = 64 it covers frames 224 to
    // 287, and the 32 frames beyond the end are also planned at the ring's start.
    AddRingRange(plan, t->base, planar, S, p, n, 1);
    if (p + n > N) {
        AddRingRange(plan, t->base, planar, S, 0, p + n - N, 1);
    }
    // Frames stored below B have a second copy N frames later. With B = 64, p = 32 and n = 64 only
    // the first 32 frames are mirrored.
    if (p < B) {
        AddRingRange(plan, t->base, planar, S, p + N, std::min(n, B - p), 1);
    }
}

// Appends to the plan as it stands and leaves its step rate and cursor alone, unlike
// plan_next_stage. Both the ring layer 0 reads and the ring of layer 1, which takes its output,
// are planned as stores.
void plan_first_layer(const LiteModel* m, int frames, int B, bool planar, bool duplicated, bool zero_lines,
                      PrefetchPlan* plan)
{
    const LiteLayer& L0 = m->layers[0];
    const LiteLayer& L1 = m->layers[1];
    plan_add_region(plan, &L0, 64, 0);
    AddParameters(plan, L0, duplicated);
    AddHistory(plan, L0.ring.data(), planar, L0.stride, L0.ring_mask, L0.write_pos, L0.kernel_size, L0.dilation,
               frames);
    const RingTarget r0{const_cast<float*>(L0.ring.data()), L0.ring_length, L0.write_pos, B, L0.stride};
    const RingTarget r1{const_cast<float*>(L1.ring.data()), L1.ring_length, L1.write_pos, B, L1.stride};
    plan_ring_store(frames, B, planar, zero_lines, plan, &r0);
    plan_ring_store(frames, B, planar, zero_lines, plan, &r1);
    if (frames > 0) {
        plan_add_region(plan, m->cond.data(), 4 * static_cast<std::size_t>(frames), 1);
    }
    if (!m->head_sum.empty()) {
        plan_add_region(plan, m->head_sum.data(), 4 * m->head_sum.size(), 1);
    }
}

void plan_next_stage(const LiteModel* m, int j, int frames, bool planar, bool duplicated, bool zero_lines,
                     PrefetchPlan* plan)
{
    plan->count = 0;
    plan->total_lines = 0;
    const int B = m->buffer_frames();
    if (j < kLiteLayers - 1) {
        const LiteLayer& n = m->layers[j + 1];
        plan_add_region(plan, &n, 64, 0);
        AddParameters(plan, n, duplicated);
        AddHistory(plan, n.ring.data(), planar, n.stride, n.ring_mask, n.write_pos, n.kernel_size, n.dilation, frames);
        RingTarget after;
        // Stage j + 1 writes its output into the ring of layer j + 2, or into the head ring when j
        // + 1 is the last layer.
        if (j + 2 <= kLiteLayers - 1) {
            const LiteLayer& a = m->layers[j + 2];
            after = RingTarget{const_cast<float*>(a.ring.data()), a.ring_length, a.write_pos, B, a.stride};
        } else {
            after = RingTarget{const_cast<float*>(m->head_ring.data()), m->head_ring_length, m->head_ring_pos, B,
                               m->head_stride};
        }
        plan_ring_store(frames, B, planar, zero_lines, plan, &after);
    } else {
        if (planar) {
            plan_add_region(plan, m->head_pairs, sizeof m->head_pairs, 0);
        } else {
            plan_add_region(plan, m->head_weights, sizeof m->head_weights, 0);
        }
        // The head reads its ring with dilation 1, so the windows of its taps merge into one short
        // run unless the ring's end splits them.
        AddHistory(plan, m->head_ring.data(), planar, m->head_stride, m->head_ring_mask, m->head_ring_pos,
                   kLiteHeadTaps, 1, frames);
    }
    Finish(plan, frames);
}

void plan_issue_all(const PrefetchPlan& plan, int level)
{
    // Walks the entries directly, ignoring the cursor and the step rate. Any level other than 1
    // means L2.
    for (int e = 0; e < plan.count; ++e) {
        const char* a = static_cast<const char*>(plan.entries[e].addr);
        for (int l = 0; l < plan.entries[e].lines; ++l) {
            const char* line = a + 64 * l;
            if (plan.entries[e].kind == 0) {
                level == 1 ? arch::prefetch_load_l1(line) : arch::prefetch_load_l2(line);
            } else {
                level == 1 ? arch::prefetch_store_l1(line) : arch::prefetch_store_l2(line);
            }
        }
    }
}

// Must run before the block's stores, since it wipes what the lines held. The condition matches
// the zero_lines branch of plan_ring_store.
void zero_full_lines(float* ring, std::int32_t stride, std::int32_t size, std::int32_t B, std::int32_t p, int frames)
{
    if (p + frames > size) {
        return;
    }
    auto zero = [](float* a, float* e) {
        // Rounds the start up and the end down, so a line shared with neighbouring frames is never
        // cleared. A range without a whole line leaves the loop unentered.
        auto first = (reinterpret_cast<std::uintptr_t>(a) + 63) & ~static_cast<std::uintptr_t>(63);
        const auto end = Down(reinterpret_cast<std::uintptr_t>(e));
        for (; first + 64 <= end; first += 64) {
            arch::zero_line(reinterpret_cast<void*>(first));
        }
    };
    for (int c = 0; c < 3; ++c) {
        float* P = ring + static_cast<std::ptrdiff_t>(c) * stride;
        zero(P + p, P + p + frames);
        if (p < B) {
            zero(P + p + size, P + std::min(p + frames, B) + size);
        }
    }
}

} // namespace nam_lite_fast
