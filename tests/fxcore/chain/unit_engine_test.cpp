// Unit re-initialisation, tempo callbacks, engine gains and tempo-sync ranges.
#include "fxcore/chain/module/dll_system.h"
#include "fxcore/chain/settings/global.h"
#include "fxcore/chain/edit/parametr_edit.h"
#include "fxcore/chain/patch/patch_data.h"
#include "fxcore/core/audio/engine/engine.h"
#include "fxcore/core/audio/feeds/usb_gains.h"
#include "fxcore/core/audio/engine/engine_gains.h"
#include "fxcore/core/audio/engine/engine_units.h"
#include "fxcore/core/audio/engine/handoff.h"
#include "fxcore/core/audio/engine/engine_direct_writes.h"
#include "fxcore/core/base/shared_word.h"
#include "fxcore/core/audio/engine/smooth.h"
#include "fxcore/chain/module/fx_host_table.h"
#include "table_getter.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// The unit that most tests here work on. Synced reads the live value of this unit, so the
// tempo-sync test has to use it too.
constexpr uint32_t kUnit = 4;

// What the callbacks below saw, in call order. The tests compare the whole list, so an extra,
// absent or swapped call fails them.
std::vector<std::string> s_Calls;

// Logs the engine state at the moment the init routine runs, not after it. The suffixes come in a
// fixed order (parked, bit1, bit0, smooth, direct) that the expected strings must follow. An
// absent word means the condition did not hold: "init parked bit1 direct" also says that smoothing
// was off.
void Init(FxUnitCtx* ctx, FxHostApi*)
{
    const bool parked = g_FxProcess[ctx->unit].load() == Engine_Silence;
    const uint32_t f = Engine_GetFlags();
    s_Calls.push_back(std::string("init") + (parked ? " parked" : "") + ((f & kEngineFlagReinitUnit) ? " bit1" : "") +
                      ((f & kEngineFlagReinitAll) ? " bit0" : "") + (Smooth_IsEnabled() ? " smooth" : "") +
                      (Engine_IsDirectWrites() ? " direct" : ""));
}
// Empty because the tests compare its address alone: finding it in g_FxProcess shows that the
// package's routine was installed.
void Process(FxUnitCtx*, FxHostApi*) {}
// Logs "onoff installed" if Process already sits in the unit's slot, which pins the on/off
// callback to a point after the install.
void OnOff(FxUnitCtx* ctx, FxHostApi*)
{
    s_Calls.push_back(g_FxProcess[ctx->unit].load() == Process ? "onoff installed" : "onoff");
}
// Names the unit, so the list also shows the order in which the units are visited.
void Tempo(FxUnitCtx* ctx, FxHostApi*)
{
    s_Calls.push_back("tempo " + std::to_string(ctx->unit) +
                      ((Engine_GetFlags() & kEngineFlagTempo) ? " bit2" : ""));
}
// Reads the live word during the callback, so "synced 81" shows that the new value was stored
// before the callback ran.
void Synced(FxUnitCtx*, FxHostApi*)
{
    s_Calls.push_back("synced " + std::to_string(UnitPrm_GetLive(kUnit, 3)));
}

// Records 0 and 1 hold the on/off callback and the init and process routines; records 2 and 3 are
// the parameters that the sync test edits. A record's index is also its word index in UnitPrm, so
// the switch is word 2 and the synced value word 3.
const FxPrmDesc kFull[4] = {
    {1, 0, 0, 0, OnOff, nullptr, nullptr, 0, 0},
    {0xFFFFFFFFu, 0, 1, 0, Init, Process, nullptr, 0, 0},
    {2, 0, 0, 10, nullptr, nullptr, nullptr, kPrmFlagSync3Way, 0},
    {100, 0, 0, 60, Synced, nullptr, nullptr, kPrmFlagSyncRange | kPrmFlagLast, 0},
};
// Every callback slot is null. SetUp gives this package to all units, so just those later given
// FullGetter leave lines in s_Calls.
const FxPrmDesc kBare[2] = {
    {1, 0, 0, 0, nullptr, nullptr, nullptr, 0, 0},
    {0xFFFFFFFFu, 0, 0, 0, nullptr, nullptr, nullptr, kPrmFlagLast, 0},
};

