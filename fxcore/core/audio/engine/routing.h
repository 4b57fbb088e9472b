#pragma once
// Chain routing: where the splitter and the mixer sit, the running order of
// the fourteen units, which work buffer each unit uses, the path gains that
// the routing units read and the pedal mode words of the patch.
//
// Control threads change the state under FxEditLock; every change is
// published as a whole. The audio thread latches the published state once per
// period (Routing_BeginPeriod) and reads only its latched copy, so one period
// never mixes an old and a new order.

#include <atomic>
#include <cstdint>

// The published order (unit numbers in running order); 0..13 at start.
extern std::atomic<uint32_t> g_ChainOrder[14];

uint32_t Routing_IsSplitter(uint32_t type);
uint32_t Routing_IsSplitter2(uint32_t type);
uint32_t Routing_IsSplitterAny(uint32_t type);
uint32_t Routing_IsMixer(uint32_t type);

// State changes (control threads, under FxEditLock).
void Routing_Init(void);
void Routing_OnUnitType(uint32_t unit, uint32_t type);
void Routing_OnUnitMove(uint32_t a, uint32_t b);
void Routing_OnUnitClear(uint32_t unit);
void Routing_BuildOrder(void);
// The patch's routing word: loading takes the positions from it; storing
// fills *word and answers 1. Both do nothing (0) while routing is disabled.
void Routing_LoadState(uint32_t word);
uint32_t Routing_StoreState(uint32_t* word);

// Checks.
uint32_t Routing_CanPlace(int32_t pos, uint32_t type);
uint32_t Routing_MoveCheck(uint32_t from, uint32_t to, uint32_t freeCount);

// Audio thread.
void Routing_BeginPeriod(void);
// Periods begun so far (the audio thread counts them).
uint32_t Routing_PeriodCount(void);
uint32_t Routing_PeriodUnit(uint32_t i);  // i-th unit of this period's order
float* Routing_UnitBuffer(uint32_t unit);
void Routing_Merge(void);
float Routing_GetGainA(void);
float Routing_GetGainB(void);

// Getters of the published state (control threads).
uint32_t Routing_GetModeRaw(void);
int32_t Routing_GetSplitterPos(void);
int32_t Routing_GetMixerPos(void);
uint32_t Routing_GetSplitterKind(void);
uint32_t Routing_IsDualPath(void);
uint32_t Routing_IsMode2(void);
uint32_t Routing_IsMode2b(void);
uint32_t Routing_IsMode3(void);
uint32_t Routing_IsMode4(void);
uint32_t Routing_IsEnabled(void);

typedef void (*RoutingChangeHook)(void);
void Routing_SetChangeHook(RoutingChangeHook fn);

// Pedal mode words and the levels that depend on them. The chain gives the
// words of the current patch as they change (the Word setters take any value);
// a word of 5 or more reads 1.
void Routing_SetModeWord(uint32_t v);
void Routing_SetMode2Word(uint32_t v);
uint32_t Routing_GetMode(void);
// Values below 5 only; also sets levels A and B to 100 and applies them.
void Routing_SetMode(uint32_t v);
uint32_t Routing_GetMode2(void);
void Routing_SetMode2(uint32_t v);  // values below 5 only
void Routing_RefreshLevels(void);
void Routing_SetTunerBypass(uint32_t on);
uint32_t Routing_IsTunerBypass(void);

// Tests: back to the program-start state (disabled, nothing placed, mode words 0).
void Routing_ResetForTest(void);
