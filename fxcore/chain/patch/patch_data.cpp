// The current patch and its accessors.
#include "fxcore/chain/patch/patch_data.h"

#include "fxcore/chain/settings/global.h"
#include "fxcore/core/audio/engine/engine_gains.h"
#include "fxcore/core/audio/engine/routing.h"
#include "fxcore/models/tool_settings.h"

#include <cstring>

// Holds the edit buffer and its stored copy, and the accessors that read and change the edit
// buffer. Unit and table indexes are checked: a bad read returns a fixed value and a bad write is
// dropped. Setters for the levels, tempo and mode words also pass the new value on, while the mask
// and block setters change only the record. Whether the patch is edited is found by comparing the
// two copies, not by a flag. No lock is taken here, so callers that need several steps to hold
// together must hold the edit lock.
PatchData g_CurPatch;
PatchData g_StoredPatch;
uint32_t g_CurPatchNo = 0;
uint32_t g_CurScene = 0;

// Null until a hook is set; PatchData_NoteEdited tests it before calling.
static PatchEditedHook s_EditedHook = nullptr;

// TotalSetting word of each entry of the mask table.
static const uint32_t kMaskWord[kAssignMaskCount] = {9, 10, 11, 12, 3, 4, 5, 6, 13, 14, 15};

static uint32_t& s_Total(uint32_t word)
{
    // Unchecked: callers must pass a word number below kTsWords.
    return g_CurPatch.totalSetting.word[word];
}

static void s_SetBit(uint32_t& word, uint32_t unit, uint32_t on)
{
    // Clears the unit's bit, then puts in bit 0 of on: word 0x5 with unit 1 and on 1 becomes 0x7.
    // An even on such as 2 clears the bit.
    word = (word & ~(1u << unit)) | ((on & 1u) << unit);
}

// Lowest unit 0..13 of a mask, or -1.
static int32_t s_LowestUnit(uint32_t mask)
{
    // Bits from 14 up are ignored, so a mask of 0x4000 gives -1.
    for (uint32_t u = 0; u < kUnitCount; ++u)
        if (mask & (1u << u))
            return static_cast<int32_t>(u);
    return -1;
}

// --- units and live values ---------------------------------------------------------

uint32_t PatchData_GetUnitType(uint32_t unit)
{
    if (unit >= kUnitCount)
        return kTypeBlank;
    // The type is read from scene A, whichever scene is current.
    return g_CurPatch.unit[0][unit].word[1];
}

uint32_t PatchData_IsUnitEmpty(uint32_t unit)
{
    // Held units count as empty as well, and so does a unit out of range, which reads as blank.
    return PatchData_GetUnitType(unit) < 2 ? 1u : 0u;
}

uint32_t PatchData_GetUnitValue(uint32_t unit, uint32_t idx)
{
    // g_CurScene may be 4 here, which reads the stomp block.
    if (unit >= kUnitCount || idx >= kUnitPrmWords || g_CurScene >= kUnitBlockCount)
        return 0;
    return g_CurPatch.unit[g_CurScene][unit].word[idx];
}

// --- state masks -----------------------------------------------------------------------

#define FX_STATE_MASK(Name, Word)                                              \
    uint32_t PatchData_Get##Name(void) { return s_Total(Word); }               \
    void PatchData_Set##Name(uint32_t mask) { s_Total(Word) = mask; }          \
    void PatchData_Set##Name##Bit(uint32_t unit, uint32_t on)                  \
    {                                                                          \
        if (unit < kUnitCount)                                                 \
            s_SetBit(s_Total(Word), unit, on);                                 \
    }                                                                          \
    uint32_t PatchData_Is##Name(uint32_t unit)                                 \
    {                                                                          \
        if (unit >= kUnitCount)                                                \
            return 1;                                                          \
        return (s_Total(Word) >> unit) & 1u;                                   \
    }