// The count must match the four records of kFull. The tempo callback travels in the package
// itself, not in a record.
void FullGetter(FxPackage* p)
{
    p->count = 4;
    p->table = kFull;
    p->tempo = Tempo;
}
constexpr FxPackageGetter BareGetter = TableGetter<kBare>;
// Yields a package without a table, the case in which Engine_ReinitUnit prints an error and leaves
// the unit alone.
void NoTableGetter(FxPackage* p)
{
    p->count = 0;
    p->table = nullptr;
}

class UnitEngineTest : public testing::Test {
protected:
    // Patch, live values and scene are globals that would carry over from the previous test, so
    // they are cleared by hand. No period loop runs in these tests, hence the handoff without a
    // consumer.
    void SetUp() override
    {
        std::memset(&g_CurPatch, 0, sizeof g_CurPatch);
        std::memset(g_LiveUnitPrm, 0, sizeof(UnitPrm) * kUnitCount);
        g_CurScene = 0;
        Engine_Reset();  // smoothing off, every ramp lands at once
        FxHostTable_Fill();
        Handoff_SetConsumer(0);
        for (uint32_t u = 0; u < kUnitCount; ++u) {
            DllSystem_SetUnitGetter(u, BareGetter);
            DllSystem_RunUnitGetter(u);
        }
        // Comes last, so that nothing logged during the set-up counts.
        s_Calls.clear();
    }
    static void Use(uint32_t unit, FxPackageGetter g)
    {
        DllSystem_SetUnitGetter(unit, g);
        DllSystem_RunUnitGetter(unit);
    }
    // Words as the tests use them: 0 is the record gain, 1 the play gain, 2 the USB side and 3 the
    // instrument side of the mix.
    static float Usb(uint32_t w) { return SharedWord_Load(&UsbGains_Get()[w]); }
    static float Gain(uint32_t w) { return SharedWord_Load(&g_EngineGains[w]); }
};

// Starts with smoothing on and direct writes off, the reverse of what init must see. The log shows
// both turned round while init runs; afterwards the flags are clear and both settings are back as
// they were.
TEST_F(UnitEngineTest, ReinitRunsTheStepsInOrder)
{
    Use(kUnit, FullGetter);
    Smooth_Enable();
    Engine_ClearDirectWrites();
    Engine_ReinitUnit(FxUnitCtx_Get(kUnit));
    EXPECT_EQ(s_Calls, (std::vector<std::string>{"init parked bit1 direct", "onoff installed"}));
    EXPECT_EQ(g_FxProcess[kUnit].load(), Process);
    EXPECT_EQ(Engine_GetFlags(), 0u);
    EXPECT_TRUE(Smooth_IsEnabled());
    EXPECT_FALSE(Engine_IsDirectWrites());

    Use(kUnit, BareGetter);  // empty slots: nothing called, do-nothing installed
    Engine_ReinitUnit(FxUnitCtx_Get(kUnit));
    EXPECT_EQ(g_FxProcess[kUnit].load(), Engine_DoNothing);
}

TEST_F(UnitEngineTest, ReinitWithoutPackageLeavesEverything)
{
    Use(kUnit, NoTableGetter);
    // A recognisable routine in the slot and smoothing switched off: if the failed call installed
    // Engine_DoNothing or turned smoothing on, the checks below would show it.
    Engine_SetUnitProcess(kUnit, Process);
    Smooth_Disable();
    testing::internal::CaptureStdout();
    Engine_ReinitUnit(FxUnitCtx_Get(kUnit));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "[DEBUG ERROR] DllSystem_GetEffectPrmTbl returned NULL! (Unit:4)\n");
    EXPECT_EQ(g_FxProcess[kUnit].load(), Process);
    EXPECT_EQ(Engine_GetFlags(), 0u);
    EXPECT_FALSE(Smooth_IsEnabled());
}

