#pragma once
// The link API's start: the start-up semaphore, the link and the receive
// handlers of channels 0, 1, 2 and 4.
#include <cstdint>

void Api_Init(void);
// Takes the start-up semaphore with the time-out: 0, or -50.
int32_t Api_WaitStartupDone(uint32_t timeoutMs);
// The channel-2 Handshake notification (fxcore's greeting).
void ApiNtf_Handshake(const struct IpcMsgRef* ref);
