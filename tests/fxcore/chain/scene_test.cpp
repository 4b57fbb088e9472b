// Scene records, scene switches (direct and staged) and their reports, scene
// edits, stomp mode and chain moves that carry assignments, on a running engine.
#include "fxcore/chain/edit/chain_edit.h"
#include "fxcore/chain/edit/effect_onf_handler.h"
#include "fxcore/chain/footswitch/on_off_assign.h"
#include "fxcore/chain/edit/parametr_edit.h"
#include "fxcore/chain/edit/unit_prm.h"
#include "fxcore/chain/scene/scene_func.h"
#include "fxcore/chain/scene/scene_slot.h"
#include "fxcore/chain/scene/scene_state.h"
#include "fxcore/chain/scene/scene_transition.h"
#include "fxcore/chain/footswitch/stomp_mode.h"
#include "fxcore/core/audio/engine/mute.h"
#include "unit_rig.h"

#include <chrono>
#include <string>

namespace {

using namespace unit_rig;

// Mask with only unit u's bit set, the form banks and stomp masks take: units 0 and 2 together are
// Bit(0) | Bit(2) = 5. The shift is on a 32-bit value, so u must stay below 32.
uint32_t Bit(uint32_t u)
{
    return 1u << u;
}

// The offline period loop does not count frames; its periods do. While it
// runs, each reading waits for a period after the last reading's, so a
// transition's polls see the audio move however late the loop's thread runs;
// with the loop stopped the count stands still.
const PeriodLoop* s_Loop;
uint32_t PeriodClock(void)
{
    // Static, so the last reading carries over from one test to the next and each wait is measured
    // from it.
    static uint32_t s_Seen;
    s_Seen = s_Loop ? s_Loop->AwaitPeriods(s_Seen, 1, [] { usleep(50); }) : Routing_PeriodCount();
    // A period is 64 frames, so the clock moves in steps of 64. The 832 frames that the staged
    // tests expect between stages are 13 periods.
    return s_Seen * 64u;
}

// Fixture for a running engine with the scene, footswitch and bank modules enabled. Staging starts
// switched off with no hold, so a scene change is direct unless the test asks for stages.
class SceneTest : public UnitRigTest {
protected:
    // The base fixture comes first because the modules work on the engine and patch it sets up.
    // The three loads then replace whatever working state an earlier test left in the modules with
    // that of the patch.
    void SetUp() override
    {
        UnitRigTest::SetUp();
        SceneState_Enable();
        SceneSlot_Enable();
        OnOffAssign_Enable();
        SceneState_Load();
        SceneSlot_Load();
        OnOffAssign_Load();
        SceneTransition_SetEnabled(0);
        SceneTransition_SetHoldMs(0);
        // Set before the clock is installed, so the first reading already waits on the loop and
        // does not fall back to the routing count.
        s_Loop = &loop_;
        SceneTransition_SetClock(PeriodClock);
        Mute_Clear();
    }
    // Undoes SetUp before the base fixture goes. The clock is taken out first and the pointer
    // cleared next, because s_Loop points at a member of this fixture object and must not outlive
    // it.
    void TearDown() override
    {
        SceneTransition_SetEnabled(0);
        SceneTransition_SetHoldMs(0);
        SceneTransition_SetClock(nullptr);
        s_Loop = nullptr;
        UnitRigTest::TearDown();
    }
    // Units 0 Send, 1 Return, 2 DAZ, 3 DAZ as a cabinet, 4 line selector, 5 mixer.
    void BuildChain()
    {
        TypeChange(0, kTypeSend);
        TypeChange(1, kTypeReturn);
        TypeChange(2, kDaz1);
        TypeChange(3, kDaz2);
        TypeChange(4, kTypeLineSelector);
        TypeChange(5, kTypeMixer);
        // Units 2 and 3 would otherwise both count as plain effects. Category 5 is what gives unit
        // 3 the cabinet class, which the staged test reads back as kSceneClassInCab.
        DllSystem_SetUnitCategory(3, 5);
        ASSERT_EQ(Type(4), kTypeLineSelector);
        ASSERT_EQ(Type(5), kTypeMixer);
    }
    // Writes word 0, the on/off word, of each running unit and leaves the patch alone. The
    // parameter is really a pointer, so callers must pass kUnitCount entries; a shorter
    // initialiser list fills the rest with 0, which is off.
    static void SetLive(const uint32_t on[kUnitCount])
    {
        for (uint32_t u = 0; u < kUnitCount; ++u)
            UnitPrm_SetLive(u, 0, on[u], 1);
    }
    // Returns what the transition report prints. The flush pushes stdio's buffer into the capture
    // before it is read back.
    static std::string Report()
    {
        testing::internal::CaptureStdout();
        SceneTransition_Report();
        std::fflush(stdout);
        return testing::internal::GetCapturedStdout();
    }
};

TEST_F(SceneTest, RecordsLoadSnapshotAndApply)
{
    // Variants 0 to 2 of unit 6 get 10, 11 and 12 in word 2, so the value found in a scene tells
    // which variant it came from.
    SceneUnitBlock* blocks = PatchData_GetSceneUnitBlocks();
    for (uint32_t v = 0; v < 3; ++v)
        blocks[6].variant[v].word[2] = 10 + v;
    blocks[6].sceneVariant[0] = 2;
    blocks[6].sceneVariant[1] = 7;  // out of range: variant 0
    blocks[6].sceneVariant[2] = 1;
    blocks[6].stompVariant = 0;     // always loads as 3
    PatchData_GetStompVariants()[6].word[0] = 1;
    // Variant 3 is kept apart from the other three, in the stomp variants. Its words 0, 1 and 2
    // are on/off, type and the first value.
    PatchData_GetStompVariants()[6].word[1] = 0x1234;
    PatchData_GetStompVariants()[6].word[2] = 13;
    SceneState_Load();
    EXPECT_EQ(SceneState_GetMode(6, 0), 2u);
    EXPECT_EQ(SceneState_GetMode(6, 1), 0u);
    EXPECT_EQ(SceneState_GetMode(6, 4), 3u);
    // There are five blocks (0 to 4) and units 0 to 13. Block 5 and unit 14 lie just outside, and
    // both read as 0xFFFFFFFF.
    EXPECT_EQ(SceneState_GetMode(6, 5), 0xFFFFFFFFu);
    EXPECT_EQ(SceneState_GetMode(14, 0), 0xFFFFFFFFu);

    SceneState_ApplyUnit(6);
    SceneState_StompToBlock();
    // Scene A uses variant 2 (12), B fell back from 7 to variant 0 (10), C uses variant 1 (11), D
    // was left at variant 0 (10), and block 4 uses variant 3 (13).
    const uint32_t expect[5] = {12, 10, 11, 10, 13};
    for (uint32_t b = 0; b < 5; ++b)
        EXPECT_EQ(g_CurPatch.unit[b][6].word[2], expect[b]) << b;
    EXPECT_EQ(g_CurPatch.unit[4][6].word[1], 0x1234u);

    // Snapshot: block 4's on/off and type into variant 3, records into the patch.
    g_CurPatch.unit[4][6].word[0] = 0;
    // The arguments are unit, variant, word and value. This changes the loaded record, and the
    // snapshot below has to carry it into the patch.
    SceneState_SetValue(6, 1, 3, 77);
    SceneState_Snapshot();
    EXPECT_EQ(PatchData_GetStompVariants()[6].word[0], 0u);
    // The corrected choices are written back, not the raw ones: the 7 stored for scene B becomes
    // 0, and the stomp variant stored as 0 becomes 3.
    EXPECT_EQ(blocks[6].sceneVariant[1], 0u);
    EXPECT_EQ(blocks[6].stompVariant, 3u);
    EXPECT_EQ(blocks[6].variant[1].word[3], 77u);
    EXPECT_EQ(g_CurPatch.unit[2][6].word[3], 77u);  // scene C uses variant 1

    // Clearing puts the four scenes back on variant 0 and applies it at once, so each block shows
    // 10 again. The variants themselves keep their values until ResetUnit zeroes them.
    SceneState_ClearModes(6);
    for (uint32_t s = 0; s < 4; ++s)
        EXPECT_EQ(g_CurPatch.unit[s][6].word[2], 10u) << s;
    SceneState_ResetUnit(6);
    UnitPrm v[4];
    SceneState_GetVariants(6, v);
    EXPECT_EQ(v[0].word[2], 0u);
    EXPECT_EQ(v[3].word[2], 0u);
    // Even a full reset leaves block 4 on variant 3.
    EXPECT_EQ(SceneState_GetMode(6, 4), 3u);
}

TEST_F(SceneTest, SetModeChangesRunningValuesOnlyInTheCurrentScene)
{
    TypeChange(0, kTypeSend);
    SceneState_SetValue(0, 0, 2, 5);
    SceneState_SetValue(0, 1, 2, 9);
    // The scene number is set directly, which applies nothing, so the running word is given the
    // value of variant 0 by hand.
    g_CurScene = 2;
    g_LiveUnitPrm[0].word[2] = 5;
    // The arguments are unit, scene and variant. Scene 2 is the current one, so 9 from variant 1
    // must reach both its block and the running unit.
    SceneState_SetMode(0, 2, 1);
    EXPECT_EQ(g_CurPatch.unit[2][0].word[2], 9u);
    EXPECT_EQ(g_LiveUnitPrm[0].word[2], 9u);

    // With scene 0 current, a new variant for scene 3 may touch only block 3. The running 9 is
    // left over from the step above.
    g_CurScene = 0;
    SceneState_SetMode(0, 3, 1);
    EXPECT_EQ(g_CurPatch.unit[3][0].word[2], 9u);
    EXPECT_EQ(g_LiveUnitPrm[0].word[2], 9u);  // unchanged from before
    // Scene 0 was on variant 0 all along, yet choosing it again still reloads the running values:
    // 9 becomes 5.
    SceneState_SetMode(0, 0, 0);
    EXPECT_EQ(g_LiveUnitPrm[0].word[2], 5u);
    // Out of range: nothing.
    SceneState_SetMode(0, 1, 3);
    // A scene can choose variants 0 to 2 only, since variant 3 belongs to block 4, and block 4 has
    // no choice to make.
    SceneState_SetMode(0, 4, 1);
    EXPECT_EQ(SceneState_GetMode(0, 1), 0u);
}

TEST_F(SceneTest, ParameterEditsReachEveryScene)
{
    TypeChange(0, kTypeSend);
    SceneState_SetMode(0, 1, 1);  // scene B on its own variant
    // Parameter 0 is word 2, as words 0 and 1 hold on/off and type. The edit goes to the variant
    // of the current scene A, so it shows in C and D, which share variant 0, and not in B, which
    // was moved to variant 1.
    ParametrEdit_SetValue(0, 0, 3);
    EXPECT_EQ(g_CurPatch.unit[0][0].word[2], 3u);
    EXPECT_EQ(g_CurPatch.unit[2][0].word[2], 3u);
    EXPECT_EQ(g_CurPatch.unit[3][0].word[2], 3u);
    EXPECT_NE(g_CurPatch.unit[1][0].word[2], 3u);
}

TEST_F(SceneTest, HoldTimeLimits)
{
    // The hold is clamped to 0 to 200 ms: 500 is kept as 200, -1 as 0, and both limits are kept as
    // they are.
    const struct {
        int32_t set, kept;
    } cases[] = {{500, 200}, {-1, 0}, {-500, 0}, {150, 150}, {200, 200}, {0, 0}};
    for (const auto& c : cases) {
        SceneTransition_SetHoldMs(c.set);
        EXPECT_EQ(SceneTransition_GetHoldMs(), c.kept) << c.set;
    }
}

// Covers the three reasons for switching in one step. Run then returns 0, but it must still bring
// the units to the target and load their values.
TEST_F(SceneTest, DirectSwitchReasons)
{
    BuildChain();
    const uint32_t now[kUnitCount] = {1, 0, 1, 0, 1, 1};
    // Two changing units are enough for a staged switch, so in the cases that use this target only
    // the disabled setting or the engine flag can be the reason for a direct one.
    const uint32_t two[kUnitCount] = {0, 1, 1, 0, 1, 1};  // units 0 and 1 change
    const uint32_t one[kUnitCount] = {0, 0, 1, 0, 1, 1};  // unit 0 changes
    UnitPrm next[kUnitCount] = {}, prev[kUnitCount] = {};
    // Unit 2 stays on throughout, so this value shows that a direct switch loads parameters as
    // well as on/off words.
    next[2].word[3] = 42;
    const struct {
        const char* name;
        uint32_t enabled, context;
        const uint32_t* target;
        uint32_t reason;
        const char* text;
    } cases[] = {
        {"disabled", 0, 0, two, kSceneReasonDisabled, "disabled"},
        {"context", 1, 1, two, kSceneReasonContext, "context"},
        {"one unit", 1, 0, one, kSceneReasonFew, "few"},
    };
    for (const auto& c : cases) {
        // Each run leaves the units at its target, so the starting state is put back; otherwise
        // the next case would find nothing to change.
        SetLive(now);
        g_LiveUnitPrm[2].word[3] = 0;
        SceneTransition_SetEnabled(c.enabled);
        if (c.context)
            Engine_SetFlags(kEngineFlagReinitAll);
        EXPECT_EQ(SceneTransition_Run(c.target, next, prev, "SceneFunc"), 0u) << c.name;
        // The flag must not leak into the next case, which would then report the context as its
        // reason.
        Engine_ClearFlags(kEngineFlagReinitAll);
        const SceneTransitionReport* r = SceneTransition_GetReport();
        EXPECT_EQ(r->reason, c.reason) << c.name;
        for (uint32_t u = 0; u < kUnitCount; ++u)
            EXPECT_EQ(g_LiveUnitPrm[u].word[0], c.target[u]) << c.name << " unit " << u;
        EXPECT_EQ(g_LiveUnitPrm[2].word[3], 42u) << c.name;
        // rfind with position 0 finds a match only at the start, so a result of 0 means that the
        // report begins with this text.
        EXPECT_EQ(Report().rfind(std::string("[SceneTransition] ") + c.text + " ", 0), 0u) << c.name;
    }
}

// Follows one switch through its stages by the frame counts in the report: values of incoming
// units first, then s1, the line selector at ls, then s2 and the end.
TEST_F(SceneTest, StagedSwitchRunsTheStagesInOrder)
{
    BuildChain();
    // u0 goes off, u1 comes on, u2 stays on, u3 (a cabinet) comes on, the line
    // selector at u4 goes off, the mixer at u5 stays.
    const uint32_t now[kUnitCount] = {1, 0, 1, 0, 1, 1};
    // Compared with the state before, units 0, 1, 3 and 4 change, so each class in the report
    // occurs once.
    const uint32_t target[kUnitCount] = {0, 1, 1, 1, 0, 1};
    UnitPrm next[kUnitCount] = {}, prev[kUnitCount] = {};
    next[1].word[2] = 1;  // a unit that comes on gets its values first
    next[2].word[2] = 1;
    SetLive(now);
    SceneTransition_SetEnabled(1);
    // At 48 kHz a hold of 100 ms is 4800 frames, the figure used in the bounds on s2 below.
    SceneTransition_SetHoldMs(100);
    EXPECT_EQ(SceneTransition_Run(target, next, prev, "SceneFunc"), 1u);
    const SceneTransitionReport* r = SceneTransition_GetReport();
    EXPECT_EQ(r->reason, kSceneReasonStaged);
    EXPECT_EQ(r->stalled, 0u);
    EXPECT_EQ(r->timeouts, 0u);
    // The class follows from the old and new on/off words and the kind of unit: 1 to 0 is
    // outgoing, 0 to 1 incoming and 1 to 1 staying, while cabinets, line selectors and the mixer
    // have classes of their own.
    const uint32_t classes[6] = {kSceneClassOutFx, kSceneClassInFx, kSceneClassStayOn,
                                 kSceneClassInCab, kSceneClassLineSel, kSceneClassFixed};
    for (uint32_t u = 0; u < 6; ++u)
        EXPECT_EQ(r->unitClass[u], classes[u]) << u;
    EXPECT_GE(r->s1, 832u);  // after the values of the incoming units
    // Consecutive stages lie at least 832 frames apart. These are lower bounds because a poll can
    // find the clock already past the mark.
    EXPECT_GE(r->ls, r->s1 + 832);
    EXPECT_GE(r->s2, r->ls + 832);
    EXPECT_LT(r->s2, r->ls + 832 + 4800);  // no hold with a line selector in between
    EXPECT_GE(r->end, r->s2 + 832);
    for (uint32_t u = 0; u < kUnitCount; ++u)
        EXPECT_EQ(g_LiveUnitPrm[u].word[0], target[u]) << u;
    EXPECT_EQ(g_LiveUnitPrm[1].word[2], 1u);
    EXPECT_EQ(g_LiveUnitPrm[2].word[2], 1u);

    const std::string text = Report();
    EXPECT_EQ(text.rfind("[SceneTransition] staged staged=1 hold=100ms s1=", 0), 0u) << text;
    // The stage in brackets shows when a unit is switched: the outgoing effect and the incoming
    // cabinet at s1, the incoming effect at s2.
    EXPECT_NE(text.find("timeout=0 stalled=0\n  u0 OUT_FX(s1)\n  u1 IN_FX(s2)\n  u2 STAY_ON\n  u3 IN_CAB(s1)\n"
                        "  u4 LINESEL\n  u5 FIXED\n"),
              std::string::npos)
        << text;
    // Empty units are left out of the list.
    EXPECT_EQ(text.find("u6"), std::string::npos);

    // Without a line selector changing, the hold lies between s1 and s2.
    const uint32_t back[kUnitCount] = {1, 0, 1, 0, 0, 1};
    // The units now stand at the first target, so units 0, 1 and 3 change and the line selector
    // stays off. Without value arrays the run switches on/off words only.
    EXPECT_EQ(SceneTransition_Run(back, nullptr, nullptr, "OnOffAssign"), 1u);
    // r still points at the one report, which each run fills anew. An ls of 0 means that the line
    // selector stage did not take place.
    EXPECT_EQ(r->ls, 0u);
    // The usual 832 frames plus the 4800 of the hold make 5632 frames, or 88 periods.
    EXPECT_GE(r->s2, r->s1 + 832 + 4800);
    EXPECT_EQ(r->stalled, 0u);
}

// A switch must not hang when no audio periods arrive: it notices that the clock stands still,
// gives up waiting and still carries out the remaining steps.
TEST_F(SceneTest, StagedSwitchWithTheAudioStoppedStallsAndCompletes)
{
    BuildChain();
    // From here PeriodClock returns the same value on each call, which is what the transition has
    // to recognise as a stall.
    loop_.Stop();
    const uint32_t now[kUnitCount] = {1, 0, 1, 0, 1, 1};
    const uint32_t target[kUnitCount] = {0, 1, 0, 1, 0, 1};
    UnitPrm next[kUnitCount] = {}, prev[kUnitCount] = {};
    next[3].word[2] = 1;
    SetLive(now);
    SceneTransition_SetEnabled(1);
    SceneTransition_SetHoldMs(200);
    // Measured in real time, because the transition's own clock no longer moves.
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(SceneTransition_Run(target, next, prev, "SceneFunc"), 1u);
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0);
    const SceneTransitionReport* r = SceneTransition_GetReport();
    EXPECT_EQ(r->stalled, 1u);
    EXPECT_EQ(r->timeouts, 0u);  // every wait after the stall returned at once
    // The stall is declared only after some real time without progress, so a period that is merely
    // late does not count as one.
    EXPECT_GE(ms.count(), 10);
    for (uint32_t u = 0; u < kUnitCount; ++u)
        EXPECT_EQ(g_LiveUnitPrm[u].word[0], target[u]) << u;
    EXPECT_EQ(g_LiveUnitPrm[3].word[2], 1u);
    EXPECT_NE(Report().find("stalled=1"), std::string::npos);
}

