#pragma once
// Scene switch on the running engine: direct, or staged (units going off and
// cabinets coming on first, then line selectors, then the rest), timed by a
// ramp word of the smoothing service.
#include "fxcore/chain/patch/patch_data.h"

#include <cstdint>

// Reasons of the last run.
enum : uint32_t {
    kSceneReasonStaged = 0,
    kSceneReasonFew = 1,
    kSceneReasonContext = 2,
    kSceneReasonDisabled = 3,
};

// Unit classes of a run.
enum : uint32_t {
    kSceneClassEmpty = 0,
    kSceneClassOutFx = 1,
    kSceneClassInCab = 2,
    kSceneClassInFx = 3,
    kSceneClassOutCab = 4,
    kSceneClassStayOn = 5,
    kSceneClassStayOff = 6,
    kSceneClassLineSel = 7,
    kSceneClassFixed = 8,
};

struct SceneTransitionReport {
    uint32_t reason;
    uint64_t start;  // engine sample clock
    uint64_t s1, ls, s2, end;  // samples since start (0 when the stage did not run)
    uint32_t timeouts;
    uint32_t stalled;
    uint32_t unitClass[kUnitCount];
};

// next/prev may be null (on/off changes only). 1 when staged, 0 when direct.
uint32_t SceneTransition_Run(const uint32_t onOff[kUnitCount], const UnitPrm next[kUnitCount],
                             const UnitPrm prev[kUnitCount], const char* holder);
void SceneTransition_SetHoldMs(int32_t ms);  // limited to 0..200
int32_t SceneTransition_GetHoldMs(void);
void SceneTransition_SetEnabled(uint32_t on);
uint32_t SceneTransition_IsEnabled(void);
void SceneTransition_Report(void);
const SceneTransitionReport* SceneTransition_GetReport(void);
// Tests: the sample clock (null restores the engine's frame counter).
typedef uint32_t (*SceneTransitionClock)(void);
void SceneTransition_SetClock(SceneTransitionClock fn);
