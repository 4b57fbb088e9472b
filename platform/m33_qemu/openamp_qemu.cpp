// OpenAMP on qemu's board: endpoint n (0x400 + n) is UART n, whose host
// pseudo-terminal the run names the board's /dev/ttyRPMSGn. The receive
// interrupt raises the mailbox line; the poll cuts each endpoint's bytes into
// whole messages and hands them to the virtual UART's callback. A transmit
// is the message's bytes on the UART. Each whole message either way is a
// console line "[Link] rx|tx CH CMD KIND LENGTH [first payload word]", so a
// run can wait for the peer's answers as events.
#include "platform/openamp/openamp.h"

#include "platform/freertos/freertos.h"
#include "platform/m33_qemu/board_irq.h"
#include "platform/m33_qemu/board_uart.h"
#include "platform/m33_qemu/semihost.h"
#include "platform/openamp/openamp_cut.h"

#include "common/formats/ipc_message.h"

#include <cstdio>
#include <cstring>

IPCC_HandleTypeDef hipcc;

namespace {

VIRT_UART_HandleTypeDef* s_Uart[kOpenAmpMaxEndpoints];
uint32_t s_UartCount = 0;
bool s_FirstPoll = true;
uint8_t s_Held[kOpenAmpMaxEndpoints][2 * kIpcItemSize];
size_t s_HeldSize[kOpenAmpMaxEndpoints];

void OnByte(void)
{
    BoardIrq_Dispatch(kIpccRxLine);
}

void Trace(const char* way, uint32_t ch, const uint8_t* bytes, size_t size)
{
    for (size_t at = 0; size - at >= kIpcHeaderSize;) {
        const uint32_t length = IpcMessage_ReadU32(bytes + at + 12);
        if (length > kIpcMaxPayload || at + kIpcHeaderSize + length > size)
            return;
        char line[96];
        const int n = std::snprintf(line, sizeof line, "[Link] %s %lu %lu %lu %lu", way, static_cast<unsigned long>(ch),
                                    static_cast<unsigned long>(IpcMessage_ReadU32(bytes + at)),
                                    static_cast<unsigned long>(IpcMessage_ReadU32(bytes + at + 4)),
                                    static_cast<unsigned long>(length));
        if (length >= 4)
            std::snprintf(line + n, sizeof line - n, " %lu",
                          static_cast<unsigned long>(IpcMessage_ReadU32(bytes + at + kIpcHeaderSize)));
        std::strncat(line, "\n", sizeof line - std::strlen(line) - 1);
        Semihost_Write(line);
        at += kIpcHeaderSize + length;
    }
}

// Hands on what is whole of endpoint n's bytes; true when something went.
bool Deliver(uint32_t n)
{
    bool any = false;
    for (;;) {
        s_HeldSize[n] += BoardUart_Take(n, s_Held[n] + s_HeldSize[n], sizeof s_Held[n] - s_HeldSize[n]);
        bool all = false;
        const size_t whole = OpenAmpCut_Next(s_Held[n], s_HeldSize[n], &all);
        if (whole == 0)
            return any;
        VIRT_UART_HandleTypeDef* u = n < s_UartCount ? s_Uart[n] : nullptr;
        Trace("rx", n, s_Held[n], whole);
        if (u && u->ept.open && u->RxCpltCallback) {
            u->pRxBuffPtr = s_Held[n];
            u->RxXferSize = static_cast<uint16_t>(whole);
            u->RxCpltCallback(u);
        }
        std::memmove(s_Held[n], s_Held[n] + whole, s_HeldSize[n] - whole);
        s_HeldSize[n] -= whole;
        any = true;
    }
}

}  // namespace

int MX_OPENAMP_Init(int, void*)
{
    s_FirstPoll = true;
    s_UartCount = 0;
    return MAILBOX_Init();
}

void OPENAMP_DeInit(void) {}
int MAILBOX_Init(void) { return 0; }

int MAILBOX_Poll(void)
{
    bool any = s_FirstPoll;  // Linux attaching: its name-service answer
    s_FirstPoll = false;
    for (uint32_t n = 0; n < s_UartCount; n++)
        any = Deliver(n) || any;  // the first poll also hands on what came before the endpoints
    return any ? 0 : -11;
}

void OPENAMP_check_for_message(void)
{
    MAILBOX_Poll();
}

int VIRT_UART_Init(VIRT_UART_HandleTypeDef* huart)
{
    if (!huart || s_UartCount >= kOpenAmpMaxEndpoints)
        return VIRT_UART_ERROR;
    std::snprintf(huart->ept.name, sizeof huart->ept.name, "rpmsg-tty");
    huart->ept.addr = kOpenAmpEndpointBase + s_UartCount;
    huart->ept.dest_addr = 0xFFFFFFFF;
    huart->ept.open = 1;
    BoardUart_Open(s_UartCount, OnByte);
    s_Uart[s_UartCount++] = huart;
    return VIRT_UART_OK;
}

int VIRT_UART_DeInit(VIRT_UART_HandleTypeDef*) { return VIRT_UART_OK; }

int VIRT_UART_RegisterCallback(VIRT_UART_HandleTypeDef* huart, VIRT_UART_CallbackIDTypeDef, VirtUartCallback cb)
{
    huart->RxCpltCallback = cb;
    return VIRT_UART_OK;
}

int VIRT_UART_Transmit(VIRT_UART_HandleTypeDef* huart, const void* data, uint16_t size)
{
    if (!huart || !huart->ept.open)
        return VIRT_UART_ERROR;
    const uint32_t ch = huart->ept.addr - kOpenAmpEndpointBase;
    BoardUart_Write(ch, static_cast<const uint8_t*>(data), size);
    Trace("tx", ch, static_cast<const uint8_t*>(data), size);
    return VIRT_UART_OK;
}

void OPENAMP_destroy_ept(rpmsg_endpoint* ept) { ept->open = 0; }