TEST_F(SceneTest, SceneFuncSwitchesScenesAndRefusesTheWrongBlock)
{
    TypeChange(0, kTypeSend);
    TypeChange(1, kTypeReturn);
    // Unit 0 is on in odd blocks only: off in scenes A and C and in block 4, on in B and D. Its
    // running state therefore tells which block was applied.
    for (uint32_t b = 0; b < 5; ++b) {
        g_CurPatch.unit[b][0].word[0] = b & 1;
        g_CurPatch.unit[b][1].word[0] = 1;
    }
    // Gives scene B a value of its own, so the switch must load both the on/off word and the
    // parameters.
    SceneState_SetValue(0, 1, 2, 1);
    SceneState_SetMode(0, 1, 1);
    Mute_Set(1);
    SceneFunc(1);
    EXPECT_EQ(GetCurScene(), 1u);
    EXPECT_EQ(PatchData_GetSceneWord(), 1u);
    EXPECT_EQ(g_LiveUnitPrm[0].word[0], 1u);
    EXPECT_EQ(g_LiveUnitPrm[0].word[2], 1u);
    EXPECT_EQ(g_LiveUnitPrm[1].word[0], 1u);
    EXPECT_EQ(Mute_IsOn(), 0u);  // a scene switch ends the all-bypass

    SceneFunc(4);  // outside stomp mode
    EXPECT_EQ(GetCurScene(), 1u);
    // 5 is past the last block. It is refused like 4, and the current scene stays.
    SceneFunc(5);
    EXPECT_EQ(GetCurScene(), 1u);

    StompMode_Set(1);
    EXPECT_EQ(StompMode_IsOn(), 1u);
    EXPECT_EQ(GetCurScene(), 4u);
    // Stomp mode makes block 4 current but remembers the scene it was entered from; the resolved
    // number gives that scene, and leaving stomp mode returns to it.
    EXPECT_EQ(GetCurSceneResolved(), 1u);
    EXPECT_EQ(g_LiveUnitPrm[0].word[0], 0u);  // block 4
    SceneFunc(1);  // inside stomp mode
    EXPECT_EQ(GetCurScene(), 4u);
    StompMode_Set(0);
    EXPECT_EQ(GetCurScene(), 1u);
    EXPECT_EQ(g_LiveUnitPrm[0].word[0], 1u);
    // No switch may leave the reinit flag behind, as a staged transition would then be refused
    // with the context reason.
    EXPECT_EQ(Engine_GetFlags() & kEngineFlagReinitAll, 0u);
    SetCurScene(3);
    EXPECT_EQ(GetCurScene(), 3u);
    EXPECT_EQ(PatchData_GetSceneWord(), 3u);
    // Block 4 is entered through stomp mode only, so setting it as the current scene is refused
    // and 3 stays.
    SetCurScene(4);
    EXPECT_EQ(GetCurScene(), 3u);
}

