#pragma once
// The facade of the looper and rhythm player and of tap tempo.
#include <cstdint>

uint32_t API_LooperStatusGet(void);
uint32_t API_LooperUndoneGet(void);
uint32_t API_LooperProgressGet(void);
// The single looper switch: what one press asks for, by the looper's state.
void API_LooperSwitch(void);
// Redo when the top layer is undone, else undo.
void API_LooperUndoSwitch(void);
void API_LooperStop(void);
void API_LooperStopIfBusy(void);
void API_LooperClear(void);
void API_LooperRec(void);
void API_LooperPlay(void);
void API_LooperOverdub(void);
void API_LooperEndOverdub(void);
void API_LooperCloseLoop(void);
void API_LooperUndo(void);
void API_LooperRedo(void);
void API_RhythmStart(void);
void API_RhythmStop(void);
// One tap; cancels the series so far.
void API_TapTempoTap(void);
void API_TapTempoCancel(void);
