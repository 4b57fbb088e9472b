#pragma once
// Start-up, run flag, versions and the power-off road of fxcore.
#include <cstddef>
#include <cstdint>

int System_Init(void);  // 0, or -1 when SIGINT ended the start-up
// The start-up step after the registry and the presets: direct writes
// cleared, smoothing on, the edit lock, scene state and slots, the on/off
// assignment and the routing.
void System_InitChainState(void);
void System_OnSigint(int signal);
int System_IsRunning(void);
void System_SetOpeningFinished(void);
int System_IsOpeningFinished(void);

// kind 0 fsbl_version, 1 fip_version, 2 SYSTEM, 3 CONTENTS; anything else "*.**".
const char* System_GetVersion(int kind);
void System_PrintBanner(void);
void System_ReadEnv(const char* name, char* out);
void System_ReadVersionFile(const char* path, const char* key, char* out);

int AudioThread_Start(void);
void System_SetRtPriorities(void);
void System_Shutdown(void);
// After AudioProcess_Stop outside the power-off road: joins the audio thread,
// starts it again (streams and codecs reopened), releases the mute line and
// fades the outputs in. 0, or -1 when the thread could not be joined or started.
int System_AudioRestart(void);
// The way out after SIGINT: fades output 1 out, ends the audio loop and
// joins the audio thread (at most 2 s), which closes its streams itself.
// Board lines, codecs and the Bluetooth audio thread stay as they are.
void System_CloseAudio(void);
// The whole power-off road run by "Main"; does not return.
[[noreturn]] void System_PowerOffRoad(void);
void System_OnOtaAvailable(int kind, const char* id, const char* json);


// Ends the process without running static destructors, so nothing the audio
// thread may still use is freed under it; handlers registered with
// at_quick_exit run.
[[noreturn]] void System_Exit(int status);

// Tests: the FIFO priority a kernel thread of this name gets (95, 75, or 0 to leave it),
// given the five controllers' DMA channel names.
int System_RtPriorityForThread(const char* comm, const char dma_names[5][32]);
// Tests: forget the version cache.
void System_ResetVersionCache(void);
