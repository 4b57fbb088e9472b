#pragma once
// The vendor HAL and resource manager as the panel firmware calls them, under
// their own names. On the M33 image the calls succeed; on this computer they
// drive the board's models (platform/panel_board) and are switch points of
// the run token.
#include "platform/freertos/cmsis.h"

#include <cstddef>
#include <cstdint>

// Success is zero, so a bare truth test on a result is true for failure, busy and timeout.
typedef enum { HAL_OK = 0, HAL_ERROR = 1, HAL_BUSY = 2, HAL_TIMEOUT = 3 } HAL_StatusTypeDef;
typedef enum { HAL_UNLOCKED = 0, HAL_LOCKED = 1 } HAL_LockTypeDef;
// As a timeout this means waiting without limit; it is not a count of 4294967295 ms.
#define HAL_MAX_DELAY 0xFFFFFFFFu

HAL_StatusTypeDef HAL_Init(void);
// On a Cortex-M a lower priority number is more urgent. Code that waits on the tick from an
// interrupt at least as urgent as the time base's would hold the tick still.
HAL_StatusTypeDef HAL_InitTick(uint32_t priority);
// Milliseconds in 32 bits, wrapping after about 49.7 days. Compare elapsed time by unsigned
// subtraction: from 0xFFFFFFF0 to 0x10 is 32 ms, whereas comparing against a computed end time
// goes wrong at the wrap.
uint32_t HAL_GetTick(void);
// Declared ahead of its definition so that the extern below can name it; the members come in the
// timers part.
struct TIM_HandleTypeDef;
// The time base's timer (1 ms, line 115): its handler runs HAL_TIM_IRQHandler on it.
extern TIM_HandleTypeDef g_TimeBaseTim;
void HAL_IncTick(void);
// Waits on the tick count, so it needs the time base running and does not belong in an interrupt
// handler that keeps the tick from advancing.
void HAL_Delay(uint32_t ms);
extern uint32_t SystemCoreClock;

