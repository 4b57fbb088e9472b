/*
 * Turns LED records into pulse frames for two timers. Led_Set and its wrappers only write records
 * under the lock; at each tick the LED task renders them into two frames and sends these by DMA,
 * TIM4 for the four single LEDs and TIM5 for the bar, so a change shows with a later frame. Until
 * Led_EnablePolicies runs, the slot setters are ignored and the brightness settings merely stored,
 * while Led_Set and Led_SetMain still work.
 */
#include "panelfw/Core/led.h"

#include "panelfw/Core/ap_timer.h"
#include "panelfw/Core/log.h"
#include "panelfw/Core/mpu.h"
#include "panelfw/Core/os.h"
#include "panelfw/Core/port_pins.h"
#include "panelfw/Core/power.h"
#include "platform/freertos/cmsis.h"
#include "platform/freertos/platform_halt.h"
#include "platform/stm32hal/stm32hal.h"

#include <cstring>

namespace {

// The meaning of time follows mode: a period for blink, beat and sweep, a value of 0..127 for the
// meter. level is a percentage.
struct LedRecord {
    uint8_t mode;
    uint32_t time;
    uint8_t red, green, blue;
    uint32_t level;
};
const uint8_t kColours[kLedColours][3] = {
    {0, 0, 0},     {85, 85, 85},  {0, 0, 255},   {255, 0, 0},   {0, 255, 0},   {194, 61, 0},  {143, 112, 0},
    {119, 0, 136}, {145, 110, 0}, {255, 0, 0},   {174, 81, 0},  {174, 81, 0},  {0, 215, 40},  {104, 151, 0},
    {0, 150, 105}, {0, 115, 140}, {108, 99, 48}, {85, 85, 85},  {250, 0, 5},   {174, 81, 0},  {174, 81, 0},
};
// Compare values for one data bit. With a timer period of 49, that is 50 counts, they give a 30 %
// pulse for a 0 and 60 % for a 1.
constexpr uint8_t kBit0 = 15;
constexpr uint8_t kBit1 = 30;

LedRecord s_Records[kLedRecords];
SemaphoreHandle_t s_Lock;
SemaphoreHandle_t s_Tick;
alignas(32) uint8_t s_FrameA[kLedFrameA];
alignas(32) uint8_t s_FrameB[kLedFrameB];
uint32_t s_Time;
uint32_t s_Brightness = 40;
uint8_t s_SettingExternal = 2;
uint8_t s_SettingBattery = 2;
uint8_t s_Held = 1;

TIM_HandleTypeDef s_TimA = {TIM4, {0, 0, 49, 0, 0, 0}, nullptr, 0};
TIM_HandleTypeDef s_TimB = {TIM5, {0, 0, 49, 0, 0, 0}, nullptr, 0};
DMA_HandleTypeDef s_DmaA = {1, 79, 0, nullptr, 0};
DMA_HandleTypeDef s_DmaB = {2, 82, 0, nullptr, 0};

// Does nothing before Led_Init has created the semaphore.
void Lock(void)
{
    if (s_Lock)
        OS_SemTake(s_Lock, kOsWaitForever);
}
void Unlock(void)
{
    if (s_Lock)
        OS_SemGive(s_Lock);
}

// Expands one LED to 24 compare values in the order green, red, blue, top bit first: 0x80 becomes
// 30 followed by seven 15s.
void Encode(uint8_t* at, uint8_t g, uint8_t r, uint8_t b)
{
    const uint8_t bytes[3] = {g, r, b};
    for (int k = 0; k < 3; k++) {
        for (int bit = 0; bit < 8; bit++)
            at[k * 8 + bit] = (bytes[k] >> (7 - bit)) & 1 ? kBit1 : kBit0;
    }
}

// Applies the global and the record's percentage, rounded: 255 at brightness 40 and level 100
// gives 1025000 / 10000 = 102. The setters cap both at 100, which keeps the result within a byte.
uint8_t Scale(uint32_t c, uint32_t level)
{
    return static_cast<uint8_t>((c * s_Brightness * level + 5000) / 10000);
}

// Brightness 0..256 of bar position p in a cycle of 1792 steps, each position running 256 steps
// behind the one before. It fades to 0 over 1280 steps, stays dark until 1536 and climbs again.
// With period 600, t = 150 is step 448: position 0 is at 167, position 1 at 218 and position 2,
// still rising, at 192.
uint32_t SweepBrightness(uint32_t t, uint32_t period, uint32_t p)
{
    const uint32_t P = period ? period : 1;
    const uint32_t phase = ((t % P) * 1792 / P + 1792 - 256 * p) % 1792;
    if (phase <= 1280)
        return 256 - phase * 256 / 1280;
    if (phase > 1792 - 256)
        return phase - 1536;
    return 0;
}

// Meter brightness of bar position p (0..128), or -1: the record's own
// colour at full strength, or -2: dark.
int MeterBrightness(uint32_t v, uint32_t p)
{
    // Every 21 counts move the light one position, and the remainder cross-fades to the next in
    // steps of 8. v = 50 gives s = 2 and f = 48, so position 2 gets 80 and position 3 gets 48.
    const uint32_t s = v / 21;
    const uint32_t f = ((v % 21) * 128 / 21) & ~7u;
    if (v >= 59 && v <= 67)
        return p == 3 ? -1 : -2;
    if (p == s)
        return static_cast<int>(128 - f);
    if (p == s + 1 && v <= 125)
        return static_cast<int>(f);
    return -2;
}

void ConfigureTimer(TIM_HandleTypeDef* h, DMA_HandleTypeDef* d, uint32_t channel, const char* name,
                    const char* chName, IRQn_Type line)
{
    int32_t st = HAL_TIM_PWM_Init(h);
    if (st != HAL_OK) {
        Log_Print(0, "HAL_TIM_PWM_Init: %s - %d", name, static_cast<int>(st));
        Platform_Halt("Led_Init");
    }
    if (h->Instance == TIM4) {
        const TIM_MasterConfigTypeDef m = {0, 0};
        st = HAL_TIMEx_MasterConfigSynchronization(h, &m);
        if (st != HAL_OK) {
            Log_Print(0, "HAL_TIMEx_MasterConfigSynchronization: TIM4 - %d", static_cast<int>(st));
            Platform_Halt("Led_Init");
        }
    }
    const TIM_OC_InitTypeDef oc = {1, 0, 0, 0};
    st = HAL_TIM_PWM_ConfigChannel(h, &oc, channel);
    if (st != HAL_OK) {
        Log_Print(0, "HAL_TIM_PWM_ConfigChannel: %s - %d", chName, static_cast<int>(st));
        Platform_Halt("Led_Init");
    }
    if (HAL_DMA_Init(d) != HAL_OK)
        Platform_Halt("Led_Init: DMA");
    __HAL_LINKDMA(h, hdma, *d);
    NVIC_SetPriority(line, 5);
    NVIC_EnableIRQ(line);
}

void Send(TIM_HandleTypeDef* h, uint32_t channel, const uint8_t* frame, uint16_t n, const char* name)
{
    Cache_CleanRange(frame, n);
    // The previous transfer is closed first, because the HAL refuses to start a channel it still
    // counts as busy, and a refusal here halts.
    HAL_TIM_PWM_Stop_DMA(h, channel);
    const int32_t st = HAL_TIM_PWM_Start_DMA(h, channel, frame, n);
    if (st != HAL_OK) {
        Log_Print(0, "HAL_TIM_PWM_Start_DMA: %s  - %d", name, static_cast<int>(st));
        Platform_Halt("Led_Task");
    }
}

void SendBoth(void)
{
    Send(&s_TimA, TIM_CHANNEL_2, s_FrameA, kLedFrameA, "TIM4");
    Send(&s_TimB, TIM_CHANNEL_1, s_FrameB, kLedFrameB, "TIM5");
}

void Tick(void)
{
    OS_SemGive(s_Tick);
}

void LedTask(void*)
{
    SendBoth();
    ApTimer_Start(kApTimerLed, Tick, 0, 10);
    for (;;) {
        OS_SemTake(s_Tick, kOsWaitForever);
        s_Time += 10;
        Led_Render(s_Time, s_FrameA, s_FrameB);
        SendBoth();
    }
}

uint32_t SettingPercent(uint32_t s)
{
    return s == 0 ? 10 : s == 1 ? 20 : 40;
}

void Recompute(void)
{
    const uint32_t s = Power_GetSupplyState() == 4 ? s_SettingExternal : s_SettingBattery;
    Led_SetBrightness(SettingPercent(s));
}

void SetColour(uint32_t led, uint32_t mode, uint32_t time, uint32_t colour, uint32_t level)
{
    Led_Set(led, mode, time, kColours[colour][0], kColours[colour][1], kColours[colour][2], level);
}

}  // namespace

