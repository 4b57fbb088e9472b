#pragma once
// The eleven RGB LEDs on two single-wire chains (footswitch LEDs on timer 4,
// the seven-LED bar on timer 5): one record per LED rendered every 10 ms by
// the task "LED", and the colour policies on top.
#include <cstdint>

constexpr uint32_t kLedRecords = 11;
constexpr uint32_t kLedColours = 21;
constexpr uint32_t kLedFrameA = 97;
constexpr uint32_t kLedFrameB = 169;
enum : uint32_t { kLedSteady = 0, kLedBlink = 1, kLedBeat = 2, kLedSweep = 3, kLedMeter = 4 };

void Led_Init(void);
void Led_Set(uint32_t led, uint32_t mode, uint32_t time, uint8_t red, uint8_t green, uint8_t blue, uint32_t level);
void Led_SetFull(uint32_t led, uint32_t mode, uint32_t time, uint8_t red, uint8_t green, uint8_t blue);
void Led_SetBrightness(uint32_t percent);
uint32_t Led_GetBrightness(void);

void Led_Boot(void);
void Led_SetMain(uint32_t mode, uint32_t time, uint32_t colour);
void Led_SetSlots(uint32_t selected, uint32_t selectedColour, uint32_t otherColour);
void Led_SetSlot(uint32_t slot, uint32_t mode, uint32_t time, uint32_t colour);
void Led_SetSlotDim(uint32_t slot, uint32_t colour);
void Led_SetBrightnessExternal(uint32_t setting);
void Led_SetBrightnessBattery(uint32_t setting);
void Led_UpdateBrightness(void);
void Led_EnablePolicies(void);
uint32_t Led_ArePoliciesHeld(void);
void Led_AllOff(void);
// Stop handler: timer 4 off, PB14 released, line 64 off.
void Led_StopTimer(void);

// One render at time base t into the two frames (the task's step; tests and
// benchmarks call it directly). Returns nothing; the frames follow.
void Led_Render(uint32_t t, uint8_t frameA[kLedFrameA], uint8_t frameB[kLedFrameB]);
// Interrupt rows of the two DMA lines 64 and 65.
void LedDmaA_IrqHandler(void);
void LedDmaB_IrqHandler(void);
