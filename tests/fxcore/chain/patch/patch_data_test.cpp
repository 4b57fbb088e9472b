// The patch record's accessors, names and edited state.
#include "fxcore/chain/settings/global.h"
#include "fxcore/chain/patch/patch_data.h"
#include "fxcore/chain/patch/patch_name.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Checks the patch accessors directly on the global records, without an engine or files. Tests
// write through a setter and look at the raw word, or fill the raw record and read it through a
// getter. SetUp zeroes the current, stored and live records, which also makes the patch unedited,
// and removes the hook. Hook calls are collected in a static list, because the hook is a plain
// function with no fixture pointer; the list is emptied before each test.
class PatchDataTest : public testing::Test {
protected:
    void SetUp() override
    {
        std::memset(&g_CurPatch, 0, sizeof g_CurPatch);
        std::memset(&g_StoredPatch, 0, sizeof g_StoredPatch);
        std::memset(g_LiveUnitPrm, 0, sizeof g_LiveUnitPrm);
        g_CurScene = 0;
        s_Hooked.clear();
        PatchData_SetEditedHook(nullptr);
    }
    static void Hook(uint32_t edited) { s_Hooked.push_back(edited); }
    static std::vector<uint32_t> s_Hooked;
};
std::vector<uint32_t> PatchDataTest::s_Hooked;

TEST_F(PatchDataTest, StateMasksAnswerOneForUnitsAboveTheChain)
{
    // Unit 14 is the first one past the chain. The state masks report it as out of use, while the
    // assign masks report it as not a member.
    EXPECT_EQ(PatchData_IsOverloadUnit(14), 1u);
    EXPECT_EQ(PatchData_IsMissingUnit(14), 1u);
    EXPECT_EQ(PatchData_IsResetUnit(31), 1u);
    EXPECT_EQ(PatchData_IsInAssignMask(0, 14), 0u);
    EXPECT_EQ(PatchData_IsInWordMask(3, 14), 0u);

    PatchData_SetMissingUnitBit(3, 1);
    PatchData_SetMissingUnitBit(5, 3);  // the low bit of the argument counts
    // Bits 3 and 5 give 0x08 + 0x20 = 0x28. The argument 2 has a clear low bit, so the next call
    // removes bit 5 again.
    EXPECT_EQ(PatchData_GetMissingUnit(), 0x28u);
    PatchData_SetMissingUnitBit(5, 2);
    PatchData_SetMissingUnitBit(14, 1);  // ignored
    EXPECT_EQ(g_CurPatch.totalSetting.word[kTsMissingUnit], 0x08u);
    // Setting the whole word does not filter it: bit 14 is kept, although the single-bit setter
    // above ignores unit 14.
    PatchData_SetOverloadUnit(0x4001);
    PatchData_SetResetUnitBit(13, 1);
    EXPECT_EQ(g_CurPatch.totalSetting.word[kTsEffectOverloadUnit], 0x4001u);
    EXPECT_EQ(g_CurPatch.totalSetting.word[kTsResetUnit], 0x2000u);
    EXPECT_EQ(PatchData_IsOverloadUnit(0), 1u);
    EXPECT_EQ(PatchData_IsOverloadUnit(1), 0u);
}

TEST_F(PatchDataTest, MaskTableMapsToItsWords)
{
    // Entry n is the word that holds mask n. The order is not that of the words, so mask numbers
    // and word numbers must not be mixed: mask 4 is word 3, but mask 3 is word 12.
    const uint32_t words[kAssignMaskCount] = {9, 10, 11, 12, 3, 4, 5, 6, 13, 14, 15};
    for (uint32_t n = 0; n < kAssignMaskCount; ++n) {
        // Each mask gets a different bit, so two swapped table entries would show up.
        PatchData_SetAssignMask(n, 1u << n);
        EXPECT_EQ(g_CurPatch.totalSetting.word[words[n]], 1u << n) << n;
        EXPECT_EQ(PatchData_GetFirstAssignUnit(n), static_cast<int32_t>(n));
    }
    PatchData_SetAssignMask(11, 0xFF);  // no such mask
    EXPECT_EQ(PatchData_GetAssignMask(11), 0u);
    EXPECT_EQ(PatchData_GetWordMask(5), 1u << 6);  // word 5 is mask 6
    // Word 7 belongs to no mask and reads as 0.
    EXPECT_EQ(PatchData_GetWordMask(7), 0u);
}