// Each unit finishes its init and on/off steps before the next one starts. Smoothing stays off
// afterwards, whereas Engine_ReinitUnit brings it back, so a caller that wants it must enable it,
// as UnitRigTest::SetUp does.
TEST_F(UnitEngineTest, ReinitAllKeepsSmoothingOffAndJumpsTheLevels)
{
    Use(2, FullGetter);
    Use(9, FullGetter);
    // Zeroed so that the 1.0 expected below has to come from the re-initialisation.
    for (uint32_t u = 0; u < kUnitCount; ++u)
        FxUnitCtx_Get(u)->coe[4] = 0.0f;
    PatchData_SetLevel(60);
    PatchData_SetOutLevel(0, 120);
    // A level of 50 would give a gain of 0.25; the 1.0 expected below shows that the level was put
    // back to 100.
    EngineGains_SetLevelA(50);
    Smooth_Enable();
    Engine_ReinitAllUnits();
    EXPECT_EQ(s_Calls, (std::vector<std::string>{"init parked bit1 bit0 direct", "onoff installed",
                                                 "init parked bit1 bit0 direct", "onoff installed"}));
    EXPECT_FALSE(Smooth_IsEnabled());
    EXPECT_EQ(Engine_GetFlags(), 0u);
    for (uint32_t u = 0; u < kUnitCount; ++u)
        EXPECT_FLOAT_EQ(SharedWord_Load(&FxUnitCtx_Get(u)->coe[4]), 1.0f) << u;
    // Patch and scene levels are linear hundredths: 60 gives 0.6 and 120 gives 1.2, so values
    // above 100 amplify.
    EXPECT_FLOAT_EQ(Gain(kGainPatch), 0.6f);
    EXPECT_FLOAT_EQ(Gain(kGainScene), 1.2f);
    // The routing's pedal levels came back to full and the smoothing states jumped with them.
    EXPECT_EQ(EngineGains_GetLevelA(), 100u);
    EXPECT_FLOAT_EQ(Gain(kGainLevelA), 1.0f);
    EXPECT_FLOAT_EQ(Gain(kGainStateA), 1.0f);
    EXPECT_FLOAT_EQ(Gain(kGainStateB), 1.0f);
}

TEST_F(UnitEngineTest, TempoCallbacks)
{
    Use(1, FullGetter);
    Use(12, FullGetter);
    // Static so that the lambda can reach it without a capture; cleared because it would keep its
    // contents if the test ran again in the same process.
    static std::vector<uint32_t> hooked;
    hooked.clear();
    Engine_SetUnitRefreshHook([](uint32_t u) { hooked.push_back(u); });
    Engine_RefreshUnits();
    EXPECT_EQ(s_Calls, (std::vector<std::string>{"tempo 1 bit2", "tempo 12 bit2"}));
    EXPECT_TRUE(hooked.empty());  // no special state was reset
    EXPECT_EQ(Engine_GetFlags(), 0u);
    Engine_SetUnitRefreshHook(nullptr);
}

// The chain's special-footswitch resets: before the init routine, with the unit
// parked and writes direct; before each tempo callback, whose unit goes to the
// refresh hook when the reset answers 1.
TEST_F(UnitEngineTest, SpecialResetsRunAtTheirSteps)
{
    Use(kUnit, FullGetter);
    Use(12, FullGetter);
    static std::vector<uint32_t> hooked;
    hooked.clear();
    Engine_SetSpecialResets(
        [](uint32_t u) {
            s_Calls.push_back("reset " + std::to_string(u) + (g_FxProcess[u].load() == Engine_Silence ? " parked" : "") +
                              (Engine_IsDirectWrites() ? " direct" : ""));
        },
        [](uint32_t u) -> uint32_t {
            s_Calls.push_back("tempo reset " + std::to_string(u));
            // Units 4 and 12 both get their tempo callback, but only 12 answers 1 and so reaches
            // the refresh hook.
            return u == 12 ? 1u : 0u;
        });
    Engine_SetUnitRefreshHook([](uint32_t u) { hooked.push_back(u); });
    Engine_ReinitUnit(FxUnitCtx_Get(kUnit));
    Engine_RefreshUnits();
    Engine_SetSpecialResets(nullptr, nullptr);
    Engine_SetUnitRefreshHook(nullptr);
    EXPECT_EQ(s_Calls, (std::vector<std::string>{"reset 4 parked direct", "init parked bit1 direct", "onoff installed",
                                                 "tempo reset 4", "tempo 4 bit2", "tempo reset 12", "tempo 12 bit2"}));
    EXPECT_EQ(hooked, std::vector<uint32_t>{12});
}