// ---- GPIO (ports A to I and Z; a port is its register block's address) ----
struct GPIO_TypeDef;
#define GPIOA ((GPIO_TypeDef*)0x44240000u)
#define GPIOB ((GPIO_TypeDef*)0x44250000u)
#define GPIOC ((GPIO_TypeDef*)0x44260000u)
#define GPIOD ((GPIO_TypeDef*)0x44270000u)
#define GPIOE ((GPIO_TypeDef*)0x44280000u)
#define GPIOF ((GPIO_TypeDef*)0x44290000u)
#define GPIOG ((GPIO_TypeDef*)0x442A0000u)
#define GPIOH ((GPIO_TypeDef*)0x442B0000u)
#define GPIOI ((GPIO_TypeDef*)0x442C0000u)
#define GPIOZ ((GPIO_TypeDef*)0x46200000u)
typedef enum { GPIO_PIN_RESET = 0, GPIO_PIN_SET = 1 } GPIO_PinState;
// Gives a mask, not a pin number: GPIO_PIN(5) is 0x20. The cast keeps 16 bits, so n must be 0 to
// 15; 16 would give 0 and select no pin.
#define GPIO_PIN(n) ((uint16_t)(1u << (n)))
#define GPIO_PIN_0 GPIO_PIN(0)
#define GPIO_PIN_1 GPIO_PIN(1)
#define GPIO_PIN_2 GPIO_PIN(2)
#define GPIO_PIN_3 GPIO_PIN(3)
#define GPIO_PIN_4 GPIO_PIN(4)
#define GPIO_PIN_5 GPIO_PIN(5)
#define GPIO_PIN_6 GPIO_PIN(6)
#define GPIO_PIN_7 GPIO_PIN(7)
#define GPIO_PIN_8 GPIO_PIN(8)
#define GPIO_PIN_9 GPIO_PIN(9)
#define GPIO_PIN_10 GPIO_PIN(10)
#define GPIO_PIN_11 GPIO_PIN(11)
#define GPIO_PIN_12 GPIO_PIN(12)
#define GPIO_PIN_13 GPIO_PIN(13)
#define GPIO_PIN_14 GPIO_PIN(14)
#define GPIO_PIN_15 GPIO_PIN(15)
// The low two bits choose input, output, alternate function or analog, and 0x10 adds open drain:
// 0x1 | 0x10 is OUTPUT_OD. In the interrupt modes 0x00100000 selects the rising edge and
// 0x00200000 the falling one, so both together make 0x10310000.
#define GPIO_MODE_INPUT 0x0u
#define GPIO_MODE_OUTPUT_PP 0x1u
#define GPIO_MODE_OUTPUT_OD 0x11u
#define GPIO_MODE_AF_PP 0x2u
#define GPIO_MODE_AF_OD 0x12u
#define GPIO_MODE_ANALOG 0x3u
#define GPIO_MODE_IT_RISING 0x10110000u
#define GPIO_MODE_IT_FALLING 0x10210000u
#define GPIO_MODE_IT_RISING_FALLING 0x10310000u
#define GPIO_NOPULL 0x0u
#define GPIO_PULLUP 0x1u
#define GPIO_PULLDOWN 0x2u
#define GPIO_SPEED_FREQ_LOW 0x0u
#define GPIO_SPEED_FREQ_MEDIUM 0x1u
#define GPIO_SPEED_FREQ_HIGH 0x2u
#define GPIO_SPEED_FREQ_VERY_HIGH 0x3u
struct GPIO_InitTypeDef {
    // A mask, so one call can set up several pins of a port alike: GPIO_PIN_2 | GPIO_PIN_3 is 0xC.
    uint32_t Pin;
    uint32_t Mode;
    uint32_t Pull;
    uint32_t Speed;
    // Matters only in the alternate function modes; it picks which peripheral signal the pin
    // carries.
    uint32_t Alternate;
};
void HAL_GPIO_Init(GPIO_TypeDef* port, const GPIO_InitTypeDef* init);
void HAL_GPIO_DeInit(GPIO_TypeDef* port, uint32_t pins);
GPIO_PinState HAL_GPIO_ReadPin(GPIO_TypeDef* port, uint16_t pin);
// Takes a mask and drives all its pins to the same level; pins outside the mask keep theirs.
void HAL_GPIO_WritePin(GPIO_TypeDef* port, uint16_t pins, GPIO_PinState state);
void HAL_GPIO_TogglePin(GPIO_TypeDef* port, uint16_t pins);
// External interrupt lines 0..15 (one per pin number): the handler clears the
// line's pending edges and calls the callbacks for the edge seen.
void HAL_EXTI_IRQHandler(uint16_t line);
// Run in interrupt context, so they should be short. A pin set up for both edges can reach either
// of the two.
void HAL_GPIO_EXTI_Falling_Callback(uint16_t pin);
void HAL_GPIO_EXTI_Rising_Callback(uint16_t pin);
void HAL_EXTI_Mask(uint16_t line, bool masked);

// ---- clocks: RCC words, readable by the board's models ----
constexpr uintptr_t kRccBase = 0x44200000;
// Takes a mask within one RCC word. A peripheral's clock has to be on before its registers are
// used, so this comes ahead of its Init call.
void HAL_RCC_EnableClock(uintptr_t word, uint32_t bits);
void HAL_RCC_DisableClock(uintptr_t word, uint32_t bits);

// ---- resource manager ----
#define RESMGR_STATUS_ACCESS_OK 0
#define RESMGR_STATUS_ACCESS_ERROR 1
// Returns a RESMGR_STATUS value, not a HAL status, though zero is success in both. Release takes
// the same class and id pair as the request.
int ResMgr_Request(uint32_t resourceClass, uint32_t id);
int ResMgr_Release(uint32_t resourceClass, uint32_t id);