TEST_F(PatchDataTest, FirstUnitAndOccupancy)
{
    PatchData_SetAssignMask(2, 0xC000);  // only bits above unit 13
    EXPECT_EQ(PatchData_GetFirstAssignUnit(2), -1);
    EXPECT_EQ(PatchData_GetFirstAssignUnit(11), -1);
    // Unit 6 is set before unit 4, so the answer 4 shows that the lowest unit wins and not the
    // first one set.
    PatchData_SetAssignMaskBit(2, 6, 1);
    PatchData_SetAssignMaskBit(2, 4, 1);
    EXPECT_EQ(PatchData_GetFirstAssignUnit(2), 4);

    EXPECT_EQ(PatchData_IsAssignMaskTaken(6, 3), 0u);  // empty
    PatchData_SetAssignMask(6, 1u << 3);
    EXPECT_EQ(PatchData_IsAssignMaskTaken(6, 3), 0u);  // held by this unit
    EXPECT_EQ(PatchData_IsAssignMaskTaken(6, 4), 1u);  // held by another
    EXPECT_EQ(PatchData_IsAssignMaskTaken(6, 14), 1u);
    // Word 5 is mask 6, which unit 3 holds, so it is taken for unit 4. Word 6 is mask 7, still
    // empty and therefore free.
    EXPECT_EQ(PatchData_IsWordMaskTaken(5, 4), 1u);
    EXPECT_EQ(PatchData_IsWordMaskTaken(6, 4), 0u);

    // No unit is reported as all bits set, because 0 is a valid unit.
    EXPECT_EQ(PatchData_GetFirstCat11Unit(), 0xFFFFFFFFu);
    PatchData_SetWordMaskBit(3, 9, 1);
    PatchData_SetWordMaskBit(3, 12, 1);
    EXPECT_EQ(PatchData_GetFirstCat11Unit(), 9u);
    EXPECT_EQ(PatchData_IsInWordMask(3, 12), 1u);
}

