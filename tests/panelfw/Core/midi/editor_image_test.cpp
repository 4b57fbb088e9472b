// The editor rows in the M33 image.
#include "editor_rows.h"
#include "panelfw/Core/api.h"
#include "panelfw/Core/ap_timer.h"
#include "panelfw/Core/midi/midi_data.h"

TEST(EditorImage, Rows)
{
    Api_Init();
    ApTimer_Init();
    MidiData_Init();
    // One port serves the four port checks in turn; a check that sets the editor port or the chunk
    // size puts it back before it returns.
    static TestPort usb;
    usb.Init(0, 512, false);
    editor_rows::CheckBuilders();
    editor_rows::CheckInspectionItems();
    editor_rows::CheckRigSetEchoes(usb);
    editor_rows::CheckCaptureGates(usb);
    editor_rows::CheckPlayStudio(usb);
    editor_rows::CheckEfxList(usb);
}