// ---- memory protection, caches, DMA ----
struct MPU_Region_InitTypeDef {
    uint32_t Number;
    uint32_t BaseAddress;
    // The limit is the last address inside the region, not the one after it: 0x1000 bytes at
    // 0x20000000 end at 0x20000FFF. Armv8-M regions start and end on 32-byte boundaries.
    uint32_t LimitAddress;
    uint32_t AttributesIndex;
    uint32_t AccessPermission;
    uint32_t DisableExec;
    uint32_t IsShareable;
    uint32_t Enable;
};
void HAL_MPU_ConfigRegion(const MPU_Region_InitTypeDef* region);
// Configure the regions first: once protection is on, an access that no region or background map
// allows faults.
void HAL_MPU_Enable(uint32_t control);
HAL_StatusTypeDef HAL_ICACHE_Enable(void);
HAL_StatusTypeDef HAL_DCACHE_Enable(void);
// Cleans the data cache over [address, address + size); the source of a DMA
// transmission must be cleaned first.
HAL_StatusTypeDef HAL_DCACHE_CleanByAddr(const void* address, uint32_t size);
struct DMA_HandleTypeDef {
    uint32_t Channel;
    uint32_t Request;
    uint32_t Attributes;
    void* Parent;        // the peripheral handle it serves (__HAL_LINKDMA)
    // Volatile because it can change outside the code that reads it; a waiting loop must load it
    // afresh.
    volatile uint32_t Done;
};
HAL_StatusTypeDef HAL_DMA_Init(DMA_HandleTypeDef* hdma);
// The DMA channel's interrupt: a finished transfer calls its peripheral's
// completion callback.
void HAL_DMA_IRQHandler(DMA_HandleTypeDef* hdma);
// Links both ways: the peripheral handle finds its channel through field, and the DMA interrupt
// finds the peripheral through Parent. handle is a pointer but dma is the object itself, which
// must stay in place while linked. The do-while makes the macro one statement, so it also works
// under an if without braces.
#define __HAL_LINKDMA(handle, field, dma) \
    do {                                  \
        (handle)->field = &(dma);         \
        (dma).Parent = (handle);          \
    } while (0)

// ---- timers: time base, encoder, PWM with DMA ----
struct TIM_TypeDef;
#define TIM2 ((TIM_TypeDef*)0x40000000u)
#define TIM3 ((TIM_TypeDef*)0x40010000u)
#define TIM4 ((TIM_TypeDef*)0x40020000u)
#define TIM5 ((TIM_TypeDef*)0x40030000u)
#define TIM6 ((TIM_TypeDef*)0x40040000u)
// Channel numbers step by 4, so channel n is (n - 1) * 4; passing 1 or 2 does not name a channel.
#define TIM_CHANNEL_1 0x0u
#define TIM_CHANNEL_2 0x4u
#define TIM_CHANNEL_ALL 0x3Cu
struct TIM_Base_InitTypeDef {
    // Prescaler and Period each hold one less than the count they stand for. With a 64 MHz timer
    // clock, Prescaler 63 gives 1 MHz and Period 999 then gives a period of 1000 counts, or 1 ms.
    uint32_t Prescaler;
    uint32_t CounterMode;
    uint32_t Period;
    uint32_t ClockDivision;
    uint32_t RepetitionCounter;
    uint32_t AutoReloadPreload;
};
struct TIM_OC_InitTypeDef {
    uint32_t OCMode;
    // The compare value, measured against Period + 1: in PWM mode 1, 30 with a Period of 99 is
    // active for 30 of 100 counts.
    uint32_t Pulse;
    uint32_t OCPolarity;
    uint32_t OCFastMode;
};
struct TIM_Encoder_InitTypeDef {
    uint32_t EncoderMode;
    uint32_t IC1Filter;
    uint32_t IC2Filter;
};
struct TIM_MasterConfigTypeDef {
    uint32_t MasterOutputTrigger;
    uint32_t MasterSlaveMode;
};
struct TIM_HandleTypeDef {
    TIM_TypeDef* Instance;
    TIM_Base_InitTypeDef Init;
    // A single link, where the vendor's handle has an array with one entry per request, so a timer
    // here has one DMA channel linked at a time.
    DMA_HandleTypeDef* hdma;
    uint32_t State;
};
HAL_StatusTypeDef HAL_TIM_Base_Init(TIM_HandleTypeDef* htim);
HAL_StatusTypeDef HAL_TIM_Base_Start_IT(TIM_HandleTypeDef* htim);
HAL_StatusTypeDef HAL_TIM_Base_Start(TIM_HandleTypeDef* htim);
HAL_StatusTypeDef HAL_TIM_Base_DeInit(TIM_HandleTypeDef* htim);
HAL_StatusTypeDef HAL_TIM_Base_Stop(TIM_HandleTypeDef* htim);
void HAL_TIM_IRQHandler(TIM_HandleTypeDef* htim);
// Shared by the timers that run with interrupts: the body must check htim before it counts a tick,
// or another timer's period would speed up the time base.
void HAL_TIM_PeriodElapsedCallback(TIM_HandleTypeDef* htim);
HAL_StatusTypeDef HAL_TIM_Encoder_Init(TIM_HandleTypeDef* htim, const TIM_Encoder_InitTypeDef* config);
HAL_StatusTypeDef HAL_TIM_Encoder_Start(TIM_HandleTypeDef* htim, uint32_t channel);
HAL_StatusTypeDef HAL_TIM_PWM_Init(TIM_HandleTypeDef* htim);
HAL_StatusTypeDef HAL_TIM_PWM_ConfigChannel(TIM_HandleTypeDef* htim, const TIM_OC_InitTypeDef* config,
                                            uint32_t channel);
