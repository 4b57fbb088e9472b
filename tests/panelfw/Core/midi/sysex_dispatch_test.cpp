// The dispatcher's table with the link up on the simulated board.
#include "panelfw/Core/ap_timer.h"
#include "support/panel/link_fixture.h"
#include "sysex_dispatch_rows.h"

class SysExDispatchTest : public PanelLinkTest {};

TEST_F(SysExDispatchTest, Table)
{
    ApTimer_Init();
    MidiData_Init();
    dispatch_rows::CheckDispatchTable();
}
