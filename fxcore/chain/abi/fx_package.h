/*
 * Defines the records that pass between host and effect package, and freezes their layout. A
 * getter fills an FxPackage that points at a table of FxPrmDesc rows; FxPackage_Record finds a
 * row, and its callbacks are called with the unit's FxUnitCtx and the shared FxHostApi. A callback
 * reaches its own memory through the context and the host's services through the function table.
 * The assertions turn a moved field into a build error instead of a module reading the wrong
 * bytes.
 */
#pragma once
// The binary interface between the host and an effect package, whether built
// in or loaded from a module file. Module files are built separately against
// these records, so the field order, widths and offsets are fixed (64-bit,
// little-endian, natural alignment, 8-byte pointers).
#include <cstddef>
#include <cstdint>

#include "fxcore/core/base/biquad_coef.h"

// Sizes the static contexts and memory areas, so valid unit numbers run from 0 to 13.
constexpr uint32_t kFxUnitCount = 14;
// Room for 1024 floats. A package lays its own struct over the slice, so that struct has to be
// checked against this size.
constexpr std::size_t kUnitSliceBytes = 4096;
// Room for 192000 floats a unit, or 10752000 bytes over all 14 units.
constexpr std::size_t kUnitExramBytes = 768000;
// Counts pointer-sized slots, not members: each of the two arrays of eight takes eight of them.
constexpr uint32_t kHostApiEntries = 59;
constexpr uint32_t kFxMaxPrmRecords = 18;  // on/off, type and 16 user parameters

// Declared ahead because the callback types take pointers to both, while FxHostApi itself uses a
// callback type.
struct FxUnitCtx;
struct FxHostApi;

// Turns api->buffer into the unit's output in place, one period of 64 frames a call. The type is
// identical to FxCallbackFn, so the compiler does not notice if the two are swapped in a table
// row.
typedef void (*FxProcessFn)(FxUnitCtx*, FxHostApi*);
typedef void (*FxCallbackFn)(FxUnitCtx*, FxHostApi*);
typedef uint32_t (*FxValueTextFn)(uint32_t value, char* dst, uint32_t size);

// Flags of a parameter record.
constexpr uint32_t kPrmFlagLast = 0x1;
constexpr uint32_t kPrmFlagNoteAboveDelim = 0x2;
// Each flag is a single bit, so flags combine by OR: the blank package's type record carries 0x4 |
// 0x1 = 0x5.
constexpr uint32_t kPrmFlagBlankType = 0x4;
constexpr uint32_t kPrmFlagPedalTarget = 0x10;
constexpr uint32_t kPrmFlagSpecialFs = 0x100;
// A package that sets this on record 0 must also point FxPackage::special at a list, since
// FxPackage_Fill leaves that pointer null.
constexpr uint32_t kPrmFlagSpecialList = 0x200;
constexpr uint32_t kPrmFlagSpecialSelect = 0x400;
constexpr uint32_t kPrmFlagSpecialToggle = 0x800;
constexpr uint32_t kPrmFlagSync3Way = 0x2000;
constexpr uint32_t kPrmFlagSync2Way = 0x4000;
constexpr uint32_t kPrmFlagSyncRange = 0x8000;

// One row of a package's table. The row index is the same number that unitPrmGetLive takes as its
// record, so moving a row also changes which live word it belongs to.
struct FxPrmDesc {
    uint32_t max;
    uint32_t init;
    uint32_t kind;
    uint32_t delimiter;
    // Receives no value: the callback reads it through unitPrmGetLive, so the live word has to be
    // written before the call.
    FxCallbackFn onChange;     // record 1: the init routine
    FxProcessFn process;       // record 1 only
    FxValueTextFn valueText;   // null: shown as "%d"
    uint32_t flags;
    // Fills the row to 48 bytes, a multiple of the pointer alignment, so the padding is explicit.
    uint32_t pad;
};

// The pad word keeps the pointer at offset 8; kinds leads to one signed byte an entry.
struct FxSpecialList {
    int32_t count;
    uint32_t pad;
    const int8_t* kinds;
};

