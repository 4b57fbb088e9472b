/*
 * Drives the board's UARTs from one static table with a row per peripheral, found by base address
 * in calls and by the embedded handle in HAL callbacks. Uart_Open fills the row, sets up pins and
 * peripheral, then enables the interrupt and starts a one-byte receive. Each completion or error
 * starts the next receive, so reception keeps itself going. Writes run in the calling task under
 * the row's lock and are refused until Uart_Open has run.
 */
#include "panelfw/Core/uart.h"

#include "panelfw/Core/os.h"
#include "platform/freertos/cmsis.h"
#include "platform/freertos/platform_halt.h"

namespace {

// One peripheral's state. The rows are static because the HAL goes on using handle and rxByte from
// interrupts after Uart_Open has returned.
struct UartSlot {
    uintptr_t base;
    uint32_t clockWord;  // offset of its clock enable word in the RCC block
    uint32_t claimId;    // resource class 2 id, 0 = not claimed
    UART_HandleTypeDef handle;
    UartRxCallback rxCallback;
    SemaphoreHandle_t txLock;
    SemaphoreHandle_t rxSignal;
    uint8_t rxByte;
    uint8_t open;
    uint8_t canTx;
    uint32_t rxErrors;
};

UartSlot s_Uarts[] = {
    {0x40330000u, 0x0798, 0, {}, nullptr, nullptr, nullptr, 0, 0, 0, 0},
    {0x400E0000u, 0x079C, 0, {}, nullptr, nullptr, nullptr, 0, 0, 0, 0},
    {0x400F0000u, 0x07A0, 0, {}, nullptr, nullptr, nullptr, 0, 0, 0, 0},
    {0x40100000u, 0x07A4, 0, {}, nullptr, nullptr, nullptr, 0, 0, 0, 0},
    {0x40110000u, 0x07A8, 57, {}, nullptr, nullptr, nullptr, 0, 0, 0, 0},
    {0x40220000u, 0x07AC, 0, {}, nullptr, nullptr, nullptr, 0, 0, 0, 0},
    {0x40370000u, 0x07B0, 0, {}, nullptr, nullptr, nullptr, 0, 0, 0, 0},
};
constexpr uint32_t kUartCount = sizeof s_Uarts / sizeof s_Uarts[0];

UartSlot* SlotOf(const void* instance)
{
    const uintptr_t a = reinterpret_cast<uintptr_t>(instance);
    for (UartSlot& s : s_Uarts) {
        if (s.base == a)
            return &s;
    }
    return nullptr;
}

UartSlot* SlotOfHandle(const UART_HandleTypeDef* h)
{
    for (UartSlot& s : s_Uarts) {
        // HAL callbacks carry just the handle, so its address inside the row identifies the UART.
        if (&s.handle == h)
            return &s;
    }
    return nullptr;
}

void ConfigurePin(GPIO_TypeDef* port, uint16_t pin, uint32_t pull, uint32_t alternate)
{
    const GPIO_InitTypeDef init = {pin, GPIO_MODE_AF_PP, pull, GPIO_SPEED_FREQ_LOW, alternate};
    HAL_GPIO_Init(port, &init);
}

void StartReceive(UartSlot* s)
{
    HAL_UART_Receive_IT(&s->handle, &s->rxByte, 1);
}

}  // namespace

UartConfig Uart_DinMidiConfig(UartRxCallback rxCallback, SemaphoreHandle_t rxSignal, SemaphoreHandle_t txLock)
{
    UartConfig c = {};
    c.instance = UART_DIN;
    c.baudRate = kUartDinBaud;
    c.txPort = GPIOG;
    c.txPin = GPIO_PIN_9;
    c.txPull = GPIO_PULLUP;
    c.txAlternate = 5;
    c.txInvert = 1;
    c.txLock = txLock;
    c.rxPort = GPIOG;
    c.rxPin = GPIO_PIN_10;
    c.rxPull = GPIO_PULLUP;
    c.rxAlternate = 5;
    c.rxInvert = 0;
    c.rxSignal = rxSignal;
    c.rxCallback = rxCallback;
    c.irq = kUartDinLine;
    // The receive interrupt gives a semaphore, so this priority must not be more urgent than
    // FreeRTOS's limit for FromISR calls.
    c.priority = 5;
    c.subPriority = 0;
    return c;
}

