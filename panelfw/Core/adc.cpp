/*
 * Converts a fixed table of inputs one by one and keeps the latest value of each for callers that
 * must not wait. The task starts the first input; from there the completion interrupt stores the
 * value and starts the next one, and after the last it wakes the task through the done semaphore.
 * The lock keeps a scan and Adc_ReadInternal apart, since both use the second converter. Readers
 * get nothing until the first scan has set valid.
 */
#include "panelfw/Core/adc.h"

#include "panelfw/Core/os.h"
#include "panelfw/Core/port_pins.h"
#include "panelfw/Core/port_scan.h"
#include "platform/freertos/cmsis.h"
#include "platform/stm32hal/stm32hal.h"

namespace {

struct SampleInput {
    uint8_t converter;  // 0 first ADC, 1 second
    uint8_t channel;
};
// A row's position is the sample number that Adc_GetSample takes, so the order must match the kAdc
// names in the header.
const SampleInput kInputs[kAdcSamples] = {{0, 1}, {0, 2}, {0, 3}, {0, 4}, {0, 7}, {0, 10}, {0, 0}, {1, 8}};

struct AdcState {
    uint32_t samples[kAdcSamples];
    uint32_t index;
    uint8_t busy;
    uint8_t valid;
    SemaphoreHandle_t done;
    SemaphoreHandle_t lock;
    uint32_t scans;
    uint8_t running;
};
AdcState s_Adc;
ADC_HandleTypeDef s_Conv[2] = {{ADC1, 10, 0, 0}, {ADC2, 10, 0, 0}};

void StartSample(uint32_t i)
{
    ADC_HandleTypeDef* h = &s_Conv[kInputs[i].converter];
    const ADC_ChannelConfTypeDef c = {kInputs[i].channel, 1, 5, 0};
    HAL_ADC_ConfigChannel(h, &c);
    HAL_ADC_Start_IT(h);
}

bool InitConverters(void)
{
    const uint32_t ids[2] = {46, 47};
    const IRQn_Type lines[2] = {81, 82};
    for (int c = 0; c < 2; c++) {
        if (ResMgr_Request(2, ids[c]) != 0 || HAL_ADC_Init(&s_Conv[c]) != HAL_OK)
            return false;
        NVIC_SetPriority(lines[c], 5);
        NVIC_EnableIRQ(lines[c]);
    }
    return true;
}

void Scan(void)
{
    // index and busy are set before the first conversion starts, because its interrupt reads both.
    __atomic_store_n(&s_Adc.index, 0u, __ATOMIC_RELAXED);
    s_Adc.busy = 1;
    StartSample(0);
    OS_SemTake(s_Adc.done, kOsWaitForever);
    s_Adc.busy = 0;
    __atomic_fetch_add(&s_Adc.scans, 1u, __ATOMIC_RELAXED);
}

void AdcTask(void*)
{
    if (!InitConverters()) {
        for (;;)
            OS_Sleep(1000);  // the samples never become valid
    }
    // The first scan needs no lock: Adc_ReadInternal turns its callers away until valid is set
    // below.
    Scan();
    __atomic_store_n(&s_Adc.valid, static_cast<uint8_t>(1), __ATOMIC_RELEASE);
    uint32_t took = 0;
    for (;;) {
        // The scan's own time is taken off the pause: after a scan of 1 ms the task sleeps 3 ms,
        // after one of 4 ms or more it goes straight on.
        if (took < 4)
            OS_Sleep(4 - took);
        OS_SemTake(s_Adc.lock, kOsWaitForever);
        const uint32_t start = OS_GetTick();
        Scan();
        OS_SemGive(s_Adc.lock);
        took = OS_GetTick() - start;
    }
}

void Completed(int converter)
{
    const uint32_t i = s_Adc.index;
    // Drops a completion that comes from a converter other than the one the current input uses, or
    // after the table's end.
    if (i >= kAdcSamples || kInputs[i].converter != converter)
        return;
    __atomic_store_n(&s_Adc.samples[i], HAL_ADC_GetValue(&s_Conv[converter]), __ATOMIC_RELAXED);
    const uint32_t next = i + 1;
    // index moves on before the next start, as the next interrupt uses it to know where its value
    // goes.
    __atomic_store_n(&s_Adc.index, next, __ATOMIC_RELAXED);
    if (next < kAdcSamples) {
        StartSample(next);
        return;
    }
    BaseType_t woken = pdFALSE;
    OS_SemGiveFromISR(s_Adc.done, &woken);
    portYIELD_FROM_ISR(woken);
}

}  // namespace

void HAL_ADC_ConvCpltCallback(ADC_HandleTypeDef* h)
{
    if (s_Adc.busy)
        Completed(h == &s_Conv[0] ? 0 : 1);
}

void Adc1_IrqHandler(void)
{
    HAL_ADC_IRQHandler(&s_Conv[0]);
}

void Adc2_IrqHandler(void)
{
    HAL_ADC_IRQHandler(&s_Conv[1]);
}

void Adc_Init(void)
{
    s_Adc = AdcState{};
    OS_SemCreate(&s_Adc.done, 0);
    OS_SemCreate(&s_Adc.lock, 1);
    s_Adc.running = 1;
    OS_TaskCreate(AdcTask, "CpuAdc", 256, nullptr, 4, nullptr);
}

uint32_t Adc_IsReady(void)
{
    return __atomic_load_n(&s_Adc.valid, __ATOMIC_ACQUIRE);
}

uint32_t Adc_GetSample(uint32_t sample, uint32_t* value)
{
    if (sample >= kAdcSamples || !Adc_IsReady() || !value)
        return 0;
    *value = __atomic_load_n(&s_Adc.samples[sample], __ATOMIC_RELAXED);
    return 1;
}

uint32_t Adc_ReadInternal(uint32_t* value)
{
    if (!Adc_IsReady() || !value)
        return 0;
    // Waits for a running scan to end; the next scan cannot start until the lock is given back,
    // which happens after a failed conversion too.
    OS_SemTake(s_Adc.lock, kOsWaitForever);
    ADC_HandleTypeDef* h = &s_Conv[1];
    const ADC_ChannelConfTypeDef c = {16, 1, 7, 0};
    uint32_t ok = 0;
    if (HAL_ADC_ConfigChannel(h, &c) == HAL_OK && HAL_ADC_Start(h) == HAL_OK &&
        HAL_ADC_PollForConversion(h, 10) == HAL_OK) {
        *value = HAL_ADC_GetValue(h);
        ok = 1;
    }
    HAL_ADC_Stop(h);
    OS_SemGive(s_Adc.lock);
    return ok;
}

uint32_t Adc_ScanCount(void)
{
    return __atomic_load_n(&s_Adc.scans, __ATOMIC_RELAXED);
}

void Adc_StartOnce(void)
{
    if (!s_Adc.running) {
        Adc_Init();
        Port_SetOutput(kOutAnalogSupply, 1);
        OS_Sleep(200);
    }
    while (!Adc_IsReady())
        OS_Sleep(5);
}

void Adc_Stop(void)
{
    Port_StopEncoder();
    HAL_GPIO_DeInit(GPIOA, GPIO_PIN_7 | GPIO_PIN_13 | GPIO_PIN_15);
    HAL_ADC_DeInit(&s_Conv[0]);
    HAL_ADC_DeInit(&s_Conv[1]);
}
