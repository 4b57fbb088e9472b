#pragma once
// Hand-written block kernels of the three-channel A2 models. A driver calls
// one layer kernel per layer and the head kernel once per block; the kernels
// take everything as arguments and read no model object. Frames are three
// consecutive floats; n is always a multiple of 8.
//
// Every floating-point operation of a frame happens in the order the portable
// path uses (a2_fast_model.h), so both give identical samples.
#include <cstdint>

#if defined(__aarch64__) || (defined(__x86_64__) && defined(__AVX2__) && defined(__FMA__))
#define NAM_A2_VECTOR 1
#else
#define NAM_A2_VECTOR 0
#endif

namespace nam::wavenet {

// The ring a layer kernel stores into.
struct A2RingView
{
    float* ring;
    std::int32_t ring_size;
    std::int32_t write_pos; // before this block
    std::int32_t max_buffer_size;
};

// What the head kernel reads.
struct A2HeadView
{
    const float* ring;
    std::int32_t ring_size;
    std::int32_t ring_mask;
    const std::int32_t* write_pos; // already advanced past the block
    const float* weights;
    float bias;
    float scale;
};

// Prefetch targets of the stage after the running one (entries as addresses).
struct A2PrefetchPlan
{
    std::uint64_t entry[13];
};

// One 64-byte line that plan entries without a target point to.
extern const unsigned char a2_dummy_line[64];

#if NAM_A2_VECTOR
using A2LayerKernel = void (*)(const float* const* taps, const float* constants, const float* tap_records,
                               const float* condition, float* head_sum, const A2RingView* next,
                               const A2RingView* head, bool first, float slope, const A2PrefetchPlan* plan,
                               std::int32_t n);

void a2c3_k6t(const float* const* taps, const float* constants, const float* tap_records, const float* condition,
              float* head_sum, const A2RingView* next, const A2RingView* head, bool first, float slope,
              const A2PrefetchPlan* plan, std::int32_t n);
void a2c3_k15t(const float* const* taps, const float* constants, const float* tap_records, const float* condition,
               float* head_sum, const A2RingView* next, const A2RingView* head, bool first, float slope,
               const A2PrefetchPlan* plan, std::int32_t n);
void a2c3_head(const A2HeadView* view, std::int32_t read_limit, float* out, std::int32_t n);

// Input phase of a driver: rechannels x[g .. g+3] into four frames and group
// stores them at running position p of the view's ring.
void a2c3_input_group(const float* x, const float* rechannel, const A2RingView* view, std::int32_t p);
#endif

// Start and end of a routine's machine code (both null when unknown).
struct A2CodeExtent
{
    const char* begin;
    const char* end;
};
A2CodeExtent a2_code_extent_k6t();
A2CodeExtent a2_code_extent_k15t();
A2CodeExtent a2_code_extent_head();

} // namespace nam::wavenet
