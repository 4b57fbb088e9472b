// The MIDI side's services: the device-id word, the delimiter test, the
// display slots and the start-up settings' order.
#include "fxcore/chain/module/dll_system.h"
#include "fxcore/chain/patch/empty_patch.h"
#include "fxcore/chain/abi/fx_host_api.h"
#include "fxcore/chain/abi/fx_package.h"
#include "fxcore/chain/abi/fx_unit_ctx.h"
#include "fxcore/chain/patch/patch_data.h"
#include "fxcore/chain/settings/unique_data.h"
#include "fxcore/core/audio/engine/nominal_level.h"
#include "fxcore/link/api/settings/apply_global_settings.h"
#include "fxcore/link/midi/midi_device_id.h"
#include "fxcore/link/midi/midi_efx.h"
#include "fxcore/link/midi/midi_slot.h"
#include "fxcore/link/api/system/link_notify.h"
#include "fxcore/chain/module/fx_host_table.h"
#include "support/board_fixture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// As start-up does: what the chain announces reaches the MIDI side.
const bool s_Linked = (LinkNotify_Register(), true);

// The empty body gives the records below a callable pointer that leaves unit and host untouched.
void Nothing(FxUnitCtx*, FxHostApi*) {}

// Record 3 is noted above its delimiter 100; record 2 has the flag too but
// sits below it.
const FxPrmDesc kFour[4] = {
    {1, 1, 0, 0, Nothing, nullptr, nullptr, 0, 0},
    {0xFFFFFFFF, 0, 1, 0, Nothing, Nothing, nullptr, 0, 0},
    {50, 0, 0, 40, Nothing, nullptr, nullptr, kPrmFlagNoteAboveDelim, 0},
    {200, 0, 0, 100, Nothing, nullptr, nullptr, kPrmFlagNoteAboveDelim | kPrmFlagLast, 0},
};
// Two records, the flag on record 1: never over.
const FxPrmDesc kTwo[2] = {
    {1, 1, 0, 0, Nothing, nullptr, nullptr, 0, 0},
    {0xFFFFFFFF, 0, 1, 0, Nothing, Nothing, nullptr, kPrmFlagNoteAboveDelim | kPrmFlagLast, 0},
};

// The table is a template argument because the getter is passed on as a plain function with no
// data of its own. The count follows from the array's type: 4 for kFour, 2 for kTwo.
template <auto& Table>
void Getter(FxPackage* p)
{
    p->count = uint32_t(std::size(Table));
    p->table = Table;
}

}  // namespace

TEST(MidiDeviceId, TheIdentitysWordReachesTheMidiSide)
{
    TestBoard board;
    // The id is eight hexadecimal digits in a JSON string, which the loader has to turn into one
    // 32-bit word. The file must be written before UniqueData_Load runs.
    board.write("/usr/local/R382/unique_data/unique_data.json",
                R"({"model":"MARVIT","sysExID":"1A2B3C4D","machineType":"0","isPedal":"0"})");
    testing::internal::CaptureStdout();
    ASSERT_EQ(UniqueData_Load(), 0);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(MidiDeviceIdGet(), 0x1A2B3C4Du) << "set by the loader";
    // A word unlike the identity's shows first that the setter replaces the copy, then that
    // MidiDeviceIdInit brings the identity's word back.
    uint32_t other = 0x0000006E;
    MidiDeviceIdSet(&other);
    EXPECT_EQ(MidiDeviceIdGet(), 0x6Eu);
    MidiDeviceIdInit();
    EXPECT_EQ(MidiDeviceIdGet(), 0x1A2B3C4Du) << "the start-up copy comes from the identity";
    EXPECT_EQ(*MidiDeviceIdRef(), 0x1A2B3C4Du);
    // The locks exist, count 1.
    EXPECT_EQ(sem_trywait(MidiDeviceId_SendLock()), 0);
    // The first try took the only count, so this one must fail without waiting. The post after it
    // gives the count back for later users of the lock.
    EXPECT_NE(sem_trywait(MidiDeviceId_SendLock()), 0);
    sem_post(MidiDeviceId_SendLock());
    EXPECT_EQ(sem_trywait(MidiDeviceId_TickLock()), 0);
    sem_post(MidiDeviceId_TickLock());
}

TEST(MidiEfx, OverDelimiterLooksAtRecordsFromTwoInTheCurrentScene)
{
    FxUnitCtx_Init();
    FxHostTable_Fill();
    EmptyPatch_Fill(&g_CurPatch);
    DllSystem_SetUnitGetter(0, Getter<kFour>);
    DllSystem_RunUnitGetter(0);
    DllSystem_SetUnitGetter(1, Getter<kTwo>);
    DllSystem_RunUnitGetter(1);
    struct Case {
        // The comparison is strict: against delimiter 100 the value 100 gives 0 and 101 gives 1;
        // against 40 the step lies between 40 and 41. One record over its delimiter is enough.
        uint32_t unit, scene, record, value, want;
    } cases[] = {
        {0, 0, 3, 100, 0}, {0, 0, 3, 101, 1}, {0, 0, 2, 41, 1}, {0, 0, 2, 40, 0},
        {0, 1, 3, 150, 1},  // the current scene's block
        {1, 0, 1, 0xFFFFFFFF, 0},  // a two-record package
        {14, 0, 3, 150, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.unit << " scene " << c.scene << " record " << c.record << " = " << c.value);
        // Refilled for each row, so that a value written by the row before cannot push this one
        // over.
        EmptyPatch_Fill(&g_CurPatch);
        g_CurScene = c.scene;
        // The last row names a unit only to see it answered with 0; the guard keeps the writes
        // inside the patch's unit array.
        if (c.unit < kUnitCount) {
            g_CurPatch.unit[c.scene][c.unit].word[c.record] = c.value;
            // The other scenes' blocks hold a value over every delimiter.
            g_CurPatch.unit[c.scene ^ 1][c.unit].word[3] = 1000;
        }
        EXPECT_EQ(MidiEfx_UnitOverDelimiter(c.unit), c.want);
    }
    // The scene is a global that later tests share, and the last rows may leave it changed.
    g_CurScene = 0;
}

