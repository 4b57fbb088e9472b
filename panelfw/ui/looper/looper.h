#pragma once
// The looper screens (ui_mode 14): the four looper buttons, the state that
// fxcore notifies with its colours and main LED, the looper messages and
// the three settings rows (time, level, stop mode).
#include <cstdint>

// Start-up: the link's looper callbacks and the settings listeners.
void Looper_RegisterCallbacks(void);
// Forgets the settings values (the next entry asks for them again).
void Looper_ResetCache(void);

// Link callbacks (any task; they take GuiMutex).
void Looper_OnState(uint32_t value);
void Looper_OnMessage(uint32_t code);
void Looper_OnSetting(uint32_t id, uint32_t value);

// Row operations of the sliders and the encoder (GUI task).
void Looper_SetRow(int32_t row, int32_t value);
void Looper_StepRow(int32_t row, int32_t delta, int32_t start);
int32_t Looper_DefaultRow(int32_t row);
void Looper_SelectRow(int32_t row);
// The state colours on the screens (s = looper state 0..3).
void Looper_ApplyColours(int32_t s);
// The value text of row `row` for `value`.
const char* Looper_ValueText(int32_t row, int32_t value, char* buf, uint32_t size);

void action_looper_enter(void);
void action_looper_op0(void);
void action_looper_op1(void);
void action_looper_clear(void);
void action_looper_op3(void);
void action_looper_encoder(void);
void action_looper_press(void);
void action_looper_long_press(void);
void Ui_RegisterLooperActions(void);

// Inspection (tests).
struct LooperView {
    uint8_t hasLoop, opPending;
    int32_t opState, stopMode;
    uint32_t receivedMask, pendingMask;
};
LooperView Looper_View(void);
void Looper_ResetForTest(void);
