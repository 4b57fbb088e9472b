/*
 * Takes events one at a time and hands each to the handler for its source, on the loop's own
 * thread, so a slow handler delays the events behind it. Unknown sources are ignored.
 */
#include "fxcore/core/base/event_loop.h"

#include "fxcore/core/base/ev_button.h"
#include "fxcore/core/base/ev_midi_app.h"
#include "fxcore/core/base/ev_sys.h"
#include "fxcore/core/base/event_queue.h"

void EventLoop_DispatchOne(const AppEvent* e)
{
    switch (e->source) {
    case kEvSrcSystem: EvSys_Dispatch(e); break;
    case kEvSrcMidiApp: EvMidiApp_Dispatch(e); break;
    case kEvSrcButton: EvButton_Dispatch(e); break;
    default: break;
    }
}

[[noreturn]] void EventLoop_Run(void)
{
    for (;;) {
        AppEvent e;
        if (EventQueue_Receive(&e) == 0)
            EventLoop_DispatchOne(&e);
    }
}
