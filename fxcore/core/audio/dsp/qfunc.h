#pragma once
// Deferred calls: eight timer slots per unit, served by the "QFunc" thread
// every 4 ms under FxEditLock. A slot armed with a delay of d ms fires on the
// first tick k with 4k >= d + 5; the slot is disarmed before its call, so the
// callback may arm it again.
#include "fxcore/chain/abi/fx_package.h"

#include <cstdint>
#include <ctime>

constexpr uint32_t kQFuncSlots = 8;

// Disarms every slot, then starts the thread (start-up).
int QFunc_Init(void);
// 0, or the error number of the failing step (printed).
int QFunc_Start(void);
int QFunc_EnsureStarted(void);
void QFunc_Stop(void);

void QFunc_SetSlot(uint32_t slot, FxCallbackFn callback, uint32_t delayMs, uint32_t unit);
void QFunc_SetSlot0(FxCallbackFn callback, uint32_t delayMs, uint32_t unit);
void QFunc_SetSlot1(FxCallbackFn callback, uint32_t delayMs, uint32_t unit);
void QFunc_SetSlot2(FxCallbackFn callback, uint32_t delayMs, uint32_t unit);
void QFunc_SetSlot3(FxCallbackFn callback, uint32_t delayMs, uint32_t unit);
void QFunc_SetSlot4(FxCallbackFn callback, uint32_t delayMs, uint32_t unit);
void QFunc_SetSlot5(FxCallbackFn callback, uint32_t delayMs, uint32_t unit);
void QFunc_SetSlot6(FxCallbackFn callback, uint32_t delayMs, uint32_t unit);
void QFunc_SetSlot7(FxCallbackFn callback, uint32_t delayMs, uint32_t unit);

// Disarms the unit's eight slots (callers hold FxEditLock).
void QFunc_ClearUnit(FxUnitCtx* ctx, FxHostApi* unused);
void QFunc_ClearAll(void);

uint32_t QFunc_IsArmed(uint32_t slot, uint32_t unit);
uint32_t QFunc_IsArmed0(uint32_t unit);
uint32_t QFunc_IsArmed1(uint32_t unit);
uint32_t QFunc_IsArmed2(uint32_t unit);
uint32_t QFunc_IsArmed3(uint32_t unit);
uint32_t QFunc_IsArmed4(uint32_t unit);
uint32_t QFunc_IsArmed5(uint32_t unit);
uint32_t QFunc_IsArmed6(uint32_t unit);
uint32_t QFunc_IsArmed7(uint32_t unit);

// Tests: one tick of the thread body (lock, countdowns, calls), and the clock
// the thread reads and sleeps on (null functions: the monotonic clock).
void QFunc_Tick(void);
struct QFuncClock {
    void (*now)(timespec* out);
    void (*sleepUntil)(const timespec* deadline);
};
void QFunc_SetClock(const QFuncClock* clock);
// Tests: the thread's own clock, CLOCK_MONOTONIC with absolute sleeps.
QFuncClock QFunc_MonotonicClock(void);
