// NAM engine: user NAM models on three instances of one fixed network.
#include "fxcore/nam/engines/nam_engine.h"

#include "fxcore/models/daz/daz_pool.h"
#include "fxcore/models/knam.h"
#include "fxcore/nam/a2/a2_fast.h"
#include "fxcore/nam/engines/engine_builtin.h"
#include "fxcore/nam/engines/engine_table.h"
#include "fxcore/nam/engines/engine_test_hooks.h"
#include "fxcore/nam/wavenet/wavenet_config.h"

#include <nlohmann/json.hpp>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// DazPool_GetInst hands out instance numbers that index this table, so pool and table have to
// agree on the range 0..2.
constexpr int kInstances = 3;
constexpr int kChannels = 3;
constexpr double kSampleRate = 48000.0;
constexpr int kBlock = 64;
constexpr std::size_t kPathMax = 256;

// constinit makes the build fail if the table ever needs a run-time constructor; as it stands, the
// table can be used before the dynamic initialisers run.
constinit EngineTable<kInstances> s_Models;

// Per-instance bookkeeping beside the model. Both paths stay NUL-terminated; an empty `loaded`
// means no file is known to match the weights, which forces the next apply to read one. The zeroed
// start state means no request, nothing loaded and a level that reads back as 1.0.
struct NamEngineSlot {
    char requested[kPathMax];
    char loaded[kPathMax];
    float level;
};
NamEngineSlot s_Slots[kInstances];
// Only the pointer is kept, so the caller's text must stay alive until the last build or generic
// load that parses it.
const char* s_Source[kInstances];
bool s_Generic;

void s_AtExit()
{
    s_Models.Shutdown();
}
// Registered during static initialisation. Exit handlers run in reverse order of registration, so
// those added later, for instance from main, finish before the models go.
[[maybe_unused]] const int s_ExitRegistered = std::atexit(s_AtExit);

// The cast folds both bounds into one comparison: -1 becomes 4294967295 and fails the test against
// 3.
bool s_InRange(int instance)
{
    return static_cast<unsigned>(instance) < static_cast<unsigned>(kInstances);
}

// The generic WaveNet of the instance's configuration (the benchmark seam).
std::unique_ptr<nam::DSP> s_GenericModel(int s, const std::vector<float>& weights)
{
    // Parsing and model creation may throw here; both callers catch it.
    const nlohmann::json config = nlohmann::json::parse(s_Source[s] ? s_Source[s] : kNamEngineConfig);
    nam::wavenet::WaveNetConfig maker = nam::wavenet::WaveNetConfig::from_json(config, kSampleRate);
    std::unique_ptr<nam::DSP> model = maker.create(weights, kSampleRate);
    // Cleared before reset so that the setting already holds for that call.
    model->set_prewarm_on_reset(false);
    model->reset(kSampleRate, kBlock);
    return model;
}

// Each failing path, the exception path included, stores null in the slot. A failed rebuild
// therefore leaves the instance empty instead of keeping its former model, and later calls find it
// not built.
bool s_BuildInstance(int s, const std::vector<float>& zeros)
{
    try {
        nlohmann::json config = nlohmann::json::parse(s_Source[s] ? s_Source[s] : kNamEngineConfig);
        int channels = 0;
        if (!nam::wavenet::a2_fast::matches_a2_shape(config, &channels)) {
            std::printf("[NamEngine] 内蔵 config が A2 形状でない（高速パス不成立）\n");
            s_Models.Put(s, nullptr);
            return false;
        }
        // NamEngine_LoadWeights accepts only files with kChannels channels, so a network of
        // another width could not be given weights.
        if (channels != kChannels) {
            std::printf("[NamEngine] 内蔵 config の channels=%d が想定(%d)と違う\n", channels, kChannels);
            s_Models.Put(s, nullptr);
            return false;
        }
        // Tested after the shape checks, so the generic model is held to the same network as the
        // fast one.
        if (s_Generic) {
            s_Models.Put(s, s_GenericModel(s, zeros));
            return true;
        }
        std::unique_ptr<nam::ModelConfig> maker = nam::wavenet::make_config(config, kSampleRate);
        if (!maker) {
            s_Models.Put(s, nullptr);
            return false;
        }
        std::unique_ptr<nam::DSP> model = maker->create(zeros, kSampleRate);
        if (model) {
            model->set_prewarm_on_reset(false);
            model->reset(kSampleRate, kBlock);
        }
        // Must be read before the move, which leaves `model` null and would turn every success
        // into a failure.
        bool built = model != nullptr;
        s_Models.Put(s, std::move(model));
        return built;
    } catch (...) {
        s_Models.Put(s, nullptr);
        return false;
    }
}

}  // namespace

// Models that exist already are not converted. Call NamEngine_Build after a change so that the
// instances match the flag that NamEngine_LoadWeights tests.
void NamEngine_SetGenericPath(bool on)
{
    s_Generic = on;
}

void NamEngine_SetBuildSource(int instance, const char* config)
{
    if (s_InRange(instance))
        s_Source[instance] = config;
}

int NamEngine_Build(void)
{
    timespec start;
    clock_gettime(CLOCK_MONOTONIC, &start);
    const std::vector<float> zeros(kNamEngineWeightCount, 0.0f);
    int failed = 0;
    // A failure does not stop the loop: with slot 1 broken, slots 0 and 2 are still built and
    // usable although the result is -1.
    for (int s = 0; s < kInstances; ++s) {
        if (!s_BuildInstance(s, zeros)) {
            std::printf("[NamEngine] インスタンス構築失敗 slot=%d\n", s);
            ++failed;
        }
    }
    if (failed == 0)
        return 0;
    std::printf("[NamEngine] A2 Lite インスタンス構築 ★NG (%d/%d 失敗, %ld ms)\n", failed, kInstances,
                EngineTable_ElapsedMs(start));
    return -1;
}

