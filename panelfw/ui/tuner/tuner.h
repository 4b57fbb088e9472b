#pragma once
// The tuner screens' logic: entry and exit (engine tuner mode, the 40 ms
// display timer), the needle and LED meter, the four setting rows and the
// note shown for a reading.
#include <cstdint>

#include "panelfw/Core/ui_calls.h"

// Where the needle stands for a reading of c cents and the LED meter's value.
struct TunerNeedle {
    int32_t rotation;  // tenths of a degree, clockwise
    int32_t x, y;
    uint32_t meter;  // 0..127
};
TunerNeedle Tuner_NeedleFor(int32_t cents);
// Moves the needle (when Tuner_L exists) and shows the meter on the main LED.
void Ui_TunerPlaceNeedle(int32_t cents);

// Tuner_NoteIndex (ui_calls.h): the shown note index for a reading's index
// under the current type.
void Tuner_ApplyRow(int32_t row, int32_t value);
void Tuner_OnSetting(uint32_t id, uint32_t value);
void Tuner_FlatRowRule(void);
// The rows' values are no longer taken as shown (the system menu reused them).
void Tuner_ClearEditMarks(void);
// The Home screens' start: a running tuner is stopped.
void Tuner_StopIfRunning(void);
// The cursor after `steps` from row `at`: rows 0..3 and the close button 4
// in a ring anchored at 4; Flat is skipped under Chromatic.
int32_t Tuner_CursorNext(int32_t at, int32_t steps);
void Tuner_Encoder(int32_t sum);
void Tuner_Press(void);

// Ui_TunerOnDisplays and Ui_TunerOffReset (ui_calls.h): the control app
// switched the tuner on / off.

void action_tuner_enter(void);
void action_tuner_exit(void);
void action_tuner_refresh(void);
void Ui_RegisterTunerActions(void);

// Tests.
struct TunerView {
    int32_t type, flatValue;
    const char* flatText;
    uint32_t active, running, pendingMask, receivedMask;
};
TunerView Tuner_View(void);
void Tuner_ResetForTest(void);