TEST_F(PatchDataTest, PatchWordsAndFunctionSettings)
{
    EXPECT_EQ(PatchData_GetTempo(), 120u);  // 0 reads as 120
    PatchData_SetTempo(90);
    EXPECT_EQ(PatchData_GetTempo(), 90u);
    // The setter stores 110 as it is; limiting the level is not its job.
    PatchData_SetLevel(110);
    PatchData_SetSceneWord(2);
    EXPECT_EQ(g_CurPatch.totalSetting.word[kTsPatchLevel], 110u);
    EXPECT_EQ(g_CurPatch.totalSetting.word[kTsCurScene], 2u);
    // Report word 2 is word 19 of the settings; an index past the report words gives 0.
    g_CurPatch.totalSetting.word[19] = 77;
    EXPECT_EQ(PatchData_GetReportWord(2), 77u);
    EXPECT_EQ(PatchData_GetReportWord(5), 0u);

    PatchData_SetPedalHeel(1, 20);
    PatchData_SetPedalToe(0, 80);
    PatchData_SetPedalToe(7, 90);  // any value but 1 is the first pedal
    EXPECT_EQ(g_CurPatch.functionSetting.pedal[1].heel, 20u);
    EXPECT_EQ(g_CurPatch.functionSetting.pedal[0].toe, 90u);
    EXPECT_EQ(PatchData_GetPedalToe(2), 90u);

    PatchData_SetOutLevel(4, 50);
    PatchData_SetOutLevel(5, 60);  // ignored
    PatchData_SetStompMask(3, 0x10);
    PatchData_SetStompMask(4, 0x20);  // ignored
    EXPECT_EQ(PatchData_GetOutLevel(4), 50u);
    EXPECT_EQ(PatchData_GetOutLevel(5), 0u);
    EXPECT_EQ(PatchData_GetStompMask(3), 0x10u);
    EXPECT_EQ(PatchData_GetStompMask(4), 0u);

    uint32_t routing = 0x173;
    PatchData_SetRouting(&routing);
    EXPECT_EQ(*PatchData_GetRoutingPtr(), 0x173u);
    PatchData_SetRoutingMode(3);
    PatchData_SetRoutingMode2(2);
    EXPECT_EQ(g_CurPatch.functionSetting.pedalMode, 3u);
    EXPECT_EQ(g_CurPatch.functionSetting.mode2, 2u);

    SceneUnitBlock block;
    // A non-zero byte pattern lets memcmp show that the whole block was copied, since the record
    // starts as zeros.
    std::memset(&block, 0x5A, sizeof block);
    PatchData_StoreSceneUnitBlock(13, &block);
    PatchData_StoreSceneUnitBlock(14, &block);  // ignored
    EXPECT_EQ(std::memcmp(&PatchData_GetSceneUnitBlocks()[13], &block, sizeof block), 0);
    EXPECT_EQ(g_CurPatch.functionSetting.outLevel[0], 0u);
    UnitPrm prm;
    std::memset(&prm, 0x33, sizeof prm);
    PatchData_StoreStompVariant(0, &prm);
    EXPECT_EQ(std::memcmp(&PatchData_GetStompVariants()[0], &prm, sizeof prm), 0);
    const uint32_t modes[4] = {0, 1, 2, 4};
    PatchData_StoreSceneSlotModes(modes);
    EXPECT_EQ(PatchData_GetSceneSlotModes()[3], 4u);
    const uint32_t area[5] = {1, 2, 4, 8, 16};
    PatchData_StoreOnOffAssignArea(area);
    EXPECT_EQ(PatchData_GetOnOffAssignArea()[4], 16u);
}

TEST_F(PatchDataTest, UnitValuesAndLiveRecords)
{
    g_CurPatch.unit[0][2].word[1] = 0x1C000020;
    // The first index is the scene's block. The value 42 is seen only once g_CurScene is 2,
    // whereas the type is read from block 0.
    g_CurPatch.unit[2][2].word[5] = 42;
    g_LiveUnitPrm[2].word[0] = 1;
    g_LiveUnitPrm[2].word[17] = 9;
    EXPECT_EQ(PatchData_GetUnitType(2), 0x1C000020u);
    EXPECT_EQ(PatchData_IsUnitEmpty(2), 0u);
    g_CurPatch.unit[0][3].word[1] = kTypeHeld;
    // A held unit has no effect of its own, so it counts as empty although its type word is set.
    EXPECT_EQ(PatchData_IsUnitEmpty(3), 1u);
    g_CurScene = 2;
    EXPECT_EQ(PatchData_GetUnitValue(2, 5), 42u);
    EXPECT_EQ(UnitPrm_GetLive(2, 17), 9u);
    // Live records run from 0 to 17; number 18 reads as 0.
    EXPECT_EQ(UnitPrm_GetLive(2, 18), 0u);
    EXPECT_EQ(UnitPrm_GetLiveOnOff(2), 1u);
    EXPECT_EQ(UnitPrm_GetLiveOnOff(14), 0u);
}

