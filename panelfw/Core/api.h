#pragma once
// The link API's start: the start-up semaphore, the link and the receive
// handlers of channels 0, 1, 2 and 4.
#include <cstdint>

void Api_Init(void);
// Takes the start-up semaphore with the time-out: 0, or -50.
int32_t Api_WaitStartupDone(uint32_t timeoutMs);
// The StartupDone notification's part: gives the semaphore, notes the arrival;
// 1 when the wait had timed out (that flag and the initial-state mask are then
// cleared: the caller asks for the initial state again), else 0.
uint32_t Api_OnStartupDone(void);
uint32_t Api_IsStartupDone(void);
uint32_t Api_IsStartupTimedOut(void);
// One bit per initial-state answer (0..7); 0xFF = complete.
void Api_ClearInitialStateMask(void);
void Api_MarkInitialState(uint32_t bit);
uint32_t Api_GetInitialStateMask(void);
// The channel-2 Handshake notification (fxcore's greeting).
void ApiNtf_Handshake(const struct IpcMsgRef* ref);
// Waits until the initial-state mask is complete (0) or timeoutMs passed
// (-50); after retryMs the initial-state requests go once more.
int32_t Api_WaitInitialState(uint32_t timeoutMs, uint32_t retryMs);
