// DAZ amp engine.
#include "fxcore/nam/daz_amp_engine.h"

#include "fxcore/models/kdna.h"
#include "fxcore/nam/a2_fast.h"
#include "fxcore/nam/engine_builtin.h"
#include "fxcore/nam/engine_table.h"
#include "fxcore/nam/engine_test_hooks.h"
#include "fxcore/nam/wavenet_config.h"

#include <nlohmann/json.hpp>

#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

// Keeps four amp models in one table, each built from JSON and a weight vector and later reloaded
// from Kdna files. Building parses a configuration, picks the fast A2 maker or the general WaveNet
// one, and puts the finished model in its slot. Loading, prewarming and processing map an instance
// number to a slot first, then work on the model found there. A slot must be built before weights
// can be loaded into it.
constexpr int kSlots = 4;
constexpr double kSampleRate = 48000.0;
constexpr int kBlock = 64;

// Constant initialization makes the table usable before any dynamic initializer runs, and puts it
// ahead of the exit handler's registration below.
constinit EngineTable<kSlots> s_Models;

// Holds borrowed pointers: the text and floats must stay alive until the slot has been built. A
// null config or weights pointer selects the built-in one, each independently of the other.
struct BuildSource {
    const char* config;
    const float* weights;
    std::size_t count;
};
BuildSource s_Source[kSlots];

void s_AtExit()
{
    s_Models.Shutdown();
}
// The initializer exists for its side effect, registering the shutdown while the program's statics
// are being set up.
[[maybe_unused]] const int s_ExitRegistered = std::atexit(s_AtExit);

// Slot of an instance: 0..2 themselves, -2 the fourth; -1 out of range.
int s_Slot(int instance)
{
    if (instance == -2)
        return 3;
    // The cast turns negatives into huge values, so one comparison rejects both ends: -1 becomes
    // 4294967295 and gives -1, as 3 does.
    return static_cast<unsigned>(instance) <= 2u ? instance : -1;
}

}  // namespace

void DazAmpEngine_SetBuildSource(int slot, const char* config, const float* weights, std::size_t count)
{
    if (slot >= 0 && slot < kSlots)
        s_Source[slot] = {config, weights, count};
}

// Reports failure by return value alone: parse errors and other exceptions end in the catch, so a
// caller can go on to the next slot.
bool DazAmpEngine_BuildSlot(int slot)
{
    if (slot < 0 || slot >= kSlots)
        return false;
    const BuildSource& src = s_Source[slot];
    try {
        nlohmann::json config = nlohmann::json::parse(src.config ? src.config : kDazAmpConfig);
        unsigned channels = 0;
        std::unique_ptr<nam::ModelConfig> maker;
        if (nam::wavenet::amp_a2_fast::matches_amp_a2_shape(config, &channels))
            maker = nam::wavenet::amp_a2_fast::create_amp_a2_fast_config(config);
        else
            maker = nam::wavenet::make_config(config, kSampleRate);
        // The floats are copied into a vector that create takes over; count matters only when a
        // weights pointer was given.
        std::vector<float> weights = src.weights ? std::vector<float>(src.weights, src.weights + src.count)
                                                 : std::vector<float>(kDazAmpWeights.begin(), kDazAmpWeights.end());
        std::unique_ptr<nam::DSP> model = maker->create(std::move(weights), kSampleRate);
        if (model) {
            // The flag must be cleared before reset for that reset to see it; warming up is left
            // to DazAmpEngine_Prewarm.
            model->set_prewarm_on_reset(false);
            model->reset(kSampleRate, kBlock);
        }
        // Read before the move below, after which model is null even on success.
        bool built = model != nullptr;
        s_Models.Put(slot, std::move(model));
        return built;
    } catch (...) {
        // A failed rebuild replaces whatever the slot held with null rather than keeping the
        // earlier model.
        s_Models.Put(slot, nullptr);
        return false;
    }
}

int DazAmpEngine_Build(void)
{
    timespec start;
    clock_gettime(CLOCK_MONOTONIC, &start);
    int failed = 0;
    // Goes through every slot even after a failure, so one bad slot does not stop the others and
    // the summary counts them all.
    for (int s = 0; s < kSlots; ++s) {
        if (!DazAmpEngine_BuildSlot(s)) {
            std::printf("[DazAmpEngine] インスタンス構築失敗 slot=%d\n", s);
            ++failed;
        }
    }
    if (failed == 0)
        return 0;
    std::printf("[DazAmpEngine] amp インスタンス slot %d..%d 構築 ★NG (%d 個失敗, %ld ms)\n", 0, kSlots - 1, failed,
                EngineTable_ElapsedMs(start));
    return -1;
}

int DazAmpEngine_LoadWeights(int instance, const char* path)
{
    int slot = s_Slot(instance);
    if (slot < 0) {
        std::printf("[DazAmpEngine] inst=%d が範囲外\n", instance);
        return -1;
    }
    // The guard lives until the function returns, spanning the file work and the weight swap done
    // on its model.
    EngineTable<kSlots>::Use use(s_Models, slot);
    nam::DSP* model = use.model();
    if (!model) {
        std::printf("[DazAmpEngine] inst=%d が未構築\n", instance);
        return -1;
    }
    KdnaFile file;
    uint32_t code = Kdna_Open(path, &file);
    if (code != kKdnaOk) {
        std::printf("[DazAmpEngine] kdna open failed: %s (%s)\n", Kdna_ErrorText(code), EngineTable_PathText(path));
        return -1;
    }
    // Stays -1 through each refusal below; only the last branch, reached after a successful swap,
    // sets 0.
    int result = -1;
    float* floats = nullptr;
    uint32_t count = 0;
    // The order matters: the family is checked before the section is fetched, and the count before
    // set_weights, so the model is touched only by data of the expected size.
    if (file.arch_id != kKdnaArchAmp) {
        std::printf("[DazAmpEngine] arch_id=%u は Amp エンジン非対応 (%s)\n", file.arch_id, path);
    } else if ((code = Kdna_GetFloats(&file, "CORE", &floats, &count)) != kKdnaOk) {
        std::printf("[DazAmpEngine] CORE セクション取得失敗: %s (%s)\n", Kdna_ErrorText(code), path);
    } else if (count != kDazAmpWeightCount) {
        std::printf("[DazAmpEngine] 重み数不一致: file=%u expect=%d (%s)\n", count,
                    static_cast<int>(kDazAmpWeightCount), path);
    } else if (!nam::wavenet::amp_a2_fast::set_weights(model, floats, count)) {
        std::printf("[DazAmpEngine] 重みの差し替え失敗 inst=%d (%s)\n", instance, path);
    } else {
        result = 0;
    }
    // Comes after the last use of floats, which was obtained from this file, and is reached by
    // every path once the open has succeeded.
    Kdna_Close(&file);
    return result;
}

void DazAmpEngine_Prewarm(int instance)
{
    int slot = s_Slot(instance);
    if (slot >= 0)
        EngineTable_Prewarm(s_Models, slot);
}

void DazAmpEngine_Process(int instance, const float* input, float* output, int frames)
{
    int slot = s_Slot(instance);
    if (slot >= 0)
        EngineTable_Process(s_Models, slot, input, output, frames);
}