TEST_F(SceneTest, FootswitchOfTheCurrentSceneTogglesItsBank)
{
    TypeChange(0, kTypeSend);
    TypeChange(1, kTypeReturn);
    TypeChange(2, kDaz1);
    for (uint32_t b = 0; b < 4; ++b)
        for (uint32_t u = 0; u < 3; ++u)
            g_CurPatch.unit[b][u].word[0] = 1;
    const uint32_t on[kUnitCount] = {1, 1, 1};
    SetLive(on);
    // Bank 0 holds units 0 and 1, bank 2 holds unit 2. Each bank goes with the scene footswitch of
    // the same number.
    OnOffAssign_SetBank(0, Bit(0) | Bit(1));
    OnOffAssign_SetBank(2, Bit(2));
    EXPECT_EQ(OnOffAssign_IsEngaged(0, 0), 0u);
    // Scene 0 is already current, so its footswitch toggles bank 0 instead of switching. Only the
    // running words change, and the bank counts as engaged while they differ from the scene's.
    SceneSlot_Press(0);
    SceneSlot_Release(0);
    EXPECT_EQ(g_LiveUnitPrm[0].word[0], 0u);
    EXPECT_EQ(g_LiveUnitPrm[1].word[0], 0u);
    EXPECT_EQ(g_LiveUnitPrm[2].word[0], 1u);
    EXPECT_EQ(g_CurPatch.unit[0][0].word[0], 1u);  // the scene keeps its states
    EXPECT_EQ(OnOffAssign_IsEngaged(0, 0), 1u);

    // Another scene's footswitch switches scenes and toggles nothing.
    SceneSlot_Press(2);
    EXPECT_EQ(GetCurScene(), 2u);
    // The switch loads scene C's own words, so units 0 and 1 come back on although bank 0 had
    // turned them off.
    for (uint32_t u = 0; u < 3; ++u)
        EXPECT_EQ(g_LiveUnitPrm[u].word[0], 1u) << u;
    // Scene 2 is now current, so the same footswitch that switched to it toggles bank 2 this time.
    SceneSlot_Press(2);
    EXPECT_EQ(g_LiveUnitPrm[2].word[0], 0u);
    EXPECT_EQ(g_LiveUnitPrm[0].word[0], 1u);
}

