#pragma once
// The file-transfer service on channel 3: the panel opens, reads, writes,
// lists, measures and deletes files of the data tree under /usr/local/R382.
// One open file and one open listing at a time; file data moves through the
// FileTransferWindow. A written file goes to "<name>.tmp" and takes the
// final name only at Close (module and DAZ files after their check).
#include "common/formats/ipc_message.h"

#include <cstdint>

// Removes temporaries of module and DAZ files left by an interrupted
// transfer, then takes channel 3. Called once at start-up.
void FileTransfer_Init(void);
// The channel-3 handler: runs one operation and answers it on channel 3.
void FileTransfer_OnMessage(const IpcMessage* message);
// The path filter with the service's refusal line; 1 with the resolved path
// (4096 bytes) or 0.
int FileTransfer_CheckPath(const char* path, int mustExist, int forWrite, char* resolved);
// Maps the window once; 0 or -1.
int FileTransfer_MapWindow(void);
// fsyncs the folder that holds path (errors ignored).
void FileTransfer_SyncDir(const char* path);
