// All-bypass.
#include "fxcore/core/audio/engine/mute.h"

#include "fxcore/core/audio/engine/engine_gains.h"
#include "fxcore/core/audio/engine/system_tuner_flag.h"

#include <atomic>

namespace {

// Keeps the all-bypass state and passes each change on to the gain fades and one callback; a
// request for the state already in force returns early.
std::atomic<uint32_t> s_On{0};
std::atomic<void (*)(uint32_t)> s_Callback{nullptr};

void Changed(uint32_t on)
{
    // Stored before the callback runs, so Mute_IsOn already gives the new state inside it.
    s_On.store(on);
    if (auto cb = s_Callback.load())
        cb(on);
}

}  // namespace

void Mute_Set(uint32_t on)
{
    // Reduced to 0 or 1 so the comparison below also works for a value like 2.
    on = on ? 1 : 0;
    if (on == s_On.load())
        return;
    if (!System_IsTunerOn()) {
        if (on)
            EngineGains_MuteToBypass();
        else
            EngineGains_UnmuteFromBypass();
    }
    Changed(on);
}

void Mute_Clear(void)
{
    if (!s_On.load())
        return;
    if (!System_IsTunerOn())
        EngineGains_UnmuteFromBypass();
    Changed(0);
}

uint32_t Mute_IsOn(void)
{
    return s_On.load();
}

void Mute_SetChangeCallback(void (*callback)(uint32_t on))
{
    s_Callback.store(callback);
}
