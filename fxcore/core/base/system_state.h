#pragma once
// The run flag, the opening flag, the versions, the board identity as the
// system reports it and the exit of fxcore.
#include <cstdint>

void System_OnSigint(int signal);
int System_IsRunning(void);
void System_SetOpeningFinished(void);
int System_IsOpeningFinished(void);

// kind 0 fsbl_version, 1 fip_version, 2 SYSTEM, 3 CONTENTS; anything else "*.**".
const char* System_GetVersion(int kind);
void System_ReadEnv(const char* name, char* out);
void System_ReadVersionFile(const char* path, const char* key, char* out);
// Tests: forget the version cache.
void System_ResetVersionCache(void);

// The board id (Board_GetPcbId).
uint8_t System_GetPcbId(void);
// PCB model id from inputs 3 (bit 0), 4 and 5; read on every call.
uint8_t System_GetBoardRev(void);

// Ends the process without running static destructors, so nothing the audio
// thread may still use is freed under it; handlers registered with
// at_quick_exit run.
[[noreturn]] void System_Exit(int status);
