#pragma once
// Tuner mode: the chain is muted or bypassed (global setting tunerOutput, which
// the chain gives as it changes) while a poller sends the tuner's reading to the
// panel every 40 ms.
#include "fxcore/models/tuner.h"

#include <cstdint>

void System_SetTunerOutputSetting(uint32_t value);  // 1 mute, others bypass
void System_SetTunerMode(uint32_t on);
// Applies the tuner output choice again: 1 mutes both paths, others bypass.
void System_ApplyTunerMute(void);
uint32_t System_IsTunerOn(void);
// The flag alone (tuner_mode_flag.cpp, so the audio path links without the poller).
void TunerMode_SetFlag(uint32_t on);
TunerResult* System_GetTunerResult(void);

// The poller's body (started by tuner mode on).
void* TunerPoll_Thread(void* unused);
uint32_t TunerPoll_IsRunning(void);

