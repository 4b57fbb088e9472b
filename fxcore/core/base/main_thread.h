#pragma once
// The thread "Main".

// Its body: the event loop (EventLoop_Run).
[[noreturn]] void Main_Thread(void);