// An unsupported character becomes a space, so the ones after it keep their place. Short names are
// padded to 28 characters and the 29-character one loses its last.
TEST(PatchName, SanitizeKeepsOnlyNameCharacters)
{
    struct Case {
        const char* in;
        const char* out;  // 28 characters
    };
    const Case cases[] = {
        {"abc Z09'!%&+,-.=_", "abc Z09'!%&+,-.=_           "},
        {"a#b/c\x80\xff", "a b c                       "},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZ12X", "ABCDEFGHIJKLMNOPQRSTUVWXYZ12"},
        {"", "                            "},
    };
    for (const Case& c : cases) {
        char buf[33];
        std::memset(buf, 0, sizeof buf);
        std::memcpy(buf, c.in, std::strlen(c.in));
        // A stray byte in the last position shows that bytes 28 to 32 are all cleared, so the
        // caller's buffer needs 33 bytes.
        buf[32] = 'x';
        PatchName_Sanitize(buf);
        EXPECT_EQ(std::string(buf, 28), c.out) << c.in;
        for (int i = 28; i < 33; ++i)
            EXPECT_EQ(buf[i], 0) << c.in;
    }
    EXPECT_EQ(PatchName_IsValidChar('\0'), 0u);
    EXPECT_EQ(PatchName_IsValidChar('_'), 1u);
    EXPECT_EQ(PatchName_IsValidChar('"'), 0u);
}

TEST_F(PatchDataTest, NameEdits)
{
    std::memcpy(g_CurPatch.name, "Old Name                    ", 28);
    g_CurPatch.name[30] = 'k';
    PatchName_SetChar(0, 'N', 0);
    PatchName_SetChar(31, 'z', 0);
    PatchName_SetChar(32, 'y', 0);  // beyond the field
    // Refused outright: the old 'l' stays, whereas sanitizing would put a space there.
    PatchName_SetChar(1, '#', 0);   // not a name character
    EXPECT_EQ(std::string(g_CurPatch.name, 32), std::string("Nld Name                    \0\0kz", 32));

    char buf[33] = "Fresh#Name";
    // The caller's buffer is sanitized in place as well as copied, so it must be writable and hold
    // 33 bytes.
    PatchName_SetAll(buf, 1);
    EXPECT_EQ(std::string(buf, 12), std::string("Fresh Name  "));
    EXPECT_EQ(std::string(g_CurPatch.name, 28), "Fresh Name                  ");
    EXPECT_EQ(g_CurPatch.name[31], 'z');  // bytes 28..31 are not name characters after sanitizing
}

TEST_F(PatchDataTest, EditedStateFollowsEveryByte)
{
    PatchData_SetEditedHook(Hook);
    EXPECT_EQ(IsPatchEdited(), 0u);
    g_CurPatch.name[3] = 'x';
    EXPECT_EQ(IsPatchEdited(), 1u);
    PatchCommitStored();
    EXPECT_EQ(IsPatchEdited(), 0u);
    EXPECT_EQ(s_Hooked, std::vector<uint32_t>({0}));

    // A byte far from the name, to show that the comparison covers more than the start of the
    // record.
    g_CurPatch.comment[399] = 'c';
    EXPECT_EQ(IsPatchEdited(), 1u);
    // The patch is edited at this point, so passing 0 reports a change and the hook receives 1.
    PatchData_NoteEdited(0);
    PatchData_NoteEdited(1);  // no change: no call
    EXPECT_EQ(s_Hooked, std::vector<uint32_t>({0, 1}));
    PatchCommitStored();
    // The second commit finds nothing edited, so only one 0 is added to the list.
    PatchCommitStored();
    EXPECT_EQ(s_Hooked, std::vector<uint32_t>({0, 1, 0}));

    g_CurPatch.functionSetting.carried = 1;
    Global_SetAutoSave(1);
    // Auto-save is due only when the patch is edited and the setting is on. The edit stays in
    // place below, so the setting alone decides.
    EXPECT_EQ(IsAutoSaveDue(), 1u);
    Global_SetAutoSave(0);
    EXPECT_EQ(IsAutoSaveDue(), 0u);
}

}  // namespace
