// The DAZ engines' shared slot building and weight loading.
#include "fxcore/nam/engines/daz_engine_common.h"

#include "fxcore/models/daz/kdna.h"
#include "fxcore/nam/wavenet/wavenet_config.h"

#include <cstdio>
#include <ctime>
#include <vector>

namespace {

// Builds, reloads and runs the models of a DAZ engine, working on the state and family description
// the caller passes in. A build takes the slot's test source or the kind's built-in data, creates
// a model and puts it in the table. A weight load checks a Kdna file against the kind, then swaps
// the floats into the existing model. The instance-based calls go through DazEngineCommon_Slot,
// while build calls take slot numbers directly.
constexpr double kSampleRate = 48000.0;
constexpr int kBlock = 64;

}  // namespace

int DazEngineCommon_Slot(int instance)
{
    // The fourth instance is handled first because the range test below would refuse -2; instance
    // 3 is refused even though slot 3 exists.
    if (instance == -2)
        return 3;
    return static_cast<unsigned>(instance) <= 2u ? instance : -1;
}

// Stores the pointers without copying, so config and weights must outlive the next build of the
// slot. An out-of-range slot is ignored.
void DazEngineCommon_SetBuildSource(DazEngineState& state, int slot, const char* config, const float* weights,
                                    std::size_t count)
{
    if (slot >= 0 && slot < kDazEngineSlots)
        state.source[slot] = {config, weights, count};
}

bool DazEngineCommon_BuildSlot(DazEngineState& state, const DazEngineKind& kind, int slot)
{
    if (slot < 0 || slot >= kDazEngineSlots)
        return false;
    const DazEngineState::Source& src = state.source[slot];
    try {
        nlohmann::json config = nlohmann::json::parse(src.config ? src.config : kind.config);
        std::unique_ptr<nam::ModelConfig> maker;
        // A configuration outside the family's fast shape still builds through the general WaveNet
        // maker.
        if (kind.matches(config))
            maker = kind.create(config);
        else
            maker = nam::wavenet::make_config(config, kSampleRate);
        // The count comes from the same source as the pointer: the test source's own, or the
        // kind's weight_count.
        std::vector<float> weights = src.weights ? std::vector<float>(src.weights, src.weights + src.count)
                                                 : std::vector<float>(kind.weights, kind.weights + kind.weight_count);
        std::unique_ptr<nam::DSP> model = maker->create(std::move(weights), kSampleRate);
        if (model) {
            // Must precede reset so that the reset already sees prewarming switched off.
            model->set_prewarm_on_reset(false);
            model->reset(kSampleRate, kBlock);
        }
        // Taken before the move empties model; a null result is still stored, leaving the slot
        // without a model.
        bool built = model != nullptr;
        state.models.Put(slot, std::move(model));
        return built;
    } catch (...) {
        // Exceptions, such as one from malformed JSON, end here: the slot is emptied and the
        // caller sees only false.
        state.models.Put(slot, nullptr);
        return false;
    }
}

int DazEngineCommon_Build(DazEngineState& state, const DazEngineKind& kind)
{
    timespec start;
    clock_gettime(CLOCK_MONOTONIC, &start);
    int failed = 0;
    // Continues past failures, so the result is -1 if even one slot failed, while the other slots
    // remain usable.
    for (int s = 0; s < kDazEngineSlots; ++s) {
        if (!DazEngineCommon_BuildSlot(state, kind, s)) {
            std::printf("[%s] インスタンス構築失敗 slot=%d\n", kind.tag, s);
            ++failed;
        }
    }
    if (failed == 0)
        return 0;
    std::printf("[%s] %s インスタンス slot %d..%d 構築 ★NG (%d 個失敗, %ld ms)\n", kind.tag, kind.build_word, 0,
                kDazEngineSlots - 1, failed, EngineTable_ElapsedMs(start));
    return -1;
}

int DazEngineCommon_LoadWeights(DazEngineState& state, const DazEngineKind& kind, int instance, const char* path)
{
    int slot = DazEngineCommon_Slot(instance);
    if (slot < 0) {
        std::printf("[%s] inst=%d が範囲外\n", kind.tag, instance);
        return -1;
    }
    // Held to the end of the function, so the model is used only within the guard's lifetime.
    EngineTable<kDazEngineSlots>::Use use(state.models, slot);
    nam::DSP* model = use.model();
    if (!model) {
        std::printf("[%s] inst=%d が未構築\n", kind.tag, instance);
        return -1;
    }
    KdnaFile file;
    uint32_t code = Kdna_Open(path, &file);
    if (code != kKdnaOk) {
        std::printf("[%s] kdna open failed: %s (%s)\n", kind.tag, Kdna_ErrorText(code), EngineTable_PathText(path));
        return -1;
    }
    int result = -1;
    float* floats = nullptr;
    uint32_t count = 0;
    // Both ends are inclusive: with first 2 and last 3, ids 2 and 3 pass while 1 and 4 are
    // refused.
    if (file.arch_id < kind.arch_first || file.arch_id > kind.arch_last) {
        std::printf("[%s] arch_id=%u は %s エンジン非対応 (%s)\n", kind.tag, file.arch_id, kind.arch_word, path);
    } else if ((code = Kdna_GetFloats(&file, "CORE", &floats, &count)) != kKdnaOk) {
        // This branch reports the code assigned in its own condition, not the one from the open.
        std::printf("[%s] CORE セクション取得失敗: %s (%s)\n", kind.tag, Kdna_ErrorText(code), path);
    } else if (count != kind.weight_count) {
        // An exact match is required, since the weight stream carries no marks by which a shorter
        // or longer one could be fitted.
        std::printf("[%s] 重み数不一致: file=%u expect=%d (%s)\n", kind.tag, count, static_cast<int>(kind.weight_count),
                    path);
    } else if (!kind.set_weights(model, floats, count)) {
        std::printf("[%s] 重みの差し替え失敗 inst=%d (%s)\n", kind.tag, instance, path);
    } else {
        result = 0;
    }
    // The section's floats are used up to this point, so the file is closed only after set_weights
    // has returned.
    Kdna_Close(&file);
    return result;
}

void DazEngineCommon_Prewarm(DazEngineState& state, int instance)
{
    int slot = DazEngineCommon_Slot(instance);
    if (slot >= 0)
        EngineTable_Prewarm(state.models, slot);
}

// An instance without a slot returns at once and leaves output as it was.
void DazEngineCommon_Process(DazEngineState& state, int instance, const float* input, float* output, int frames)
{
    int slot = DazEngineCommon_Slot(instance);
    if (slot >= 0)
        EngineTable_Process(state.models, slot, input, output, frames);
}