// Makes a getter, a setter, a bit setter and a test for each mask. The whole-mask setter stores
// what it is given, without cutting it to the 14 unit bits.
FX_STATE_MASK(OverloadUnit, kTsEffectOverloadUnit)
FX_STATE_MASK(MissingUnit, kTsMissingUnit)
FX_STATE_MASK(ResetUnit, kTsResetUnit)
#undef FX_STATE_MASK

// --- the mask table ----------------------------------------------------------------------

uint32_t PatchData_GetAssignMask(uint32_t n)
{
    // Masks 4 to 7 share their storage with the word-mask functions below: mask 4 and word 3 are
    // the same value, so a change through one shows in the other.
    return n < kAssignMaskCount ? s_Total(kMaskWord[n]) : 0u;
}

uint32_t PatchData_IsInAssignMask(uint32_t n, uint32_t unit)
{
    if (n >= kAssignMaskCount || unit >= kUnitCount)
        return 0;
    return (s_Total(kMaskWord[n]) >> unit) & 1u;
}

uint32_t PatchData_IsAssignMaskTaken(uint32_t n, uint32_t unit)
{
    // Taken means held by some other unit. With mask 0x08, unit 3 gets 0 and unit 5 gets 1; an
    // empty mask or an unknown n gives 0.
    uint32_t mask = PatchData_GetAssignMask(n);
    if (mask == 0)
        return 0;
    if (unit >= kUnitCount)
        return 1;
    return ((mask >> unit) & 1u) ? 0u : 1u;
}

void PatchData_SetAssignMask(uint32_t n, uint32_t mask)
{
    if (n < kAssignMaskCount)
        s_Total(kMaskWord[n]) = mask;
}

void PatchData_SetAssignMaskBit(uint32_t n, uint32_t unit, uint32_t on)
{
    if (n < kAssignMaskCount && unit < kUnitCount)
        s_SetBit(s_Total(kMaskWord[n]), unit, on);
}

int32_t PatchData_GetFirstAssignUnit(uint32_t n)
{
    if (n >= kAssignMaskCount)
        return -1;
    return s_LowestUnit(s_Total(kMaskWord[n]));
}

// --- words 3..6 ----------------------------------------------------------------------------

static bool s_IsWordMask(uint32_t word)
{
    // Keeps these functions away from the rest of TotalSetting, such as the level and tempo words.
    return word >= 3 && word <= 6;
}

uint32_t PatchData_GetWordMask(uint32_t word)
{
    return s_IsWordMask(word) ? s_Total(word) : 0u;
}

uint32_t PatchData_IsInWordMask(uint32_t word, uint32_t unit)
{
    if (!s_IsWordMask(word) || unit >= kUnitCount)
        return 0;
    return (s_Total(word) >> unit) & 1u;
}

void PatchData_SetWordMask(uint32_t word, uint32_t mask)
{
    if (s_IsWordMask(word))
        s_Total(word) = mask;
}

void PatchData_SetWordMaskBit(uint32_t word, uint32_t unit, uint32_t on)
{
    if (s_IsWordMask(word) && unit < kUnitCount)
        s_SetBit(s_Total(word), unit, on);
}

uint32_t PatchData_IsWordMaskTaken(uint32_t word, uint32_t unit)
{
    // Words 3 and 4 are never reported as taken, whatever units they name.
    if (word != 5 && word != 6)
        return 0;
    uint32_t mask = s_Total(word);
    if (mask == 0)
        return 0;
    if (unit >= kUnitCount)
        return 1;
    return ((mask >> unit) & 1u) ? 0u : 1u;
}

uint32_t PatchData_GetFirstCat11Unit(void)
{
    int32_t u = s_LowestUnit(s_Total(3));
    return u < 0 ? 0xFFFFFFFFu : static_cast<uint32_t>(u);
}

// --- patch-wide words ------------------------------------------------------------------------

