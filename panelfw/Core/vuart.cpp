/*
 * Carries IPC messages over five virtual UARTs. VUart_Init brings up the lock, the queue links,
 * the mailbox and OpenAMP, then the endpoints and their callbacks, and halts on a failure.
 * Received buffers go through OnRx to VUart_OnReceive, which splits them into messages for the
 * channel's queue; sending, polling and closing take turns under one mutex.
 */
#include "panelfw/Core/vuart.h"

#include "common/formats/ipc_message.h"
#include "panelfw/Core/log.h"
#include "panelfw/Core/os.h"
#include "platform/freertos/cmsis.h"
#include "platform/freertos/platform_halt.h"
#include "platform/openamp/openamp.h"

#include <cstring>

namespace {

VIRT_UART_HandleTypeDef s_Uart[5];
SemaphoreHandle_t s_OpenAmpLock;
VUartLinks s_Links;

// The driver's callback gets no channel number, so each channel has its own instance with the
// number compiled in.
template <uint32_t Ch>
void OnRx(VIRT_UART_HandleTypeDef* huart)
{
    VUart_OnReceive(Ch, huart->pRxBuffPtr, huart->RxXferSize);
}

const VirtUartCallback kRx[5] = {OnRx<0>, OnRx<1>, OnRx<2>, OnRx<3>, OnRx<4>};

}  // namespace

int32_t VUart_Init(const VUartLinks* links)
{
    hipcc.Instance = IPCC1;
    s_OpenAmpLock = xSemaphoreCreateMutex();
    if (!s_OpenAmpLock)
        Platform_Halt("VUart_Init: lock");
    // The links must be in place before the interrupt and endpoints can deliver anything.
    VUart_SetLinks(links);
    if (HAL_IPCC_Init(&hipcc) != HAL_OK)
        Platform_Halt("VUart_Init: IPCC");
    NVIC_SetPriority(static_cast<IRQn_Type>(kIpccRxLine), 5);
    NVIC_EnableIRQ(static_cast<IRQn_Type>(kIpccRxLine));
    if (MX_OPENAMP_Init(RPMSG_REMOTE, nullptr) != 0)
        Platform_Halt("VUart_Init: OpenAMP");
    for (uint32_t ch = 0; ch < 5; ch++) {
        if (VIRT_UART_Init(&s_Uart[ch]) != VIRT_UART_OK) {
            Log_Print(0, "[IPC] VIRT_UART_Init failed: ch=%lu", static_cast<unsigned long>(ch));
            Platform_Halt("VUart_Init: endpoint");
        }
    }
    for (uint32_t ch = 0; ch < 5; ch++) {
        if (VIRT_UART_RegisterCallback(&s_Uart[ch], VIRT_UART_RXCPLT_CB_ID, kRx[ch]) != VIRT_UART_OK)
            Platform_Halt("VUart_Init: callback");
    }
    return 0;
}

void VUart_SetLinks(const VUartLinks* links)
{
    // The struct is copied, but it holds the addresses of queue handles: those variables must
    // outlive it, and a handle still null makes VUart_OnReceive drop the data.
    s_Links = *links;
}

int32_t VUart_Transmit(uint32_t ch, const uint8_t* buf, uint32_t length)
{
    if (ch > 4 || length > kIpcItemSize)
        return -1;
    xSemaphoreTake(s_OpenAmpLock, portMAX_DELAY);
    const int rc = VIRT_UART_Transmit(&s_Uart[ch], buf, static_cast<uint16_t>(length));
    xSemaphoreGive(s_OpenAmpLock);
    return rc == VIRT_UART_OK ? 0 : 1;
}

void VUart_OnReceive(uint32_t ch, const uint8_t* data, uint32_t size)
{
    if (ch > 4 || !s_Links.processQueue[ch] || !*s_Links.processQueue[ch] || !data)
        return;
    uint8_t item[kIpcItemSize];
    uint32_t at = 0;
    while (size - at >= kIpcHeaderSize) {
        const uint32_t length = IpcMessage_ReadU32(data + at + 12);
        // The payload length sits at byte 12 of the header. Checking it against the maximum first
        // keeps the sum from wrapping; a length of 20 then moves at on by kIpcHeaderSize + 20.
        if (length > kIpcMaxPayload || kIpcHeaderSize + length > size - at)
            return;  // the rest of this buffer is dropped
        std::memcpy(item, data + at, kIpcHeaderSize + length);
        OS_QueueSend(*s_Links.processQueue[ch], item);
        at += kIpcHeaderSize + length;
    }
}

int32_t VUart_Poll(void)
{
    xSemaphoreTake(s_OpenAmpLock, portMAX_DELAY);
    // Receive callbacks can run inside this call with the mutex held. It is not recursive, so they
    // must not call VUart_Transmit.
    const int rc = MAILBOX_Poll();
    xSemaphoreGive(s_OpenAmpLock);
    return rc == 0 ? 0 : -1;
}

int32_t VUart_CloseEndpoints(void)
{
    xSemaphoreTake(s_OpenAmpLock, portMAX_DELAY);
    for (auto& u : s_Uart)
        OPENAMP_destroy_ept(&u.ept);
    xSemaphoreGive(s_OpenAmpLock);
    return 0;
}
