#pragma once
// The patch in memory: the unit records of every scene, the patch-wide and
// function settings, the names and the comment; the edit buffer g_CurPatch,
// its stored copy and the accessors through which the chain reads and
// changes the current patch. The layouts are those of the patch file.
#include "fxcore/chain/abi/unit_prm.h"

#include <bit>
#include <cstddef>
#include <cstdint>

static_assert(std::endian::native == std::endian::little, "patch records are little-endian");

constexpr uint32_t kSceneCount = 4;
constexpr uint32_t kUnitBlockCount = 5;  // scenes A..D, then the stomp-mode block
constexpr uint32_t kStompBlock = 4;
constexpr uint32_t kPatchCount = 200;
constexpr uint32_t kPatchNameLen = 28;   // visible characters of a name
constexpr uint32_t kCommentMax = 400;

// Type ids below 2 mark an empty unit: 0 blank, 1 held by the unit before it.
constexpr uint32_t kTypeBlank = 0;
constexpr uint32_t kTypeHeld = 1;

// One unit's record: UnitPrm (chain/abi/unit_prm.h).

// Word numbers of TotalSetting.
enum : uint32_t {
    kTsEffectOverloadUnit = 0,
    kTsResetUnit = 1,
    kTsMissingUnit = 2,
    kTsPatchLevel = 7,
    kTsCurScene = 16,
    kTsReportFirst = 17,  // words 17..21 go to system-exclusive editors
    kTsTempo = 22,
    kTsWords = 29,
};

struct TotalSetting {
    uint32_t word[kTsWords];
};
static_assert(sizeof(TotalSetting) == 116);

// Three parameter variants of a unit, the variant each scene uses and the
// variant of the stomp-mode block.
struct SceneUnitBlock {
    UnitPrm variant[3];
    uint32_t sceneVariant[4];
    uint32_t stompVariant;
};
static_assert(sizeof(SceneUnitBlock) == 236);

struct PedalSetting {
    uint32_t heel;
    uint32_t toe;
    uint8_t carried[64];
};
static_assert(sizeof(PedalSetting) == 72);

struct FunctionSetting {
    uint32_t stompMode;
    SceneUnitBlock sceneUnit[kUnitCount];
    uint32_t outLevel[5];
    uint32_t onOffAssign[5];
    UnitPrm stompVariant[kUnitCount];
    uint32_t stompMask[4];
    uint32_t word4372;
    uint32_t sceneSlotMode[4];
    uint32_t routing;
    uint32_t pedalMode;
    PedalSetting pedal[2];
    uint32_t mode2;
    uint32_t carried;
};
static_assert(sizeof(FunctionSetting) == 4552);
static_assert(offsetof(FunctionSetting, outLevel) == 3308);
static_assert(offsetof(FunctionSetting, onOffAssign) == 3328);
static_assert(offsetof(FunctionSetting, stompVariant) == 3348);
static_assert(offsetof(FunctionSetting, stompMask) == 4356);
static_assert(offsetof(FunctionSetting, word4372) == 4372);
static_assert(offsetof(FunctionSetting, sceneSlotMode) == 4376);
static_assert(offsetof(FunctionSetting, routing) == 4392);
static_assert(offsetof(FunctionSetting, pedalMode) == 4396);
static_assert(offsetof(FunctionSetting, pedal) == 4400);
static_assert(offsetof(FunctionSetting, mode2) == 4544);

struct PatchData {
    UnitPrm unit[kUnitBlockCount][kUnitCount];
    TotalSetting totalSetting;
    FunctionSetting functionSetting;
    char name[33];
    char sceneName[5][33];
    uint32_t usedUnit;
    uint32_t usedScene;
    char comment[kCommentMax + 1];
};
static_assert(sizeof(PatchData) == 10320);

extern PatchData g_CurPatch;       // the edit buffer
extern PatchData g_StoredPatch;    // g_CurPatch as last loaded or stored
extern uint32_t g_CurPatchNo;      // 0..199
extern uint32_t g_CurScene;        // 0..3, 4 while stomp mode is on

// Units and live values.
uint32_t PatchData_GetUnitType(uint32_t unit);
uint32_t PatchData_IsUnitEmpty(uint32_t unit);
uint32_t PatchData_GetUnitValue(uint32_t unit, uint32_t idx);

// effectOverloadUnit, MissingUnit and ResetUnit; the tests answer 1 for a unit above 13.
uint32_t PatchData_GetOverloadUnit(void);
void PatchData_SetOverloadUnit(uint32_t mask);
void PatchData_SetOverloadUnitBit(uint32_t unit, uint32_t on);
uint32_t PatchData_IsOverloadUnit(uint32_t unit);
uint32_t PatchData_GetMissingUnit(void);
void PatchData_SetMissingUnit(uint32_t mask);
void PatchData_SetMissingUnitBit(uint32_t unit, uint32_t on);
uint32_t PatchData_IsMissingUnit(uint32_t unit);
uint32_t PatchData_GetResetUnit(void);
void PatchData_SetResetUnit(uint32_t mask);
void PatchData_SetResetUnitBit(uint32_t unit, uint32_t on);
uint32_t PatchData_IsResetUnit(uint32_t unit);