TEST_F(SceneTest, FootswitchModes)
{
    SceneSlot_SetMode(1, kSceneSlotBypass);
    // A refused mode leaves the old one in place, and a footswitch number out of range, such as 9,
    // reads as mode 0.
    SceneSlot_SetMode(2, 5);  // refused
    EXPECT_EQ(SceneSlot_GetMode(1), kSceneSlotBypass);
    EXPECT_EQ(SceneSlot_GetMode(2), 0u);
    EXPECT_EQ(SceneSlot_GetMode(9), 0u);
    // In bypass mode each press toggles the mute and the scene stays where it is.
    SceneSlot_Press(1);
    EXPECT_EQ(Mute_IsOn(), 1u);
    EXPECT_EQ(GetCurScene(), 0u);
    SceneSlot_Press(1);
    EXPECT_EQ(Mute_IsOn(), 0u);
    // Mode 3 does not switch scenes; in mode 0 this press would make scene 3 current.
    SceneSlot_SetMode(3, 3);
    SceneSlot_Press(3);
    EXPECT_EQ(GetCurScene(), 0u);
    // Modes are edited in a working copy. Store writes it to the patch, Clear changes only the
    // copy, and so Load brings the stored mode back.
    SceneSlot_Store();
    EXPECT_EQ(PatchData_GetSceneSlotModes()[1], kSceneSlotBypass);
    SceneSlot_Clear(1);
    EXPECT_EQ(SceneSlot_GetMode(1), 0u);
    SceneSlot_Load();
    EXPECT_EQ(SceneSlot_GetMode(1), kSceneSlotBypass);
}

