// The rhythm and looper settings: store, then act.
#include "fxcore/chain/rhy_lp_setting.h"

#include "fxcore/chain/footswitch/tap_tempo.h"
#include "fxcore/chain/patch/patch_data.h"
#include "fxcore/chain/settings/global.h"
#include "fxcore/models/looper.h"
#include "fxcore/models/rhy_lp.h"
#include "fxcore/models/rhythm.h"

// Applies user changes to the looper, the rhythm and the tempo. Setters store the value before
// calling the module that acts on it, so that module finds the new value; two settings are only
// stored and picked up later.
void RhyLpSetting_SetLooperTime(uint32_t n)
{
    Global_SetLooperTime(n);
    RhyLp_LooperTimeChanged();
}

void RhyLpSetting_SetLooperPosition(uint32_t n)
{
    Global_SetLooperPosition(n);
    RhyLp_LooperPositionChanged();
}

void RhyLpSetting_SetLooperLevel(uint32_t n)
{
    Global_SetLooperLevel(n);
    Looper_ApplyLevel();
}

// Read at the next stop.
void RhyLpSetting_SetLooperStop(uint32_t n)
{
    Global_SetLooperStop(n);
}

void RhyLpSetting_SetRhythmPattern(uint32_t n)
{
    // The change is bracketed: the state returned here must be handed to RhyLp_EndPatternChange
    // once the new pattern is stored.
    const uint32_t rhythmWasOn = RhyLp_BeginPatternChange();
    Global_SetRhythmPattern(n);
    RhyLp_EndPatternChange(rhythmWasOn);
}

void RhyLpSetting_SetRhythmLevel(uint32_t n)
{
    Global_SetRhythmLevel(n);
    Rhythm_ApplyLevel();
}

// Read at the next recording.
void RhyLpSetting_SetRhythmPreCount(uint32_t n)
{
    Global_SetRhythmPreCountOnf(n);
}

void RhyLpSetting_TapTempo(uint32_t bpm)
{
    // Read before the tempo is stored, so PatchData_NoteEdited receives the state from before this
    // change.
    const uint32_t wasEdited = IsPatchEdited();
    PatchData_SetTempo(bpm);
    PatchData_NoteEdited(wasEdited);
    RhyLp_TempoChanged();
    TapTempo_Apply(1);
}
