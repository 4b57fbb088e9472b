#pragma once
// The five virtual UARTs of the "rpmsg-tty" service (endpoints 0x400..0x404)
// over OpenAMP, every call under the OpenAMP lock.
#include "platform/freertos/freertos.h"

#include <cstdint>

struct VUartLinks {
    SemaphoreHandle_t* rxSem;
    QueueHandle_t* processQueue[5];
};

int32_t VUart_Init(const VUartLinks* links);
// Keeps the receive path's queue locations (VUart_Init's step 2).
void VUart_SetLinks(const VUartLinks* links);
// 0, or non-zero (-1 for a channel above 4, a length above 496).
int32_t VUart_Transmit(uint32_t ch, const uint8_t* buf, uint32_t length);
// The receive path: the buffer is cut into whole messages, each queued for
// the channel's process task; a bad length drops the rest of the buffer.
void VUart_OnReceive(uint32_t ch, const uint8_t* data, uint32_t size);
// Polls the mailbox once under the OpenAMP lock: 0 when a notification was processed.
int32_t VUart_Poll(void);
int32_t VUart_CloseEndpoints(void);