// Holds pointers, not copies, so the table and the list must outlive the package.
struct FxPackage {
    // A count of 0x112 would be taken as 0x12, which is 18 records.
    uint32_t count;  // low 8 bits honoured
    uint32_t pad;
    const FxPrmDesc* table;
    const FxSpecialList* special;  // read only when record 0 has flag 0x200
    FxCallbackFn slot0;            // reserved
    FxCallbackFn tempo;
    FxCallbackFn pitch;
    FxCallbackFn slot3;            // reserved
};

// Record n of a package's table; null without a package or table and at or
// above its record count (low 8 bits).
inline const FxPrmDesc* FxPackage_Record(const FxPackage* p, uint32_t record)
{
    // The null tests come first, and && stops at the first false one, so neither null pointer is
    // followed.
    return p && p->table && record < (p->count & 0xFF) ? &p->table[record] : nullptr;
}

// Exported by a module file; built-in packages have getters of the same form.
typedef void (*FxPackageGetter)(FxPackage*);

// end lies one past the last byte, so end - base equals size. Code that overlays a struct compares
// size first, as FxDaz_Cabinet does.
struct FxExramSlice {
    uint8_t* base;
    uint8_t* end;
    uint64_t size;
};

// The pointers lead to the unit's own areas, so callbacks of different units work on separate
// memory.
struct FxUnitCtx {
    uint32_t unit;
    uint32_t pad;
    // Word 4 is byte offset 16; a package's struct must keep its fade gain there, as FxDazCoe
    // asserts.
    float* coe;          // 4096-byte coefficient slice; word 4 is the fade gain
    uint8_t* data;       // 4096-byte data slice
    FxExramSlice* exram;
    uint32_t* unitWord;
    uint32_t* pitchWord;
};

// 59 eight-byte entries: two data pointers, one zero word, then host functions.
struct FxHostApi {
    const float* dry;   // 0: the period's conditioned input, 64 floats
    // FxHostApi_SetBuffer can change this pointer, so a process routine reads it afresh in each
    // call.
    float* buffer;      // 1: current buffer, 2 x 64 floats (left, then right)
    void* reserved;     // 2: 0
    // FxAliasSup_Switch passes wait as 1 before a change that needs the ramp finished, and 0 where
    // it can go on at once.
    void (*smoothFloatTime)(float* target, float value, float samples, uint32_t wait);
    void (*smoothFloat)(float* target, float value, float step, uint32_t wait);
    void (*smoothIntTime)(uint32_t* target, uint32_t value, int32_t samples, uint32_t wait);
    void (*smoothInt)(uint32_t* target, uint32_t value, uint32_t step, uint32_t wait);
    // Takes the sample index within the period and comes before the ramped words are read for that
    // sample, as in FxModelOut_Mix.
    void (*smoothFloatTick)(uint32_t n);
    void (*smoothIntTick)(uint32_t n);
    void (*handoffCopy32)(void* dst, const void* src, int32_t bytes);
    void (*handoffCopy64)(void* dst, const void* src, int32_t bytes);
    // The array index picks the slot and the last argument the unit, so entries 11 to 18 are eight
    // separate functions.
    void (*qfuncSetSlot[8])(FxCallbackFn callback, uint32_t delayMs, uint32_t unit);
    void (*qfuncClearUnit)(FxUnitCtx* ctx, FxHostApi* unused);
    uint32_t (*qfuncIsArmed[8])(uint32_t unit);
    float (*curveValue)(uint32_t steps, int32_t curve, int32_t index, float endValue, float startValue);
    int32_t (*curveInt)(int32_t endValue, int32_t startValue, uint32_t steps, int32_t curve, int32_t index);
    uint32_t (*noteRate)(uint8_t row);
    uint32_t (*noteTime)(uint8_t row, uint16_t maxMs);
    uint32_t (*noteSamples)(uint8_t row, uint16_t maxMs);
    void (*biquadDefault)(FxBiquadCoef* out, uint32_t type, float freqHz, float gainDb, float outGainDb, float q);
    float (*dbToGain)(float db);
    uint32_t (*valueOrNoteMs)(uint32_t value, uint32_t limit, uint16_t maxMs);
    float (*inputEnvelope)(void);
    uint32_t (*engineState)(void);
    uint32_t (*unitPrmGetLive)(uint32_t unit, uint32_t record);
    uint32_t (*tunerNote)(void);
    void* (*memCopy)(void* dst, const void* src, std::size_t n);
    void* (*memFill)(void* dst, int c, std::size_t n);
    float (*fAtan)(float x);
    float (*fAtan2)(float y, float x);
    float (*fCos)(float x);
    float (*fDiv)(float a, float b);
    float (*fExp)(float x);
    float (*fExp2)(float x);
    float (*fPow10)(float x);
    float (*fLog)(float x);
    float (*fLog2)(float x);
    float (*fLog10)(float x);
    float (*fPow)(float x, float y);
    float (*fRecip)(float x);
    float (*fRsqrt)(float x);
    float (*fSin)(float x);
    float (*fSqrt)(float x);
    float (*fFromInt)(int32_t x);
    // The last entry, at byte 464. Built modules find entries by position, so inserting or
    // reordering one breaks them.
    void (*biquadDesign)(FxBiquadCoef* out, uint32_t type, int32_t rateMultiplier, float freqHz, float gainDb,
                         float outGainDb, float q);
};

