// The HAL on this computer: each call is a switch point of the run token and
// acts on the board's models (platform/panel_board).
#include "platform/stm32hal/stm32hal.h"

#include "platform/freertos/freertos.h"
#include "platform/freertos/sim_kernel.h"
#include "platform/panel_board/board_adc.h"
#include "platform/panel_board/board_din.h"
#include "platform/panel_board/board_gpio.h"
#include "platform/panel_board/board_touch.h"
#include "platform/panel_board/board_ipcc.h"
#include "platform/panel_board/board_lcd.h"
#include "platform/panel_board/board_led.h"
#include "platform/panel_board/board_timers.h"
#include "platform/panel_board/panel_board.h"

#include <chrono>
#include <cstdio>
#include <thread>
#include <utility>
#include <vector>

namespace {

// Each HAL call acts on a model, and an asynchronous transfer runs in three steps. The start call
// schedules a finish function on the simulated clock, the finish function raises the peripheral's
// interrupt, and the IRQ handler here consumes the recorded completion and calls the user's
// callback. SPI, I3C and ADC keep that record in arrays indexed 0 or 1 by instance, while the LED
// timers keep it in the DMA handle's Done. Handles are passed on by pointer, so they must outlive
// the transfer. Cleaned cache ranges are remembered so that DMA starts can log a source that was
// not cleaned.
uint32_t s_Tick;
// Keyed by start address. Entries stay for the whole run, and a repeated clean only replaces the
// size.
std::vector<std::pair<uintptr_t, uint32_t>> s_Cleaned;  // data cache lines cleaned, by range
// Set by SpiFinished and consumed by HAL_SPI_IRQHandler. Abort and disable clear it, so an
// interrupt that comes after them delivers nothing.
bool s_SpiDone[2];
uint32_t s_SpiStatus[2];
uint32_t s_SpiIrqEnable[2];
// The scheduled finish of each panel's transfer, or 0 when none is pending. HAL_SPI_Abort needs it
// to cancel.
uint64_t s_SpiEvent[2];

uintptr_t Addr(const void* p)
{
    return reinterpret_cast<uintptr_t>(p);
}

int PortIndex(GPIO_TypeDef* port)
{
    return BoardGpio_PortOf(Addr(port));
}

// Gives the lowest set bit: 0x0030 yields 4, and an empty mask yields -1.
int PinIndex(uint16_t pin)
{
    for (int i = 0; i < 16; i++) {
        if (pin & (1u << i))
            return i;
    }
    return -1;
}

// Callers that accept a null handle must test it first, since h is read here. The result -1 must
// not reach the per-panel arrays.
int SpiPanel(const SPI_HandleTypeDef* h)
{
    return h->Instance == SPI1 ? 0 : h->Instance == SPI2 ? 1 : -1;
}

// A DMA source must lie in lines cleaned from the data cache.
void CheckCleaned(const char* who, const void* data, uint32_t size)
{
    const uintptr_t a = Addr(data);
    for (const auto& r : s_Cleaned) {
        // The source must fit inside one recorded range; two adjoining ranges are not joined.
        // After a clean of 64 bytes at 0x1000, 32 bytes at 0x1020 pass because both ends are
        // 0x1040, but 33 bytes do not.
        if (a >= r.first && a + size <= r.first + r.second)
            return;
    }
    // A miss is only logged. The transfer that asked for the check still goes ahead.
    PanelBoard_Log("panel_dma", "%s source 0x%lx+%u not cleaned from the data cache", who,
                   static_cast<unsigned long>(a), static_cast<unsigned>(size));
}

void SpiFinished(void* p)
{
    SPI_HandleTypeDef* h = static_cast<SPI_HandleTypeDef*>(p);
    const int panel = SpiPanel(h);
    // The event has fired, so its id is dropped before anything else; a later abort must not
    // cancel it. State stays BUSY_TX until the interrupt handler runs.
    s_SpiEvent[panel] = 0;
    s_SpiDone[panel] = true;
    // Injected flags join the end-of-transfer flag and stay readable until they are cleared or
    // HAL_SPI_IRQHandler runs.
    s_SpiStatus[panel] |= SPI_FLAG_EOT | BoardLcd_TakeInjectedStatus(panel);
    SimKernel_RaiseIrq(panel == 0 ? 112 : 139);
}

// With a DMA handle linked, completion goes through Done and the channel's interrupt to
// HAL_DMA_IRQHandler. Without one, the callback runs straight from the scheduled event.
void PwmFinished(void* p)
{
    TIM_HandleTypeDef* h = static_cast<TIM_HandleTypeDef*>(p);
    if (h->hdma) {
        h->hdma->Done = 1;
        SimKernel_RaiseIrq(h->Instance == TIM4 ? 64 : 65);
    } else {
        HAL_TIM_PWM_PulseFinishedCallback(h);
    }
}

}  // namespace

