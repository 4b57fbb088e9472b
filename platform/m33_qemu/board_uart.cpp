// qemu's UARTs, and the HAL's UART calls on qemu's board: the console UART's
// lines go to qemu's console through semihosting, the other UARTs (DIN MIDI,
// the auxiliary UART) have no peer: a transmit succeeds, a receive times out.
#include "platform/m33_qemu/board_uart.h"

#include "platform/freertos/cmsis.h"
#include "platform/freertos/freertos.h"
#include "platform/m33_qemu/board_irq.h"
#include "platform/m33_qemu/semihost.h"
#include "platform/stm32hal/stm32hal.h"

namespace {

constexpr uintptr_t kUartBase = 0x40200000u;
constexpr uintptr_t kUartStride = 0x1000u;
constexpr uintptr_t kData = 0x00, kState = 0x04, kCtrl = 0x08, kIntStatus = 0x0C, kBaudDiv = 0x10;
constexpr uint32_t kStateTxFull = 1u, kStateRxFull = 2u;
constexpr uint32_t kCtrlTx = 1u, kCtrlRx = 2u, kCtrlRxInt = 8u;
constexpr uint32_t kIntRx = 2u;
constexpr uint32_t kRxLine0 = 32;  // receive line of UART n: 32 + 2n
constexpr uint32_t kRingSize = 4096;  // power of two
constexpr uintptr_t kConsoleUart = 0x400E0000u;

struct Ring {
    uint8_t bytes[kRingSize];
    volatile uint32_t head;  // written by the handler
    volatile uint32_t tail;
};

Ring s_Rx[kBoardUartCount];
void (*s_OnByte[kBoardUartCount])(void);
char s_Line[200];
uint32_t s_LineLen = 0;

volatile uint32_t* Reg(uint32_t n, uintptr_t off)
{
    return reinterpret_cast<volatile uint32_t*>(kUartBase + n * kUartStride + off);
}

// Reads while the ring has room; a byte left in the UART holds the rest in
// qemu (the peer's writes wait) until a take makes room again.
template <uint32_t N>
void RxIrq(void)
{
    Ring& r = s_Rx[N];
    while (r.head - r.tail < kRingSize && (*Reg(N, kState) & kStateRxFull)) {
        r.bytes[r.head & (kRingSize - 1)] = static_cast<uint8_t>(*Reg(N, kData));
        r.head = r.head + 1;
    }
    *Reg(N, kIntStatus) = kIntRx;
    if (s_OnByte[N])
        s_OnByte[N]();
}

void (*const kRxIrq[kBoardUartCount])(void) = {RxIrq<0>, RxIrq<1>, RxIrq<2>, RxIrq<3>, RxIrq<4>};

void ConsoleByte(uint8_t b)
{
    taskENTER_CRITICAL();
    if (b != '\n' && s_LineLen < sizeof s_Line - 2)
        s_Line[s_LineLen++] = static_cast<char>(b);
    if (b == '\n' || s_LineLen >= sizeof s_Line - 2) {
        s_Line[s_LineLen++] = '\n';
        s_Line[s_LineLen] = 0;
        Semihost_Write(s_Line);
        s_LineLen = 0;
    }
    taskEXIT_CRITICAL();
}

// The receivers keep what arrives from the start (before the firmware's
// endpoints exist); the run waits for this line before the peer starts.
__attribute__((constructor)) void OpenAll(void)
{
    for (uint32_t n = 0; n < kBoardUartCount; n++) {
        *Reg(n, kBaudDiv) = 16;
        *Reg(n, kCtrl) = kCtrlTx | kCtrlRx | kCtrlRxInt;
        const uint32_t line = kRxLine0 + 2 * n;
        BoardIrq_Set(line, kRxIrq[n]);
        NVIC_SetPriority(static_cast<IRQn_Type>(line), 5);
        NVIC_EnableIRQ(static_cast<IRQn_Type>(line));
    }
    Semihost_Write("[Board] UARTs 0-4 open\n");
}

}  // namespace

void BoardUart_Open(uint32_t n, void (*onByte)(void))
{
    if (n < kBoardUartCount)
        s_OnByte[n] = onByte;
}

void BoardUart_Write(uint32_t n, const uint8_t* data, size_t size)
{
    if (n >= kBoardUartCount)
        return;
    for (size_t i = 0; i < size; i++) {
        while (*Reg(n, kState) & kStateTxFull) {
        }
        *Reg(n, kData) = data[i];
    }
}

size_t BoardUart_Take(uint32_t n, uint8_t* out, size_t max)
{
    if (n >= kBoardUartCount)
        return 0;
    Ring& r = s_Rx[n];
    size_t got = 0;
    while (got < max && r.tail != r.head) {
        out[got++] = r.bytes[r.tail & (kRingSize - 1)];
        r.tail = r.tail + 1;
    }
    if (got)
        NVIC_SetPendingIRQ(static_cast<IRQn_Type>(kRxLine0 + 2 * n));  // what waits in the UART
    return got;
}

HAL_StatusTypeDef HAL_UART_Init(UART_HandleTypeDef*) { return HAL_OK; }

HAL_StatusTypeDef HAL_UART_Transmit(UART_HandleTypeDef* h, const uint8_t* data, uint16_t size, uint32_t)
{
    if (h && reinterpret_cast<uintptr_t>(h->Instance) == kConsoleUart) {
        for (uint16_t i = 0; i < size; i++)
            ConsoleByte(data[i]);
    }
    return HAL_OK;
}

HAL_StatusTypeDef HAL_UART_Receive(UART_HandleTypeDef*, uint8_t*, uint16_t, uint32_t) { return HAL_TIMEOUT; }
HAL_StatusTypeDef HAL_UART_Receive_IT(UART_HandleTypeDef*, uint8_t*, uint16_t) { return HAL_OK; }
void HAL_UART_IRQHandler(UART_HandleTypeDef*) {}