static_assert(sizeof(void*) == 8, "the module interface is 64-bit");

// Four words, three pointers and two words: 16 + 24 + 8. The stride between table rows depends on
// this size.
static_assert(sizeof(FxPrmDesc) == 48);
static_assert(offsetof(FxPrmDesc, max) == 0);
static_assert(offsetof(FxPrmDesc, init) == 4);
static_assert(offsetof(FxPrmDesc, kind) == 8);
static_assert(offsetof(FxPrmDesc, delimiter) == 12);
static_assert(offsetof(FxPrmDesc, onChange) == 16);
static_assert(offsetof(FxPrmDesc, process) == 24);
static_assert(offsetof(FxPrmDesc, valueText) == 32);
static_assert(offsetof(FxPrmDesc, flags) == 40);

static_assert(sizeof(FxSpecialList) == 16);
static_assert(offsetof(FxSpecialList, count) == 0);
static_assert(offsetof(FxSpecialList, kinds) == 8);

// Two words and six pointers: 8 + 48.
static_assert(sizeof(FxPackage) == 56);
static_assert(offsetof(FxPackage, count) == 0);
static_assert(offsetof(FxPackage, table) == 8);
static_assert(offsetof(FxPackage, special) == 16);
static_assert(offsetof(FxPackage, slot0) == 24);
static_assert(offsetof(FxPackage, tempo) == 32);
static_assert(offsetof(FxPackage, pitch) == 40);
static_assert(offsetof(FxPackage, slot3) == 48);

static_assert(sizeof(FxExramSlice) == 24);
static_assert(offsetof(FxExramSlice, end) == 8);
static_assert(offsetof(FxExramSlice, size) == 16);

// Two words and five pointers: 8 + 40.
static_assert(sizeof(FxUnitCtx) == 48);
static_assert(offsetof(FxUnitCtx, unit) == 0);
static_assert(offsetof(FxUnitCtx, coe) == 8);
static_assert(offsetof(FxUnitCtx, data) == 16);
static_assert(offsetof(FxUnitCtx, exram) == 24);
static_assert(offsetof(FxUnitCtx, unitWord) == 32);
static_assert(offsetof(FxUnitCtx, pitchWord) == 40);