HAL_StatusTypeDef HAL_TIMEx_MasterConfigSynchronization(TIM_HandleTypeDef* htim,
                                                        const TIM_MasterConfigTypeDef* config);
// Starts a DMA of length compare values (bytes) to the channel; the
// pulse-finished callback follows the last one.
HAL_StatusTypeDef HAL_TIM_PWM_Start_DMA(TIM_HandleTypeDef* htim, uint32_t channel, const uint8_t* data,
                                        uint16_t length);
HAL_StatusTypeDef HAL_TIM_PWM_Stop_DMA(TIM_HandleTypeDef* htim, uint32_t channel);
// Until this runs the DMA may still be reading the data given to HAL_TIM_PWM_Start_DMA, so the
// buffer must stay valid and unchanged up to here.
void HAL_TIM_PWM_PulseFinishedCallback(TIM_HandleTypeDef* htim);
uint32_t HAL_TIM_GetCounter(const TIM_HandleTypeDef* htim);
void HAL_TIM_SetCounter(TIM_HandleTypeDef* htim, uint32_t value);
// Expands to a function call, so it yields a value and cannot be assigned to; use the set macro to
// write.
#define __HAL_TIM_GET_COUNTER(h) HAL_TIM_GetCounter(h)
#define __HAL_TIM_SET_COUNTER(h, v) HAL_TIM_SetCounter((h), (v))

// ---- SPI (transmit only, by DMA) ----
struct SPI_TypeDef;
#define SPI1 ((SPI_TypeDef*)0x400C0000u)  // panel 0
#define SPI2 ((SPI_TypeDef*)0x46020000u)  // panel 1
struct SPI_InitTypeDef {
    uint32_t Mode;
    uint32_t Direction;
    uint32_t DataSize;
    uint32_t CLKPolarity;
    uint32_t CLKPhase;
    uint32_t NSS;
    uint32_t BaudRatePrescaler;
};
typedef enum { HAL_SPI_STATE_RESET = 0, HAL_SPI_STATE_READY = 1, HAL_SPI_STATE_BUSY_TX = 3 } HAL_SPI_StateTypeDef;
struct SPI_HandleTypeDef {
    SPI_TypeDef* Instance;
    SPI_InitTypeDef Init;
    DMA_HandleTypeDef* hdmatx;
    // Volatile, as the interrupt path can change it while other code polls for READY.
    volatile HAL_SPI_StateTypeDef State;
    uint32_t ErrorCode;
};
HAL_StatusTypeDef HAL_SPI_Init(SPI_HandleTypeDef* hspi);
HAL_StatusTypeDef HAL_SPI_Transmit(SPI_HandleTypeDef* hspi, const uint8_t* data, uint16_t size, uint32_t timeout);
// Returns while the transfer is still running, so the data must stay untouched until the
// completion or error callback. The size is 16 bits: 150000 elements need three calls, since one
// takes at most 65535.
HAL_StatusTypeDef HAL_SPI_Transmit_DMA(SPI_HandleTypeDef* hspi, const uint8_t* data, uint16_t size);
HAL_SPI_StateTypeDef HAL_SPI_GetState(const SPI_HandleTypeDef* hspi);
HAL_StatusTypeDef HAL_SPI_Abort(SPI_HandleTypeDef* hspi);
void HAL_SPI_IRQHandler(SPI_HandleTypeDef* hspi);
// The controller's status register and its interrupt-enable bits.
#define SPI_FLAG_EOT 0x0008u
#define SPI_FLAG_UDR 0x0020u
#define SPI_FLAG_OVR 0x0040u
#define SPI_FLAG_TIFRE 0x0100u
#define SPI_FLAG_MODF 0x0200u
// These are bits of ErrorCode, not of the status register, and the two sets differ: 0x40 is an
// underrun here but an overrun among the SPI_FLAG values. Test each word with its own set.
#define HAL_SPI_ERROR_MODF 0x01u
#define HAL_SPI_ERROR_OVR 0x04u
#define HAL_SPI_ERROR_FRE 0x08u
#define HAL_SPI_ERROR_UDR 0x40u
uint32_t HAL_SPI_ReadStatus(const SPI_HandleTypeDef* hspi);
// The enable bits sit at the positions of their status flags, so ANDing this with the status
// leaves the events that can raise the interrupt.
uint32_t HAL_SPI_ReadIrqEnable(const SPI_HandleTypeDef* hspi);
void HAL_SPI_ClearStatus(SPI_HandleTypeDef* hspi, uint32_t flags);
// Controller off and its interrupts disabled.
void HAL_SPI_Disable(SPI_HandleTypeDef* hspi);
// Both panels' controllers end up here, so the handle tells which transfer has finished.
void HAL_SPI_TxCpltCallback(SPI_HandleTypeDef* hspi);
void HAL_SPI_ErrorCallback(SPI_HandleTypeDef* hspi);

