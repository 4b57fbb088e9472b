// The editor's names for the busy overlay and the patch-load counter (a file
// of their own: the editor's tests put counters in their place).
#include "panelfw/ui/edit/edit_later.h"

#include "panelfw/ui/gui/ui_popup.h"
#include "panelfw/Core/ipc_req.h"

// Both run with GuiMutex held by the caller.
void Ui_BusyShow(uint32_t ms) { Ui_BusyOverlayBegin(static_cast<int32_t>(ms), 1); }

// Ends only the editor's timed overlay; an untimed one (a list rebuild) stays.
void Ui_BusyHide(void) { Ui_BusyOverlayFinish(1); }

uint32_t Ui_PatchLoadCount(void) { return Api_GetPatchLoadCount(); }