uint32_t PatchData_GetLevel(void) { return s_Total(kTsPatchLevel); }
uint32_t PatchData_GetWord1277(void) { return s_Total(kTsReportFirst); }
uint32_t PatchData_GetWord1278(void) { return s_Total(kTsReportFirst + 1); }
uint32_t PatchData_GetWord1279(void) { return s_Total(kTsReportFirst + 2); }
uint32_t PatchData_GetWord1280(void) { return s_Total(kTsReportFirst + 3); }
uint32_t PatchData_GetWord1281(void) { return s_Total(kTsReportFirst + 4); }
void PatchData_SetLevel(uint32_t v)
{
    // Stored without a range check; the load clean-up is what replaces a level above 120.
    s_Total(kTsPatchLevel) = v;
    EngineGains_SetPatchLevel(v);
}

uint32_t PatchData_GetTempo(void)
{
    uint32_t bpm = s_Total(kTsTempo);
    return bpm == 0 ? 120u : bpm;
}

void PatchData_SetTempo(uint32_t bpm)
{
    s_Total(kTsTempo) = bpm;
    ToolSettings_SetTempo(bpm);
}

// Passes the word as it is, without the reading of 0 as 120 in PatchData_GetTempo. During a patch
// change the clean-up then replaces a tempo outside 40 to 250 through PatchData_SetTempo.
void PatchData_PublishTempo(void) { ToolSettings_SetTempo(s_Total(kTsTempo)); }
uint32_t PatchData_GetSceneWord(void) { return s_Total(kTsCurScene); }
void PatchData_SetSceneWord(uint32_t n) { s_Total(kTsCurScene) = n; }
uint32_t PatchData_GetUsedUnit(void) { return g_CurPatch.usedUnit; }

uint32_t PatchData_GetReportWord(uint32_t n)
{
    return n < 5 ? s_Total(kTsReportFirst + n) : 0u;
}

// --- function settings ---------------------------------------------------------------------------

static FunctionSetting& s_Fn(void)
{
    return g_CurPatch.functionSetting;
}

uint32_t PatchData_GetOutLevel(uint32_t n) { return n < 5 ? s_Fn().outLevel[n] : 0u; }

void PatchData_SetOutLevel(uint32_t n, uint32_t v)
{
    if (n >= 5)
        return;
    s_Fn().outLevel[n] = v;
    // The engine holds one scene level, so only the current scene's is passed on. With g_CurScene
    // 2, a new level 0 changes the patch alone and reaches the engine at a later push with scene 0
    // current.
    if (n == g_CurScene)
        EngineGains_SetSceneLevel(v);
}

void PatchData_SetStompMode(uint32_t v) { s_Fn().stompMode = v; }

uint32_t PatchData_GetStompMode(void)
{
    const uint32_t v = s_Fn().stompMode;
    return v <= 1 ? v : 0u;
}
uint32_t PatchData_GetStompMask(uint32_t n) { return n < 4 ? s_Fn().stompMask[n] : 0u; }

void PatchData_SetStompMask(uint32_t n, uint32_t mask)
{
    if (n < 4)
        s_Fn().stompMask[n] = mask;
}

void PatchData_SetRouting(const uint32_t* word)
{
    if (word)
        s_Fn().routing = *word;
}

// Points into g_CurPatch: a write through it edits the patch at once, and a patch change alters
// what it shows. The same goes for the other pointer getters below.
uint32_t* PatchData_GetRoutingPtr(void) { return &s_Fn().routing; }
uint32_t PatchData_GetRoutingMode(void) { return s_Fn().pedalMode; }

void PatchData_SetRoutingMode(uint32_t v)
{
    // The routing mode is kept in the field pedalMode. Writing the field directly would leave the
    // engine with the old word.
    s_Fn().pedalMode = v;
    Routing_SetModeWord(v);
}

uint32_t PatchData_GetRoutingMode2(void) { return s_Fn().mode2; }

void PatchData_SetRoutingMode2(uint32_t v)
{
    s_Fn().mode2 = v;
    Routing_SetMode2Word(v);
}

