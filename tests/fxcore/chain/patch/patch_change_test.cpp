// Patch changes on a running engine: stored fixture patches are selected one
// after another while the period loop runs; what is installed, the values, the
// routing word and the settings afterwards, the load clean-up, missing effects,
// auto-save of the patch being left.
#include "fxcore/chain/settings/data_store.h"
#include "fxcore/chain/module/dll_system.h"
#include "fxcore/chain/module/dloader.h"
#include "fxcore/chain/patch/empty_patch.h"
#include "fxcore/chain/footswitch/exp_pedal.h"
#include "fxcore/chain/abi/fx_edit_lock.h"
#include "fxcore/chain/registry/fx_category.h"
#include "fxcore/chain/module/fx_host_table.h"
#include "fxcore/chain/abi/fx_unit_ctx.h"
#include "fxcore/chain/settings/global.h"
#include "fxcore/models/tool_settings.h"
#include "fxcore/chain/registry/make_effect_list.h"
#include "fxcore/chain/footswitch/on_off_assign.h"
#include "fxcore/chain/edit/parametr_edit.h"
#include "fxcore/chain/patch/patch_change.h"
#include "fxcore/chain/patch/patch_file.h"
#include "fxcore/chain/patch/patch_store.h"
#include "fxcore/chain/scene/scene_slot.h"
#include "fxcore/chain/scene/scene_state.h"
#include "fxcore/link/api/patch/api_patch.h"
#include "fxcore/chain/unit_rig.h"
#include "fxcore/core/base/shared_word.h"
#include "fxcore/core/audio/engine/engine_direct_writes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

// Drives whole patch changes and checks the outcome in the current patch, the live unit values,
// the installed modules and the routing. The fixture writes effect files and a master list to a
// test board, brings the chain up with type 0 in every unit, then keeps a period loop running
// beside the test. A test packs a patch into a numbered file, loads it through the loader or the
// API call and compares the globals. Those globals are shared with the loop and outlive a test, so
// set-up finishes before the loop starts and the loop stops before clean-up.
constexpr uint32_t kBoost = 0x01000010;  // Level: record 2, max 100, init 50
constexpr uint32_t kTrem = 0x05000010;   // Rate, Depth: records 2, 3, init 40, 50

