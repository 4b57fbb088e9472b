#pragma once
// The board's UART driver: one record per user opens a UART with its pins,
// inversions, transmit lock, receive callback and receive signal. Bytes are
// received one at a time by interrupt; writes block under the transmit lock.
#include "platform/freertos/freertos.h"
#include "platform/stm32hal/stm32hal.h"

#include <cstdint>

// Called in interrupt context with each received byte.
typedef void (*UartRxCallback)(uint8_t byte);

struct UartConfig {
    USART_TypeDef* instance;
    uint32_t baudRate;
    GPIO_TypeDef* txPort;  // null: no transmit
    uint16_t txPin;
    uint32_t txPull;
    uint32_t txAlternate;
    uint32_t txInvert;
    SemaphoreHandle_t txLock;  // null: the driver makes one
    GPIO_TypeDef* rxPort;      // null: no receive
    uint16_t rxPin;
    uint32_t rxPull;
    uint32_t rxAlternate;
    uint32_t rxInvert;
    SemaphoreHandle_t rxSignal;  // given after each received byte (may be null)
    UartRxCallback rxCallback;
    uint32_t irq;
    uint32_t priority;
    uint32_t subPriority;
};

constexpr uint32_t kUartDinBaud = 31250;
constexpr uint32_t kUartDinLine = 114;
#define UART_DIN ((USART_TypeDef*)0x40110000u)

// The DIN MIDI port's record: 0x40110000 at 31250 bit/s, transmit PG9
// (alternate function 5, inverted), receive PG10 (alternate function 5),
// line 114 at priority 5.
UartConfig Uart_DinMidiConfig(UartRxCallback rxCallback, SemaphoreHandle_t rxSignal, SemaphoreHandle_t txLock);
// Opens the record's UART; instances the board has not are ignored. A failed
// initialisation stops the firmware.
void Uart_Open(const UartConfig* config);
// Blocking transmit under the UART's lock, 100 ms time-out: the HAL status
// (HAL_ERROR for a UART not opened for transmit).
int32_t Uart_Write(USART_TypeDef* instance, const uint8_t* data, uint16_t length);
// The kernel clock the vendor driver asks for: 24 MHz for clock 9, else 0.
uint32_t Uart_GetClockHz(uint32_t clock);
// Receive errors since start, by instance (inspection and tests).
uint32_t Uart_RxErrors(USART_TypeDef* instance);
// Interrupt row of line 114.
void UartDin_IrqHandler(void);