HAL_StatusTypeDef HAL_Init(void)
{
    SimKernel_Point();
    return HAL_InitTick(15);
}

HAL_StatusTypeDef HAL_InitTick(uint32_t priority)
{
    NVIC_SetPriority(static_cast<IRQn_Type>(kBoardTimeBaseLine), priority);
    NVIC_EnableIRQ(static_cast<IRQn_Type>(kBoardTimeBaseLine));
    BoardTimers_StartTimeBase();
    return HAL_OK;
}

uint32_t HAL_GetTick(void)
{
    SimKernel_Point();
    // Atomic access keeps the count whole when it is read and advanced on different threads.
    // Relaxed order is enough because no other data is published through it.
    return __atomic_load_n(&s_Tick, __ATOMIC_RELAXED);
}

void HAL_IncTick(void)
{
    __atomic_fetch_add(&s_Tick, 1, __ATOMIC_RELAXED);
}

void HAL_Delay(uint32_t ms)
{
    // A task spends simulated time, while a caller outside any task has no simulated core to
    // occupy and sleeps in real time.
    if (SimKernel_InTask())
        SimKernel_Busy(ms);  // a busy wait: the caller keeps the core
    else
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

void HAL_GPIO_Init(GPIO_TypeDef* port, const GPIO_InitTypeDef* init)
{
    SimKernel_Point();
    if (init)
        BoardGpio_Configure(PortIndex(port), init->Pin, init->Mode, init->Pull);
}

void HAL_GPIO_DeInit(GPIO_TypeDef* port, uint32_t pins)
{
    SimKernel_Point();
    BoardGpio_Configure(PortIndex(port), pins, GPIO_MODE_ANALOG, GPIO_NOPULL);
}

GPIO_PinState HAL_GPIO_ReadPin(GPIO_TypeDef* port, uint16_t pin)
{
    SimKernel_Point();
    // PinIndex picks one pin, so a mask with several bits reads only the lowest.
    return BoardGpio_Read(PortIndex(port), PinIndex(pin)) ? GPIO_PIN_SET : GPIO_PIN_RESET;
}

void HAL_GPIO_WritePin(GPIO_TypeDef* port, uint16_t pins, GPIO_PinState state)
{
    SimKernel_Point();
    BoardGpio_Write(PortIndex(port), pins, state == GPIO_PIN_SET);
}

void HAL_GPIO_TogglePin(GPIO_TypeDef* port, uint16_t pins)
{
    SimKernel_Point();
    for (int i = 0; i < 16; i++) {
        // Pins are read and flipped one by one, so mixed levels each invert: for mask 0x0003 with
        // pin 0 high and pin 1 low, the result is low and high.
        if (pins & (1u << i))
            BoardGpio_Write(PortIndex(port), 1u << i, !BoardGpio_Read(PortIndex(port), i));
    }
}

void HAL_EXTI_IRQHandler(uint16_t line)
{
    const uint32_t edges = BoardGpio_TakeExti(line);
    if (edges & 1)
        HAL_GPIO_EXTI_Rising_Callback(static_cast<uint16_t>(1u << line));
    if (edges & 2)
        HAL_GPIO_EXTI_Falling_Callback(static_cast<uint16_t>(1u << line));
}

void HAL_EXTI_Mask(uint16_t line, bool masked)
{
    BoardGpio_MaskExti(line, masked);
}

void HAL_RCC_EnableClock(uintptr_t word, uint32_t bits)
{
    // Read, modify and write, so clocks already enabled through the same word stay on.
    Reg_Write32(word, Reg_Read32(word) | bits);
}

void HAL_RCC_DisableClock(uintptr_t word, uint32_t bits)
{
    Reg_Write32(word, Reg_Read32(word) & ~bits);
}

int ResMgr_Request(uint32_t resourceClass, uint32_t id)
{
    SimKernel_Point();
    // The board decides whether a claim is refused, which lets a run exercise the caller's refusal
    // path. Both outcomes are logged.
    const bool refused = PanelBoard_ClaimRefused(resourceClass, id);
    PanelBoard_Log("panel_claims", "request %u %u%s", static_cast<unsigned>(resourceClass), static_cast<unsigned>(id),
                   refused ? " refused" : "");
    return refused ? RESMGR_STATUS_ACCESS_ERROR : RESMGR_STATUS_ACCESS_OK;
}

int ResMgr_Release(uint32_t resourceClass, uint32_t id)
{
    PanelBoard_Log("panel_claims", "release %u %u", static_cast<unsigned>(resourceClass), static_cast<unsigned>(id));
    return RESMGR_STATUS_ACCESS_OK;
}

void HAL_MPU_ConfigRegion(const MPU_Region_InitTypeDef* r)
{
    if (r)
        PanelBoard_Log("panel_claims", "mpu %u 0x%08X-0x%08X attr %u", static_cast<unsigned>(r->Number),
                       static_cast<unsigned>(r->BaseAddress), static_cast<unsigned>(r->LimitAddress),
                       static_cast<unsigned>(r->AttributesIndex));
}

void HAL_MPU_Enable(uint32_t) {}
HAL_StatusTypeDef HAL_ICACHE_Enable(void) { return HAL_OK; }
HAL_StatusTypeDef HAL_DCACHE_Enable(void) { return HAL_OK; }

HAL_StatusTypeDef HAL_DCACHE_CleanByAddr(const void* address, uint32_t size)
{
    // An unaligned start is refused and not recorded, so it does not count as cleaned for a later
    // DMA start. For example, 0x1010 leaves 16 and fails, while 0x1020 passes.
    if (Addr(address) % 32 != 0) {
        PanelBoard_Log("panel_dma", "clean 0x%lx: not on a 32-byte line", static_cast<unsigned long>(Addr(address)));
        return HAL_ERROR;
    }
    for (auto& r : s_Cleaned) {
        // The newest size wins even when it is smaller: cleaning 64 and then 32 bytes at one
        // address leaves 32 covered.
        if (r.first == Addr(address)) {
            r.second = size;
            return HAL_OK;
        }
    }
    s_Cleaned.emplace_back(Addr(address), size);
    return HAL_OK;
}

HAL_StatusTypeDef HAL_DMA_Init(DMA_HandleTypeDef* hdma)
{
    if (hdma)
        PanelBoard_Log("panel_claims", "dma channel %u request %u attributes 0x%08X", static_cast<unsigned>(hdma->Channel),
                       static_cast<unsigned>(hdma->Request), static_cast<unsigned>(hdma->Attributes));
    return HAL_OK;
}

void HAL_DMA_IRQHandler(DMA_HandleTypeDef* hdma)
{
    // Done is set by PwmFinished; an interrupt without it has nothing to deliver.
    if (!hdma || !hdma->Done)
        return;
    // Cleared before the callback, so a completion recorded while the callback runs is not wiped
    // out.
    hdma->Done = 0;
    TIM_HandleTypeDef* t = static_cast<TIM_HandleTypeDef*>(hdma->Parent);
    // Parent must point back to the timer handle. With a null Parent or another timer, the
    // completion ends here without a callback.
    if (t && (t->Instance == TIM4 || t->Instance == TIM5))
        HAL_TIM_PWM_PulseFinishedCallback(t);
}

HAL_StatusTypeDef HAL_TIM_Base_Init(TIM_HandleTypeDef*) { return HAL_OK; }
HAL_StatusTypeDef HAL_TIM_Base_DeInit(TIM_HandleTypeDef*) { return HAL_OK; }
HAL_StatusTypeDef HAL_TIM_Base_Start(TIM_HandleTypeDef*) { return HAL_OK; }
HAL_StatusTypeDef HAL_TIM_Base_Stop(TIM_HandleTypeDef*) { return HAL_OK; }

HAL_StatusTypeDef HAL_TIM_Base_Start_IT(TIM_HandleTypeDef* htim)
{
    // Only TIM6 drives the time base; starting another timer succeeds without effect.
    if (htim && htim->Instance == TIM6)
        BoardTimers_StartTimeBase();
    return HAL_OK;
}

void HAL_TIM_IRQHandler(TIM_HandleTypeDef* htim)
{
    // The instance is tested first, so a call for another timer does not take the pending TIM6
    // update.
    if (htim && htim->Instance == TIM6 && BoardTimers_TakeTimeBaseUpdate())
        HAL_TIM_PeriodElapsedCallback(htim);
}

HAL_StatusTypeDef HAL_TIM_Encoder_Init(TIM_HandleTypeDef*, const TIM_Encoder_InitTypeDef*) { return HAL_OK; }
HAL_StatusTypeDef HAL_TIM_Encoder_Start(TIM_HandleTypeDef*, uint32_t) { return HAL_OK; }
HAL_StatusTypeDef HAL_TIM_PWM_Init(TIM_HandleTypeDef*) { return HAL_OK; }
HAL_StatusTypeDef HAL_TIM_PWM_ConfigChannel(TIM_HandleTypeDef*, const TIM_OC_InitTypeDef*, uint32_t) { return HAL_OK; }
HAL_StatusTypeDef HAL_TIMEx_MasterConfigSynchronization(TIM_HandleTypeDef*, const TIM_MasterConfigTypeDef*)
{
    return HAL_OK;
}

HAL_StatusTypeDef HAL_TIM_PWM_Start_DMA(TIM_HandleTypeDef* htim, uint32_t, const uint8_t* data, uint16_t length)
{
    SimKernel_Point();
    if (!htim || !data || !length || (htim->Instance != TIM4 && htim->Instance != TIM5))
        return HAL_ERROR;
    CheckCleaned("led", data, length);
    // The model receives the whole frame at the start and only the completion is delayed. A frame
    // of 600 compare values finishes 600 µs later.
    BoardLed_Frame(htim->Instance == TIM4 ? 0 : 1, data, length);
    // One compare value a microsecond.
    SimKernel_At(SimKernel_NowUs() + length, PwmFinished, htim);
    return HAL_OK;
}

HAL_StatusTypeDef HAL_TIM_PWM_Stop_DMA(TIM_HandleTypeDef*, uint32_t) { return HAL_OK; }

uint32_t HAL_TIM_GetCounter(const TIM_HandleTypeDef* htim)
{
    SimKernel_Point();
    // TIM2 is the encoder and TIM3 the free-running counter; any other timer reads as 0.
    if (htim->Instance == TIM2)
        return BoardTimers_EncoderCount();
    if (htim->Instance == TIM3)
        return BoardTimers_FreeRunning();
    return 0;
}

void HAL_TIM_SetCounter(TIM_HandleTypeDef* htim, uint32_t value)
{
    // Only the encoder count can be set. Writes to other timers are ignored, including the
    // free-running TIM3.
    if (htim->Instance == TIM2)
        BoardTimers_SetEncoderCount(value);
}

HAL_StatusTypeDef HAL_SPI_Init(SPI_HandleTypeDef* hspi)
{
    if (!hspi || SpiPanel(hspi) < 0)
        return HAL_ERROR;
    hspi->State = HAL_SPI_STATE_READY;
    return HAL_OK;
}

HAL_StatusTypeDef HAL_SPI_Transmit(SPI_HandleTypeDef* hspi, const uint8_t* data, uint16_t size, uint32_t)
{
    SimKernel_Point();
    if (!hspi || SpiPanel(hspi) < 0 || !data)
        return HAL_ERROR;
    // The blocking send hands over the bytes at once and leaves State, the status flags and the
    // timeout alone.
    BoardLcd_Bytes(SpiPanel(hspi), data, size);
    return HAL_OK;
}

// Completion is scheduled after the time the bits take at 40 per microsecond, rounded up. For 100
// bytes that is (800 + 39) / 40 = 20 µs; a single byte gives 47 / 40 = 1, so the delay is at least
// 1 µs.
HAL_StatusTypeDef HAL_SPI_Transmit_DMA(SPI_HandleTypeDef* hspi, const uint8_t* data, uint16_t size)
{
    SimKernel_Point();
    if (!hspi || SpiPanel(hspi) < 0 || !data || !size)
        return HAL_ERROR;
    // BUSY_TX lasts until the interrupt handler, an abort or a new init resets it. A second start
    // in that time is turned away before the panel sees any bytes.
    if (hspi->State == HAL_SPI_STATE_BUSY_TX)
        return HAL_BUSY;
    CheckCleaned("spi", data, size);
    hspi->State = HAL_SPI_STATE_BUSY_TX;
    const int panel = SpiPanel(hspi);
    // The panel takes the data now, ahead of the simulated completion.
    BoardLcd_Bytes(panel, data, size);
    // These enable bits outlast the completion; HAL_SPI_Disable is what clears them.
    s_SpiIrqEnable[panel] = SPI_FLAG_EOT | SPI_FLAG_OVR | SPI_FLAG_UDR | SPI_FLAG_MODF | SPI_FLAG_TIFRE;
    // A withheld transfer leaves State at BUSY_TX with no finish scheduled, so the caller needs
    // its own timeout and then HAL_SPI_Abort before it can send again.
    if (BoardLcd_DmaWithheld(panel))
        return HAL_OK;  // the model never completes it
    // 40 Mbit/s.
    s_SpiEvent[panel] =
        SimKernel_At(SimKernel_NowUs() + (static_cast<uint64_t>(size) * 8 + 39) / 40, SpiFinished, hspi);
    return HAL_OK;
}

HAL_SPI_StateTypeDef HAL_SPI_GetState(const SPI_HandleTypeDef* hspi)
{
    SimKernel_Point();
    return hspi->State;
}

HAL_StatusTypeDef HAL_SPI_Abort(SPI_HandleTypeDef* hspi)
{
    const int panel = hspi ? SpiPanel(hspi) : -1;
    if (panel < 0)
        return HAL_ERROR;
    // Without the cancel, the old finish would fire later and mark a newer transfer as done.
    if (s_SpiEvent[panel])
        SimKernel_Cancel(s_SpiEvent[panel]);
    s_SpiEvent[panel] = 0;
    // Covers a transfer that has finished but whose interrupt is not yet handled: the handler will
    // find nothing. No completion callback follows an abort.
    s_SpiDone[panel] = false;
    s_SpiStatus[panel] = 0;
    hspi->State = HAL_SPI_STATE_READY;
    PanelBoard_Log("panel_lcd", "lcd%d transfer aborted", panel);
    return HAL_OK;
}

uint32_t HAL_SPI_ReadStatus(const SPI_HandleTypeDef* hspi)
{
    const int panel = hspi ? SpiPanel(hspi) : -1;
    return panel < 0 ? 0 : s_SpiStatus[panel];
}

uint32_t HAL_SPI_ReadIrqEnable(const SPI_HandleTypeDef* hspi)
{
    const int panel = hspi ? SpiPanel(hspi) : -1;
    return panel < 0 ? 0 : s_SpiIrqEnable[panel];
}

void HAL_SPI_ClearStatus(SPI_HandleTypeDef* hspi, uint32_t flags)
{
    const int panel = hspi ? SpiPanel(hspi) : -1;
    // Only the flags change; a recorded completion is still delivered by the interrupt handler.
    if (panel >= 0)
        s_SpiStatus[panel] &= ~flags;
}

void HAL_SPI_Disable(SPI_HandleTypeDef* hspi)
{
    const int panel = hspi ? SpiPanel(hspi) : -1;
    if (panel >= 0) {
        s_SpiIrqEnable[panel] = 0;
        // Drops a completion that is waiting for its interrupt. State and a scheduled finish are
        // left alone; HAL_SPI_Abort deals with those.
        s_SpiDone[panel] = false;
    }
}

void HAL_SPI_IRQHandler(SPI_HandleTypeDef* hspi)
{
    const int panel = SpiPanel(hspi);
    if (panel < 0 || !s_SpiDone[panel])
        return;
    s_SpiDone[panel] = false;
    // Injected flags vanish here too and do not change which callback runs, so code that wants
    // them must read the status before calling this handler.
    s_SpiStatus[panel] = 0;
    // READY must come before the callback, or a callback that starts the next transfer would get
    // HAL_BUSY.
    hspi->State = HAL_SPI_STATE_READY;
    HAL_SPI_TxCpltCallback(hspi);
}

HAL_StatusTypeDef HAL_UART_Init(UART_HandleTypeDef* huart)
{
    if (!huart)
        return HAL_ERROR;
    // Only the DIN MIDI port has a line to open; other UARTs need no setup here.
    if (huart->Instance != UART_DIN_MIDI)
        return HAL_OK;
    PanelBoard_Log("panel_uart", "uart 0x40110000 %u bit/s %u%c%u oversampling %u mode%s%s tx %s rx %s",
                   static_cast<unsigned>(huart->Init.BaudRate), static_cast<unsigned>(huart->Init.WordLength),
                   huart->Init.Parity ? 'P' : 'N', static_cast<unsigned>(huart->Init.StopBits),
                   static_cast<unsigned>(huart->Init.OverSampling), (huart->Init.Mode & UART_MODE_TX) ? " tx" : "",
                   (huart->Init.Mode & UART_MODE_RX) ? " rx" : "", huart->TxInvert ? "inverted" : "normal",
                   huart->RxInvert ? "inverted" : "normal");
    if (BoardDin_Open() != 0)
        return HAL_ERROR;
    BoardDin_SetLine(huart->Init.BaudRate, huart->TxInvert != 0, huart->RxInvert != 0);
    return HAL_OK;
}

HAL_StatusTypeDef HAL_UART_Transmit(UART_HandleTypeDef* huart, const uint8_t* data, uint16_t size, uint32_t)
{
    SimKernel_Point();
    if (!huart || !data)
        return HAL_ERROR;
    if (huart->Instance == UART_DIN_MIDI) {
        // 31250 bit/s, 10 bits a byte: the blocking send keeps the core that long.
        SimKernel_BusyUs(static_cast<uint64_t>(size) * kBoardDinByteUs);
        // The message reaches the model in one piece after the busy time has passed.
        BoardDin_Send(data, size);
        return HAL_OK;
    }
    // The console UART is the program's output.
    std::fwrite(data, 1, size, stdout);
    std::fflush(stdout);
    return HAL_OK;
}

HAL_StatusTypeDef HAL_UART_Receive(UART_HandleTypeDef*, uint8_t*, uint16_t, uint32_t timeout)
{
    // No data ever arrives by this path. A finite timeout is waited out, while HAL_MAX_DELAY
    // returns at once instead of hanging the caller.
    if (timeout != HAL_MAX_DELAY)
        HAL_Delay(timeout);
    return HAL_TIMEOUT;
}

HAL_StatusTypeDef HAL_UART_Receive_IT(UART_HandleTypeDef* huart, uint8_t* data, uint16_t size)
{
    if (!huart)
        return HAL_ERROR;
    huart->pRxBuffPtr = data;
    // A nonzero size arms the receive. HAL_UART_IRQHandler completes it on the first byte, so arm
    // one byte at a time.
    huart->RxXferSize = size;
    return HAL_OK;
}

void HAL_UART_IRQHandler(UART_HandleTypeDef* huart)
{
    if (!huart || huart->Instance != UART_DIN_MIDI)
        return;
    if (BoardDin_TakeError()) {
        huart->ErrorCode = 2;  // framing
        // The error also disarms the receive. The error callback has to arm it again, or the bytes
        // taken below are dropped.
        huart->RxXferSize = 0;
        HAL_UART_ErrorCallback(huart);
    }
    uint8_t b = 0;
    // A byte arriving while no receive is armed is lost (overrun).
    while (BoardDin_TakeByte(&b)) {
        if (huart->pRxBuffPtr && huart->RxXferSize) {
            huart->pRxBuffPtr[0] = b;
            // Disarmed before the callback, because the callback may arm the next byte through
            // HAL_UART_Receive_IT. Clearing the size afterwards would undo that and lose the
            // following byte.
            huart->RxXferSize = 0;
            HAL_UART_RxCpltCallback(huart);
        }
    }
}

namespace {

int I3cBus(const I3C_HandleTypeDef* h)
{
    return h->Instance == I3C1 ? 0 : h->Instance == I3C2 ? 1 : -1;
}

// Completions of the two buses: 0 none, 1 transmit, 2 receive, 3 error.
int s_I3cDone[2];
I3C_HandleTypeDef* s_I3cHandle[2];

void I3cFinished(void* p)
{
    // The pointer carries the bus number itself, not an address. The outcome was already stored by
    // I3cStart, so only the interrupt remains to be raised.
    const int bus = static_cast<int>(reinterpret_cast<uintptr_t>(p));
    SimKernel_RaiseIrq(bus == 0 ? 96 : 98);
}

HAL_StatusTypeDef I3cStart(I3C_HandleTypeDef* h, I3C_XferTypeDef* x, bool rx)
{
    SimKernel_Point();
    const int bus = h ? I3cBus(h) : -1;
    // One transfer at a time per handle: State must be READY, which init, abort and the event
    // handler restore.
    if (bus < 0 || !x || !x->Desc || h->State != HAL_I3C_STATE_READY)
        return HAL_ERROR;
    const I3C_PrivateTypeDef* d = x->Desc;
    // The model moves the data immediately, but the caller learns the result only from the later
    // callback. A return of 0 is success, -2 a held bus, and any other value an error.
    const int rc = rx ? BoardTouch_Read(bus, d->TargetAddr, d->RxBuf.pBuffer, d->RxBuf.Size)
                      : BoardTouch_Write(bus, d->TargetAddr, d->TxBuf.pBuffer, d->TxBuf.Size);
    s_I3cHandle[bus] = h;
    h->State = rx ? HAL_I3C_STATE_BUSY_RX : HAL_I3C_STATE_BUSY_TX;
    // State stays busy with no interrupt to come, so the caller must time out and call
    // HAL_I3C_Abort_IT.
    if (rc == -2)
        return HAL_OK;  // the target holds the bus: no completion
    s_I3cDone[bus] = rc != 0 ? 3 : rx ? 2 : 1;
    // Standard-mode I2C: about 90 µs a byte with its address.
    const uint32_t bytes = 1 + (rx ? d->RxBuf.Size : d->TxBuf.Size);
    // The extra byte is the address: a 6-byte read takes (1 + 6) * 90 = 630 µs.
    SimKernel_At(SimKernel_NowUs() + bytes * 90, I3cFinished, reinterpret_cast<void*>(static_cast<uintptr_t>(bus)));
    return HAL_OK;
}

}  // namespace

HAL_StatusTypeDef HAL_I3C_Init(I3C_HandleTypeDef* h)
{
    if (!h || I3cBus(h) < 0)
        return HAL_ERROR;
    h->State = HAL_I3C_STATE_READY;
    return HAL_OK;
}

HAL_StatusTypeDef HAL_I3C_AddDescToFrame(I3C_HandleTypeDef* h, const void*, const I3C_PrivateTypeDef* d,
                                         I3C_XferTypeDef* x, uint8_t, uint32_t)
{
    if (!h || !d || !x)
        return HAL_ERROR;
    // Only the pointer is kept, so the descriptor must still exist when the transfer starts.
    x->Desc = d;
    return HAL_OK;
}

HAL_StatusTypeDef HAL_I3C_Ctrl_Transmit_IT(I3C_HandleTypeDef* h, I3C_XferTypeDef* x) { return I3cStart(h, x, false); }
HAL_StatusTypeDef HAL_I3C_Ctrl_Receive_IT(I3C_HandleTypeDef* h, I3C_XferTypeDef* x) { return I3cStart(h, x, true); }

HAL_StatusTypeDef HAL_I3C_Ctrl_Transmit(I3C_HandleTypeDef* h, I3C_XferTypeDef* x, uint32_t)
{
    const int bus = h ? I3cBus(h) : -1;
    if (bus < 0 || !x || !x->Desc)
        return HAL_ERROR;
    // The blocking form goes straight to the model, without checking State or raising an
    // interrupt. A held bus is reported as a timeout at once, without waiting.
    const int rc = BoardTouch_Write(bus, x->Desc->TargetAddr, x->Desc->TxBuf.pBuffer, x->Desc->TxBuf.Size);
    return rc == -2 ? HAL_TIMEOUT : rc ? HAL_ERROR : HAL_OK;
}

HAL_StatusTypeDef HAL_I3C_Ctrl_Receive(I3C_HandleTypeDef* h, I3C_XferTypeDef* x, uint32_t)
{
    const int bus = h ? I3cBus(h) : -1;
    if (bus < 0 || !x || !x->Desc)
        return HAL_ERROR;
    const int rc = BoardTouch_Read(bus, x->Desc->TargetAddr, x->Desc->RxBuf.pBuffer, x->Desc->RxBuf.Size);
    return rc == -2 ? HAL_TIMEOUT : rc ? HAL_ERROR : HAL_OK;
}

HAL_StatusTypeDef HAL_I3C_Abort_IT(I3C_HandleTypeDef* h)
{
    const int bus = h ? I3cBus(h) : -1;
    if (bus < 0)
        return HAL_ERROR;
    // With the record at 0, an interrupt that arrives before the next start finds nothing to
    // deliver.
    s_I3cDone[bus] = 0;
    h->State = HAL_I3C_STATE_READY;
    return HAL_OK;
}

HAL_I3C_StateTypeDef HAL_I3C_GetState(const I3C_HandleTypeDef* h)
{
    SimKernel_Point();
    return h->State;
}

void HAL_I3C_EV_IRQHandler(I3C_HandleTypeDef* h)
{
    const int bus = h ? I3cBus(h) : -1;
    if (bus < 0 || !s_I3cDone[bus])
        return;
    const int done = s_I3cDone[bus];
    // The outcome is copied, then cleared, and State made READY before any callback. A callback
    // can then start the next transfer, which I3cStart would otherwise refuse.
    s_I3cDone[bus] = 0;
    h->State = HAL_I3C_STATE_READY;
    if (done == 1)
        HAL_I3C_CtrlTxCpltCallback(h);
    else if (done == 2)
        HAL_I3C_CtrlRxCpltCallback(h);
    else {
        h->ErrorCode = 4;  // not acknowledged
        HAL_I3C_ErrorCallback(h);
    }
}

namespace {

int AdcOf(const ADC_HandleTypeDef* h)
{
    return h->Instance == ADC1 ? 0 : h->Instance == ADC2 ? 1 : -1;
}

// The latest result of each ADC, written by a polled start or by AdcFinished and read by
// HAL_ADC_GetValue.
uint32_t s_AdcValue[2];
bool s_AdcDone[2];

void AdcFinished(void* p)
{
    ADC_HandleTypeDef* h = static_cast<ADC_HandleTypeDef*>(p);
    const int c = AdcOf(h);
    // Sampled when the conversion ends, using the channel selected at that moment, so do not
    // reconfigure the handle while a conversion is running.
    s_AdcValue[c] = BoardAdc_Get(c, h->Channel);
    s_AdcDone[c] = true;
    SimKernel_RaiseIrq(c == 0 ? 81 : 82);
}

}  // namespace

HAL_StatusTypeDef HAL_ADC_Init(ADC_HandleTypeDef* h) { return h && AdcOf(h) >= 0 ? HAL_OK : HAL_ERROR; }
HAL_StatusTypeDef HAL_ADC_DeInit(ADC_HandleTypeDef*) { return HAL_OK; }

HAL_StatusTypeDef HAL_ADC_ConfigChannel(ADC_HandleTypeDef* h, const ADC_ChannelConfTypeDef* c)
{
    if (!h || !c || AdcOf(h) < 0)
        return HAL_ERROR;
    h->Channel = c->Channel;
    // Channels from 16 up also need the internal path bit in the common register. It stays set
    // when a lower channel is selected later.
    if (c->Channel >= 16)
        Reg_Write32(kAdcCommonCcr, Reg_Read32(kAdcCommonCcr) | kAdcCcrInternalPath);
    return HAL_OK;
}

HAL_StatusTypeDef HAL_ADC_Start(ADC_HandleTypeDef* h)
{
    SimKernel_Point();
    if (!h || AdcOf(h) < 0)
        return HAL_ERROR;
    s_AdcDone[AdcOf(h)] = false;
    // The polled form samples at the start; HAL_ADC_PollForConversion then only spends the
    // conversion time.
    s_AdcValue[AdcOf(h)] = BoardAdc_Get(AdcOf(h), h->Channel);
    return HAL_OK;
}

HAL_StatusTypeDef HAL_ADC_Start_IT(ADC_HandleTypeDef* h)
{
    SimKernel_Point();
    if (!h || AdcOf(h) < 0)
        return HAL_ERROR;
    // Drops a completion left from an earlier conversion, so it cannot pass for the new one.
    s_AdcDone[AdcOf(h)] = false;
    SimKernel_At(SimKernel_NowUs() + BoardAdc_ConversionUs(), AdcFinished, h);
    return HAL_OK;
}

HAL_StatusTypeDef HAL_ADC_Stop(ADC_HandleTypeDef*) { return HAL_OK; }

HAL_StatusTypeDef HAL_ADC_PollForConversion(ADC_HandleTypeDef* h, uint32_t)
{
    // The conversion's time passes with the caller busy.
    SimKernel_BusyUs(BoardAdc_ConversionUs());
    return h ? HAL_OK : HAL_ERROR;
}

uint32_t HAL_ADC_GetValue(const ADC_HandleTypeDef* h)
{
    return h && AdcOf(h) >= 0 ? s_AdcValue[AdcOf(h)] : 0;
}

void HAL_ADC_IRQHandler(ADC_HandleTypeDef* h)
{
    const int c = h ? AdcOf(h) : -1;
    if (c < 0 || !s_AdcDone[c])
        return;
    // Cleared first, so the callback may start another conversion.
    s_AdcDone[c] = false;
    HAL_ADC_ConvCpltCallback(h);
}

HAL_StatusTypeDef HAL_IPCC_Init(IPCC_HandleTypeDef* hipcc)
{
    if (!hipcc || hipcc->Instance != IPCC1)
        return HAL_ERROR;
    BoardIpcc_WatchRemoteproc();
    return HAL_OK;
}

HAL_StatusTypeDef HAL_IPCC_DeInit(IPCC_HandleTypeDef*) { return HAL_OK; }

HAL_StatusTypeDef HAL_IPCC_ActivateNotification(IPCC_HandleTypeDef* hipcc, uint32_t ch,
                                                IPCC_CHANNELDirTypeDef dir, IpccChannelCallback cb)
{
    SimKernel_Point();
    if (!hipcc || ch >= 16)
        return HAL_ERROR;
    if (dir == IPCC_CHANNEL_DIR_RX) {
        // The callback is stored before the channel goes active, so a signal arriving right away
        // finds it.
        hipcc->ChannelCallbackRx[ch] = cb;
        BoardIpcc_SetActive(ch, true);
    } else {
        hipcc->ChannelCallbackTx[ch] = cb;
    }
    return HAL_OK;
}

HAL_StatusTypeDef HAL_IPCC_DeActivateNotification(IPCC_HandleTypeDef* hipcc, uint32_t ch, IPCC_CHANNELDirTypeDef dir)
{
    if (!hipcc || ch >= 16)
        return HAL_ERROR;
    // The channel goes inactive, but its stored callback pointer remains.
    if (dir == IPCC_CHANNEL_DIR_RX)
        BoardIpcc_SetActive(ch, false);
    return HAL_OK;
}

HAL_StatusTypeDef HAL_IPCC_NotifyCPU(IPCC_HandleTypeDef* hipcc, uint32_t ch, IPCC_CHANNELDirTypeDef dir)
{
    if (!hipcc || ch >= 16)
        return HAL_ERROR;
    if (dir == IPCC_CHANNEL_DIR_RX)
        BoardIpcc_Ack(ch);
    return HAL_OK;
}

void HAL_IPCC_RX_IRQHandler(IPCC_HandleTypeDef* hipcc)
{
    const uint32_t mask = BoardIpcc_TakeSignalled();
    for (uint32_t ch = 0; ch < 16; ch++) {
        // Channels run in ascending order: mask 0x0005 serves 0 and then 2. A signalled channel
        // without a callback is skipped.
        if ((mask & (1u << ch)) && hipcc->ChannelCallbackRx[ch])
            hipcc->ChannelCallbackRx[ch](hipcc, ch, IPCC_CHANNEL_DIR_RX);
    }
}
