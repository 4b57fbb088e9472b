#pragma once
// The tuner analysis that tuner mode drives (switching: system_tuner.h; the
// poller: tuner_poll.h).
#include "fxcore/core/audio/tuner/tuner_result.h"

#include <cstdint>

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
// The table set, or null.
const TunerModeTool* TunerMode_GetTool(void);