void Led_Render(uint32_t t, uint8_t frameA[kLedFrameA], uint8_t frameB[kLedFrameB])
{
    for (uint32_t i = 0; i < kLedRecords; i++) {
        Lock();
        // Copied under the lock, so a concurrent Led_Set cannot mix the mode of one call with the
        // time of another.
        const LedRecord rec = s_Records[i];
        Unlock();
        uint32_t r = rec.red, g = rec.green, b = rec.blue;
        const bool bar = i >= 4;
        const uint32_t pos = bar ? i - 4 : i;
        switch (rec.mode) {
        case kLedSteady:
            break;
        case kLedBlink:
            // Lit for the first half of the period. A period of 0 means dark and must be caught
            // before the modulo.
            if (rec.time == 0 || t % rec.time >= rec.time / 2)
                r = g = b = 0;
            break;
        case kLedBeat:
            if (rec.time == 0 || t % rec.time > 49)
                r = g = b = 0;
            break;
        case kLedSweep:
            if (!bar) {
                r = g = b = 0;
            } else {
                const uint32_t k = SweepBrightness(t, rec.time, pos);
                r = r * k / 256;
                g = g * k / 256;
                b = b * k / 256;
            }
            break;
        case kLedMeter:
            if (!bar) {
                r = g = b = 0;
            } else {
                const int k = MeterBrightness(rec.time, pos);
                if (k == -2) {
                    r = g = b = 0;
                } else if (k >= 0) {
                    // Lit meter positions carry the channels rotated:
                    // green byte ← blue, red byte ← green, blue byte ← red.
                    const uint32_t nr = g * k / 128, ng = b * k / 128, nb = rec.red * k / 128;
                    r = nr;
                    g = ng;
                    b = nb;
                }
            }
            break;
        default:
            r = g = b = 0;
            break;
        }
        const uint8_t sr = Scale(r, rec.level), sg = Scale(g, rec.level), sb = Scale(b, rec.level);
        Lock();
        Encode(bar ? frameB + 24 * pos : frameA + 24 * pos, sg, sr, sb);
        Unlock();
    }
    // The last entry is a zero-width pulse, not a data bit, so the output rests after the frame.
    frameA[kLedFrameA - 1] = 0;
    frameB[kLedFrameB - 1] = 0;
}

