#pragma once
// What the DAZ amp and head engines share: four slots of one A2 family (0..2
// for the model-instance pool, -2 for a fourth), built from the built-in
// configuration or a test source, and weight loads from Kdna "CORE" sections.
// Each engine keeps its own table and describes its family in a DazEngineKind.
#include "fxcore/nam/engines/engine_table.h"
#include "fxcore/nam/model/model_config.h"

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <memory>

constexpr int kDazEngineSlots = 4;

// One engine's family and log wording.
struct DazEngineKind {
    const char* tag;        // "DazAmpEngine": log lines start "[tag] "
    const char* build_word; // "amp": the word of the build failure line
    const char* arch_word;  // "Amp": the word of the arch_id refusal line
    const char* config;     // built-in configuration text
    const float* weights;   // built-in weights
    std::size_t weight_count;
    uint32_t arch_first;    // the Kdna arch_ids taken, first .. last
    uint32_t arch_last;
    bool (*matches)(const nlohmann::json& config);  // the family's fast shape
    std::unique_ptr<nam::ModelConfig> (*create)(const nlohmann::json& config);
    bool (*set_weights)(nam::DSP* model, const float* weights, std::size_t count);
};

// One engine's models and the test build sources of its slots.
struct DazEngineState {
    struct Source {
        const char* config;
        const float* weights;
        std::size_t count;
    };
    EngineTable<kDazEngineSlots> models;
    Source source[kDazEngineSlots] = {};
};

// Slot of an instance: 0..2 themselves, -2 the fourth; -1 out of range.
int DazEngineCommon_Slot(int instance);
void DazEngineCommon_SetBuildSource(DazEngineState& state, int slot, const char* config, const float* weights,
                                    std::size_t count);
bool DazEngineCommon_BuildSlot(DazEngineState& state, const DazEngineKind& kind, int slot);
int DazEngineCommon_Build(DazEngineState& state, const DazEngineKind& kind);
int DazEngineCommon_LoadWeights(DazEngineState& state, const DazEngineKind& kind, int instance, const char* path);
void DazEngineCommon_Prewarm(DazEngineState& state, int instance);
void DazEngineCommon_Process(DazEngineState& state, int instance, const float* input, float* output, int frames);
