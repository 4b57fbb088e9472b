// Scene switch on the running engine, direct or in timed stages.
#include "fxcore/chain/scene/scene_transition.h"

#include "fxcore/chain/module/dll_system.h"
#include "fxcore/chain/abi/fx_edit_lock.h"
#include "fxcore/chain/edit/unit_prm.h"
#include "fxcore/core/audio/thread/audio_process.h"
#include "fxcore/core/audio/engine/engine_units.h"
#include "fxcore/core/base/shared_word.h"
#include "fxcore/core/audio/engine/smooth.h"
#include "fxcore/models/daz/daz_prm.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <unistd.h>

namespace {

// Moves the running engine from one set of unit values to another under the edit lock. A run first
// classes each unit by its live and wanted on/off state, then either applies everything at once or
// works through stages. Each stage switches its units, sends a ramp through the smoothing service
// and waits for that ramp and the sample clock before the next one starts. The classes, stage
// times and wait failures are kept in one shared report, which each run clears and which the wait
// and stage helpers read and update.
constexpr uint32_t kRampSamples = 768;
// A wait needs at least 832 samples since the ramp was sent: the 768 of the ramp and 64 more.
constexpr uint32_t kRampSettle = kRampSamples + 64;
constexpr uint32_t kMaxPolls = 200;
// This many polls in a row without movement of the sample clock count as a stalled engine.
constexpr uint32_t kStallPolls = 10;
constexpr int32_t kHoldMax = 200;

std::atomic<int32_t> s_HoldMs{0};
std::atomic<uint32_t> s_Enabled{0};
float s_Ramp = 0.0f;       // ramped by the smoothing service, only to time the stages
float s_RampTarget = 0.0f;
uint32_t s_RampBegin = 0;  // frame counter when the ramp was sent
SceneTransitionReport s_Report;

const char* const kReasonName[] = {"staged", "few", "context", "disabled"};
const char* const kClassName[] = {"-",       "OUT_FX(s1)", "IN_CAB(s1)", "IN_FX(s2)", "OUT_CAB(s2)",
                                  "STAY_ON", "STAY_OFF",   "LINESEL",    "FIXED"};

std::atomic<SceneTransitionClock> s_Clock{AudioProcess_GetFrameCount};

uint32_t Now(void)
{
    return s_Clock.load()();
}

uint32_t SinceStart(void)
{
    // Unsigned 32-bit subtraction stays right when the clock wraps once: a start of 0xFFFFFFF0 and
    // a present count of 0x10 give 32.
    return Now() - static_cast<uint32_t>(s_Report.start);
}

bool IsCab(uint32_t unit)
{
    const uint32_t c = DllSystem_GetUnitCategory(unit);
    return c == 5 || c == 27;
}

// Goes by category and is separate from kSceneClassFixed, which is given by unit type. RunStage
// uses it to pick the units it switches after sending the ramp.
bool IsFixedCategory(uint32_t unit)
{
    const uint32_t c = DllSystem_GetUnitCategory(unit);
    return c == 8 || c == 9;
}

// Compares the live on/off word with the target, so it must run before the unit is switched. The
// run therefore stores all classes up front and works from those.
uint32_t Classify(uint32_t unit, uint32_t target)
{
    if (PatchData_IsUnitEmpty(unit))
        return kSceneClassEmpty;
    const uint32_t type = PatchData_GetUnitType(unit);
    if (type == kTypeSplitter || type == kTypeMixer)
        return kSceneClassFixed;
    const bool now = g_LiveUnitPrm[unit].word[0] != 0;
    const bool next = target != 0;
    // Only a line selector that changes gets its own class; an unchanged one falls through to the
    // stay classes below.
    if (type == kTypeLineSelector && now != next)
        return kSceneClassLineSel;
    if (now && !next)
        return IsCab(unit) ? kSceneClassOutCab : kSceneClassOutFx;
    if (!now && next)
        return IsCab(unit) ? kSceneClassInCab : kSceneClassInFx;
    return now ? kSceneClassStayOn : kSceneClassStayOff;
}

// Parameter words of the unit that differ between next and prev, with their callbacks.
bool ApplyParams(uint32_t unit, const UnitPrm* next, const UnitPrm* prev)
{
    if (!next || !prev)
        return false;
    bool any = false;
    for (uint32_t idx = 2; idx < kUnitPrmWords; ++idx) {
        // Compares the two given sets and not the live value, so a word equal in both is not sent,
        // whatever the engine holds.
        if (next[unit].word[idx] == prev[unit].word[idx])
            continue;
        UnitPrm_SetLive(unit, idx, next[unit].word[idx], 1);
        any = true;
    }
    return any;
}

void SwitchUnit(uint32_t unit, uint32_t target)
{
    // Reduces the target to 0 or 1 before comparing, so a target of 5 on a unit whose live word is
    // 1 sends nothing.
    const uint32_t on = target ? 1u : 0u;
    if (g_LiveUnitPrm[unit].word[0] != on)
        UnitPrm_SetLive(unit, 0, on, 1);
}

void SendRamp(void)
{
    // Alternates between 0 and 1 so that each ramp has a distance to travel; sending the same
    // target again would leave nothing to time.
    s_RampTarget = s_RampTarget >= 0.5f ? 0.0f : 1.0f;
    s_RampBegin = Now();
    Smooth_FloatTime(&s_Ramp, s_RampTarget, static_cast<float>(kRampSamples), 0);
}

void WaitRamp(uint32_t holdSamples)
{
    // After one stall the remaining waits of the run return at once, so a stopped engine costs a
    // single stall check and not one per stage.
    if (s_Report.stalled)
        return;
    uint32_t last = Now(), still = 0;
    for (uint32_t poll = 0; poll < kMaxPolls; ++poll) {
        const uint32_t now = Now();
        // Both conditions are needed: the ramp word must have arrived and enough samples must have
        // passed. With a hold of 960 samples the second asks for 832 + 960 = 1792.
        if (SharedWord_Load(&s_Ramp) == s_RampTarget && now - s_RampBegin >= kRampSettle + holdSamples)
            return;
        usleep(1000);
        const uint32_t after = Now();
        if (after == last) {
            if (++still >= kStallPolls) {
                s_Report.stalled = 1;
                return;
            }
        } else {
            still = 0;
            last = after;
        }
    }
    // Reached when all polls are used up while the clock still moves. The run carries on with its
    // next step and only the count records it.
    ++s_Report.timeouts;
}

// One stage: notes its time, switches its units (categories 8 and 9 after the ramp is sent).
void RunStage(const uint32_t* onOff, uint32_t classA, uint32_t classB, uint64_t* time)
{
    *time = SinceStart();
    for (uint32_t u = 0; u < kUnitCount; ++u) {
        const uint32_t c = s_Report.unitClass[u];
        if ((c == classA || c == classB) && !IsFixedCategory(u))
            SwitchUnit(u, onOff[u]);
    }
    SendRamp();
    for (uint32_t u = 0; u < kUnitCount; ++u) {
        const uint32_t c = s_Report.unitClass[u];
        if ((c == classA || c == classB) && IsFixedCategory(u))
            SwitchUnit(u, onOff[u]);
    }
}

bool HasClass(uint32_t a, uint32_t b = 0xFFFFFFFFu)
{
    for (uint32_t u = 0; u < kUnitCount; ++u)
        if (s_Report.unitClass[u] == a || s_Report.unitClass[u] == b)
            return true;
    return false;
}

}  // namespace