// ---- UART ----
struct USART_TypeDef;
struct UART_InitTypeDef {
    uint32_t BaudRate;
    uint32_t WordLength;
    uint32_t StopBits;
    uint32_t Parity;
    uint32_t Mode;
    uint32_t HwFlowCtl;
    uint32_t OverSampling;
};
#define UART_DIN_MIDI ((USART_TypeDef*)0x40110000u)  // the DIN MIDI port's UART
struct UART_HandleTypeDef {
    USART_TypeDef* Instance;
    UART_InitTypeDef Init;
    uint32_t TxInvert;
    uint32_t RxInvert;
    // Where interrupt reception stores its bytes; the caller's buffer must last until reception
    // ends.
    uint8_t* pRxBuffPtr;
    uint16_t RxXferSize;
    uint32_t ErrorCode;
};
#define UART_MODE_RX 0x4u
#define UART_MODE_TX 0x8u
// The two direction bits together: 0x4 | 0x8 is 0xC.
#define UART_MODE_TX_RX 0xCu
HAL_StatusTypeDef HAL_UART_Init(UART_HandleTypeDef* huart);
HAL_StatusTypeDef HAL_UART_Transmit(UART_HandleTypeDef* huart, const uint8_t* data, uint16_t size,
                                    uint32_t timeout);
HAL_StatusTypeDef HAL_UART_Receive(UART_HandleTypeDef* huart, uint8_t* data, uint16_t size, uint32_t timeout);
// Arms one reception of size bytes and returns at once. It does not repeat by itself: to keep
// listening, call it again from the receive callback.
HAL_StatusTypeDef HAL_UART_Receive_IT(UART_HandleTypeDef* huart, uint8_t* data, uint16_t size);
void HAL_UART_IRQHandler(UART_HandleTypeDef* huart);
void HAL_UART_RxCpltCallback(UART_HandleTypeDef* huart);
void HAL_UART_TxCpltCallback(UART_HandleTypeDef* huart);
// An overrun ends an interrupt reception, so a port that should go on listening has to be armed
// again after it.
void HAL_UART_ErrorCallback(UART_HandleTypeDef* huart);

// ---- I3C controllers (legacy I2C private transfers to the touch controllers) ----
struct I3C_TypeDef;
#define I3C1 ((I3C_TypeDef*)0x40190000u)
#define I3C2 ((I3C_TypeDef*)0x401A0000u)
// The values are codes, not a ranking, so test them for equality: ERROR is above READY, and so are
// both busy states.
typedef enum { HAL_I3C_STATE_RESET = 0, HAL_I3C_STATE_READY = 0x10, HAL_I3C_STATE_BUSY_TX = 0x12,
               HAL_I3C_STATE_BUSY_RX = 0x22, HAL_I3C_STATE_ERROR = 0xE0 } HAL_I3C_StateTypeDef;