// A bank is engaged while its units' running words are the inverse of the scene's. Edits made in
// that state must adjust the scene word too, or the next press would no longer toggle all units of
// the bank together.
TEST_F(SceneTest, OnOffEditsKeepAnEngagedBankEngaged)
{
    TypeChange(0, kTypeSend);
    TypeChange(1, kTypeReturn);
    TypeChange(2, kDaz1);
    for (uint32_t u = 0; u < 3; ++u)
        g_CurPatch.unit[0][u].word[0] = 1;
    const uint32_t on[kUnitCount] = {1, 1, 1};
    SetLive(on);
    OnOffAssign_SetBank(0, Bit(0));
    OnOffAssign_Press(0);  // engaged: unit 0 live off, scene on
    ASSERT_EQ(OnOffAssign_IsEngaged(0, 0), 1u);

    // Switching an engaged unit keeps the scene word the inverse of the live one.
    EffectOnfHandler(0);
    EXPECT_EQ(g_LiveUnitPrm[0].word[0], 1u);
    // Before the edit the unit was live 0, scene 1; after it live 1, scene 0. Both words flip, so
    // the bank stays engaged.
    EXPECT_EQ(g_CurPatch.unit[0][0].word[0], 0u);
    EXPECT_EQ(OnOffAssign_IsEngaged(0, 0), 1u);
    // A unit outside the bank: the ordinary edit.
    EffectOnfHandler(2);
    EXPECT_EQ(g_LiveUnitPrm[2].word[0], 0u);
    EXPECT_EQ(g_CurPatch.unit[0][2].word[0], 0u);

    // Joining an engaged bank: the scene word flips so the unit is engaged too.
    OnOffAssign_AddUnit(0, 1);
    EXPECT_EQ(OnOffAssign_GetBank(0), Bit(0) | Bit(1));
    // Unit 1 was on both live and in the scene. What is heard must not change, so the scene word
    // goes to 0 and the live word stays 1.
    EXPECT_EQ(g_CurPatch.unit[0][1].word[0], 0u);
    EXPECT_EQ(g_LiveUnitPrm[1].word[0], 1u);
    // Leaving it: the scene keeps the unit as it is now.
    OnOffAssign_RemoveUnit(0, 1);
    // Once outside the bank nothing keeps the words opposite, so the scene takes over the live 1.
    EXPECT_EQ(g_CurPatch.unit[0][1].word[0], 1u);
    EXPECT_EQ(OnOffAssign_GetBank(0), Bit(0));

    OnOffAssign_Store();
    EXPECT_EQ(PatchData_GetOnOffAssignArea()[0], Bit(0));
    // Emptying the bank changes the working copy only; the load below restores what was stored.
    OnOffAssign_RemoveAll(0);
    EXPECT_EQ(OnOffAssign_GetBank(0), 0u);
    OnOffAssign_Load();
    EXPECT_EQ(OnOffAssign_GetBank(0), Bit(0));
    OnOffAssign_ClearBank(0);
    EXPECT_EQ(OnOffAssign_GetBank(0), 0u);
    // Banks are numbered 0 to 3; any beyond reads as empty.
    EXPECT_EQ(OnOffAssign_GetBank(4), 0u);
}