TEST(MidiSlot, UnitsOnFourteenSlotsWithAMarkBeforeTheFirstUnitOfMaskNine)
{
    struct Case {
        const char* what;
        uint32_t used;
        // The mark is a slot holding -1, and it moves the units behind it one slot on. With 4
        // units and the mark at unit 2 the slots read 0, 1, -1, 2, 3, and the rest stay 0. A mark
        // whose unit would fall past slot 13 is left out.
        int32_t marked;  // the first unit of mask 9, -1 none
        std::vector<int32_t> slots;
    } cases[] = {
        {"three units", 3, -1, {0, 1, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"a mark before unit 2", 4, 2, {0, 1, -1, 2, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"fourteen units", 14, -1, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13}},
        {"fourteen and a mark: the last unit does not fit", 14, 0, {-1, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}},
        {"a mark on the last unit that no longer fits", 14, 13, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 0}},
        {"none", 0, 3, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EmptyPatch_Fill(&g_CurPatch);
        g_CurPatch.usedUnit = c.used;
        // Bit 13 is set beside the wanted bit, so the rows also show that only the lowest unit of
        // the mask gets a mark.
        PatchData_SetAssignMask(9, c.marked < 0 ? 0 : (1u << c.marked) | (1u << 13));
        for (uint32_t n = 0; n < kMidiSlotCount; ++n)
            EXPECT_EQ(MidiSlot_At(n), c.slots[n]) << n;
        EXPECT_EQ(MidiSlot_At(20), c.slots[13]) << "clamped to slot 13";
    }
    // "a mark before unit 2" again for the searches.
    EmptyPatch_Fill(&g_CurPatch);
    g_CurPatch.usedUnit = 4;
    PatchData_SetAssignMask(9, 1u << 2);
    // The slots now read 0, 1, -1, 2, 3 and nine zeros. The search returns the first slot with the
    // value, so 0 is found at slot 0 and not among the zeros behind; a value in no slot gives 14,
    // one past the last.
    EXPECT_EQ(MidiSlot_FirstOf(-1), 2u);
    EXPECT_EQ(MidiSlot_FirstOf(3), 4u);
    EXPECT_EQ(MidiSlot_FirstOf(0), 0u);
    EXPECT_EQ(MidiSlot_FirstOf(9), 14u);
    // Counts the unbroken zeros directly before a slot: for 13 these are slots 5 to 12, which
    // makes 8. A negative slot gives all bits set.
    EXPECT_EQ(MidiSlot_RunBefore(-1), 0xFFFFFFFFu);
    EXPECT_EQ(MidiSlot_RunBefore(3), 0u);
    EXPECT_EQ(MidiSlot_RunBefore(5), 0u) << "slot 4 holds 3";
    EXPECT_EQ(MidiSlot_RunBefore(6), 1u) << "the zeros after the units";
    EXPECT_EQ(MidiSlot_RunBefore(13), 8u);
    EXPECT_EQ(MidiSlot_UsedUnit(), 4u);
    EXPECT_EQ(MidiSlot_UsedUnitOver(), 0u);
    // One unit more than there are slots; the answer is all bits set, not 1.
    g_CurPatch.usedUnit = 15;
    EXPECT_EQ(MidiSlot_UsedUnitOver(), 0xFFFFFFFFu);
}

namespace {
// At namespace scope because the hook is a lambda without captures.
std::vector<std::string> s_Steps;
}

TEST(ApplyGlobalSettings, StepsRunInTheirOrder)
{
    TestBoard board;
    s_Steps.clear();
    ApplyGlobalSettings_SetStepHook([](const char* step) { s_Steps.push_back(step); });
    testing::internal::CaptureStdout();
    ApplyGlobalSettings();
    const std::string out = testing::internal::GetCapturedStdout();
    // Removed before the checks, so later calls of ApplyGlobalSettings no longer add to the list.
    ApplyGlobalSettings_SetStepHook(nullptr);
    EXPECT_EQ(s_Steps, (std::vector<std::string>{"TapTempo_Reset", "Tuner_BuildNoteTable", "NominalLevel_FetOn",
                                                  "Engine_ApplyUsbLevels", "Engine_SetLevelDefault",
                                                  "Engine_ApplyMasterEq"}));
    EXPECT_NE(out.find("[NominalLevel] 6.2V_EN_FET On"), std::string::npos) << out;
}
