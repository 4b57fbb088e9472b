// OpenAMP in the portable test images: endpoints are numbered, transmits succeed.
#include "platform/openamp/openamp.h"

#include <cstdio>

IPCC_HandleTypeDef hipcc;

namespace {
// Endpoints numbered so far; MX_OPENAMP_Init does not set it back, so numbers keep rising across
// repeated set-ups.
uint32_t s_Next;
}

int MX_OPENAMP_Init(int, void*) { return MAILBOX_Init(); }
void OPENAMP_DeInit(void) {}
int MAILBOX_Init(void) { return 0; }
// Reports a processed notification on each call, though no receive callback runs.
int MAILBOX_Poll(void) { return 0; }
void OPENAMP_check_for_message(void) {}

int VIRT_UART_Init(VIRT_UART_HandleTypeDef* huart)
{
    std::snprintf(huart->ept.name, sizeof huart->ept.name, "rpmsg-tty");
    // The first endpoint gets 0x400, the second 0x401.
    huart->ept.addr = kOpenAmpEndpointBase + s_Next++;
    huart->ept.open = 1;
    return VIRT_UART_OK;
}

int VIRT_UART_DeInit(VIRT_UART_HandleTypeDef*) { return VIRT_UART_OK; }

int VIRT_UART_RegisterCallback(VIRT_UART_HandleTypeDef* huart, VIRT_UART_CallbackIDTypeDef, VirtUartCallback cb)
{
    huart->RxCpltCallback = cb;
    return VIRT_UART_OK;
}

int VIRT_UART_Transmit(VIRT_UART_HandleTypeDef*, const void*, uint16_t) { return VIRT_UART_OK; }
// Only the open mark is cleared; the number is not given out again.
void OPENAMP_destroy_ept(rpmsg_endpoint* ept) { ept->open = 0; }
