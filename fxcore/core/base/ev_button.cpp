// Button events.
#include "fxcore/core/base/ev_button.h"

void EvButton_Dispatch(const AppEvent* e)
{
    // fxcore posts no button events; the panel firmware handles its own.
    (void)e;
}
