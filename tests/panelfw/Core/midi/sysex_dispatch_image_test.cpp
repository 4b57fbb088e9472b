// The dispatcher's table in the M33 image.
#include "panelfw/Core/api.h"
#include "panelfw/Core/ap_timer.h"
#include "sysex_dispatch_rows.h"

TEST(SysExDispatchImage, Table)
{
    Api_Init();
    ApTimer_Init();
    MidiData_Init();
    dispatch_rows::CheckDispatchTable();
}