TEST_F(SceneTest, SceneCopyMoveAndRename)
{
    TypeChange(0, kTypeSend);
    for (uint32_t s = 0; s < 4; ++s) {
        // On/off word, name, level and bank differ between the scenes, so a part that was not
        // copied or moved along shows up.
        g_CurPatch.unit[s][0].word[0] = s == 1 ? 1u : 0u;
        std::snprintf(g_CurPatch.sceneName[s], 33, "%c", 'A' + s);
        PatchData_SetOutLevel(s, 90 + s);
        OnOffAssign_SetBank(s, Bit(s));
    }
    SceneState_SetValue(0, 2, 2, 7);
    SceneState_SetMode(0, 1, 2);

    // The order is source, then destination. The destination becomes the current scene, and its
    // name, level, bank, variant choice and words all come from scene B.
    SceneCopy(1, 3);
    EXPECT_STREQ(g_CurPatch.sceneName[3], "B");
    EXPECT_EQ(PatchData_GetOutLevel(3), 91u);
    EXPECT_EQ(OnOffAssign_GetBank(3), Bit(1));
    EXPECT_EQ(SceneState_GetMode(0, 3), 2u);
    EXPECT_EQ(g_CurPatch.unit[3][0].word[2], 7u);
    EXPECT_EQ(GetCurScene(), 3u);  // applied anew
    EXPECT_EQ(g_LiveUnitPrm[0].word[0], 1u);
    EXPECT_EQ(g_LiveUnitPrm[0].word[2], 7u);
    SceneCopy(2, 2);  // refused
    SceneCopy(4, 1);

    // Move A to C: B and C shift down by one.
    SceneMove(0, 2);
    // After the copy the order was A, B, C, B. Taking A out and putting it in third place gives B,
    // C, A, B; levels, banks and variant choices must follow in the same order.
    const char* names[4] = {"B", "C", "A", "B"};
    const uint32_t levels[4] = {91, 92, 90, 91};
    const uint32_t banks[4] = {Bit(1), Bit(2), Bit(0), Bit(1)};
    const uint32_t modes[4] = {2, 0, 0, 2};
    for (uint32_t s = 0; s < 4; ++s) {
        EXPECT_STREQ(g_CurPatch.sceneName[s], names[s]) << s;
        EXPECT_EQ(PatchData_GetOutLevel(s), levels[s]) << s;
        EXPECT_EQ(OnOffAssign_GetBank(s), banks[s]) << s;
        EXPECT_EQ(SceneState_GetMode(0, s), modes[s]) << s;
    }
    EXPECT_EQ(GetCurScene(), 2u);
    // Moving the last scene to the front shifts the others up by one: B, C, A, B becomes B, B, C,
    // A. The current scene had followed the moved one in the step before.
    SceneMove(3, 0);
    EXPECT_STREQ(g_CurPatch.sceneName[0], "B");
    EXPECT_STREQ(g_CurPatch.sceneName[1], "B");
    EXPECT_STREQ(g_CurPatch.sceneName[3], "A");

    const std::string renamed = std::string("Verse 1 x") + std::string(19, ' ');
    // '#' and '/' are replaced by spaces, and the 9 characters are padded with 19 spaces to 28. An
    // empty name is refused and keeps the old one.
    SceneRename(1, "Verse#1/x");
    EXPECT_EQ(std::string(g_CurPatch.sceneName[1]), renamed);
    SceneRename(1, "");
    EXPECT_EQ(std::string(g_CurPatch.sceneName[1]), renamed);
}

