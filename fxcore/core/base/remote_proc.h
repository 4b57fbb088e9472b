#pragma once
// The remote processor that runs the panel firmware, seen through remoteproc0.

// 0 when the M33 is "attached" or "running", else -1 (logged).
int RemoteProc_Check(void);
// Writes "stop" and waits up to 1 s for "offline"; 0, or -1 when the state file
// cannot be opened for writing.
int RemoteProc_Stop(void);
