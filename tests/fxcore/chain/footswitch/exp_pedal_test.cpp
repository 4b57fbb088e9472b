// The expression pedal in every pedal mode, its pedal-target search, and the
// test of whether a unit may be edited.
#include "fxcore/chain/module/dll_system.h"
#include "fxcore/chain/patch/empty_patch.h"
#include "fxcore/chain/footswitch/exp_pedal.h"
#include "fxcore/chain/registry/fx_category.h"
#include "fxcore/chain/abi/fx_host_api.h"
#include "fxcore/chain/abi/fx_package.h"
#include "fxcore/chain/abi/fx_unit_ctx.h"
#include "fxcore/chain/patch/patch_data.h"
#include "fxcore/core/audio/engine/engine_gains.h"
#include "fxcore/core/audio/engine/routing.h"
#include "fxcore/link/midi/midi_efx.h"
#include "fxcore/chain/table_getter.h"
#include "fxcore/chain/module/fx_host_table.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

namespace {

void Nothing(FxUnitCtx*, FxHostApi*) {}

// Counts the change callbacks per unit, so a test can tell a unit that was left alone from one set
// to the value it already had.
uint32_t s_Changes[kUnitCount];
void Changed(FxUnitCtx* ctx, FxHostApi*)
{
    ++s_Changes[ctx->unit];
}

// Pedal target at record 2: max 100, delimiter 0.
const FxPrmDesc kPlain[3] = {
    {1, 1, 0, 0, Nothing, nullptr, nullptr, 0, 0},
    {0xFFFFFFFF, 0, 1, 0, Nothing, Nothing, nullptr, 0, 0},
    {100, 50, 0, 0, Changed, nullptr, nullptr, kPrmFlagPedalTarget | kPrmFlagLast, 0},
};
// Pedal target at record 3 behind a plain one: max 200, delimiter 100.
const FxPrmDesc kDelim[4] = {
    {1, 1, 0, 0, Nothing, nullptr, nullptr, 0, 0},
    {0xFFFFFFFF, 0, 1, 0, Nothing, Nothing, nullptr, 0, 0},
    {10, 5, 0, 0, Changed, nullptr, nullptr, 0, 0},
    {200, 0, 0, 100, Changed, nullptr, nullptr, kPrmFlagPedalTarget | kPrmFlagLast, 0},
};
// The target flag only behind the last record: no target.
const FxPrmDesc kAfterLast[4] = {
    {1, 1, 0, 0, Nothing, nullptr, nullptr, 0, 0},
    {0xFFFFFFFF, 0, 1, 0, Nothing, Nothing, nullptr, 0, 0},
    {10, 5, 0, 0, Changed, nullptr, nullptr, kPrmFlagLast, 0},
    {100, 0, 0, 0, Changed, nullptr, nullptr, kPrmFlagPedalTarget, 0},
};

constexpr FxPackageGetter GetPlain = TableGetter<kPlain>;
constexpr FxPackageGetter GetDelim = TableGetter<kDelim>;
constexpr FxPackageGetter GetAfterLast = TableGetter<kAfterLast>;

constexpr uint32_t kPedalType = 0x0B000001;  // category 11
constexpr uint32_t kCat30Type = 0x1E000001;
constexpr uint32_t kCat31Type = 0x1F000001;

// Units 0 and 1 can be driven by the pedal, while 2 to 5 each miss one condition for it.
class ExpPedalTest : public testing::Test {
protected:
    void SetUp() override
    {
        FxUnitCtx_Init();
        FxHostTable_Fill();
        DllSystem_BeginStatic();
        const DllCatalogEntry entries[] = {
            {kPedalType, 11, "p.kdl3", "Pedal", "Pdl", 1.0f, 0, 0},
            {kCat30Type, 30, "c30.kdl3", "C30", "C30", 1.0f, 0, 0},
            {kCat31Type, 31, "c31.kdl3", "C31", "C31", 1.0f, 0, 0},
        };
        for (const DllCatalogEntry& e : entries)
            DllSystem_AddEntry(&e);
        DllSystem_BuildCategoryLists();
        FxCategory_Build();
        EmptyPatch_Fill(&g_CurPatch);
        std::memset(g_LiveUnitPrm, 0, sizeof(UnitPrm) * kUnitCount);
        std::memset(s_Changes, 0, sizeof s_Changes);
        Routing_ResetForTest();
        PatchData_PushToEngine();
        EngineGains_Init();
        Routing_SetTunerBypass(0);
        ExpPedal_Enable();
        Install(0, GetPlain, kPedalType);
        Install(1, GetDelim, kPedalType);
        Install(2, GetPlain, kPedalType);   // not in the category-11 mask
        Install(3, GetPlain, kPedalType);   // missing
        Install(4, GetAfterLast, kPedalType);
        Install(5, GetPlain, kPedalType);   // beyond usedUnit
        // Mask 3 lists the units where a category-11 type may sit. Unit 2 is left out, while 3, 4
        // and 5 are in it, so each of those is held back by its other condition alone.
        for (uint32_t u : {0u, 1u, 3u, 4u, 5u})
            PatchData_SetWordMaskBit(3, u, 1);
        PatchData_SetMissingUnitBit(3, 1);
        // With usedUnit at 5, units 0 to 4 count and unit 5 does not, although its package and
        // mask bit are in place.
        g_CurPatch.usedUnit = 5;
    }
    // The getter has to be set before it is run. The type goes into every block, so it holds
    // whichever scene is current.
    static void Install(uint32_t unit, FxPackageGetter g, uint32_t type)
    {
        DllSystem_SetUnitGetter(unit, g);
        DllSystem_RunUnitGetter(unit);
        for (uint32_t b = 0; b < kUnitBlockCount; ++b)
            g_CurPatch.unit[b][unit].word[1] = type;
    }
    static void SetMode(uint32_t mode, uint32_t heel, uint32_t toe)
    {
        PatchData_SetRoutingMode(mode);
        PatchData_SetPedalHeel(1, heel);
        PatchData_SetPedalToe(1, toe);
    }
};

TEST_F(ExpPedalTest, LevelModesFollowHeelAndToe)
{
    // Without the tuner bypass, mode 2 moves level B and mode 3 level A; a level the pedal leaves
    // alone stays at the 100 set before each case. A heel above the toe is counted up from the
    // toe, which decides the rounding: for 80 to 20 at position 64, 63 * 60 / 127 is 29 and gives
    // 49, where 80 minus 64 * 60 / 127 would give 50.
    struct Case {
        uint32_t mode, heel, toe;
        uint8_t value;
        uint32_t tunerBypass;
        uint32_t wantA, wantB;
    } cases[] = {
        {2, 80, 20, 0, 0, 100, 80},
        {2, 80, 20, 127, 0, 100, 20},
        {2, 80, 20, 64, 0, 100, 49},    // 20 + 63 * 60 / 127
        {2, 0, 100, 64, 0, 100, 50},    // 64 * 100 / 127
        {2, 30, 30, 100, 0, 100, 30},
        {3, 10, 90, 127, 0, 90, 100},
        {3, 10, 90, 0, 0, 10, 100},
        {3, 90, 10, 127, 0, 10, 100},
        {9, 80, 20, 0, 0, 100, 100},    // above 4 reads as mode 1: no level
        {0, 80, 20, 0, 0, 100, 100},
        {4, 80, 20, 0, 0, 100, 100},
        // While the tuner bypasses, level A follows the plain position (not in mode 3).
        {2, 80, 20, 64, 1, 50, 100},
        {0, 80, 20, 127, 1, 100, 100},
        {1, 80, 20, 32, 1, 25, 100},
        {3, 10, 90, 0, 1, 10, 100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << " value " << int(c.value) << " bypass " << c.tunerBypass);
        // Both levels restart at 100, or the last case's result would show up in a level this case
        // does not touch.
        EngineGains_SetLevelA(100);
        EngineGains_SetLevelB(100);
        Routing_SetTunerBypass(c.tunerBypass);
        SetMode(c.mode, c.heel, c.toe);
        ExpPedal_Apply(c.value, 1);
        EXPECT_EQ(EngineGains_GetLevelA(), c.wantA);
        EXPECT_EQ(EngineGains_GetLevelB(), c.wantB);
        Routing_SetTunerBypass(0);
    }
}

TEST_F(ExpPedalTest, TargetModeDrivesThePedalParameterOfEditableUnits)
{
    // The result is the index of the target record, with 0 for no target; record 0 holds the
    // on/off switch. On unit 4 the search ends at the record flagged last and does not reach the
    // flag behind it.
    EXPECT_EQ(ExpPedal_FindTarget(0), 2u);
    EXPECT_EQ(ExpPedal_FindTarget(1), 3u);
    EXPECT_EQ(ExpPedal_FindTarget(4), 0u);
    EXPECT_EQ(ExpPedal_FindTarget(7), 0u);  // blank

    SetMode(1, 0, 100);
    ExpPedal_Apply(64, 0);
    EXPECT_EQ(g_LiveUnitPrm[0].word[2], 50u);  // 100 * 64 / 127
    // A delimiter other than 0 replaces the maximum as the end of the pedal's travel: 100 * 64 /
    // 127 is 50, while the maximum of 200 would have given 100. Full toe below therefore stops at
    // 100.
    EXPECT_EQ(g_LiveUnitPrm[1].word[3], 50u);  // delimiter 100
    EXPECT_EQ(s_Changes[0], 1u);
    EXPECT_EQ(s_Changes[1], 1u);
    for (uint32_t u : {2u, 3u, 4u, 5u}) {
        EXPECT_EQ(s_Changes[u], 0u) << u;
        // The target sits in word 2 or word 3 depending on the table, so the OR checks that both
        // are still 0.
        EXPECT_EQ(g_LiveUnitPrm[u].word[2] | g_LiveUnitPrm[u].word[3], 0u) << u;
    }
    ExpPedal_Apply(127, 0);
    EXPECT_EQ(g_LiveUnitPrm[0].word[2], 100u);
    EXPECT_EQ(g_LiveUnitPrm[1].word[3], 100u);
    EXPECT_EQ(EngineGains_GetLevelA(), 100u);
    EXPECT_EQ(EngineGains_GetLevelB(), 100u);

    // Disabled (while chain editing moves units): nothing.
    ExpPedal_Disable();
    // Position 0 would pull the target down to 0 if it got through, so the unchanged 100 shows
    // that the call was dropped.
    ExpPedal_Apply(0, 0);
    EXPECT_EQ(g_LiveUnitPrm[0].word[2], 100u);
    SetMode(2, 80, 20);
    ExpPedal_Apply(0, 0);
    EXPECT_EQ(EngineGains_GetLevelB(), 100u);
    ExpPedal_Enable();
    ExpPedal_Apply(0, 0);
    EXPECT_EQ(EngineGains_GetLevelB(), 80u);
}

TEST_F(ExpPedalTest, RestrictedUnits)
{
    // want: the full test; no11: without the category-11 rule; only11: the
    // category-11 rule, missing and reset only.
    struct Case {
        const char* what;
        uint32_t unit;
        uint32_t type;
        // Runs after the common state is set up, so a case can add a flag or replace a mask.
        std::function<void()> set;
        uint32_t want, no11, only11;
    } cases[] = {
        {"pedal type in the mask", 0, kPedalType, [] {}, 0, 0, 0},
        {"pedal type outside the mask", 2, kPedalType, [] {}, 1, 0, 1},
        {"missing", 3, kPedalType, [] {}, 1, 1, 1},
        {"overloaded", 0, kPedalType, [] { PatchData_SetOverloadUnitBit(0, 1); }, 1, 1, 0},
        {"marked for reset", 0, kPedalType, [] { PatchData_SetResetUnitBit(0, 1); }, 1, 1, 1},
        {"category 30, not the named unit", 6, kCat30Type, [] { PatchData_SetWordMask(6, 1u << 7); }, 1, 1, 0},
        {"category 30, the named unit", 6, kCat30Type, [] { PatchData_SetWordMask(6, 1u << 6); }, 0, 0, 0},
        {"category 31, not the named unit", 6, kCat31Type, [] { PatchData_SetWordMask(5, 0); }, 1, 1, 0},
        {"category 31, the named unit", 6, kCat31Type, [] { PatchData_SetWordMask(5, 1u << 6); }, 0, 0, 0},
        {"other category outside every mask", 8, 0x01000010, [] {}, 0, 0, 0},
        {"beyond the units", 14, 0, [] {}, 1, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh patch clears the flags of the last case; otherwise the overload bit of unit 0
        // would stay set and hide what the reset bit does in the case after it.
        EmptyPatch_Fill(&g_CurPatch);
        for (uint32_t u : {0u, 1u, 3u})
            PatchData_SetWordMaskBit(3, u, 1);
        PatchData_SetMissingUnitBit(3, 1);
        for (uint32_t u : {0u, 2u, 3u})
            g_CurPatch.unit[0][u].word[1] = kPedalType;
        // Unit 14 lies past the array, so no type is written for it; the functions under test must
        // answer 1 without a record to look at.
        if (c.unit < kUnitCount)
            g_CurPatch.unit[0][c.unit].word[1] = c.type;
        c.set();
        EXPECT_EQ(MidiEfx_UnitRestricted(c.unit), c.want);
        EXPECT_EQ(MidiEfx_UnitRestrictedNoCat11(c.unit), c.no11);
        EXPECT_EQ(MidiEfx_UnitRestrictedCat11Only(c.unit), c.only11);
    }
    // The per-category tests take the type given, not the unit's.
    EmptyPatch_Fill(&g_CurPatch);
    // Each category has its own mask: 3 for category 11, 6 for category 30 and 5 for category 31.
    // Here they name units 0, 6 and 7.
    PatchData_SetWordMaskBit(3, 0, 1);
    PatchData_SetWordMask(6, 1u << 6);
    PatchData_SetWordMask(5, 1u << 7);
    // A type of another category passes whatever the mask says: kCat31Type on unit 7 gives 0 in
    // the category-30 test, though mask 6 names only unit 6.
    struct Cat {
        uint32_t (*test)(uint32_t, uint32_t);
        uint32_t unit, type, want;
    } cats[] = {
        {MidiEfx_Cat11Misplaced, 0, kPedalType, 0}, {MidiEfx_Cat11Misplaced, 2, kPedalType, 1},
        {MidiEfx_Cat11Misplaced, 2, kCat30Type, 0}, {MidiEfx_Cat30Misplaced, 6, kCat30Type, 0},
        {MidiEfx_Cat30Misplaced, 7, kCat30Type, 1}, {MidiEfx_Cat30Misplaced, 7, kCat31Type, 0},
        {MidiEfx_Cat31Misplaced, 7, kCat31Type, 0}, {MidiEfx_Cat31Misplaced, 6, kCat31Type, 1},
    };
    for (const Cat& c : cats)
        EXPECT_EQ(c.test(c.unit, c.type), c.want) << c.unit << " " << std::hex << c.type;
}

}  // namespace