// Adding or removing an entry without changing the count stops the build here; swapping two trips
// the offsets below.
static_assert(sizeof(FxHostApi) == kHostApiEntries * 8);
static_assert(offsetof(FxHostApi, dry) == 0 * 8);
static_assert(offsetof(FxHostApi, buffer) == 1 * 8);
static_assert(offsetof(FxHostApi, reserved) == 2 * 8);
static_assert(offsetof(FxHostApi, smoothFloatTime) == 3 * 8);
static_assert(offsetof(FxHostApi, smoothFloat) == 4 * 8);
static_assert(offsetof(FxHostApi, smoothIntTime) == 5 * 8);
static_assert(offsetof(FxHostApi, smoothInt) == 6 * 8);
static_assert(offsetof(FxHostApi, smoothFloatTick) == 7 * 8);
static_assert(offsetof(FxHostApi, smoothIntTick) == 8 * 8);
static_assert(offsetof(FxHostApi, handoffCopy32) == 9 * 8);
static_assert(offsetof(FxHostApi, handoffCopy64) == 10 * 8);
static_assert(offsetof(FxHostApi, qfuncSetSlot) == 11 * 8);
// The eight slot setters begin at 11, so the next member lands on 19.
static_assert(offsetof(FxHostApi, qfuncClearUnit) == 19 * 8);
static_assert(offsetof(FxHostApi, qfuncIsArmed) == 20 * 8);
static_assert(offsetof(FxHostApi, curveValue) == 28 * 8);
static_assert(offsetof(FxHostApi, curveInt) == 29 * 8);
static_assert(offsetof(FxHostApi, noteRate) == 30 * 8);
static_assert(offsetof(FxHostApi, noteTime) == 31 * 8);
static_assert(offsetof(FxHostApi, noteSamples) == 32 * 8);
static_assert(offsetof(FxHostApi, biquadDefault) == 33 * 8);
static_assert(offsetof(FxHostApi, dbToGain) == 34 * 8);
static_assert(offsetof(FxHostApi, valueOrNoteMs) == 35 * 8);
static_assert(offsetof(FxHostApi, inputEnvelope) == 36 * 8);
static_assert(offsetof(FxHostApi, engineState) == 37 * 8);
static_assert(offsetof(FxHostApi, unitPrmGetLive) == 38 * 8);
static_assert(offsetof(FxHostApi, tunerNote) == 39 * 8);
static_assert(offsetof(FxHostApi, memCopy) == 40 * 8);
static_assert(offsetof(FxHostApi, memFill) == 41 * 8);
static_assert(offsetof(FxHostApi, fAtan) == 42 * 8);
static_assert(offsetof(FxHostApi, fAtan2) == 43 * 8);
static_assert(offsetof(FxHostApi, fCos) == 44 * 8);
static_assert(offsetof(FxHostApi, fDiv) == 45 * 8);
static_assert(offsetof(FxHostApi, fExp) == 46 * 8);
static_assert(offsetof(FxHostApi, fExp2) == 47 * 8);
static_assert(offsetof(FxHostApi, fPow10) == 48 * 8);
static_assert(offsetof(FxHostApi, fLog) == 49 * 8);
static_assert(offsetof(FxHostApi, fLog2) == 50 * 8);
static_assert(offsetof(FxHostApi, fLog10) == 51 * 8);
static_assert(offsetof(FxHostApi, fPow) == 52 * 8);
static_assert(offsetof(FxHostApi, fRecip) == 53 * 8);
static_assert(offsetof(FxHostApi, fRsqrt) == 54 * 8);
static_assert(offsetof(FxHostApi, fSin) == 55 * 8);
static_assert(offsetof(FxHostApi, fSqrt) == 56 * 8);
static_assert(offsetof(FxHostApi, fFromInt) == 57 * 8);
static_assert(offsetof(FxHostApi, biquadDesign) == 58 * 8);

// Host side: a built-in package of count records and no special list; null
// does nothing.
inline void FxPackage_Fill(FxPackage* package, const FxPrmDesc* table, uint32_t count)
{
    // The four callback fields stay as the caller set them; a getter that needs tempo or pitch
    // assigns them itself.
    if (!package)
        return;
    package->count = count;
    package->table = table;
    package->special = nullptr;
}
