// The thread "Main": runs the event loop.
#include "fxcore/core/base/main_thread.h"

#include "fxcore/core/base/event_loop.h"

[[noreturn]] void Main_Thread(void)
{
    EventLoop_Run();
}