int NamEngine_LoadWeights(int instance, const char* path)
{
    if (!s_InRange(instance)) {
        std::printf("[NamEngine] inst=%d が範囲外\n", instance);
        return -1;
    }
    // Held until the function returns, so the exit handler waits for the file reading as well, up
    // to its own limit of about half a second.
    EngineTable<kInstances>::Use use(s_Models, instance);
    nam::DSP* model = use.model();
    if (!model) {
        std::printf("[NamEngine] inst=%d が未構築\n", instance);
        return -1;
    }
    KnamFile file;
    uint32_t code = Knam_Open(path, &file);
    if (code != kKnamOk) {
        std::printf("[NamEngine] knam open failed: %s (%s)\n", Knam_ErrorText(code), EngineTable_PathText(path));
        return -1;
    }
    int result = -1;
    float* floats = nullptr;
    uint32_t count = 0;
    // The header is compared before the section is fetched, so a file for another network is
    // turned away with the present weights untouched.
    if (file.topology != kKnamTopologyA2Lite || file.channels != kChannels ||
        file.weight_count != kNamEngineWeightCount) {
        std::printf("[NamEngine] 非対応のモデル topology=%u(%s) ch=%u weights=%u (%s)\n", file.topology,
                    file.topology == kKnamTopologyA2Lite ? "A2_Lite_v1" : "unknown", file.channels, file.weight_count,
                    path);
    } else if ((code = Knam_GetFloats(&file, "CORE", &floats, &count)) != kKnamOk) {
        std::printf("[NamEngine] CORE セクション取得失敗: %s (%s)\n", Knam_ErrorText(code), path);
    } else if (count != kNamEngineWeightCount) {
        // The section carries its own count, checked apart from the header's, because this is the
        // number passed on with the pointer.
        std::printf("[NamEngine] 重み数不一致: file=%u expect=%d (%s)\n", count,
                    static_cast<int>(kNamEngineWeightCount), path);
    } else if (s_Generic) {
        try {
            // The new model is complete before Put runs, so an exception keeps the old one. Put
            // then destroys the object `model` points to; nothing after this may use that pointer.
            s_Models.Put(instance, s_GenericModel(instance, std::vector<float>(floats, floats + count)));
            result = 0;
        } catch (...) {
            std::printf("[NamEngine] 重みの差し替え失敗 inst=%d (%s)\n", instance, path);
        }
    } else if (!nam::wavenet::a2_fast::set_weights(model, floats, count)) {
        std::printf("[NamEngine] 重みの差し替え失敗 inst=%d (%s)\n", instance, path);
    } else {
        result = 0;
    }
    // Every branch after a successful open falls through to here. An early return added above
    // would leave the file open.
    Knam_Close(&file);
    return result;
}

int NamEngine_ApplyUnit(int unit)
{
    int32_t instance = DazPool_GetInst(static_cast<uint32_t>(unit));
    if (!s_InRange(instance)) {
        std::printf("[NamEngine] unit=%d にインスタンスが割り当たっていない\n", unit);
        return -1;
    }
    NamEngineSlot& slot = s_Slots[instance];
    // No request counts as success and leaves the current weights in place.
    if (slot.requested[0] == '\0')
        return 0;
    if (std::strcmp(slot.requested, slot.loaded) == 0)
        return 0;
    if (NamEngine_LoadWeights(instance, slot.requested) != 0) {
        // Forgetting the path makes the next apply try again. If b fails after a was loaded, going
        // back to a reads the file again, although its weights are still in the model.
        slot.loaded[0] = '\0';
        return -1;
    }
    std::memcpy(slot.loaded, slot.requested, kPathMax);
    return 0;
}

float NamEngine_GetLevel(int instance)
{
    if (!s_InRange(instance))
        return 1.0f;
    float level = s_Slots[instance].level;
    // Written as a positive test so that NaN also gives 1.0.
    return level > 0.0f ? level : 1.0f;
}

void NamEngine_Prewarm(int instance)
{
    if (s_InRange(instance))
        EngineTable_Prewarm(s_Models, instance);
}

void NamEngine_Process(int instance, const float* input, float* output, int frames)
{
    if (s_InRange(instance))
        EngineTable_Process(s_Models, instance, input, output, frames);
}

void NamEngine_SetLevel(int instance, float level)
{
    if (s_InRange(instance))
        s_Slots[instance].level = level;
}

// Only records the wish; the file is read when NamEngine_ApplyUnit next runs for a unit on this
// instance.
void NamEngine_SetRequestedPath(int instance, const char* path)
{
    if (!s_InRange(instance))
        return;
    char* requested = s_Slots[instance].requested;
    if (path && path[0] != '\0') {
        std::strncpy(requested, path, kPathMax - 1);
        // strncpy writes no terminator when the path fills all 255 places.
        requested[kPathMax - 1] = '\0';
    } else {
        requested[0] = '\0';
    }
}

void NamEngine_ForgetLoaded(void)
{
    for (NamEngineSlot& slot : s_Slots)
        slot.loaded[0] = '\0';
}

int NamEngine_ModeCount(void)
{
    return 0;
}

int NamEngine_SetMode(int mode)
{
    return -1;
}

int NamEngine_GetMode(void)
{
    return -1;
}

const char* NamEngine_ModeName(void)
{
    return "unsupported";
}

int NamEngine_SetA2Path(int bits)
{
    return -1;
}

int NamEngine_GetA2Path(void)
{
    return 0;
}
