#pragma once
// The firmware checksum on the panel's request: the self-check in a detached
// low-priority thread, one run at a time; its result goes out as NTF FwChecksum.
#include <cstdint>

// Starts a run when idle. Stores the last checksum (0 until a run finished) in
// *value; returns 1 when a result is ready, 0 otherwise.
int FwChecksum_Start(uint32_t* value);
// A ready result goes back to idle, so the next start runs again.
void FwChecksum_Reset(void);
// The thread body: nice 15, self-check and report, result, notification.
void* FwChecksum_Thread(void* arg);