TEST_F(UnitEngineTest, LevelsAndGains)
{
    // Pedal levels are squared, unlike the patch and scene levels: 50 gives 0.5 * 0.5 = 0.25, and
    // 20 gives 0.04.
    EngineGains_SetLevelA(50);
    EngineGains_ApplyLevelA();
    EXPECT_FLOAT_EQ(Gain(kGainLevelA), 0.25f);
    EXPECT_FLOAT_EQ(Gain(kGainStateA), 0.0f);  // the stage glides
    // Set by hand to stand for a running bulk re-initialisation, where the smoothing state must
    // take the target at once instead of gliding.
    Engine_SetFlags(kEngineFlagReinitAll);
    EngineGains_SetLevelB(20);
    EngineGains_ApplyLevelB();
    Engine_ClearFlags(kEngineFlagReinitAll);
    EXPECT_FLOAT_EQ(Gain(kGainLevelB), 0.04f);
    EXPECT_FLOAT_EQ(Gain(kGainStateB), 0.04f);  // jumps during a bulk re-initialisation

    PatchData_SetLevel(120);
    EngineGains_ApplyPatchLevel();
    EXPECT_FLOAT_EQ(Gain(kGainPatch), 1.2f);
    g_CurScene = 2;
    PatchData_SetOutLevel(2, 50);
    EngineGains_ApplySceneLevel();
    EXPECT_FLOAT_EQ(Gain(kGainScene), 0.5f);

    // Engine_Reset made ramps land at once, so the gains can be read straight after each call with
    // no audio running.
    EngineGains_MuteToBypass();
    EXPECT_FLOAT_EQ(Gain(kGainBypass), 1.0f);
    EXPECT_FLOAT_EQ(Gain(kGainEffect), 0.0f);
    EXPECT_FLOAT_EQ(Gain(kGainHardGate), 0.0f);
    EngineGains_UnmuteFromBypass();
    EXPECT_FLOAT_EQ(Gain(kGainBypass), 0.0f);
    EXPECT_FLOAT_EQ(Gain(kGainEffect), 1.0f);
    EXPECT_FLOAT_EQ(Gain(kGainHardGate), 1.0f);
    // Opens the bypass first, so that MuteAll has a path at 1.0 to close.
    EngineGains_MuteToBypass();
    EngineGains_MuteAll();
    EXPECT_FLOAT_EQ(Gain(kGainBypass), 0.0f);
    EXPECT_FLOAT_EQ(Gain(kGainEffect), 0.0f);
    EXPECT_FLOAT_EQ(Gain(kGainHardGate), 0.0f);
    EngineGains_OpenGate();
    EXPECT_FLOAT_EQ(Gain(kGainHardGate), 1.0f);
    EngineGains_CloseGate();
    EXPECT_FLOAT_EQ(Gain(kGainHardGate), 0.0f);
    EngineGains_FadeOutGate();
    EXPECT_FLOAT_EQ(Gain(kGainSoftGate), 0.0f);
    EngineGains_FadeInGate();
    EXPECT_FLOAT_EQ(Gain(kGainSoftGate), 1.0f);
}