uint32_t SceneTransition_Run(const uint32_t onOff[kUnitCount], const UnitPrm next[kUnitCount],
                             const UnitPrm prev[kUnitCount], const char* holder)
{
    if (!onOff)
        return 0;
    FxEditLock_Lock(holder ? holder : "unknown");
    // Clearing also forgets a stall from an earlier run, and leaves the time of a stage that does
    // not run at 0. The start must be noted before SinceStart is used.
    std::memset(&s_Report, 0, sizeof s_Report);
    s_Report.start = Now();
    uint32_t switching = 0;
    for (uint32_t u = 0; u < kUnitCount; ++u) {
        const uint32_t c = Classify(u, onOff[u]);
        s_Report.unitClass[u] = c;
        // Counts only units whose on/off state changes. With one or none there is no order to keep
        // between units, so the direct path is taken.
        if ((c >= kSceneClassOutFx && c <= kSceneClassOutCab) || c == kSceneClassLineSel)
            ++switching;
    }

    if (!s_Enabled.load())
        s_Report.reason = kSceneReasonDisabled;
    else if (Engine_GetFlags() & kEngineFlagReinitAll)
        s_Report.reason = kSceneReasonContext;
    else if (switching <= 1)
        s_Report.reason = kSceneReasonFew;
    else
        s_Report.reason = kSceneReasonStaged;

    if (s_Report.reason != kSceneReasonStaged) {
        // Values go out before the switches here as well, so a unit that comes on already has its
        // new parameters.
        for (uint32_t u = 0; u < kUnitCount; ++u)
            ApplyParams(u, next, prev);
        for (uint32_t u = 0; u < kUnitCount; ++u)
            SwitchUnit(u, onOff[u]);
        s_Report.end = SinceStart();
        FxEditLock_Unlock();
        return 0;
    }

    // Units that come on get their values first.
    bool applied = false;
    for (uint32_t u = 0; u < kUnitCount; ++u) {
        const uint32_t c = s_Report.unitClass[u];
        if (c != kSceneClassInCab && c != kSceneClassInFx)
            continue;
        if (ApplyParams(u, next, prev))
            applied = true;
        DazPrm_RefreshUnit(u);
    }
    // The ramp gives the new values time to settle while these units are still off. It is skipped
    // when no word differed.
    if (applied) {
        SendRamp();
        WaitRamp(0);
    }

    const bool hasS1 = HasClass(kSceneClassOutFx, kSceneClassInCab);
    const bool hasLs = HasClass(kSceneClassLineSel);
    const bool hasS2 = HasClass(kSceneClassInFx, kSceneClassOutCab);
    // The hold is set in milliseconds and counted at 48 samples each, so 20 ms becomes 960
    // samples.
    const uint32_t hold = static_cast<uint32_t>(s_HoldMs.load()) * 48u;
    if (hasS1)
        RunStage(onOff, kSceneClassOutFx, kSceneClassInCab, &s_Report.s1);
    // Units that keep sounding get their values after the first stage is sent and before its wait,
    // so they change alongside that stage.
    for (uint32_t u = 0; u < kUnitCount; ++u) {
        const uint32_t c = s_Report.unitClass[u];
        if (c == kSceneClassStayOn || c == kSceneClassLineSel || c == kSceneClassFixed)
            ApplyParams(u, next, prev);
    }
    // The hold separates the first stage from the last and applies only when they are adjacent; a
    // line selector stage between them takes its place.
    if (hasS1)
        WaitRamp(hasS2 && !hasLs ? hold : 0);
    if (hasLs) {
        RunStage(onOff, kSceneClassLineSel, kSceneClassLineSel, &s_Report.ls);
        WaitRamp(0);
    }
    if (hasS2) {
        RunStage(onOff, kSceneClassInFx, kSceneClassOutCab, &s_Report.s2);
        WaitRamp(0);
    }
    // Units that went off get their new values only now, after the waits, so the change is not
    // made while they are still on.
    for (uint32_t u = 0; u < kUnitCount; ++u) {
        const uint32_t c = s_Report.unitClass[u];
        if (c == kSceneClassEmpty || c == kSceneClassOutFx || c == kSceneClassOutCab || c == kSceneClassStayOff)
            ApplyParams(u, next, prev);
        if (c == kSceneClassEmpty)
            SwitchUnit(u, onOff[u]);
    }
    s_Report.end = SinceStart();
    FxEditLock_Unlock();
    return 1;
}

