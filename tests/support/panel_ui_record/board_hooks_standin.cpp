/*
 * Gives the linker a weak version of each board call that only writes a line to the UI recorder,
 * so a strong definition elsewhere takes over without changes here.
 */
#include "tests/support/panel_ui_record/board_hooks.h"

#include "tests/support/panel_ui_record/ui_record.h"

#include <cstdio>

namespace {

// A negative a means no argument: an event id of 5 logs "[board] Inspection_OnButtonEvent(5)".
void Line(const char* name, long a = -1)
{
    char line[96];
    if (a < 0)
        std::snprintf(line, sizeof line, "[board] %s()", name);
    else
        std::snprintf(line, sizeof line, "[board] %s(%ld)", name, a);
    UiRecord_Line(line);
}

}  // namespace

#define WEAK __attribute__((weak))

WEAK void UsbMode_Init(void) { Line("UsbMode_Init"); }
WEAK void UsbMode_Open(void) { Line("UsbMode_Open"); }
WEAK void UsbMode_OnVbusPresent(void) { Line("UsbMode_OnVbusPresent"); }
WEAK void UsbMode_OnVbusLost(void) { Line("UsbMode_OnVbusLost"); }
WEAK void UsbMode_Shutdown(void) { Line("UsbMode_Shutdown"); }
WEAK void Inspection_OnButtonEvent(const AppEvent* e) { Line("Inspection_OnButtonEvent", e->id); }