TEST_F(UnitEngineTest, UsbGains)
{
    // The play gain counts in 1/256 dB: -1536 is -6 dB, or 0.501. From -10240 (-40 dB) down the
    // result is exactly 0, and values above 0 are held at unity.
    struct Play {
        int16_t v;
        float gain;
    } plays[] = {{-10239, 0.0100045f}, {-10240, 0.0f}, {-32768, 0.0f}, {1, 1.0f}, {0, 1.0f}, {-1536, 0.5011872f}};
    for (const Play& p : plays) {
        Engine_SetUsbPlayGain(p.v);
        EXPECT_NEAR(Usb(1), p.gain, 1e-6f) << p.v;
    }
    // Two ramps that meet at 50: below it the USB side rises as m / 50 with the instrument at
    // full, above it the instrument falls as (100 - m) / 50. So 25 gives 0.5 and 1, and 75 gives 1
    // and 0.5.
    struct Mix {
        uint32_t m;
        float usb, inst;
    } mixes[] = {{0, 0.0f, 1.0f}, {25, 0.5f, 1.0f}, {50, 1.0f, 1.0f}, {75, 1.0f, 0.5f}, {100, 1.0f, 0.0f}};
    for (const Mix& m : mixes) {
        Global_SetVolume(m.m);
        Engine_ApplyVolume();
        EXPECT_FLOAT_EQ(Usb(2), m.usb) << m.m;
        EXPECT_FLOAT_EQ(Usb(3), m.inst) << m.m;
    }
    // A setting of 15 is unity; 35 lies 20 dB above it, a factor of 10.
    Global_SetUsbRecGain(15);
    Engine_ApplyUsbRecGain();
    EXPECT_FLOAT_EQ(Usb(0), 1.0f);
    Global_SetUsbRecGain(35);
    // Silences the play gain first, so the 1.0 read below shows that Engine_ApplyUsbLevels sets it
    // as well as the record gain.
    Engine_SetUsbPlayGain(-10240);
    Engine_ApplyUsbLevels();
    EXPECT_NEAR(Usb(0), 10.0f, 1e-5f);
    EXPECT_FLOAT_EQ(Usb(1), 1.0f);
}

TEST_F(UnitEngineTest, ThreeWaySwitchRescalesSyncedValues)
{
    Use(kUnit, FullGetter);
    // The two labelled parameters get UI indexes 0 and 1, which address words 2 and 3, because
    // records 0 and 1 are not user parameters.
    ASSERT_EQ(DllSystem_ApplyUnitInfo(kUnit, R"({"parameters":[{"id":0,"label":"Sync"},{"id":1,"label":"Time"}]})"), 0);
    ASSERT_EQ(DllSystem_GetPrmInfoNum(kUnit), 2u);
    g_CurPatch.unit[0][kUnit].word[3] = g_LiveUnitPrm[kUnit].word[3] = 5;  // middle of 0..10
    // The value keeps its relative place in the new range: 5 is halfway through 0..10, and halfway
    // through 61..100 is 61 + 19.5 = 80.5, rounded to 81.
    ParametrEdit_SetValue(kUnit, 0, 2);                                     // 61..100
    EXPECT_EQ(g_CurPatch.unit[0][kUnit].word[2], 2u);
    EXPECT_EQ(g_CurPatch.unit[0][kUnit].word[3], 81u);
    EXPECT_EQ(g_LiveUnitPrm[kUnit].word[3], 81u);
    EXPECT_EQ(s_Calls, (std::vector<std::string>{"synced 81"}));
    ParametrEdit_SetValue(kUnit, 1, 30);  // below the range of position 2
    EXPECT_EQ(g_CurPatch.unit[0][kUnit].word[3], 61u);
    // 61 + 100 would overshoot, so the step stops at the top of the range.
    ParametrEdit_StepValue(kUnit, 1, 100);
    EXPECT_EQ(g_CurPatch.unit[0][kUnit].word[3], 100u);
    ParametrEdit_SetValue(kUnit, 0, 1);  // 11..60: top stays top
    EXPECT_EQ(g_CurPatch.unit[0][kUnit].word[3], 60u);
    ParametrEdit_SetValue(kUnit, 0, 7);  // clamped to the switch's max 2
    EXPECT_EQ(g_CurPatch.unit[0][kUnit].word[2], 2u);
    EXPECT_EQ(g_CurPatch.unit[0][kUnit].word[3], 100u);
}

}  // namespace