void Led_Init(void)
{
    OS_SemCreate(&s_Tick, 0);
    OS_SemCreate(&s_Lock, 1);
    std::memset(s_FrameA, kBit0, sizeof s_FrameA);
    std::memset(s_FrameB, kBit0, sizeof s_FrameB);
    s_FrameA[kLedFrameA - 1] = 0;
    s_FrameB[kLedFrameB - 1] = 0;
    s_Time = 0;
    const GPIO_InitTypeDef a = {GPIO_PIN_14, GPIO_MODE_AF_PP, GPIO_PULLDOWN, GPIO_SPEED_FREQ_HIGH, 9};
    Port_InitPin(kPortB, &a);
    const GPIO_InitTypeDef b = {GPIO_PIN_15, GPIO_MODE_AF_PP, GPIO_PULLDOWN, GPIO_SPEED_FREQ_HIGH, 8};
    Port_InitPin(kPortB, &b);
    ConfigureTimer(&s_TimA, &s_DmaA, TIM_CHANNEL_2, "TIM4", "TIM4 CH2", 64);
    ConfigureTimer(&s_TimB, &s_DmaB, TIM_CHANNEL_1, "TIM5", "TIM5 CH1", 65);
    // Created last, as the task uses the semaphores, frames and timers at once.
    OS_TaskCreate(LedTask, "LED", 1024, nullptr, 28, nullptr);
}

// led 0 writes all the bar's records, led 1..4 one single LED each. Other numbers are ignored, and
// so are sweep and meter on a single LED.
void Led_Set(uint32_t led, uint32_t mode, uint32_t time, uint8_t red, uint8_t green, uint8_t blue, uint32_t level)
{
    if (level > 100)
        level = 100;
    if (mode == kLedBeat) {
        const uint32_t bpm = time < 40 ? 40 : time > 300 ? 300 : time;
        // For a beat, time arrives in beats per minute and is stored in milliseconds: 120 becomes
        // 500. The clamp to 40..300 rules out a zero period and keeps it at 200 or more, longer
        // than the 50 ms flash.
        time = 60000 / bpm;
    }
    if ((mode == kLedSweep || mode == kLedMeter) && led != 0)
        return;
    if (mode == kLedMeter && time > 127)
        time = 127;
    if (led > 4)
        return;
    const LedRecord rec = {static_cast<uint8_t>(mode > 255 ? 255 : mode), time, red, green, blue, level};
    Lock();
    if (led == 0) {
        for (uint32_t i = 4; i < kLedRecords; i++)
            s_Records[i] = rec;
    } else {
        s_Records[led - 1] = rec;
    }
    Unlock();
}