#define HAL_I3C_DIRECTION_WRITE 0u
#define HAL_I3C_DIRECTION_READ 1u
#define I3C_PRIVATE_WITH_ARB_STOP 0x1u
#define I3C_LEGACY_I2C_PRIVATE 0x10u
struct I3C_DataTypeDef {
    uint8_t* pBuffer;
    uint32_t Size;
};
struct I3C_CtrlBufTypeDef {
    uint32_t* pBuffer;
    // Counts 32-bit control words, unlike the Size of the data buffers, which counts bytes.
    uint32_t Size;
};
struct I3C_PrivateTypeDef {
    uint8_t TargetAddr;
    I3C_DataTypeDef TxBuf;
    I3C_DataTypeDef RxBuf;
    // Selects which buffer counts: TxBuf for a write, RxBuf for a read.
    uint32_t Direction;
};
struct I3C_XferTypeDef {
    I3C_CtrlBufTypeDef CtrlBuf;
    I3C_DataTypeDef TxBuf;
    I3C_DataTypeDef RxBuf;
    // Only a pointer is kept, so the descriptor must live until the transfer has ended.
    const I3C_PrivateTypeDef* Desc;  // set by HAL_I3C_AddDescToFrame
};
struct I3C_HandleTypeDef {
    I3C_TypeDef* Instance;
    volatile HAL_I3C_StateTypeDef State;
    uint32_t ErrorCode;
};
HAL_StatusTypeDef HAL_I3C_Init(I3C_HandleTypeDef* hi3c);
// Comes before the transmit or receive call, which works from the xfer prepared here.
HAL_StatusTypeDef HAL_I3C_AddDescToFrame(I3C_HandleTypeDef* hi3c, const void* cccDesc, const I3C_PrivateTypeDef* privDesc,
                                         I3C_XferTypeDef* xfer, uint8_t nbFrame, uint32_t option);
// The _IT calls return once the transfer is started, and its outcome arrives in a callback; the
// forms with a timeout wait for the end instead.
HAL_StatusTypeDef HAL_I3C_Ctrl_Transmit_IT(I3C_HandleTypeDef* hi3c, I3C_XferTypeDef* xfer);
HAL_StatusTypeDef HAL_I3C_Ctrl_Receive_IT(I3C_HandleTypeDef* hi3c, I3C_XferTypeDef* xfer);
HAL_StatusTypeDef HAL_I3C_Ctrl_Transmit(I3C_HandleTypeDef* hi3c, I3C_XferTypeDef* xfer, uint32_t timeout);
HAL_StatusTypeDef HAL_I3C_Ctrl_Receive(I3C_HandleTypeDef* hi3c, I3C_XferTypeDef* xfer, uint32_t timeout);
HAL_StatusTypeDef HAL_I3C_Abort_IT(I3C_HandleTypeDef* hi3c);
HAL_I3C_StateTypeDef HAL_I3C_GetState(const I3C_HandleTypeDef* hi3c);
// The controller's interrupt (lines 96 and 98): completions and errors.
void HAL_I3C_EV_IRQHandler(I3C_HandleTypeDef* hi3c);
void HAL_I3C_CtrlTxCpltCallback(I3C_HandleTypeDef* hi3c);
void HAL_I3C_CtrlRxCpltCallback(I3C_HandleTypeDef* hi3c);
void HAL_I3C_ErrorCallback(I3C_HandleTypeDef* hi3c);

