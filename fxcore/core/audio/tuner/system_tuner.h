#pragma once
// Tuner mode: the chain is muted or bypassed (global setting tunerOutput, which
// the chain gives as it changes) while a poller sends the tuner's reading to the
// panel every 40 ms.
#include "fxcore/core/audio/engine/system_tuner_flag.h"
#include "fxcore/core/audio/tuner/tuner_result.h"

#include <cstdint>

void System_SetTunerOutputSetting(uint32_t value);  // 1 mute, others bypass
void System_SetTunerMode(uint32_t on);
// Applies the tuner output choice again: 1 mutes both paths, others bypass.
void System_ApplyTunerMute(void);
// System_IsTunerOn: engine/system_tuner_flag.h (so the audio path links
// without the poller).

// The tuner's reading (null before a tool is set, tuner_mode.h).
TunerResult* System_GetTunerResult(void);
