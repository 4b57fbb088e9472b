// Tuner mode on and off, and its output choice.
#include "fxcore/core/audio/tuner/system_tuner.h"

#include "fxcore/core/audio/engine/engine_gains.h"
#include "fxcore/core/audio/engine/mute.h"
#include "fxcore/core/audio/engine/routing.h"
#include "fxcore/core/audio/engine/tuner_mode_flag.h"
#include "fxcore/core/audio/tuner/tuner_mode.h"
#include "fxcore/core/audio/tuner/tuner_poll.h"

#include <atomic>

namespace {

// Switches tuner mode by setting the routing bypass, the mode flag, the gains and the poller in a
// fixed order. The stored output choice picks between muting all and falling back to bypass; it is
// read only when the mode goes on or the choice is applied again, so storing a new value alone
// changes no gain.
std::atomic<uint32_t> s_TunerOutput{0};

void ApplyOutputChoice(void)
{
    if (s_TunerOutput.load() == 1)
        EngineGains_MuteAll();
    else
        EngineGains_MuteToBypass();
}

}  // namespace

void System_SetTunerOutputSetting(uint32_t value)
{
    s_TunerOutput.store(value);
}

void System_SetTunerMode(uint32_t on)
{
    if (on) {
        Routing_SetTunerBypass(1);
        TunerMode_SetFlag(1);
        ApplyOutputChoice();
        TunerPoll_Start();
        return;
    }
    Routing_SetTunerBypass(0);
    TunerMode_SetFlag(0);
    // The all-bypass state recorded meanwhile stays in force.
    if (Mute_IsOn())
        EngineGains_MuteToBypass();
    else
        EngineGains_UnmuteFromBypass();
    TunerPoll_Stop();
    // The poller was stopped just above, so its update cannot run during this reset.
    if (const TunerModeTool* tool = TunerMode_GetTool())
        tool->reset();
}

void System_ApplyTunerMute(void)
{
    ApplyOutputChoice();
}

TunerResult* System_GetTunerResult(void)
{
    const TunerModeTool* tool = TunerMode_GetTool();
    return tool ? tool->result() : nullptr;
}