// The mask table: masks 0..10 are TotalSetting words 9, 10, 11, 12, 3, 4, 5, 6, 13, 14, 15.
constexpr uint32_t kAssignMaskCount = 11;
uint32_t PatchData_GetAssignMask(uint32_t n);
uint32_t PatchData_IsInAssignMask(uint32_t n, uint32_t unit);
uint32_t PatchData_IsAssignMaskTaken(uint32_t n, uint32_t unit);
void PatchData_SetAssignMask(uint32_t n, uint32_t mask);
void PatchData_SetAssignMaskBit(uint32_t n, uint32_t unit, uint32_t on);
int32_t PatchData_GetFirstAssignUnit(uint32_t n);

// TotalSetting words 3..6 (masks 4..7 of the table): word 3 the category-11 units,
// word 4 cleared per unit by a type change, word 5 the category-31 unit, word 6
// the category-30 unit. Other word numbers read 0 and are not written.
uint32_t PatchData_GetWordMask(uint32_t word);
uint32_t PatchData_IsInWordMask(uint32_t word, uint32_t unit);
void PatchData_SetWordMask(uint32_t word, uint32_t mask);
void PatchData_SetWordMaskBit(uint32_t word, uint32_t unit, uint32_t on);
uint32_t PatchData_IsWordMaskTaken(uint32_t word, uint32_t unit);  // words 5 and 6
uint32_t PatchData_GetFirstCat11Unit(void);  // 0xFFFFFFFF when word 3 is empty

// Patch-wide words.
uint32_t PatchData_GetLevel(void);
// TotalSetting words 17 to 21 (the patch-wide words reported to editors).
uint32_t PatchData_GetWord1277(void);
uint32_t PatchData_GetWord1278(void);
uint32_t PatchData_GetWord1279(void);
uint32_t PatchData_GetWord1280(void);
uint32_t PatchData_GetWord1281(void);
void PatchData_SetLevel(uint32_t v);
uint32_t PatchData_GetTempo(void);  // 0 reads as 120
// Stores the tempo word; the sequencer follows it.
void PatchData_SetTempo(uint32_t bpm);
// Hands the tempo word to the sequencer after the patch was replaced whole.
void PatchData_PublishTempo(void);
uint32_t PatchData_GetSceneWord(void);
void PatchData_SetSceneWord(uint32_t n);
uint32_t PatchData_GetUsedUnit(void);
uint32_t PatchData_GetReportWord(uint32_t n);  // TotalSetting word 17 + n, n 0..4

// Function settings.
uint32_t PatchData_GetOutLevel(uint32_t n);
void PatchData_SetOutLevel(uint32_t n, uint32_t v);
void PatchData_SetStompMode(uint32_t v);
uint32_t PatchData_GetStompMode(void);  // 0 or 1; a stored value above 1 reads as 0
uint32_t PatchData_GetStompMask(uint32_t n);
void PatchData_SetStompMask(uint32_t n, uint32_t mask);
void PatchData_SetRouting(const uint32_t* word);
uint32_t* PatchData_GetRoutingPtr(void);
uint32_t PatchData_GetRoutingMode(void);
void PatchData_SetRoutingMode(uint32_t v);
uint32_t PatchData_GetRoutingMode2(void);
void PatchData_SetRoutingMode2(uint32_t v);
// The setters of the patch level, the output levels and the pedal mode words
// give the engine its copy; after a whole patch or the current scene changed
// otherwise, this gives it the patch level, the current scene's output level
// and both mode words.
void PatchData_PushToEngine(void);
uint32_t PatchData_GetPedalHeel(uint32_t p);  // p 1: the second pedal, else the first
void PatchData_SetPedalHeel(uint32_t p, uint32_t v);
uint32_t PatchData_GetPedalToe(uint32_t p);
void PatchData_SetPedalToe(uint32_t p, uint32_t v);
SceneUnitBlock* PatchData_GetSceneUnitBlocks(void);
void PatchData_StoreSceneUnitBlock(uint32_t unit, const SceneUnitBlock* block);
UnitPrm* PatchData_GetStompVariants(void);
void PatchData_StoreStompVariant(uint32_t unit, const UnitPrm* prm);
uint32_t* PatchData_GetSceneSlotModes(void);
void PatchData_StoreSceneSlotModes(const uint32_t modes[4]);
uint32_t* PatchData_GetOnOffAssignArea(void);
void PatchData_StoreOnOffAssignArea(const uint32_t area[5]);

// Edited state.
uint32_t IsPatchEdited(void);
uint32_t IsAutoSaveDue(void);
void PatchCommitStored(void);
void PatchData_NoteEdited(uint32_t wasEdited);
typedef void (*PatchEditedHook)(uint32_t edited);
void PatchData_SetEditedHook(PatchEditedHook fn);
uint32_t GetCurPatchNo(void);