std::string ReadReal(const std::string& path)
{
    // Binary mode keeps module files byte for byte. A file that cannot be opened gives an empty
    // string.
    std::ifstream f(path, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

// A unit's record put into every block and every scene variant, so that the
// scene records rebuild the same blocks.
void SetUnit(PatchData& p, uint32_t unit, uint32_t type, const std::vector<uint32_t>& values, uint32_t on = 1)
{
    UnitPrm r{};
    r.word[0] = on;
    r.word[1] = type;
    // Words 0 and 1 are the on state and the type, so values start at word 2: {33, 44} fills words
    // 2 and 3. Words without a value stay 0, and values past the record's end are dropped.
    for (size_t i = 0; i < values.size() && i + 2 < kUnitPrmWords; ++i)
        r.word[i + 2] = values[i];
    for (uint32_t b = 0; b < kUnitBlockCount; ++b)
        p.unit[b][unit] = r;
    for (UnitPrm& v : p.functionSetting.sceneUnit[unit].variant)
        v = r;
    p.functionSetting.stompVariant[unit] = r;
}

class PatchChangeTest : public testing::Test {
protected:
    void SetUp() override
    {
        board_ = std::make_unique<TestBoard>("", false);
        unit_rig::WriteFiles(*board_);
        board_->write("/tmp/.keep", "");  // the loader's temporary files
        for (const char* f : {"SimpleBoost.kdl3", "SimpleBoost.json", "SimpleTremolo.kdl3", "SimpleTremolo.json"})
            board_->write(std::string(kEfxDataDir) + f, ReadReal(std::string(FXT_EFX_DATA) + "/" + f));
        // The tremolo's files are on the board but not in the list, so its type stays unregistered
        // until a test calls WriteList(true) and rebuilds the tables.
        WriteList(false);
        FxUnitCtx_Init();
        FxHostTable_Fill();
        DLoader_Init();
        ASSERT_EQ(DataStore_Init(), 0);
        Global_Reload();
        MakeEffectList();
        FxCategory_Build();
        EmptyPatch_Init();
        SceneState_Enable();
        SceneSlot_Enable();
        OnOffAssign_Enable();
        std::memset(&g_CurPatch, 0, sizeof g_CurPatch);
        EmptyPatch_Fill(&g_CurPatch);
        // Equal copies make the patch start as unedited.
        g_StoredPatch = g_CurPatch;
        std::memset(g_LiveUnitPrm, 0, sizeof(UnitPrm) * kUnitCount);
        g_CurScene = 0;
        g_CurPatchNo = 0;
        Engine_Reset();
        EngineGains_Init();
        DazPool_Init();
        Routing_ResetForTest();
        PatchData_PushToEngine();
        Routing_Init();
        for (uint32_t u = 0; u < kUnitCount; ++u)
            DllSystem_InstallUnit(u, 0);
        Engine_ReinitAllUnits();
        Engine_ClearDirectWrites();
        Smooth_Enable();
        __atomic_store_n(Engine_GetOutputGainPtr(0), INT32_MAX, __ATOMIC_RELAXED);
        // Runs for each period of the loop. Samples are divided by 2^31, so 1073741824 counts as
        // 0.5. The peak is stored before the count goes up, so a reader who sees the new count
        // also sees a peak at least that recent.
        loop_.onPeriod = [this](const int32_t* left) {
            double peak = 0.0;
            for (uint32_t n = 0; n < 64; ++n)
                peak = std::max(peak, std::fabs(left[n] / 2147483648.0));
            peak_.store(peak);
            periods_.fetch_add(1);
        };
        loop_.Start(true);
    }
    void TearDown() override
    {
        // The loop goes first, since its callback writes this fixture's members and its periods
        // may run the modules unloaded below. Pending stores are waited for while the board and
        // its files still exist.
        loop_.Stop();
        DataStore_WaitIdle();
        DllSystem_UnloadAll();
        board_.reset();
    }

    // The master list: the routing types and the boost, the tremolo when asked.
    void WriteList(bool withTremolo)
    {
        std::string list = "{\"effects\":[";
        // The seven fixed entries take orders 1 to 7, so adding the tremolo as 8 leaves the
        // others' order unchanged.
        int order = 1;
        for (const char* f : {"FxLoop", "Send", "Return", "Splitter", "Mixer", "LineSelector", "SimpleBoost"})
            list += "{\"Order\":" + std::to_string(order++) + ",\"FileName\":\"" + f + "\",\"IsLoaded\":true},";
        if (withTremolo)
            list += "{\"Order\":" + std::to_string(order++) + ",\"FileName\":\"SimpleTremolo\",\"IsLoaded\":true},";
        // Overwrites the comma after the last entry, which JSON would not accept before the
        // closing bracket.
        list.back() = ']';
        list += "}";
        board_->write(std::string(kEfxDataDir) + "efx_list.json", list);
    }

    void StorePatch(uint32_t n, const PatchData& p)
    {
        // Static, so that a buffer of the largest file size does not sit on the stack; each call
        // overwrites it.
        static uint8_t buf[kPatchFileMax];
        const int32_t size = Pack(buf, &p);
        // A failed ASSERT leaves only this function: the calling test goes on without the file.
        ASSERT_GT(size, 0);
        board_->write(PatchFile(n), std::string(reinterpret_cast<const char*>(buf), static_cast<size_t>(size)));
    }

    static std::string PatchFile(uint32_t n)
    {
        char buf[64];
        // The number is padded to three digits: patch 5 is PATCH005.kptc.
        std::snprintf(buf, sizeof buf, "/usr/local/R382/UserData/Patch/PATCH%03u.kptc", n);
        return buf;
    }

    // Patch n as its file holds it now.
    PatchData ReadStored(uint32_t n)
    {
        // Reverses StorePatch in two steps, file bytes to image and image to patch. The checks are
        // EXPECT because ASSERT cannot be used in a function that returns a value. After a change
        // that may save, call DataStore_WaitIdle first, or the old file may be read.
        const std::string bytes = board_->read(PatchFile(n));
        static PatchImage image;
        PatchData out{};
        EXPECT_EQ(ConvertPatch(&image, reinterpret_cast<const uint8_t*>(bytes.data()),
                               static_cast<uint32_t>(bytes.size())),
                  0);
        EXPECT_EQ(Unpack(&out, &image), 0);
        return out;
    }

    static PatchData Empty()
    {
        PatchData p;
        EmptyPatch_Fill(&p);
        return p;
    }

    // Waits for periods run after the call, then the last period's peak.
    double PeakAfter(uint64_t n)
    {
        // Counting from the present value keeps out a peak from before the call: at period 5000
        // with n = 1000, the wait ends at 6000. There is no timeout, so the loop must be running.
        const uint64_t until = periods_.load() + n;
        while (periods_.load() < until)
            usleep(200);
        return peak_.load();
    }

    std::unique_ptr<TestBoard> board_;
    unit_rig::PeriodLoop loop_{0.2f};
    // Atomic because the loop writes while the test reads. Both are destroyed before loop_, being
    // declared after it, which is one more reason to stop the loop in TearDown.
    std::atomic<double> peak_{0.0};
    std::atomic<uint64_t> periods_{0};
};

// build changes an empty patch before it is stored; check looks at the globals after the load and
// before the checks common to all cases.
struct FixtureCase {
    const char* what;
    std::function<void(PatchData&)> build;
    std::function<void(void)> check;
};

// The cases run one after another on the same engine with no reset between them, so each also has
// to replace what the one before installed: the second case puts a line selector and a mixer where
// the first had a mixer and a splitter elsewhere.
TEST_F(PatchChangeTest, FixturePatchesComeUpCleanedWhileTheEngineRuns)
{
    const FixtureCase cases[] = {
        {"mixer at 1, splitter at 4",
         [](PatchData& p) {
             SetUnit(p, 1, kTypeMixer, {});
             SetUnit(p, 4, kTypeSplitter, {});
             // The low nine bits are stored wrong on purpose. The load must replace them to match
             // the placed units and carry the upper bits over unchanged, as the check for
             // 0xABCDE025 shows.
             p.functionSetting.routing = 0xABCDE000u | 0x1FFu;
         },
         [] {
             EXPECT_EQ(g_CurPatch.functionSetting.routing, 0xABCDE000u | 0x025u);
             EXPECT_EQ(DllSystem_GetUnitType(1), kTypeMixer);
             EXPECT_EQ(DllSystem_GetUnitType(4), kTypeSplitter);
         }},
        {"line selector at 2, mixer at 6",
         [](PatchData& p) {
             SetUnit(p, 2, kTypeLineSelector, {});
             SetUnit(p, 6, kTypeMixer, {});
         },
         [] {
             EXPECT_EQ(g_CurPatch.functionSetting.routing & 0x1FFu, 0x173u);
             EXPECT_EQ(Routing_GetSplitterPos(), 2);
             EXPECT_EQ(Routing_GetMixerPos(), 6);
             // The line selector is reported as the splitter at position 2, with kind 1.
             EXPECT_EQ(Routing_GetSplitterKind(), 1u);
         }},
        {"splitter at 6, mixer at 7",
         [](PatchData& p) {
             SetUnit(p, 6, kTypeSplitter, {});
             SetUnit(p, 7, kTypeMixer, {});
         },
         [] {
             EXPECT_EQ(g_CurPatch.functionSetting.routing & 0x1FFu, 0x007u);
             EXPECT_EQ(Routing_GetSplitterPos(), 6);
             EXPECT_EQ(DllSystem_GetUnitType(7), kTypeMixer);
         }},
        {"tempo 30, level 121, stomp masks {3,2,4,4}",
         [](PatchData& p) {
             // Most of these values are out of range and must come back as defaults, not as the
             // nearest limit: tempo 30 becomes 120 and output level 0 becomes 100.
             p.totalSetting.word[kTsTempo] = 30;
             p.totalSetting.word[kTsPatchLevel] = 121;
             const uint32_t masks[4] = {0x3, 0x2, 0x4, 0x4};
             std::memcpy(p.functionSetting.stompMask, masks, sizeof masks);
             p.functionSetting.outLevel[1] = 500;
             p.functionSetting.outLevel[4] = 0;
             p.functionSetting.pedalMode = 9;
             p.functionSetting.pedal[1].heel = 130;
         },
         [] {
             EXPECT_EQ(PatchData_GetTempo(), 120u);
             EXPECT_EQ(ToolSettings_GetTempo(), 120u);  // the sequencer follows the cleaned tempo
             EXPECT_EQ(PatchData_GetLevel(), 100u);
             // A mask keeps one unit and a unit stays in one mask. 0x3 is cut to its lowest unit,
             // 0x1; 0x2 and the first 0x4 stand; the second 0x4 repeats unit 2 and becomes 0.
             const uint32_t want[4] = {0x1, 0x2, 0x4, 0};
             for (uint32_t n = 0; n < 4; ++n)
                 EXPECT_EQ(PatchData_GetStompMask(n), want[n]) << n;
             EXPECT_EQ(PatchData_GetOutLevel(1), 100u);
             EXPECT_EQ(PatchData_GetOutLevel(4), 100u);
             EXPECT_EQ(g_CurPatch.functionSetting.pedalMode, 1u);
             EXPECT_EQ(PatchData_GetPedalHeel(1), 100u);
         }},
        {"tempo 90 reaches the sequencer",
         [](PatchData& p) { p.totalSetting.word[kTsTempo] = 90; },
         [] {
             // An in-range tempo has to pass unchanged, which the neighbouring cases cannot show
             // because both fall back to 120.
             EXPECT_EQ(PatchData_GetTempo(), 90u);
             EXPECT_EQ(ToolSettings_GetTempo(), 90u);
         }},
        {"tempo 300, boost with an out-of-range value and stray words",
         [](PatchData& p) {
             p.totalSetting.word[kTsTempo] = 300;
             // The boost has a single record in word 2, so 150 is tested against its maximum while
             // the two 7s land in words 3 and 4, which belong to no record.
             SetUnit(p, 0, kBoost, {150, 7, 7});
             SetUnit(p, 3, kBoost, {80});
             p.totalSetting.word[9] = 0x30;  // send mask: two units
         },
         [] {
             EXPECT_EQ(PatchData_GetTempo(), 120u);
             EXPECT_EQ(ToolSettings_GetTempo(), 120u);
             EXPECT_EQ(DllSystem_GetUnitType(0), kBoost);
             EXPECT_EQ(DllSystem_GetUnitType(3), kBoost);
             for (uint32_t b = 0; b < kUnitBlockCount; ++b) {
                 EXPECT_EQ(g_CurPatch.unit[b][0].word[2], 50u) << b;  // above max -> init
                 EXPECT_EQ(g_CurPatch.unit[b][0].word[3], 0u) << b;   // after the last record
                 EXPECT_EQ(g_CurPatch.unit[b][3].word[2], 80u) << b;
             }
             // The live records are separate from the patch blocks and must hold the cleaned
             // values too: 50, not the stored 150.
             EXPECT_EQ(g_LiveUnitPrm[0].word[2], 50u);
             EXPECT_EQ(g_LiveUnitPrm[3].word[2], 80u);
             EXPECT_EQ(g_LiveUnitPrm[3].word[1], kBoost);
             // Word 9 is assign mask 0. Of units 4 and 5 in 0x30 only the lower one stays, giving
             // 0x10.
             EXPECT_EQ(PatchData_GetAssignMask(0), 0x10u);
         }},
        {"scene C, levels 90 and 70, pedal modes 3 and 2",
         [](PatchData& p) {
             p.totalSetting.word[kTsCurScene] = 2;
             p.totalSetting.word[kTsPatchLevel] = 90;
             p.functionSetting.outLevel[2] = 70;
             p.functionSetting.pedalMode = 3;
             p.functionSetting.mode2 = 2;
         },
         [] {
             EXPECT_EQ(g_CurScene, 2u);
             EXPECT_EQ(Routing_GetMode(), 3u);
             EXPECT_EQ(Routing_GetMode2(), 2u);
             // The re-initialisation applied them at once.
             EXPECT_FLOAT_EQ(SharedWord_Load(&g_EngineGains[kGainPatch]), 0.9f);
             // Scene 2 is current, so its own output level applies: outLevel[2] is 70, a gain of
             // 0.7.
             EXPECT_FLOAT_EQ(SharedWord_Load(&g_EngineGains[kGainScene]), 0.7f);
         }},
    };
    uint32_t n = 20;
    for (const FixtureCase& c : cases) {
        SCOPED_TRACE(c.what);
        PatchData p = Empty();
        c.build(p);
        StorePatch(n, p);
        // Set by hand because the test calls the loader directly instead of going through
        // API_PatchChangeLocked.
        g_CurPatchNo = n;
        EXPECT_EQ(PatchChange_Load(n, 0xFFFFFFFFu, 1, 0), 0u);
        c.check();
        unit_rig::ExpectEngineFollowsPatch();
        // The clean-up must reach both copies; otherwise a patch that was only loaded would count
        // as edited.
        EXPECT_EQ(std::memcmp(&g_CurPatch, &g_StoredPatch, sizeof(PatchData)), 0);
        EXPECT_EQ(Engine_GetFlags() & kEngineFlagReinitAll, 0u);
        EXPECT_EQ(Global_GetLastPatch(), n);
        ++n;
    }
}

// Compares the boost with the empty patch under the same loop input, so the limit is a ratio and
// does not depend on the input's level.
TEST_F(PatchChangeTest, BoostPatchIsAudibleAndTheEmptyPatchPassesTheInput)
{
    PatchData p = Empty();
    SetUnit(p, 0, kBoost, {100});
    StorePatch(5, p);
    StorePatch(6, Empty());
    PatchChange_Load(6, 0xFFFFFFFFu, 1, 0);
    // 1000 periods are 64000 samples, which keeps the reading clear of the patch change itself.
    const double dry = PeakAfter(1000);
    PatchChange_Load(5, 0xFFFFFFFFu, 1, 0);
    // The boost's level reaches the module through the deferred-call thread,
    // which a loaded machine can hold back: allow it a few seconds.
    double boosted = PeakAfter(1000);
    // Up to 50 tries with a pause of 100 ms each, about 5 seconds plus the periods waited for. The
    // loop ends as soon as the boost is heard.
    for (int i = 0; i < 50 && boosted <= dry * 1.5; ++i) {
        usleep(100000);
        boosted = PeakAfter(100);
    }
    // With a silent dry signal, the ratio below would hold for almost any output.
    EXPECT_GT(dry, 0.001) << boosted;
    EXPECT_GT(boosted, dry * 1.5);
    EXPECT_EQ(DllSystem_GetUnitType(0), kBoost);
}

TEST_F(PatchChangeTest, UnreadableImageComesUpAsTheStoredEmptyPatch)
{
    PatchData p = Empty();
    SetUnit(p, 0, kBoost, {80});
    StorePatch(7, p);
    PatchChange_Load(7, 0xFFFFFFFFu, 1, 0);
    // The boost must really be installed first, so that an empty unit 0 afterwards comes from the
    // failed load and not from set-up.
    ASSERT_EQ(DllSystem_GetUnitType(0), kBoost);

    // A file the reader refuses, and an image that converts but does not unpack.
    board_->write(PatchFile(8), "PTCF garbage");
    PatchChange_Load(8, 0xFFFFFFFFu, 1, 0);
    EXPECT_STREQ(g_CurPatch.name, Empty().name);
    EXPECT_EQ(DllSystem_GetUnitType(0), 0u);
    EXPECT_EQ(std::memcmp(&g_CurPatch, &g_StoredPatch, sizeof(PatchData)), 0);
    EXPECT_EQ(IsPatchEdited(), 0u);

    static PatchImage image;
    PatchLoad(7, &image);
    // The image is read from a good file and spoiled only in its header. Handing it straight to
    // PatchChange skips the file reader, so it is the unpacking that refuses it.
    image.hdr.usedUnit = 13;
    PatchChange(&image, 7, 0xFFFFFFFFu, 1, 0);
    EXPECT_STREQ(g_CurPatch.name, Empty().name);
    EXPECT_EQ(DllSystem_GetUnitType(0), 0u);
}

// Loads the same patch number twice, first with the tremolo unknown and then registered. Missing
// must be a passing state: the type stays in the patch, so the effect can be installed later
// without editing.
TEST_F(PatchChangeTest, UnregisteredEffectIsMissingUntilRegisteredThenStartsAtInitialValues)
{
    PatchData p = Empty();
    SetUnit(p, 2, kTrem, {});
    SetUnit(p, 3, kTypeHeld, {});
    SetUnit(p, 4, kBoost, {60});
    StorePatch(9, p);
    // PatchStoreCurrentSync takes no number, so the current one has to be 9 for the second load to
    // read back what it stores.
    g_CurPatchNo = 9;
    PatchChange_Load(9, 0xFFFFFFFFu, 1, 0);
    EXPECT_EQ(DllSystem_GetUnitType(2), 0u);
    EXPECT_EQ(PatchData_IsMissingUnit(2), 1u);
    EXPECT_EQ(g_CurPatch.unit[0][2].word[1], kTrem);  // the patch keeps the type
    EXPECT_EQ(g_CurPatch.unit[0][3].word[1], kTypeBlank);  // held by the missing unit: released
    EXPECT_EQ(DllSystem_GetUnitType(4), kBoost);
    EXPECT_EQ(g_LiveUnitPrm[4].word[2], 60u);
    ASSERT_EQ(PatchStoreCurrentSync(), 0);

    WriteList(true);
    // A new list file has no effect by itself; the effect list and then the categories are rebuilt
    // from it.
    MakeEffectList();
    FxCategory_Build();
    PatchChange_Load(9, 0xFFFFFFFFu, 1, 0);
    EXPECT_EQ(DllSystem_GetUnitType(2), kTrem);
    EXPECT_EQ(PatchData_IsMissingUnit(2), 0u);
    for (uint32_t b = 0; b < kUnitBlockCount; ++b) {
        // The test gave the tremolo no values, so words 2 and 3 were 0 in the file. They now hold
        // the initial values 40 and 50.
        EXPECT_EQ(g_CurPatch.unit[b][2].word[2], 40u) << b;
        EXPECT_EQ(g_CurPatch.unit[b][2].word[3], 50u) << b;
    }
    EXPECT_EQ(g_LiveUnitPrm[2].word[3], 50u);
    // Only the newly found unit is reset; the boost beside it keeps its 60.
    EXPECT_EQ(g_LiveUnitPrm[4].word[2], 60u);
}

TEST_F(PatchChangeTest, RegisteredEffectThatFailsToInstallKeepsItsValues)
{
    WriteList(true);
    MakeEffectList();
    FxCategory_Build();
    // Spoiled after the list was built, so the effect stays registered and only its installation
    // fails.
    board_->write(std::string(kEfxDataDir) + "SimpleTremolo.kdl3", "not a module any more");
    PatchData p = Empty();
    SetUnit(p, 2, kTrem, {33, 44});
    StorePatch(17, p);
    PatchChange_Load(17, 0xFFFFFFFFu, 1, 0);
    EXPECT_EQ(DllSystem_GetUnitType(2), 0u);
    EXPECT_EQ(PatchData_IsMissingUnit(2), 1u);
    for (uint32_t b = 0; b < kUnitBlockCount; ++b) {
        EXPECT_EQ(g_CurPatch.unit[b][2].word[1], kTrem) << b;
        // 33 and 44 differ from the initial 40 and 50, so a reset of the values would show here.
        EXPECT_EQ(g_CurPatch.unit[b][2].word[2], 33u) << b;
        EXPECT_EQ(g_CurPatch.unit[b][2].word[3], 44u) << b;
    }
}

TEST_F(PatchChangeTest, LeavingAnEditedPatchSavesItOnlyWithAutoSave)
{
    PatchData p = Empty();
    SetUnit(p, 0, kBoost, {80});
    StorePatch(10, p);
    // The same content under a second number, so that what the first case saves to patch 10 cannot
    // affect the second case.
    StorePatch(12, p);
    PatchData q = Empty();
    SetUnit(q, 1, kBoost, {20});
    StorePatch(11, q);

    struct Case {
        uint32_t autoSave;
        uint32_t from;
        uint32_t wantLevel, wantValue;
    } cases[] = {{1, 10, 90, 30}, {0, 12, 100, 80}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.autoSave);
        Global_SetAutoSave(c.autoSave);
        // The patch being left; with auto-save on, the edits have to end up in this number's file.
        g_CurPatchNo = c.from;
        PatchChange_Load(c.from, 0xFFFFFFFFu, 1, 0);
        // Value 0 of unit 0 is word 2 of its record, which is read back from the file below.
        ParametrEdit_SetValue(0, 0, 30);
        PatchData_SetLevel(90);
        ASSERT_EQ(IsPatchEdited(), 1u);
        API_PatchChangeLocked(11);
        EXPECT_EQ(g_CurPatchNo, 11u);
        EXPECT_EQ(DllSystem_GetUnitType(1), kBoost);
        EXPECT_EQ(DllSystem_GetUnitType(0), 0u);
        EXPECT_EQ(g_LiveUnitPrm[1].word[2], 20u);
        EXPECT_EQ(IsPatchEdited(), 0u);
        // The save may still be under way when the patch change returns, so the file is read only
        // once the store is idle.
        ASSERT_EQ(DataStore_WaitIdle(), 0);
        const PatchData stored = ReadStored(c.from);
        EXPECT_EQ(stored.totalSetting.word[kTsPatchLevel], c.wantLevel);
        EXPECT_EQ(stored.unit[0][0].word[2], c.wantValue);
        // Selected again, the old patch comes up as stored.
        API_PatchChangeLocked(c.from);
        EXPECT_EQ(g_LiveUnitPrm[0].word[2], c.wantValue);
        EXPECT_EQ(PatchData_GetLevel(), c.wantLevel);
    }
}

TEST_F(PatchChangeTest, ReselectingTheSamePatchSavesNothing)
{
    Global_SetAutoSave(1);
    PatchData p = Empty();
    SetUnit(p, 0, kBoost, {80});
    StorePatch(13, p);
    g_CurPatchNo = 13;
    PatchChange_Load(13, 0xFFFFFFFFu, 1, 0);
    // The edit gives auto-save something to write: a save on reselecting would leave 90 in the
    // file. Instead the edit is dropped, and both file and memory show 100.
    PatchData_SetLevel(90);
    API_PatchChangeLocked(13);
    ASSERT_EQ(DataStore_WaitIdle(), 0);
    EXPECT_EQ(ReadStored(13).totalSetting.word[kTsPatchLevel], 100u);
    EXPECT_EQ(PatchData_GetLevel(), 100u);

    // A number beyond the patches leaves the current one.
    API_PatchChangeLocked(200);
    EXPECT_EQ(g_CurPatchNo, 13u);
}

TEST_F(PatchChangeTest, LoadOverTheBudgetTakesUnitsOutOfPlay)
{
    // The boost made heavy: two of them exceed the budget of 705.
    std::string json = ReadReal(std::string(FXT_EFX_DATA) + "/SimpleBoost.json");
    const size_t at = json.find("\"load\": 2.0");
    // Stops here if the text is not found, since replace would throw on npos.
    ASSERT_NE(at, std::string::npos);
    // 11 is the length of the text searched for. Two boosts now need 800, while one alone needs
    // 400 and fits the 705.
    json.replace(at, 11, "\"load\": 400.0");
    board_->write(std::string(kEfxDataDir) + "SimpleBoost.json", json);
    MakeEffectList();
    FxCategory_Build();

    PatchData p = Empty();
    SetUnit(p, 0, kBoost, {60});
    SetUnit(p, 1, kTypeHeld, {});
    SetUnit(p, 3, kBoost, {70});
    p.totalSetting.word[kTsEffectOverloadUnit] = 0x8000;  // beyond the units: cut
    StorePatch(15, p);
    PatchChange_Load(15, 0xFFFFFFFFu, 1, 0);
    EXPECT_EQ(PatchData_GetOverloadUnit(), 0x1u);  // the first unit of the order goes out of play
    EXPECT_EQ(g_CurPatch.unit[0][1].word[1], kTypeBlank);  // held by it: released
    // Out of play does not mean uninstalled: the module stays in unit 0.
    EXPECT_EQ(DllSystem_GetUnitType(0), kBoost);
    EXPECT_EQ(DllSystem_GetUnitType(3), kBoost);

    // Within the budget the set is only cut to the units.
    p.totalSetting.word[kTsEffectOverloadUnit] = 0x8001;
    SetUnit(p, 3, kTypeBlank, {});
    StorePatch(16, p);
    PatchChange_Load(16, 0xFFFFFFFFu, 1, 0);
    EXPECT_EQ(PatchData_GetOverloadUnit(), 0x1u);
}

// The test holds the edit lock across the whole load, so a pedal value sent meanwhile must be
// worked out from the new patch's pedal settings.
TEST_F(PatchChangeTest, PedalValueArrivingDuringAPatchChangeActsOnTheNewPatch)
{
    PatchData p = Empty();
    p.functionSetting.pedalMode = 2;
    p.functionSetting.pedal[1].heel = 80;
    p.functionSetting.pedal[1].toe = 20;
    StorePatch(14, p);
    // Starts level B away from the expected 80, so that the result has to come from the pedal.
    EngineGains_SetLevelB(100);
    FxEditLock_Lock("PatchChange");
    std::thread pedal([] { ExpPedal_Apply(0, 1); });
    // The pause only makes the overlap likely. If the thread starts late, it still finds the new
    // patch, so slow scheduling cannot fail the test.
    usleep(20000);  // the pedal now waits for the lock
    PatchChange_Load(14, 0xFFFFFFFFu, 1, 0);
    FxEditLock_Unlock();
    pedal.join();
    // Pedal value 0 gives the heel setting of pedal 1, which is 80 in patch 14.
    EXPECT_EQ(EngineGains_GetLevelB(), 80u);
}

}  // namespace