// Every way the current scene or its level changes gives the engine the level
// it applies next.
TEST_F(SceneTest, TheEngineKeepsTheCurrentScenesLevel)
{
    // Levels 60, 70, 80, 90 and 100 for the five blocks, all different, so an engine left with
    // another scene's level is noticed.
    for (uint32_t s = 0; s < 5; ++s)
        PatchData_SetOutLevel(s, 60 + 10 * s);
    // The steps build on each other and must keep their order: scene 1 is made current before its
    // level is edited, and scene 3 gets 44 before it is copied onto scene 1.
    const struct {
        const char* what;
        void (*step)(void);
    } steps[] = {
        {"scene function", [] { SceneFunc(2); }},
        {"current scene set", [] { SetCurScene(1); }},
        {"level of the current scene", [] { PatchData_SetOutLevel(1, 33); }},
        {"level of another scene", [] { PatchData_SetOutLevel(3, 44); }},
        {"scene copied onto the current one", [] { SceneCopy(3, 1); }},
        {"scenes moved", [] { SceneMove(0, 2); }},
        {"stomp mode on", [] { StompMode_Set(1); }},
        {"scene moved in stomp mode", [] { SceneMove(3, 1); }},
        {"stomp mode off", [] { StompMode_Set(0); }},
        {"patch level", [] { PatchData_SetLevel(77); }},
        {"pedal mode words", [] { PatchData_SetRoutingMode(3); PatchData_SetRoutingMode2(7); }},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.what);
        s.step();
        // Checked after each step, since a later step could cover up a level that an earlier one
        // failed to pass on.
        unit_rig::ExpectEngineFollowsPatch();
    }
}

