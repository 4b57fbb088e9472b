#pragma once
// The rhythm and looper settings as the user changes them: each stores the
// global setting (or the patch tempo), then has the sequencer act on it.
#include <cstdint>

void RhyLpSetting_SetLooperTime(uint32_t n);
void RhyLpSetting_SetLooperPosition(uint32_t n);
void RhyLpSetting_SetLooperLevel(uint32_t n);
void RhyLpSetting_SetLooperStop(uint32_t n);
void RhyLpSetting_SetRhythmPattern(uint32_t n);
void RhyLpSetting_SetRhythmLevel(uint32_t n);
void RhyLpSetting_SetRhythmPreCount(uint32_t n);
// Stores the patch tempo (the edited mark as before), tells the sequencer,
// then refreshes the units' tempo-dependent values under the edit lock.
void RhyLpSetting_TapTempo(uint32_t bpm);
