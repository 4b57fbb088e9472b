// Footswitch handlers and special functions: momentary, special toggle, the four-state
// cycle, cancelling, tap-target changes and the plain toggle.
#include "fxcore/chain/module/dll_system.h"
#include "fxcore/chain/edit/effect_onf_handler.h"
#include "fxcore/chain/abi/fx_edit_lock.h"
#include "fxcore/chain/abi/fx_host_api.h"
#include "fxcore/chain/abi/fx_unit_ctx.h"
#include "fxcore/chain/patch/patch_data.h"
#include "fxcore/chain/footswitch/special_fsw.h"
#include "fxcore/chain/edit/fx_prm.h"
#include "fxcore/chain/module/fx_host_table.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace {

constexpr uint32_t kUnit = 4;
constexpr uint32_t kType = 0x05000077;

// What the on/off callback finds when it runs: the live value already written, and the name of the
// edit lock's holder at that moment.
struct Seen {
    uint32_t value;
    std::string holder;
};
std::vector<Seen> g_Seen;

void OnOff(FxUnitCtx* ctx, FxHostApi*)
{
    g_Seen.push_back({g_LiveUnitPrm[ctx->unit].word[0], FxEditLock_GetHolder()});
}

std::vector<uint32_t> Values()
{
    std::vector<uint32_t> v;
    for (const Seen& s : g_Seen)
        v.push_back(s.value);
    return v;
}

// Record 2 chooses the kind through the list {0, 1, 2, 3}; record 3 is a
// time with tempo-synced notes above 10.
const int8_t kKinds[4] = {0, 1, 2, 3};
// The first number is the count of entries in kKinds. A choice past the end takes the last entry,
// so 7 gives kind 3.
const FxSpecialList kList{4, 0, kKinds};
FxPrmDesc g_Table[4];

// Unit 4 gets a package built by hand around g_Table. A test picks the switch's behaviour with
// Package and Kind, calls the handlers, then compares the live value, the patch and the callbacks
// in g_Seen.
class SpecialFswTest : public testing::Test {
protected:
    void SetUp() override
    {
        FxEditLock_Init();
        FxUnitCtx_Init();
        FxHostTable_Fill();
        std::memset(&g_CurPatch, 0, sizeof g_CurPatch);
        std::memset(g_LiveUnitPrm, 0, sizeof(UnitPrm) * kUnitCount);
        g_CurScene = 0;
        g_Seen.clear();
        Package(kPrmFlagSpecialList, &kList);
        g_CurPatch.unit[0][kUnit].word[1] = kType;
    }
    // The special flags belong on record 0. The table is shared, and the package holds only
    // pointers to it and to the list, so a list must outlive the handler calls made with it.
    static void Package(uint32_t flags0, const FxSpecialList* list)
    {
        std::memset(g_Table, 0, sizeof g_Table);
        // The maximum of 1 does not bound the four-state cycle, which runs this word up to 3.
        g_Table[0] = {1, 0, 0, 0, OnOff, nullptr, nullptr, flags0, 0};
        g_Table[1] = {0xFFFFFFFFu, 0, 1, 0, nullptr, nullptr, nullptr, 0, 0};
        g_Table[2] = {3, 0, 0, 0, nullptr, nullptr, nullptr, kPrmFlagSpecialSelect, 0};
        g_Table[3] = {20, 0, 0, 10, nullptr, nullptr, nullptr, kPrmFlagNoteAboveDelim | kPrmFlagLast, 0};
        FxPackage* pkg = DllSystem_GetUnitPackage(kUnit);
        std::memset(pkg, 0, sizeof *pkg);
        pkg->count = 4;
        pkg->table = g_Table;
        pkg->special = list;
    }
    // The choice goes into the patch record and not the live one; the kind is read from there.
    static void Kind(uint32_t tapValue) { g_CurPatch.unit[0][kUnit].word[2] = tapValue; }
    static uint32_t Live() { return g_LiveUnitPrm[kUnit].word[0]; }
    static uint32_t PatchOnOff() { return g_CurPatch.unit[0][kUnit].word[0]; }
};

enum Step { kPress, kRelease };

