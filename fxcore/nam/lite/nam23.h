#pragma once
// Methods 23 and 24: the block driver with code warm-up and its layer and
// head kernels. This part: the cursor and prefetch plan records and the plan
// builder, which names what the next stage will read and write.
#include "fxcore/nam/lite/lite_model.h"

#include <cstddef>
#include <cstdint>

namespace nam_lite_fast {

namespace m23 {

// Where a call writes into a ring.
struct RingCursor
{
    float* data;         // frame 0 of the ring's storage
    std::int32_t length; // N
    std::int32_t pos;    // frame of the call's first output frame
};

// The next stage's prefetch targets for one layer call.
struct PrefetchPlan
{
    std::int32_t stream_count;     // valid entries of streams, 0 to 5
    const float* streams[5];       // history pieces of the consumer's input ring
    float* next_out;               // where the consumer writes its output; null for the head
    float* next_out_mirror;        // its mirrored copy when below M; else null
    std::int32_t next_out_mirror_bytes;
    const void* weights;           // the consumer's record, or the head weights' first line
    std::int32_t weight_lines;
    float* own_out;                // layer 0's plan only: layer 1's ring at its write position
};

} // namespace m23

// Fills plan for the consumer of layer `layer`'s output (layer + 1, or the
// head after layer 22), from the ring positions before that layer's kernel.
void nam23_plan(const LiteModel* model, std::int32_t layer, std::int32_t frames, m23::PrefetchPlan* plan);

} // namespace nam_lite_fast

namespace nam_lite_fast {

struct NamProfBlock;

// A code range warmed before it runs; {dummy line, 0} aims every warm-up
// prefetch at the dummy line.
struct CodeRange
{
    const char* start;
    std::size_t bytes;
};

// One layer of methods 23 and 24 (kernel size 6 or 15): taps, mixin,
// activation, skip sum (into head_ring when given, else into the skip
// accumulator) and, with next_ring, the layer's output into that ring;
// 18 prefetches a step from plan, absent targets on the dummy line.
void nam23_k6(LiteModel* model, std::int32_t layer, std::int32_t frames, const m23::RingCursor* next_ring,
              const m23::RingCursor* head_ring, std::uint8_t first_layer, const m23::PrefetchPlan* plan);
void nam23_k15(LiteModel* model, std::int32_t layer, std::int32_t frames, const m23::RingCursor* next_ring,
               const m23::RingCursor* head_ring, std::uint8_t first_layer, const m23::PrefetchPlan* plan);

// One block of methods 23 (warm_up) and 24 (every warm-up on the dummy
// line): frames a multiple of 8 up to the buffer size, rings interleaved
// with valid mirrors. prof: the load measurement's block record or null.
void nam23_drv(LiteModel* model, const float* in, float* out, std::int32_t frames, bool warm_up, NamProfBlock* prof);

// The code sections of the driver and the kernels (empty ranges off ELF).
CodeRange nam23_section(int which); // 0 driver, 1 K=6, 2 K=15, 3 head

// The head of methods 23 and 24: out[0 .. 8 ceil(frames / 8)) from the head
// ring, whose write position already lies past this block's frames.
void nam23_head(const LiteModel* model, float* out, std::int32_t frames);

} // namespace nam_lite_fast
