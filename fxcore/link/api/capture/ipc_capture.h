#pragma once
// Channel-2 request NamCapture (268): drives capture mode through the events
// 11..18 of the thread "Main".
#include "common/formats/ipc_message.h"

// u32 operation, u32 (not used), u32 argument; operation 0 adds a 256-byte URL
// (bytes 12..267). Shorter requests and unknown operations are ignored.
void IpcCapture_NamCapture(const IpcMessage* message);