TEST_F(SpecialFswTest, PressReleaseSequences)
{
    const struct {
        const char* name;
        uint32_t flags0;
        bool list;
        uint32_t tap;
        std::vector<Step> steps;
        // In the cycle a press moves 0 to 1 and 2 to 3, a release 1 to 2 and 3 to 0. An event that
        // does not fit the state is dropped, which is why a second press or an early release adds
        // no value.
        std::vector<uint32_t> values;  // the on/off callbacks seen, in order
    } cases[] = {
        {"momentary press, release", kPrmFlagSpecialList, true, 1, {kPress, kRelease}, {1, 0}},
        {"momentary pressed twice", kPrmFlagSpecialList, true, 1, {kPress, kPress, kRelease, kRelease}, {1, 0}},
        {"toggle: presses flip, releases nothing", kPrmFlagSpecialList, true, 2,
         {kPress, kRelease, kPress, kRelease, kPress}, {1, 0, 1}},
        {"flag 0x800 without a list toggles", kPrmFlagSpecialToggle, false, 0, {kPress, kRelease, kPress}, {1, 0}},
        {"flag 0x800 makes kind 5 a toggle", kPrmFlagSpecialList | kPrmFlagSpecialToggle, true, 9, {kPress}, {1}},
        {"four-state cycle", kPrmFlagSpecialList, true, 3, {kPress, kRelease, kPress, kRelease}, {1, 2, 3, 0}},
        {"cycle pressed twice stays at 1", kPrmFlagSpecialList, true, 3, {kPress, kPress}, {1}},
        {"cycle released first does nothing", kPrmFlagSpecialList, true, 3, {kRelease, kPress}, {1}},
        {"flag 0x100 alone does nothing", kPrmFlagSpecialFs, false, 0, {kPress, kRelease}, {}},
        {"list without entries does nothing", kPrmFlagSpecialList, false, 0, {kPress, kRelease}, {}},
    };
    const int8_t kinds5[1] = {5};
    const FxSpecialList list5{1, 0, kinds5};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Starts every case from off with no callbacks recorded. The toggle case ends at 1, and
        // from there the next case would see 0, 1 instead of 1, 0.
        SetUp();
        // Tap 9 is a marker, not a list index: it selects list5, whose single entry is reached
        // with choice 0.
        Package(c.flags0, c.list ? (c.tap == 9 ? &list5 : &kList) : nullptr);
        Kind(c.tap == 9 ? 0 : c.tap);
        for (Step s : c.steps)
            EXPECT_EQ(s == kPress ? EffectOnfHandler_Special(kUnit) : EffectOnfHandler_Release(kUnit), 0);
        EXPECT_EQ(Values(), c.values);
        for (const Seen& s : g_Seen)
            EXPECT_EQ(s.holder, "SpecialFsw");
        EXPECT_EQ(PatchOnOff(), 0u);  // the patch never changes
    }
}

TEST_F(SpecialFswTest, KindPredicates)
{
    const struct {
        uint32_t flags0;
        uint32_t tap;
        // The kind is -1 without the list flag, even though the list itself is set. Kind 3 counts
        // as a toggle as well.
        int8_t kind;
        uint32_t kind1, kind3, toggle;
    } cases[] = {
        {kPrmFlagSpecialList, 0, 0, 0, 0, 0},
        {kPrmFlagSpecialList, 1, 1, 1, 0, 0},
        {kPrmFlagSpecialList, 2, 2, 0, 0, 1},
        {kPrmFlagSpecialList, 3, 3, 0, 1, 1},
        {kPrmFlagSpecialList, 7, 3, 0, 1, 1},  // beyond the list: its last entry
        {kPrmFlagSpecialToggle, 0, -1, 0, 0, 1},
        {kPrmFlagSpecialFs, 1, -1, 0, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.flags0 << "/" << c.tap);
        Package(c.flags0, &kList);
        Kind(c.tap);
        EXPECT_EQ(FxPrm_SpecialKind(kUnit), c.kind);
        EXPECT_EQ(FxPrm_IsKind1(kUnit), c.kind1);
        EXPECT_EQ(FxPrm_IsKind3(kUnit), c.kind3);
        EXPECT_EQ(FxPrm_IsSpecialToggle(kUnit), c.toggle);
        EXPECT_EQ(FxPrm_HasSpecial(kUnit), 1u);
    }
    EXPECT_EQ(FxPrm_FindTapIndex(kUnit), 2u);
    // The last row left a package with the list but without its flag. The lookup by index still
    // works there, and index 40 falls back to the last entry.
    EXPECT_EQ(FxPrm_GetListValue(kUnit, 1), 1);
    EXPECT_EQ(FxPrm_GetListValue(kUnit, 40), 3);
    Package(0, nullptr);
    EXPECT_EQ(FxPrm_HasSpecial(kUnit), 0u);
    EXPECT_EQ(FxPrm_GetListValue(kUnit, 0), -1);
}

