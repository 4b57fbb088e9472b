#pragma once
// Test seams of the file-transfer service.
#include "common/formats/ipc_message.h"

// Answers go to sender instead of the link (null: the link again).
void FileTransfer_SetSenderForTest(void (*sender)(const IpcMessage*));
// Closes the open file (a temporary is removed) and the listing, and unmaps
// the window, so that the next test's board is mapped afresh.
void FileTransfer_ResetForTest(void);