TEST_F(SceneTest, StompModeAssignments)
{
    TypeChange(2, kTypeSend);
    TypeChange(5, kDaz1);
    TypeChange(6, kTypeSplitter);
    PatchData_SetStompMask(0, Bit(5));
    // The arguments are footswitch and unit. A unit belongs to one footswitch at a time, so
    // assigning unit 5 to footswitch 2 takes it away from footswitch 0.
    StompMode_AssignUnit(2, 5);
    EXPECT_EQ(StompMode_GetMask(0), 0u);
    EXPECT_EQ(StompMode_GetMask(2), Bit(5));
    // Refused: an empty unit, a unit above 13, a splitter.
    StompMode_AssignUnit(1, 3);
    StompMode_AssignUnit(1, 14);
    StompMode_AssignUnit(1, 6);
    // Here the footswitch is out of range, as they run from 0 to 3; unit 2 itself can be assigned,
    // as the next call shows.
    StompMode_AssignUnit(4, 2);
    EXPECT_EQ(StompMode_GetMask(1), 0u);
    StompMode_AssignUnit(1, 2);
    EXPECT_EQ(StompMode_GetUnit(1), 2u);
    // A footswitch without a unit gives 0xFFFFFFFF, because 0 is a valid unit number.
    EXPECT_EQ(StompMode_GetUnit(3), 0xFFFFFFFFu);

    // Stomp footswitches switch their unit (block 4 and live).
    g_CurPatch.functionSetting.stompMode = 7;  // reads as off
    EXPECT_EQ(StompMode_Get(), 0u);
    g_CurPatch.functionSetting.stompMode = 0;
    StompMode_Set(1);
    // The state after the type change is not assumed; the press only has to invert whatever was
    // there.
    const uint32_t before = g_LiveUnitPrm[5].word[0];
    SceneSlot_Press(2);
    SceneSlot_Release(2);
    EXPECT_EQ(g_LiveUnitPrm[5].word[0], before ? 0u : 1u);
    EXPECT_EQ(g_CurPatch.unit[4][5].word[0], before ? 0u : 1u);
    EXPECT_EQ(GetCurScene(), 4u);

    // Three ways to empty a mask: one unit from one footswitch, one unit from all footswitches,
    // and a whole footswitch at once.
    StompMode_RemoveUnit(1, 2);
    EXPECT_EQ(StompMode_GetMask(1), 0u);
    StompMode_RemoveUnitAll(5);
    EXPECT_EQ(StompMode_GetMask(2), 0u);
    PatchData_SetStompMask(3, Bit(1));
    StompMode_ClearMask(3);
    EXPECT_EQ(StompMode_GetMask(3), 0u);
}

// Banks, masks and scene records refer to units by position, so a chain move has to renumber them
// all in the same way, or they would point at the wrong effects.
TEST_F(SceneTest, ChainMoveCarriesAssignmentsMasksAndSceneRecords)
{
    TypeChange(0, kTypeSend);
    TypeChange(3, kDaz1);
    SceneState_SetValue(0, 1, 2, 21);
    SceneState_SetMode(0, 2, 1);
    OnOffAssign_SetBank(0, Bit(0) | Bit(2));
    OnOffAssign_SetBank(1, Bit(5) | Bit(9));
    OnOffAssign_SetBank(2, Bit(1) | Bit(3));
    PatchData_SetStompMask(0, Bit(0));
    PatchData_SetStompMask(1, Bit(3));
    PatchData_SetStompMask(2, Bit(5));

    ASSERT_EQ(ChainEdit(0, 5), 0u);  // units 1..5 shift down, unit 0 lands at 5
    EXPECT_EQ(Type(5), kTypeSend);
    EXPECT_EQ(Type(2), kDaz1);
    // The move maps 0 to 5, 1 to 5 down by one, and leaves 6 and above alone. So {0, 2} becomes
    // {5, 1}, {5, 9} becomes {4, 9} and {1, 3} becomes {0, 2}.
    EXPECT_EQ(OnOffAssign_GetBank(0), Bit(5) | Bit(1));
    EXPECT_EQ(OnOffAssign_GetBank(1), Bit(4) | Bit(9));
    EXPECT_EQ(OnOffAssign_GetBank(2), Bit(0) | Bit(2));
    EXPECT_EQ(StompMode_GetMask(0), Bit(5));
    EXPECT_EQ(StompMode_GetMask(1), Bit(2));
    EXPECT_EQ(StompMode_GetMask(2), Bit(4));
    // The scene record travels with the Send to unit 5, while unit 0 now has the untouched record
    // of the former unit 1.
    EXPECT_EQ(SceneState_GetMode(5, 2), 1u);
    EXPECT_EQ(SceneState_GetMode(0, 2), 0u);
    UnitPrm v[4];
    SceneState_GetVariants(5, v);
    EXPECT_EQ(v[1].word[2], 21u);
    EXPECT_EQ(g_CurPatch.unit[2][5].word[2], 21u);

    ASSERT_EQ(ChainEdit(5, 0), 0u);  // and back
    // The reverse move maps 5 to 0 and 0 to 4 up by one, which must restore each bit exactly.
    EXPECT_EQ(OnOffAssign_GetBank(0), Bit(0) | Bit(2));
    EXPECT_EQ(OnOffAssign_GetBank(1), Bit(5) | Bit(9));
    EXPECT_EQ(StompMode_GetMask(1), Bit(3));
    EXPECT_EQ(SceneState_GetMode(0, 2), 1u);
}

}  // namespace