void Uart_Open(const UartConfig* config)
{
    UartSlot* s = config ? SlotOf(config->instance) : nullptr;
    if (!s)
        return;
    // Only a row with a non-zero claimId asks for its peripheral first: in this table 0x40110000,
    // with id 57.
    if (s->claimId && ResMgr_Request(2, s->claimId) != RESMGR_STATUS_ACCESS_OK)
        Platform_Halt("Uart_Open: resource refused");
    // The clock must run before HAL_UART_Init touches the peripheral's registers.
    HAL_RCC_EnableClock(kRccBase + s->clockWord, 0x2u);
    const bool tx = config->txPort != nullptr;
    const bool rx = config->rxPort != nullptr;
    if (tx)
        ConfigurePin(config->txPort, config->txPin, config->txPull, config->txAlternate);
    if (rx)
        ConfigurePin(config->rxPort, config->rxPin, config->rxPull, config->rxAlternate);

    UART_HandleTypeDef* h = &s->handle;
    h->Instance = config->instance;
    h->Init.BaudRate = config->baudRate;
    h->Init.WordLength = 8;
    h->Init.StopBits = 1;
    h->Init.Parity = 0;
    h->Init.Mode = (tx ? UART_MODE_TX : 0u) | (rx ? UART_MODE_RX : 0u);
    h->Init.HwFlowCtl = 0;
    h->Init.OverSampling = 8;
    h->TxInvert = config->txInvert ? 1u : 0u;
    h->RxInvert = config->rxInvert ? 1u : 0u;
    if (HAL_UART_Init(h) != HAL_OK)
        Platform_Halt("Uart_Open: initialisation failed");

    // Set before the receive starts, so the first byte already finds its callback and signal.
    s->rxCallback = config->rxCallback;
    s->rxSignal = config->rxSignal;
    s->txLock = config->txLock;
    if (tx && !s->txLock)
        OS_SemCreate(&s->txLock, 1);
    s->canTx = tx ? 1 : 0;
    // UartDin_IrqHandler ignores interrupts while open is 0, so it is set before the line is
    // enabled.
    s->open = 1;
    const IRQn_Type line = static_cast<IRQn_Type>(config->irq);
    NVIC_SetPriority(line, config->priority);
    NVIC_EnableIRQ(line);
    if (rx)
        StartReceive(s);
}

int32_t Uart_Write(USART_TypeDef* instance, const uint8_t* data, uint16_t length)
{
    UartSlot* s = SlotOf(instance);
    if (!s || !s->open || !s->canTx || !s->txLock)
        return HAL_ERROR;
    // The wait for the lock has no limit; the 100 ms cover the transmission alone, so a call can
    // block for longer behind other writers. Call it from a task, not from an interrupt.
    OS_SemTake(s->txLock, kOsWaitForever);
    const HAL_StatusTypeDef st = HAL_UART_Transmit(&s->handle, data, length, 100);
    OS_SemGive(s->txLock);
    return st;
}

uint32_t Uart_GetClockHz(uint32_t clock)
{
    return clock == 9 ? 24000000u : 0u;
}

uint32_t Uart_RxErrors(USART_TypeDef* instance)
{
    const UartSlot* s = SlotOf(instance);
    // The error callback counts in interrupt context, hence the atomic read. An unknown instance
    // also reads as 0.
    return s ? __atomic_load_n(&s->rxErrors, __ATOMIC_RELAXED) : 0;
}

void UartDin_IrqHandler(void)
{
    UartSlot* s = SlotOf(UART_DIN);
    if (s->open)
        HAL_UART_IRQHandler(&s->handle);
}

void HAL_UART_RxCpltCallback(UART_HandleTypeDef* huart)
{
    UartSlot* s = SlotOfHandle(huart);
    if (!s)
        return;
    // The callback takes the byte before StartReceive hands rxByte to the next reception, and
    // before the signal wakes a waiting task.
    if (s->rxCallback)
        s->rxCallback(s->rxByte);
    StartReceive(s);
    if (s->rxSignal) {
        BaseType_t woken = pdFALSE;
        OS_SemGiveFromISR(s->rxSignal, &woken);
        portYIELD_FROM_ISR(woken);
    }
}

void HAL_UART_ErrorCallback(UART_HandleTypeDef* huart)
{
    UartSlot* s = SlotOfHandle(huart);
    if (!s)
        return;
    __atomic_fetch_add(&s->rxErrors, 1u, __ATOMIC_RELAXED);
    // An error can end the running receive; without a new start the port could stay silent.
    StartReceive(s);
}

static_assert(kUartCount == 7, "seven UARTs on the board");