// ---- ADC ----
struct ADC_TypeDef;
#define ADC1 ((ADC_TypeDef*)0x404E0000u)
#define ADC2 ((ADC_TypeDef*)0x404F0000u)
struct ADC_ChannelConfTypeDef {
    uint32_t Channel;
    uint32_t Rank;
    uint32_t SamplingTime;
    uint32_t OffsetNumber;
};
struct ADC_HandleTypeDef {
    ADC_TypeDef* Instance;
    uint32_t Resolution;
    uint32_t Channel;  // the channel of the next conversion
    volatile uint32_t State;
};
HAL_StatusTypeDef HAL_ADC_Init(ADC_HandleTypeDef* hadc);
HAL_StatusTypeDef HAL_ADC_DeInit(ADC_HandleTypeDef* hadc);
// Comes before the start, as it selects what the next conversion measures. A polled reading then
// goes start, poll, get value.
HAL_StatusTypeDef HAL_ADC_ConfigChannel(ADC_HandleTypeDef* hadc, const ADC_ChannelConfTypeDef* config);
HAL_StatusTypeDef HAL_ADC_Start(ADC_HandleTypeDef* hadc);
HAL_StatusTypeDef HAL_ADC_Start_IT(ADC_HandleTypeDef* hadc);
HAL_StatusTypeDef HAL_ADC_Stop(ADC_HandleTypeDef* hadc);
HAL_StatusTypeDef HAL_ADC_PollForConversion(ADC_HandleTypeDef* hadc, uint32_t timeout);
// Holds a new result only after the conversion has ended, so check the poll's status or read it
// from the completion callback.
uint32_t HAL_ADC_GetValue(const ADC_HandleTypeDef* hadc);
// The converters' common control register: configuring an internal channel
// (16 or above) switches its measurement path on here; it stays on until
// the caller clears the bit.
constexpr uintptr_t kAdcCommonCcr = 0x404F0308;
// The mask is 0x00400000. The word serves both converters, so clear this bit with a
// read-modify-write that leaves the others alone.
constexpr uint32_t kAdcCcrInternalPath = 1u << 22;
// End of conversion (lines 81 and 82).
void HAL_ADC_IRQHandler(ADC_HandleTypeDef* hadc);
void HAL_ADC_ConvCpltCallback(ADC_HandleTypeDef* hadc);

// ---- IPCC: the inter-processor mailbox ----
struct IPCC_TypeDef;
#define IPCC1 ((IPCC_TypeDef*)0x40490000u)
typedef enum { IPCC_CHANNEL_DIR_TX = 0, IPCC_CHANNEL_DIR_RX = 1 } IPCC_CHANNELDirTypeDef;
// The callback type names the handle and the handle stores callbacks, so one of them has to be
// declared first.
struct IPCC_HandleTypeDef;
typedef void (*IpccChannelCallback)(IPCC_HandleTypeDef* hipcc, uint32_t channelIndex,
                                    IPCC_CHANNELDirTypeDef direction);
struct IPCC_HandleTypeDef {
    IPCC_TypeDef* Instance;
    // One slot per channel and direction, so a channelIndex must be 0 to 15.
    IpccChannelCallback ChannelCallbackRx[16];
    IpccChannelCallback ChannelCallbackTx[16];
    uint32_t callbackRequest;
    uint32_t State;
};
HAL_StatusTypeDef HAL_IPCC_Init(IPCC_HandleTypeDef* hipcc);
HAL_StatusTypeDef HAL_IPCC_DeInit(IPCC_HandleTypeDef* hipcc);
// Registers cb for one channel in one direction; RX and TX of the same channel are set up
// separately.
HAL_StatusTypeDef HAL_IPCC_ActivateNotification(IPCC_HandleTypeDef* hipcc, uint32_t channelIndex,
                                                IPCC_CHANNELDirTypeDef direction, IpccChannelCallback cb);
HAL_StatusTypeDef HAL_IPCC_DeActivateNotification(IPCC_HandleTypeDef* hipcc, uint32_t channelIndex,
                                                  IPCC_CHANNELDirTypeDef direction);
// RX direction: the channel's message is taken (the acknowledgement); TX: a
// message to the application cores.
HAL_StatusTypeDef HAL_IPCC_NotifyCPU(IPCC_HandleTypeDef* hipcc, uint32_t channelIndex,
                                     IPCC_CHANNELDirTypeDef direction);
// Leads to the receive callbacks. Until the message is acknowledged with HAL_IPCC_NotifyCPU in the
// RX direction, the channel stays occupied for the sender.
void HAL_IPCC_RX_IRQHandler(IPCC_HandleTypeDef* hipcc);
constexpr uint32_t kIpccRxLine = 152;
