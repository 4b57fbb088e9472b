#pragma once
// The recording stand-in of the user interface: every call that the firmware
// core makes of it is appended with its arguments to a call log (also the
// console as "[UI] ..."); queries answer what a test sets.
#include <cstdint>

// The stand-ins' definitions: where a test links a real UI part beside
// them, the real definition is the one used.
#define UI_RECORD_WEAK __attribute__((weak))

// Calls so far, one "Name(arg, ...)" line each.
const char* UiRecord_Log(void);
void UiRecord_Clear(void);
// The answer of a query by its name (0 unless set).
void UiRecord_SetAnswer(const char* name, int32_t value);
int32_t UiRecord_Answer(const char* name);
// Every answer back to 0.
void UiRecord_ResetAnswers(void);
// Appends one call line (stand-ins of other files).
void UiRecord_Line(const char* line);
// Where each line also goes: the simulated board's var/log/panel_ui.log
// (platform/panel_board defines it; the M33 image has none).
void UiRecord_Sink(const char* line) __attribute__((weak));
