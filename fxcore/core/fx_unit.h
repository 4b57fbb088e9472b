#pragma once
// The fourteen units as the audio engine sees them: each unit's context and
// memory slices, the host function table, and the table of process routines
// that the chain runner calls. The units and their packages arrive later;
// until then every unit holds the do-nothing routine.
#include <atomic>
#include <cstddef>
#include <cstdint>

constexpr uint32_t kFxUnitCount = 14;
constexpr std::size_t kUnitSliceBytes = 4096;
constexpr std::size_t kUnitExramBytes = 768000;
constexpr uint32_t kHostApiEntries = 59;

struct FxExramSlice {
    uint8_t* base;
    uint8_t* end;
    uint64_t size;
};

struct FxUnitCtx {
    uint32_t unit;
    uint32_t pad;
    float* coe;             // 4096-byte coefficient slice
    uint8_t* data;          // 4096-byte data slice
    FxExramSlice* exram;
    uint32_t* unitWord;
    uint32_t* pitchWord;
};
static_assert(sizeof(FxUnitCtx) == 48);

// 59 eight-byte entries: 0 the dry block, 1 the current buffer, 2 zero, the
// rest host functions.
struct FxHostApi {
    void* entry[kHostApiEntries];
};

typedef void (*FxProcessFn)(FxUnitCtx*, FxHostApi*);

// The process routine of each unit; replaced by single aligned stores.
extern std::atomic<FxProcessFn> g_FxProcess[kFxUnitCount];

void FxUnitCtx_Init(void);
FxUnitCtx* FxUnitCtx_Get(uint32_t unit);
void FxHostApi_Init(void);
FxHostApi* FxHostApi_Get(void);
// Points entry 1 at a buffer (the chain runner, on the audio thread).
void FxHostApi_SetBuffer(float* buffer);

void Engine_DoNothing(FxUnitCtx* ctx, FxHostApi* api);
void Engine_Silence(FxUnitCtx* ctx, FxHostApi* api);
// Every unit's slices cleared and its routine set to do nothing.
void Engine_ResetProcessTable(void);
void Engine_ParkUnit(FxUnitCtx* ctx);
void Engine_SetUnitProcess(uint32_t unit, FxProcessFn fn);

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
