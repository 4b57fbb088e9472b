#pragma once
// Tuner mode: the chain is muted or bypassed (global setting tunerOutput, which
// the chain gives as it changes) while a poller sends the tuner's reading to the
// panel every 40 ms.
#include "fxcore/core/audio/engine/tuner_mode_flag.h"
#include "fxcore/core/audio/tuner/tuner_result.h"

#include <cstdint>

void System_SetTunerOutputSetting(uint32_t value);  // 1 mute, others bypass
void System_SetTunerMode(uint32_t on);
// Applies the tuner output choice again: 1 mutes both paths, others bypass.
void System_ApplyTunerMute(void);
// System_IsTunerOn and TunerMode_SetFlag: engine/tuner_mode_flag.h (so the
// audio path links without the poller).

// The tuner's reading (null before a tool is set).
TunerResult* System_GetTunerResult(void);

// The tuner analysis the poller drives; a floor above sets it at start-up.
// Without one the poller only waits.
struct TunerModeTool {
    void (*buildNoteTable)(void);
    void (*reset)(void);
    void (*update)(void);
    void (*copyResult)(void* dst16);
    TunerResult* (*result)(void);
};
// The table stays the caller's; null takes it away.
void TunerMode_SetTool(const TunerModeTool* tool);

// The poller's body (started by tuner mode on).
void* TunerPoll_Thread(void* unused);
uint32_t TunerPoll_IsRunning(void);