void SceneTransition_SetHoldMs(int32_t ms)
{
    s_HoldMs.store(ms < 0 ? 0 : (ms > kHoldMax ? kHoldMax : ms));
}

int32_t SceneTransition_GetHoldMs(void)
{
    return s_HoldMs.load();
}

void SceneTransition_SetEnabled(uint32_t on)
{
    s_Enabled.store(on ? 1u : 0u);
}

uint32_t SceneTransition_IsEnabled(void)
{
    return s_Enabled.load();
}

void SceneTransition_SetClock(SceneTransitionClock fn)
{
    s_Clock.store(fn ? fn : AudioProcess_GetFrameCount);
}

const SceneTransitionReport* SceneTransition_GetReport(void)
{
    // Points at the shared report, whose contents the next run overwrites.
    return &s_Report;
}

void SceneTransition_Report(void)
{
    const SceneTransitionReport& r = s_Report;
    // Stage times are sample counts, divided by 48 for milliseconds: 960 prints as 20.0. Reason
    // and class numbers are checked against the name tables first, and one out of range prints the
    // first entry.
    std::printf("[SceneTransition] %s staged=%d hold=%dms s1=%.1f ls=%.1f s2=%.1f end=%.1f ms timeout=%d stalled=%d\n",
                kReasonName[r.reason < 4 ? r.reason : 0], static_cast<int>(s_Enabled.load()),
                static_cast<int>(s_HoldMs.load()), static_cast<double>(r.s1) / 48.0, static_cast<double>(r.ls) / 48.0,
                static_cast<double>(r.s2) / 48.0, static_cast<double>(r.end) / 48.0, static_cast<int>(r.timeouts),
                static_cast<int>(r.stalled));
    for (uint32_t u = 0; u < kUnitCount; ++u)
        if (r.unitClass[u] != kSceneClassEmpty)
            std::printf("  u%d %s\n", static_cast<int>(u), kClassName[r.unitClass[u] < 9 ? r.unitClass[u] : 0]);
}
