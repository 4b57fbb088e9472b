// DAZ amp engine.
#include "fxcore/nam/engines/daz_amp_engine.h"

#include "fxcore/models/daz/kdna.h"
#include "fxcore/nam/a2/a2_fast.h"
#include "fxcore/nam/engines/daz_engine_common.h"
#include "fxcore/nam/engines/engine_builtin.h"
#include "fxcore/nam/engines/engine_test_hooks.h"

#include <cstdlib>

namespace {

// Ties the shared DAZ engine code to the amp network. kKind describes the family, s_Engine holds
// its models and build sources, and each public function passes one or both to its DazEngineCommon
// counterpart. The matcher here only adapts a signature: the amp shape test also wants a place for
// the channel count, which the shared code does not ask for.
bool s_Matches(const nlohmann::json& config)
{
    unsigned channels = 0;
    return nam::wavenet::amp_a2_fast::matches_amp_a2_shape(config, &channels);
}

// The initializers are positional and must follow the field order of DazEngineKind. The arch id
// appears twice as first and last, so the accepted range holds a single id.
constexpr DazEngineKind kKind = {"DazAmpEngine",
                             "amp",
                             "Amp",
                             kDazAmpConfig,
                             kDazAmpWeights.data(),
                             kDazAmpWeightCount,
                             kKdnaArchAmp,
                             kKdnaArchAmp,
                             s_Matches,
                             nam::wavenet::amp_a2_fast::create_amp_a2_fast_config,
                             nam::wavenet::amp_a2_fast::set_weights};

// Constant-initialized, so it is ready before the exit handler is registered and before other
// files' dynamic initializers call in.
constinit DazEngineState s_Engine;

void s_AtExit()
{
    s_Engine.models.Shutdown();
}
[[maybe_unused]] const int s_ExitRegistered = std::atexit(s_AtExit);

}  // namespace

void DazAmpEngine_SetBuildSource(int slot, const char* config, const float* weights, std::size_t count)
{
    DazEngineCommon_SetBuildSource(s_Engine, slot, config, weights, count);
}

bool DazAmpEngine_BuildSlot(int slot)
{
    return DazEngineCommon_BuildSlot(s_Engine, kKind, slot);
}

int DazAmpEngine_Build(void)
{
    return DazEngineCommon_Build(s_Engine, kKind);
}

int DazAmpEngine_LoadWeights(int instance, const char* path)
{
    return DazEngineCommon_LoadWeights(s_Engine, kKind, instance, path);
}

void DazAmpEngine_Prewarm(int instance)
{
    DazEngineCommon_Prewarm(s_Engine, instance);
}

void DazAmpEngine_Process(int instance, const float* input, float* output, int frames)
{
    DazEngineCommon_Process(s_Engine, instance, input, output, frames);
}