// A cycle is not cut off but stepped through its remaining states, so the callback sees each one:
// from 1 it gets 2, 3, 0. The result is 1 when something was cancelled; a momentary unit gives 0
// and gets no callback even while on.
TEST_F(SpecialFswTest, CancelReturnsToZero)
{
    const struct {
        const char* name;
        uint32_t tap, live;
        uint32_t result;
        std::vector<uint32_t> values;
    } cases[] = {
        {"cycle at 2 passes through 3", 3, 2, 1, {3, 0}},
        {"cycle at 1 passes through 2 and 3", 3, 1, 1, {2, 3, 0}},
        {"cycle at 3", 3, 3, 1, {0}},
        {"cycle at 0", 3, 0, 0, {}},
        {"toggle on", 2, 1, 1, {0}},
        {"momentary is not cancelled", 1, 1, 0, {}},
        {"plain unit", 0, 1, 0, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        g_Seen.clear();
        Kind(c.tap);
        g_LiveUnitPrm[kUnit].word[0] = c.live;
        EXPECT_EQ(SpecialFsw_Cancel(kUnit), c.result);
        EXPECT_EQ(Values(), c.values);
    }
    // A parameter edit of a cycle unit at 2.
    g_Seen.clear();
    Kind(3);
    g_LiveUnitPrm[kUnit].word[0] = 2;
    SpecialFsw_Check(kUnit);
    EXPECT_EQ(Values(), (std::vector<uint32_t>{3, 0}));
}

TEST_F(SpecialFswTest, LockedNegativeAndEmptyUnits)
{
    Kind(1);
    PatchData_SetOverloadUnitBit(kUnit, 1);
    EXPECT_EQ(EffectOnfHandler_Special(kUnit), -1);
    EXPECT_EQ(EffectOnfHandler_Assign(kUnit), -1);
    EffectOnfHandler(kUnit);
    EXPECT_EQ(Live(), 0u);
    EXPECT_TRUE(g_Seen.empty());
    EXPECT_EQ(EffectOnfHandler_Special(-1), -1);
    EXPECT_EQ(EffectOnfHandler_Release(-1), -1);
    // The release is not refused for a locked unit.
    g_LiveUnitPrm[kUnit].word[0] = 1;
    // With the release refused, a momentary unit locked while held down would stay on.
    EXPECT_EQ(EffectOnfHandler_Release(kUnit), 0);
    EXPECT_EQ(Live(), 0u);

    PatchData_SetOverloadUnitBit(kUnit, 0);
    g_Seen.clear();
    g_CurPatch.unit[0][kUnit].word[1] = kTypeBlank;
    for (uint32_t tap : {0u, 1u, 2u, 3u}) {
        Kind(tap);
        // A blank unit is accepted with 0, yet no callback runs, whichever kind is chosen.
        EXPECT_EQ(EffectOnfHandler_Special(kUnit), 0);
        EXPECT_EQ(EffectOnfHandler_Release(kUnit), 0);
    }
    EffectOnfHandler(kUnit);
    EXPECT_TRUE(g_Seen.empty());
}

TEST_F(SpecialFswTest, PlainToggle)
{
    Kind(0);
    // The panel's toggle writes the patch.
    EffectOnfHandler(kUnit);
    EXPECT_EQ(Live(), 1u);
    EXPECT_EQ(PatchOnOff(), 1u);
    // With kind 0 the special handler falls back to the plain toggle, patch included.
    EXPECT_EQ(EffectOnfHandler_Special(kUnit), 0);
    EXPECT_EQ(Live(), 0u);
    EXPECT_EQ(PatchOnOff(), 0u);
    // The assignment banks' toggle changes only the live value.
    EXPECT_EQ(EffectOnfHandler_Assign(kUnit), 0);
    EXPECT_EQ(Live(), 1u);
    EXPECT_EQ(PatchOnOff(), 0u);
    EXPECT_EQ(EffectOnfHandler_Release(kUnit), 0);
    EXPECT_EQ(Live(), 1u);
    // Three toggles ran, two that write the patch and one that does not; the release of a plain
    // unit adds no callback.
    ASSERT_EQ(g_Seen.size(), 3u);
    for (const Seen& s : g_Seen)
        EXPECT_EQ(s.holder, "EffectOnfHandler");
}

// The plain toggle goes through the edit it is given; null gives the ordinary edit back.
TEST_F(SpecialFswTest, PlainToggleTakesTheEditItIsGiven)
{
    // Static so that the lambda can use it without a capture, and cleared because it survives a
    // repeated run of the test.
    static std::vector<std::pair<uint32_t, uint32_t>> edits;
    edits.clear();
    Kind(0);
    EffectOnfHandler_SetOnOffEdit([](uint32_t unit, uint32_t on) { edits.push_back({unit, on}); });
    EffectOnfHandler(kUnit);
    EXPECT_EQ(EffectOnfHandler_Special(kUnit), 0);
    EXPECT_EQ(EffectOnfHandler_Assign(kUnit), 0);  // the banks' toggle keeps its own edit
    // SetUp does not reset this hook, so leaving it set would send the toggles of later tests to
    // the lambda.
    EffectOnfHandler_SetOnOffEdit(nullptr);
    // The given edit only records and leaves the live value at 0, so the second toggle asks for 1
    // again.
    const std::vector<std::pair<uint32_t, uint32_t>> want = {{kUnit, 1u}, {kUnit, 1u}};
    EXPECT_EQ(edits, want);
    EXPECT_EQ(Live(), 1u);
    EXPECT_EQ(PatchOnOff(), 0u);
    // The toggle flips the live value, not the patch's: live is 1 and the patch 0 before it, and
    // both end at 0.
    EffectOnfHandler(kUnit);
    EXPECT_EQ(Live(), 0u);
    EXPECT_EQ(PatchOnOff(), 0u);
}

TEST_F(SpecialFswTest, TempoResetOnlyWithSyncedValue)
{
    Kind(2);
    g_LiveUnitPrm[kUnit].word[0] = 1;
    g_CurPatch.unit[0][kUnit].word[3] = 10;  // at the delimiter: a plain time
    EXPECT_EQ(SpecialFsw_TempoReset(kUnit), 0u);
    EXPECT_EQ(Live(), 1u);
    // Notes start just above the delimiter, so 11 is the first value that counts as synced. It is
    // read from the patch; the live word stays 0.
    g_CurPatch.unit[0][kUnit].word[3] = 11;
    EXPECT_EQ(SpecialFsw_TempoReset(kUnit), 1u);
    EXPECT_EQ(Live(), 0u);
}

TEST_F(SpecialFswTest, TapChangeAndReset)
{
    // In the calls below, Kind has already put the new choice into the patch and the last argument
    // is the old one; the kinds of the two are compared.
    const uint32_t listFlag = 1;
    // Same kind for old and new value: nothing.
    Kind(2);
    g_LiveUnitPrm[kUnit].word[0] = 1;
    SpecialFsw_OnTapChange(kUnit, listFlag, 2);
    EXPECT_TRUE(g_Seen.empty());
    // List flag not matching record 0: nothing.
    SpecialFsw_OnTapChange(kUnit, 0, 1);
    EXPECT_TRUE(g_Seen.empty());
    // Toggle to momentary: live off.
    Kind(1);
    SpecialFsw_OnTapChange(kUnit, listFlag, 2);
    EXPECT_EQ(Values(), (std::vector<uint32_t>{0}));
    // Momentary to plain: the patch's on/off.
    g_Seen.clear();
    // The live value is 0 after the last step, so the 1 can only come from the patch.
    g_CurPatch.unit[0][kUnit].word[0] = 1;
    Kind(0);
    SpecialFsw_OnTapChange(kUnit, listFlag, 1);
    EXPECT_EQ(Values(), (std::vector<uint32_t>{1}));
    // Plain to cycle: cancel from the live value 1.
    g_Seen.clear();
    Kind(3);
    // Needs the 1 that the step before left in the live value; from 0 there would be nothing to
    // cancel.
    SpecialFsw_OnTapChange(kUnit, listFlag, 0);
    EXPECT_EQ(Values(), (std::vector<uint32_t>{2, 3, 0}));

    // Reset: live off without the callback, for special units only.
    g_Seen.clear();
    for (uint32_t tap : {1u, 2u, 3u}) {
        Kind(tap);
        g_LiveUnitPrm[kUnit].word[0] = 1;
        SpecialFsw_Reset(kUnit);
        EXPECT_EQ(Live(), 0u) << tap;
    }
    Kind(0);
    g_LiveUnitPrm[kUnit].word[0] = 1;
    SpecialFsw_Reset(kUnit);
    EXPECT_EQ(Live(), 1u);
    EXPECT_TRUE(g_Seen.empty());
}

}  // namespace
