#pragma once
// The fourteen units as the audio engine sees them: each unit's context and
// memory slices, the host function table, and the table of process routines
// that the chain runner calls. The units and their packages arrive later;
// until then every unit holds the do-nothing routine.
#include <atomic>
#include <cstdint>

#include "fxcore/chain/abi/fx_host_api.h"
#include "fxcore/chain/abi/fx_package.h"
#include "fxcore/chain/abi/fx_unit_ctx.h"
#include "fxcore/chain/abi/unit_prm.h"

// The process routine of each unit; replaced by single aligned stores.
extern std::atomic<FxProcessFn> g_FxProcess[kFxUnitCount];

void Engine_DoNothing(FxUnitCtx* ctx, FxHostApi* api);
void Engine_Silence(FxUnitCtx* ctx, FxHostApi* api);
// Every unit's slices cleared and its routine set to do nothing.
void Engine_ResetProcessTable(void);
void Engine_ParkUnit(FxUnitCtx* ctx);
// Returns once the audio thread has finished the period that was running when
// it was called, so that nothing of a parked unit's old routine still runs.
// Returns at once while no audio thread consumes.
void Engine_WaitParked(void);
void Engine_SetUnitProcess(uint32_t unit, FxProcessFn fn);
// The unit's package, handed over by the module loader whenever it fills or
// clears it (null: none yet); the engine reads its records and callbacks.
void Engine_SetUnitPackage(uint32_t unit, const FxPackage* pkg);
const FxPackage* Engine_GetUnitPackage(uint32_t unit);
// The unit's slot := record 1's process routine of its package (do nothing without one).
void Engine_InstallUnitProcess(FxUnitCtx* ctx);

// The chain's resets of a unit's special footswitch state: before the unit's
// init routine runs, and before its tempo callback (1 when a state went back to 0).
typedef void (*EngineUnitResetFn)(uint32_t unit);
typedef uint32_t (*EngineTempoResetFn)(uint32_t unit);
void Engine_SetSpecialResets(EngineUnitResetFn beforeInit, EngineTempoResetFn beforeTempo);

// Re-initialisation while audio runs: the unit is parked, its init routine
// runs, its process routine is installed and its on/off applied.
void Engine_ReinitUnit(FxUnitCtx* ctx);
// All fourteen units, then the routing levels, the all-bypass and the patch
// and scene levels. Smoothing stays off; the caller enables it.
void Engine_ReinitAllUnits(void);
// The engine restart with the given records as the new live values: deferred
// calls cleared, hard gate closed, every unit re-initialised, gate opened.
void Engine_RestartWithUnits(const UnitPrm units[kUnitCount]);

// Tempo callbacks of all units; the hook reports units whose special state was reset.
typedef void (*EngineUnitRefreshHook)(uint32_t unit);
void Engine_SetUnitRefreshHook(EngineUnitRefreshHook fn);
void Engine_RefreshUnits(void);

// Engine state word: bit 0 all units re-initialised, bit 1 one unit, bit 2 tempo callbacks.
constexpr uint32_t kEngineFlagReinitAll = 1u << 0;
constexpr uint32_t kEngineFlagReinitUnit = 1u << 1;
constexpr uint32_t kEngineFlagTempo = 1u << 2;
void Engine_SetFlags(uint32_t bits);
void Engine_ClearFlags(uint32_t bits);
uint32_t Engine_GetFlags(void);

// Unit gains: one float word of the unit's coefficient slice ramped over 768 samples.
void Engine_FadeOutUnitWord4(FxUnitCtx* ctx);
void Engine_FadeInUnitWord4(FxUnitCtx* ctx);
void Engine_FadeOutUnitWord3(FxUnitCtx* ctx);
void Engine_FadeInUnitWord3(FxUnitCtx* ctx);
void Engine_FadeInUnitWord0(FxUnitCtx* ctx);
