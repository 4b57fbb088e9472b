#pragma once
// Filter banks around a DAZ model: knob values become target sections through
// small parameter networks, and the audio thread runs each bank while it moves
// the sections' coefficients towards their targets.
#include <atomic>
#include <cstdint>

constexpr int32_t kDazBankSections = 48;  // sections per bank (pre, post)
constexpr int32_t kDazBankGroups = 8;
constexpr int32_t kDazKnobs = 8;
constexpr int32_t kDazNetOutputs = 64;    // widest network layer

// The host's network type (daz_prm.h); evaluated by DazPrm_RunNetwork.
struct DazNetwork;

// One "pre" or "post" set of a group.
struct DazBankSet {
    uint32_t present;
    int32_t src[8];
    int32_t srcCount;           // 1..8
    int32_t kinds[4];           // Biquad_Design types 0..2
    int32_t sectionCount;       // 1..4
    float p0Min[4], p0Max[4];   // frequency range per section
    float p1Min, p1Max;         // gain range, dB
    float tMin, tMax;           // overall gain range, dB
    float p2Min, p2Max;         // q range
    const DazNetwork* network;  // its output has at least 3·sectionCount + 1 values
    int32_t firstSection;       // in its bank
};

struct DazBankGroup {
    DazBankSet pre, post;
};

struct DazBankDesc {
    int32_t groupCount;  // 1..8
    DazBankGroup groups[kDazBankGroups];
};

// Target sections of one bank, five floats each. A writer brackets every
// update with two increments of seq (odd while it writes), so the audio thread
// takes only whole designs; it never waits.
struct DazBankTargets {
    std::atomic<uint32_t> seq;
    uint32_t pad;
    float coef[kDazBankSections * 5];
};

// Recomputes the target sections of every set one of whose source knobs is
// marked in changedMask (bit k for knob k, modulo 32). banks[0] is the pre
// bank, banks[1] the post bank. Control threads under the edit lock only: the
// network scratch is shared.
void DazBank_Synthesize(const DazBankDesc* desc, DazBankTargets* banks, const float* knobs,
                           uint32_t changedMask);
// Every target section of the bank to pass-through.
void DazBank_ResetTargets(DazBankTargets* bank);

// Audio thread: one block through sectionCount sections, morphing current
// towards the targets over int(1/rate + 0.5) blocks. states: four floats per
// section (x1, x2, y1, y2). jump: take the targets at once.
void DazBank_RunCascade(const DazBankTargets* targets, float* current, float* states, int32_t sectionCount,
                       uint32_t* jump, uint32_t* countdown, float* buffer, int32_t frames, float rate);