void PatchData_PushToEngine(void)
{
    // g_CurScene must be set before this call, as it selects the output level; in stomp mode that
    // is level 4.
    EngineGains_SetPatchLevel(PatchData_GetLevel());
    EngineGains_SetSceneLevel(PatchData_GetOutLevel(g_CurScene));
    Routing_SetModeWord(s_Fn().pedalMode);
    Routing_SetMode2Word(s_Fn().mode2);
}

static PedalSetting& s_Pedal(uint32_t p)
{
    return s_Fn().pedal[p == 1 ? 1 : 0];
}

uint32_t PatchData_GetPedalHeel(uint32_t p) { return s_Pedal(p).heel; }
void PatchData_SetPedalHeel(uint32_t p, uint32_t v) { s_Pedal(p).heel = v; }
uint32_t PatchData_GetPedalToe(uint32_t p) { return s_Pedal(p).toe; }
void PatchData_SetPedalToe(uint32_t p, uint32_t v) { s_Pedal(p).toe = v; }

SceneUnitBlock* PatchData_GetSceneUnitBlocks(void) { return s_Fn().sceneUnit; }

void PatchData_StoreSceneUnitBlock(uint32_t unit, const SceneUnitBlock* block)
{
    // Replaces the whole block, variants and selections together, so the caller must supply all of
    // it.
    if (unit < kUnitCount && block)
        std::memcpy(&s_Fn().sceneUnit[unit], block, sizeof(SceneUnitBlock));
}

UnitPrm* PatchData_GetStompVariants(void) { return s_Fn().stompVariant; }

void PatchData_StoreStompVariant(uint32_t unit, const UnitPrm* prm)
{
    if (unit < kUnitCount && prm)
        std::memcpy(&s_Fn().stompVariant[unit], prm, sizeof(UnitPrm));
}

uint32_t* PatchData_GetSceneSlotModes(void) { return s_Fn().sceneSlotMode; }

void PatchData_StoreSceneSlotModes(const uint32_t modes[4])
{
    // The size is taken from the destination because modes is really a pointer, whose sizeof would
    // not be that of four words.
    if (modes)
        std::memcpy(s_Fn().sceneSlotMode, modes, sizeof s_Fn().sceneSlotMode);
}

uint32_t* PatchData_GetOnOffAssignArea(void) { return s_Fn().onOffAssign; }

void PatchData_StoreOnOffAssignArea(const uint32_t area[5])
{
    if (area)
        std::memcpy(s_Fn().onOffAssign, area, sizeof s_Fn().onOffAssign);
}

// --- edited state ------------------------------------------------------------------------------------

uint32_t IsPatchEdited(void)
{
    // Compares all 10320 bytes, padding included. The two records therefore have to be copied with
    // memcpy, since a copy member by member need not carry the padding and could read as an edit.
    // A change that is set back to its old value counts as unedited again.
    return std::memcmp(&g_CurPatch, &g_StoredPatch, sizeof(PatchData)) != 0 ? 1u : 0u;
}

uint32_t IsAutoSaveDue(void)
{
    return IsPatchEdited() && Global_GetAutoSave() ? 1u : 0u;
}

// The caller reads IsPatchEdited before its change and passes the result here afterwards. The hook
// runs only when the state flips: the first edit reports 1, a second edit reports nothing.
void PatchData_NoteEdited(uint32_t wasEdited)
{
    uint32_t now = IsPatchEdited();
    if (now != (wasEdited ? 1u : 0u) && s_EditedHook)
        s_EditedHook(now);
}

void PatchCommitStored(void)
{
    // Has to be read before the copy, which makes both records equal; the hook then gets 0 if the
    // patch was edited.
    uint32_t was = IsPatchEdited();
    std::memcpy(&g_StoredPatch, &g_CurPatch, sizeof(PatchData));
    PatchData_NoteEdited(was);
}

void PatchData_SetEditedHook(PatchEditedHook fn)
{
    // There is one hook: a new one replaces the last, and null turns the reports off.
    s_EditedHook = fn;
}

uint32_t GetCurPatchNo(void)
{
    return g_CurPatchNo;
}
