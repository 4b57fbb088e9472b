#pragma once
// Start-up and the power-off road of fxcore (the run flag and the versions
// are in core/base/system_state.h, the audio thread in core/audio/thread/audio_thread.h).
#include "fxcore/core/audio/thread/audio_thread.h"
#include "fxcore/core/base/system_state.h"

#include <cstddef>
#include <cstdint>

int System_Init(void);  // 0, or -1 when SIGINT ended the start-up
// The start-up step after the registry and the presets: direct writes
// cleared, smoothing on, the edit lock, scene state and slots, the on/off
// assignment and the routing.
void System_InitChainState(void);
void System_PrintBanner(void);
void System_SetRtPriorities(void);
void System_Shutdown(void);
// The whole power-off road run by "Main"; does not return.
[[noreturn]] void System_PowerOffRoad(void);
void System_OnOtaAvailable(int kind, const char* id, const char* json);


// Tests: the FIFO priority a kernel thread of this name gets (95, 75, or 0 to leave it),
// given the five controllers' DMA channel names.
int System_RtPriorityForThread(const char* comm, const char dma_names[5][32]);
