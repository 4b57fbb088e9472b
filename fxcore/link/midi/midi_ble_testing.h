#pragma once
// Test seams of the MIDI link.
#include "common/formats/ipc_message.h"

// Channel-4 messages go to fn (its result is the send's) instead of the link.
void MidiBle_SetSendForTest(int (*fn)(const IpcMessage* message));
// Forgets the windows, the link memory and the initialised mark (the thread,
// once started, stays and serves the next Init's ring).
void MidiBle_ResetForTest(void);
