// The HAL in the portable test images: every call succeeds; a DMA transfer
// finishes at once.
#include "platform/stm32hal/stm32hal.h"

#include "platform/freertos/freertos.h"

namespace {
// Answers HAL calls with fixed results and touches no peripheral. Interrupt-style starts for the
// LED timers, I3C and the ADC run the completion callback inside the start call, so the interrupt
// handlers are empty and callers must be ready for the callback before they start. Handles keep
// just a few values, such as State, the ADC channel and the IPCC callbacks. Time is the FreeRTOS
// tick count plus the increments held in s_Tick.
uint32_t s_Tick;
}

HAL_StatusTypeDef HAL_Init(void) { return HAL_OK; }
HAL_StatusTypeDef HAL_InitTick(uint32_t) { return HAL_OK; }
// The two counts add up: a kernel count of 500 after three HAL_IncTick calls reads 503. The result
// is in milliseconds only if a kernel tick lasts 1 ms.
uint32_t HAL_GetTick(void) { return s_Tick + xTaskGetTickCount(); }
void HAL_IncTick(void) { s_Tick++; }
// vTaskDelay counts ticks, so ms is exact only with a 1 ms tick. It blocks the calling task and
// lets others run, and it must be called from a task.
void HAL_Delay(uint32_t ms) { vTaskDelay(ms); }
void HAL_EXTI_IRQHandler(uint16_t) {}
void HAL_EXTI_Mask(uint16_t, bool) {}
void HAL_RCC_EnableClock(uintptr_t, uint32_t) {}
void HAL_RCC_DisableClock(uintptr_t, uint32_t) {}
// Every claim is granted, and no record is kept of who holds what.
int ResMgr_Request(uint32_t, uint32_t) { return RESMGR_STATUS_ACCESS_OK; }
int ResMgr_Release(uint32_t, uint32_t) { return RESMGR_STATUS_ACCESS_OK; }
void HAL_MPU_ConfigRegion(const MPU_Region_InitTypeDef*) {}
void HAL_MPU_Enable(uint32_t) {}
HAL_StatusTypeDef HAL_ICACHE_Enable(void) { return HAL_OK; }
HAL_StatusTypeDef HAL_DCACHE_Enable(void) { return HAL_OK; }
// Accepts any address and size, with no alignment rule.
HAL_StatusTypeDef HAL_DCACHE_CleanByAddr(const void*, uint32_t) { return HAL_OK; }
HAL_StatusTypeDef HAL_DMA_Init(DMA_HandleTypeDef*) { return HAL_OK; }
void HAL_DMA_IRQHandler(DMA_HandleTypeDef*) {}
HAL_StatusTypeDef HAL_TIM_Base_Init(TIM_HandleTypeDef*) { return HAL_OK; }
HAL_StatusTypeDef HAL_TIM_Base_DeInit(TIM_HandleTypeDef*) { return HAL_OK; }
HAL_StatusTypeDef HAL_TIM_Base_Start(TIM_HandleTypeDef*) { return HAL_OK; }
HAL_StatusTypeDef HAL_TIM_Base_Stop(TIM_HandleTypeDef*) { return HAL_OK; }
HAL_StatusTypeDef HAL_TIM_Base_Start_IT(TIM_HandleTypeDef*) { return HAL_OK; }
void HAL_TIM_IRQHandler(TIM_HandleTypeDef*) {}
HAL_StatusTypeDef HAL_TIM_Encoder_Init(TIM_HandleTypeDef*, const TIM_Encoder_InitTypeDef*) { return HAL_OK; }
HAL_StatusTypeDef HAL_TIM_Encoder_Start(TIM_HandleTypeDef*, uint32_t) { return HAL_OK; }
HAL_StatusTypeDef HAL_TIM_PWM_Init(TIM_HandleTypeDef*) { return HAL_OK; }
HAL_StatusTypeDef HAL_TIM_PWM_ConfigChannel(TIM_HandleTypeDef*, const TIM_OC_InitTypeDef*, uint32_t) { return HAL_OK; }
HAL_StatusTypeDef HAL_TIMEx_MasterConfigSynchronization(TIM_HandleTypeDef*, const TIM_MasterConfigTypeDef*)
{
    return HAL_OK;
}
HAL_StatusTypeDef HAL_TIM_PWM_Start_DMA(TIM_HandleTypeDef* htim, uint32_t, const uint8_t*, uint16_t)
{
    // Runs on the caller's stack before the start returns. A callback that starts the next frame
    // directly therefore nests one level deeper each time.
    HAL_TIM_PWM_PulseFinishedCallback(htim);
    return HAL_OK;
}
HAL_StatusTypeDef HAL_TIM_PWM_Stop_DMA(TIM_HandleTypeDef*, uint32_t) { return HAL_OK; }
// The counter stands still, and HAL_TIM_SetCounter does not move it. Elapsed times taken from it
// are 0, and a loop waiting for it to advance would not end.
uint32_t HAL_TIM_GetCounter(const TIM_HandleTypeDef*) { return 0; }
void HAL_TIM_SetCounter(TIM_HandleTypeDef*, uint32_t) {}
HAL_StatusTypeDef HAL_SPI_Init(SPI_HandleTypeDef* hspi)
{
    // Nothing here makes the SPI busy, so State reads READY from this point on. The handle must
    // not be null.
    hspi->State = HAL_SPI_STATE_READY;
    return HAL_OK;
}
HAL_SPI_StateTypeDef HAL_SPI_GetState(const SPI_HandleTypeDef* hspi) { return hspi->State; }
void HAL_SPI_IRQHandler(SPI_HandleTypeDef*) {}
HAL_StatusTypeDef HAL_SPI_Abort(SPI_HandleTypeDef* hspi)
{
    hspi->State = HAL_SPI_STATE_READY;
    return HAL_OK;
}
uint32_t HAL_SPI_ReadStatus(const SPI_HandleTypeDef*) { return 0; }
uint32_t HAL_SPI_ReadIrqEnable(const SPI_HandleTypeDef*) { return 0; }
void HAL_SPI_ClearStatus(SPI_HandleTypeDef*, uint32_t) {}
void HAL_SPI_Disable(SPI_HandleTypeDef*) {}
HAL_StatusTypeDef HAL_IPCC_Init(IPCC_HandleTypeDef*) { return HAL_OK; }
HAL_StatusTypeDef HAL_IPCC_DeInit(IPCC_HandleTypeDef*) { return HAL_OK; }
HAL_StatusTypeDef HAL_IPCC_ActivateNotification(IPCC_HandleTypeDef* h, uint32_t ch, IPCC_CHANNELDirTypeDef dir,
                                                IpccChannelCallback cb)
{
    // A channel of 16 or more is skipped to stay inside the callback arrays, yet the call still
    // reports success.
    if (ch < 16) {
        if (dir == IPCC_CHANNEL_DIR_RX)
            h->ChannelCallbackRx[ch] = cb;
        else
            h->ChannelCallbackTx[ch] = cb;
    }
    return HAL_OK;
}
HAL_StatusTypeDef HAL_IPCC_DeActivateNotification(IPCC_HandleTypeDef*, uint32_t, IPCC_CHANNELDirTypeDef) { return HAL_OK; }
HAL_StatusTypeDef HAL_IPCC_NotifyCPU(IPCC_HandleTypeDef*, uint32_t, IPCC_CHANNELDirTypeDef) { return HAL_OK; }
void HAL_IPCC_RX_IRQHandler(IPCC_HandleTypeDef*) {}
HAL_StatusTypeDef HAL_I3C_Init(I3C_HandleTypeDef* h)
{
    // The transfer calls below leave State alone, so it stays READY even while their callbacks
    // run.
    h->State = HAL_I3C_STATE_READY;
    return HAL_OK;
}
HAL_StatusTypeDef HAL_I3C_AddDescToFrame(I3C_HandleTypeDef*, const void*, const I3C_PrivateTypeDef* d, I3C_XferTypeDef* x,
                                         uint8_t, uint32_t)
{
    x->Desc = d;
    return HAL_OK;
}
HAL_StatusTypeDef HAL_I3C_Ctrl_Transmit_IT(I3C_HandleTypeDef* h, I3C_XferTypeDef*)
{
    // No bytes go anywhere; the callback comes before this call returns.
    HAL_I3C_CtrlTxCpltCallback(h);
    return HAL_OK;
}
HAL_StatusTypeDef HAL_I3C_Ctrl_Receive_IT(I3C_HandleTypeDef* h, I3C_XferTypeDef*)
{
    // The receive buffer is not written, so the callback sees whatever the caller left in it.
    HAL_I3C_CtrlRxCpltCallback(h);
    return HAL_OK;
}
HAL_StatusTypeDef HAL_I3C_Ctrl_Transmit(I3C_HandleTypeDef*, I3C_XferTypeDef*, uint32_t) { return HAL_OK; }
// Reports success with the buffer untouched, so callers should give it a defined content first.
HAL_StatusTypeDef HAL_I3C_Ctrl_Receive(I3C_HandleTypeDef*, I3C_XferTypeDef*, uint32_t) { return HAL_OK; }
HAL_StatusTypeDef HAL_I3C_Abort_IT(I3C_HandleTypeDef*) { return HAL_OK; }
HAL_I3C_StateTypeDef HAL_I3C_GetState(const I3C_HandleTypeDef* h) { return h->State; }
void HAL_I3C_EV_IRQHandler(I3C_HandleTypeDef*) {}
HAL_StatusTypeDef HAL_ADC_Init(ADC_HandleTypeDef*) { return HAL_OK; }
HAL_StatusTypeDef HAL_ADC_DeInit(ADC_HandleTypeDef*) { return HAL_OK; }
HAL_StatusTypeDef HAL_ADC_ConfigChannel(ADC_HandleTypeDef* h, const ADC_ChannelConfTypeDef* c)
{
    h->Channel = c->Channel;
    return HAL_OK;
}
HAL_StatusTypeDef HAL_ADC_Start(ADC_HandleTypeDef*) { return HAL_OK; }
HAL_StatusTypeDef HAL_ADC_Start_IT(ADC_HandleTypeDef* h)
{
    // The conversion counts as complete at once, so anything the callback uses must be set up
    // before the start.
    HAL_ADC_ConvCpltCallback(h);
    return HAL_OK;
}
HAL_StatusTypeDef HAL_ADC_Stop(ADC_HandleTypeDef*) { return HAL_OK; }
HAL_StatusTypeDef HAL_ADC_PollForConversion(ADC_HandleTypeDef*, uint32_t) { return HAL_OK; }
void HAL_ADC_IRQHandler(ADC_HandleTypeDef*) {}
