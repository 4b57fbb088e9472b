#pragma once
// A NAM amp unit outside the engine: its slices, a host table over the real
// smoothing and hand-off services and live parameter values; and the record
// of the NAM engine stand-in (fake_nam_engine.cpp), whose model passes its
// input, optionally adding a low tone.
#include "fxcore/chain/builtin/fx_nam.h"

#include <atomic>
#include <cstdint>
#include <vector>

struct FakeNamEngine {
    int applied = 0;         // NamEngine_ApplyUnit calls
    int appliedUnit = -1;
    int prewarmed = 0;       // NamEngine_Prewarm calls
    int prewarmInst = -9;
    int levelInst = -9;
    int calls[3] = {0, 0, 0};
    std::vector<int> order;  // 1 apply, 2 level, 3 prewarm
    float level[3] = {1.0f, 1.0f, 1.0f};
    float lowTone = 0.0f;    // amplitude of a 100 Hz tone added to the model output
    uint64_t phase[3] = {0, 0, 0};  // per instance
};
extern FakeNamEngine g_FakeNam;

struct NamUnitRig {
    alignas(128) float coe[1024];
    alignas(128) uint8_t data[4096];
    float buf[128];
    uint32_t word = 0, pitch = 0;
    FxUnitCtx ctx;
    FxHostApi api;
    uint32_t prm[18];

    explicit NamUnitRig(uint32_t unit);
    // Installs the unit as the engine does: smoothing off and direct writes
    // around init and the on/off call.
    void Init();
    void Set(uint32_t record, uint32_t value, void (*onChange)(FxUnitCtx*, FxHostApi*));
    // One period on left and right (64 samples each), after the audio side's
    // per-period service of ramps and hand-off copies.
    void Period(const float* left, const float* right);
};

void NamRig_Service(void);