void Led_SetFull(uint32_t led, uint32_t mode, uint32_t time, uint8_t red, uint8_t green, uint8_t blue)
{
    Led_Set(led, mode, time, red, green, blue, 100);
}

void Led_SetBrightness(uint32_t percent)
{
    __atomic_store_n(&s_Brightness, percent > 100 ? 100u : percent, __ATOMIC_RELAXED);
}

uint32_t Led_GetBrightness(void)
{
    return __atomic_load_n(&s_Brightness, __ATOMIC_RELAXED);
}

void Led_Boot(void)
{
    const GPIO_InitTypeDef out = {GPIO_PIN_2, GPIO_MODE_OUTPUT_PP, GPIO_NOPULL, GPIO_SPEED_FREQ_LOW, 0};
    // The level is set before the pin becomes an output, so the supply line does not start at
    // another one.
    Port_SetOutput(kOutLedSupply, 0);
    Port_InitPin(kPortD, &out);
    Led_Init();
    Led_Set(0, kLedSweep, 600, 0, 0, 255, 100);
    if (!s_Held) {
        for (uint32_t led = 1; led <= 4; led++)
            Led_SetFull(led, kLedSteady, 0, 0, 0, 0);
    }
}

void Led_SetMain(uint32_t mode, uint32_t time, uint32_t colour)
{
    if (colour < kLedColours)
        SetColour(0, mode, time, colour, 100);
}

// A colour number out of range leaves its LEDs unchanged; selected above 3 gives all four the
// other colour.
void Led_SetSlots(uint32_t selected, uint32_t selectedColour, uint32_t otherColour)
{
    if (s_Held)
        return;
    for (uint32_t slot = 0; slot < 4; slot++) {
        const uint32_t c = slot == selected ? selectedColour : otherColour;
        if (c < kLedColours)
            SetColour(slot + 1, kLedSteady, 0, c, 100);
    }
}

void Led_SetSlot(uint32_t slot, uint32_t mode, uint32_t time, uint32_t colour)
{
    if (s_Held || slot > 3 || colour >= kLedColours)
        return;
    SetColour(slot + 1, mode, time, colour, 100);
}

void Led_SetSlotDim(uint32_t slot, uint32_t colour)
{
    if (s_Held || slot > 3 || colour >= kLedColours)
        return;
    // Level 11 instead of 100: at brightness 40 a channel of 255 comes out as 11, not 102.
    SetColour(slot + 1, kLedSteady, 0, colour, 11);
}

void Led_SetBrightnessExternal(uint32_t setting)
{
    // Stored even while held, so Led_EnablePolicies can apply it. Clamped before narrowing, so 256
    // does not become 0, the dimmest setting.
    s_SettingExternal = static_cast<uint8_t>(setting > 255 ? 255 : setting);
    if (!s_Held)
        Recompute();
}

void Led_SetBrightnessBattery(uint32_t setting)
{
    s_SettingBattery = static_cast<uint8_t>(setting > 255 ? 255 : setting);
    if (!s_Held)
        Recompute();
}

void Led_UpdateBrightness(void)
{
    if (!s_Held)
        Recompute();
}

void Led_EnablePolicies(void)
{
    // The hold ends for good, as no setter raises it again; Recompute then applies the settings
    // stored meanwhile.
    s_Held = 0;
    Recompute();
}

uint32_t Led_ArePoliciesHeld(void)
{
    return s_Held;
}

// Works during the hold too; the LEDs go dark once the task has rendered and sent the changed
// records.
void Led_AllOff(void)
{
    for (uint32_t led = 0; led <= 4; led++)
        Led_SetFull(led, kLedSteady, 0, 0, 0, 0);
}

void Led_StopTimer(void)
{
    HAL_TIM_Base_DeInit(&s_TimA);
    HAL_GPIO_DeInit(GPIOB, GPIO_PIN_14);
    NVIC_DisableIRQ(64);
}

void LedDmaA_IrqHandler(void)
{
    HAL_DMA_IRQHandler(&s_DmaA);
}

void LedDmaB_IrqHandler(void)
{
    HAL_DMA_IRQHandler(&s_DmaB);
}
