// Unit install and type change, type memory, chain moves and parameter edits.
#include "fxcore/chain/edit/chain_edit.h"
#include "fxcore/chain/builtin/fx_daz_head.h"
#include "fxcore/chain/builtin/fx_daz_rig.h"
#include "fxcore/chain/builtin/fx_ir.h"
#include "fxcore/chain/builtin/fx_nam.h"
#include "fxcore/chain/edit/parametr_edit.h"
#include "fxcore/chain/scene/scene_state.h"
#include "fxcore/chain/module/unit_standin.h"
#include "fxcore/core/base/shared_word.h"
#include "fxcore/models/daz/daz_prm.h"
#include "fxcore/models/kir.h"
#include "fxcore/chain/unit_rig.h"
#include "fxcore/chain/edit/fx_prm.h"

#include <vector>

namespace {

using namespace unit_rig;

// Drives the 14-unit chain through type changes, moves and parameter edits, then compares the
// patch, the live parameters, the routing, the packages and the model pool. These are global state
// shared by the calls, so the steps within a test build on each other. In g_CurPatch.unit the
// first index picks one of five blocks and the second the unit; word 0 is on/off, word 1 the type
// id, and parameters start at word 2. Masks hold one bit per unit, so Bit(4) is 0x10.
uint32_t Bit(uint32_t u)
{
    return 1u << u;
}

class TypeChangeTest : public UnitRigTest {};

// Each refusal or failure with its own outcome.
TEST_F(TypeChangeTest, InstallRefusalsAndFailures)
{
    // setup creates the situation and check holds what must be true after the install. A refusal
    // leaves the patch untouched, while a failed load still writes the type id and marks the unit
    // missing. With refused false the patch may change, which also covers the last case, where the
    // install succeeds.
    struct Case {
        const char* name;
        std::function<void()> setup;
        uint32_t unit, type;
        bool refused;  // nothing in the patch may change
        std::function<void()> check;
    };
    // Mask 0 belongs to the send and mask 2 to the return. A loop takes mask 0 as well, so at unit
    // 1 it gives 0x2, and it cannot sit beside a separate send or return.
    const Case cases[] = {
        {"mixer at unit 9", [] {}, 9, kTypeMixer, true, [] { EXPECT_EQ(Routing_GetMixerPos(), -1); }},
        {"second splitter", [] { TypeChange(2, kTypeSplitter); }, 4, kTypeLineSelector, true,
         [] { EXPECT_EQ(Routing_GetSplitterPos(), 2); }},
        {"second mixer", [] { TypeChange(5, kTypeMixer); }, 3, kTypeMixer, true,
         [] { EXPECT_EQ(Routing_GetMixerPos(), 5); }},
        {"second send", [] { TypeChange(4, kTypeSend); }, 6, kTypeSend, true,
         [] { EXPECT_EQ(PatchData_GetAssignMask(0), Bit(4)); }},
        {"loop while a return is held", [] { TypeChange(5, kTypeReturn); }, 2, kTypeFxLoop, true,
         [] { EXPECT_EQ(PatchData_GetAssignMask(2), Bit(5)); }},
        {"second return beside a loop", [] { TypeChange(1, kTypeFxLoop); }, 8, kTypeReturn, true,
         [] { EXPECT_EQ(PatchData_GetAssignMask(0), Bit(1)); }},
        {"unknown type id", [] {}, 3, kUnknown, false,
         [] {
             // The unknown id is kept in all five blocks although nothing is loaded for it: the
             // running type is 0 and the blank package takes the place.
             for (uint32_t b = 0; b < 5; ++b)
                 EXPECT_EQ(g_CurPatch.unit[b][3].word[1], kUnknown);
             EXPECT_TRUE(PatchData_IsMissingUnit(3));
             EXPECT_EQ(DllSystem_GetUnitType(3), 0u);
             EXPECT_EQ(DllSystem_GetUnitGetter(3), FxBlank_GetPackage);
         }},
        {"NAM file of the wrong shape", [] {}, 7, kNamBad, false,
         [] {
             EXPECT_TRUE(PatchData_IsMissingUnit(7));
             EXPECT_EQ(g_CurPatch.unit[0][7].word[1], kNamBad);
             EXPECT_EQ(DazPool_GetInst(7), -1);
         }},
        {"fourth model",
         [] {
             // One DAZ and two NAM files fill the pool, so both kinds draw on the same limit of
             // three.
             TypeChange(0, kDaz1);
             TypeChange(1, kNam1);
             TypeChange(2, kNam2);
         },
         3, kNam3, false,
         [] {
             EXPECT_TRUE(PatchData_IsMissingUnit(3));
             EXPECT_EQ(g_CurPatch.unit[0][3].word[1], kNam3);
             EXPECT_EQ(DllSystem_GetUnitGetter(3), FxBlank_GetPackage);
             for (uint32_t u = 0; u < 3; ++u) {
                 EXPECT_GE(DazPool_GetInst(u), 0) << u;
                 EXPECT_FALSE(PatchData_IsMissingUnit(u)) << u;
             }
         }},
        {"fourth model beside a DAZ unit of another category",
         [] {
             TypeChange(0, kDazOtherCat);
             TypeChange(1, kNam1);
             TypeChange(2, kNam2);
             // This unit reports category 5 and still holds a pool instance, so models cannot be
             // counted by category alone.
             EXPECT_EQ(DllSystem_GetUnitCategory(0), 5u);
         },
         3, kDaz1, false,
         [] {
             EXPECT_TRUE(PatchData_IsMissingUnit(3));
             EXPECT_GE(DazPool_GetInst(0), 0);
             EXPECT_EQ(DllSystem_GetUnitGetter(0), FxDazHead_GetPackage);
         }},
        {"fourth model once a model unit became a send",
         [] {
             TypeChange(0, kDaz1);
             TypeChange(1, kNam1);
             TypeChange(2, kNam2);
             // Turning unit 1 into a send gives its instance back. The number of models falls from
             // three to two, and kNam3 fits.
             TypeChange(1, kTypeSend);
         },
         3, kNam3, false,
         [] {
             EXPECT_FALSE(PatchData_IsMissingUnit(3));
             EXPECT_EQ(DllSystem_GetUnitGetter(3), FxNam_GetPackage);
             EXPECT_EQ(DllSystem_GetUnitCategory(3), 23u);
             EXPECT_EQ(DazPool_GetInst(1), -1);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The fixture has already been set up once when the first case runs, and later cases find
        // the units of the one before, so each round tears down before it sets up.
        TearDown();
        SetUp();
        c.setup();
        static PatchData before;
        before = g_CurPatch;
        // The byte comparison covers only g_CurPatch, so the routing positions are noted and
        // compared on their own.
        const int32_t S = Routing_GetSplitterPos(), M = Routing_GetMixerPos();
        // The unit number comes back for refused, failed and successful installs alike, so the
        // result has to be read from the state.
        EXPECT_EQ(TypeChange(c.unit, c.type), c.unit);
        if (c.refused) {
            EXPECT_EQ(std::memcmp(&before, &g_CurPatch, sizeof before), 0);
            EXPECT_EQ(Routing_GetSplitterPos(), S);
            EXPECT_EQ(Routing_GetMixerPos(), M);
        }
        c.check();
    }
}

TEST_F(TypeChangeTest, SendBecomesPossibleOnceTheOldOneIsCleared)
{
    TypeChange(4, kTypeSend);
    TypeChange(6, kTypeSend);
    EXPECT_EQ(Type(6), 0u);
    // Type 0 empties unit 4 and releases the send, which lets the request just refused for unit 6
    // succeed.
    TypeChange(4, 0);
    TypeChange(6, kTypeSend);
    EXPECT_EQ(Type(6), kTypeSend);
    EXPECT_EQ(PatchData_GetAssignMask(0), Bit(6));
    TypeChange(2, kTypeFxLoop);  // the send is held
    EXPECT_EQ(Type(2), 0u);
}

TEST_F(TypeChangeTest, ModelUnitsGetTheirPackagesAndCategories)
{
    TypeChange(0, kDaz1);
    TypeChange(1, kDaz2);
    TypeChange(2, kIr1);
    EXPECT_EQ(DllSystem_GetUnitGetter(0), FxDazRig_GetPackage);
    EXPECT_EQ(DllSystem_GetUnitGetter(1), FxDazHead_GetPackage);
    EXPECT_EQ(DllSystem_GetUnitGetter(2), FxIr_GetPackage);
    EXPECT_EQ(DllSystem_GetUnitCategory(0), 20u);
    EXPECT_EQ(DllSystem_GetUnitCategory(2), 27u);
    EXPECT_EQ(DllSystem_GetPrmRecNum(2), 6u);
    // The IR unit takes no instance from the model pool, so it does not count towards the limit;
    // its file is requested through Kir instead.
    EXPECT_EQ(DazPool_GetInst(2), -1);
    EXPECT_STREQ(Kir_RequestedName(2), "c1.kir");
    const int32_t inst = DazPool_GetInst(0);
    // The test has to stop on a negative index, because the cast below would turn -1 into a huge
    // unsigned one.
    ASSERT_GE(inst, 0);
    EXPECT_STREQ(DazPrm_GetInstance(uint32_t(inst))->requestedPath, "/usr/local/R382/daz_data/d1.kdna");
    EXPECT_EQ(DazPrm_GetInstance(uint32_t(inst))->arch, 1u);
    TypeChange(2, kTypeSplitter);
    EXPECT_EQ(DllSystem_GetUnitCategory(2), 28u);
}

// Goes through filling an empty unit, changing between two types, clearing, and placing a routing
// unit. On unit 3 each step starts from the on/off words the step before left behind, so their
// order matters.
TEST_F(TypeChangeTest, OnOffFollowsTheNewType)
{
    TypeChange(3, kTypeSend);  // into an empty unit: on in the current scene only
    EXPECT_EQ(g_CurPatch.unit[0][3].word[0], 1u);
    for (uint32_t b = 1; b < 5; ++b)
        EXPECT_EQ(g_CurPatch.unit[b][3].word[0], 0u) << b;
    TypeChange(3, kTypeReturn);  // a change between types keeps the values
    EXPECT_EQ(g_CurPatch.unit[1][3].word[0], 0u);
    TypeChange(3, 0);  // cleared: on everywhere
    for (uint32_t b = 0; b < 5; ++b)
        EXPECT_EQ(g_CurPatch.unit[b][3].word[0], 1u) << b;
    TypeChange(4, kTypeMixer);  // routing units are kept on
    for (uint32_t b = 0; b < 5; ++b)
        EXPECT_EQ(g_CurPatch.unit[b][4].word[0], 1u) << b;
    EXPECT_EQ(Routing_GetMixerPos(), 4);
    EXPECT_EQ(Routing_GetModeRaw(), 3u);
}

TEST_F(TypeChangeTest, TypeMemoryRestoresParameters)
{
    SceneState_Enable();
    SceneState_Load();
    TypeChange(3, kTypeSend);
    // Scenes B and C on variants of their own.
    for (uint32_t v = 0; v < 3; ++v) {
        // The values 10 to 12 and 20 to 22 tell which variant a word came from.
        SceneState_SetValue(3, v, 2, 10 + v);
        SceneState_SetValue(3, v, 3, 20 + v);
    }
    // Scenes 1 and 2 move to variants 1 and 2 while scenes 0 and 3 stay on variant 0, so word 2
    // reads 10, 11, 12, 10 across the scenes.
    SceneState_SetMode(3, 1, 1);
    SceneState_SetMode(3, 2, 2);
    for (uint32_t s = 0; s < 4; ++s)
        EXPECT_EQ(g_CurPatch.unit[s][3].word[2], s == 3 ? 10u : 10 + s) << s;
    TypeChange(3, kTypeReturn);
    for (uint32_t s = 0; s < 4; ++s) {  // a new type starts from its init values
        EXPECT_EQ(g_CurPatch.unit[s][3].word[2], 80u) << s;
        EXPECT_EQ(g_CurPatch.unit[s][3].word[3], 0u) << s;
        EXPECT_EQ(g_CurPatch.unit[s][3].word[5], 80u) << s;
        EXPECT_EQ(g_CurPatch.unit[s][3].word[1], kTypeReturn) << s;
    }
    // This mark shows later that the return's values are remembered too when the send replaces it.
    SceneState_SetValue(3, 0, 4, 55);
    TypeChange(3, kTypeSend);
    // The variants come back; every scene starts again on variant 0.
    UnitPrm v[4];
    SceneState_GetVariants(3, v);
    for (uint32_t i = 0; i < 3; ++i) {
        EXPECT_EQ(v[i].word[2], 10 + i) << i;
        EXPECT_EQ(v[i].word[3], 20 + i) << i;
    }
    for (uint32_t s = 0; s < 4; ++s) {
        EXPECT_EQ(SceneState_GetMode(3, s), 0u) << s;
        EXPECT_EQ(g_CurPatch.unit[s][3].word[2], 10u) << s;
        EXPECT_EQ(g_CurPatch.unit[s][3].word[3], 20u) << s;
    }
    EXPECT_EQ(g_LiveUnitPrm[3].word[2], 10u);
    TypeChange(3, kTypeReturn);
    // Only variant 0 was edited, yet block 2 reads 55, because after a restore each scene is on
    // variant 0.
    EXPECT_EQ(g_CurPatch.unit[2][3].word[4], 55u);
    // Twenty other types push the first one out.
    for (uint32_t i = 0; i < 20; ++i)
        TypeMemory_Store(0x30000000 + i, 3);
    EXPECT_FALSE(TypeMemory_Has(kTypeSend, 3));
}

TEST_F(TypeChangeTest, CategoryMasksAndPriority)
{
    TypeChange(5, kTypeSend);
    TypeChange(2, kTypeReturn);
    // Occupied units come before empty ones: 2 and 5 lead, then the empty unit 0. The order is not
    // that of installation, since the send at 5 came first.
    const uint32_t* p = TypeChange_GetPriority();
    EXPECT_EQ(p[0], 2u);
    EXPECT_EQ(p[1], 5u);
    EXPECT_EQ(p[2], 0u);
    // The reset bits are set by hand to show which of the following calls releases them.
    PatchData_SetResetUnitBit(9, 1);
    PatchData_SetResetUnitBit(11, 1);
    TypeChange(7, kTypeSplitter);  // refused: no reset unit is released
    EXPECT_EQ(TypeChange_GetPriority()[0], 2u);
    TypeChange(7, kTypeMixer);  // refused as well
    TypeChange(8, 0);
    // A change to type 0 counts as accepted and releases both units at once: 0x200 | 0x800 gives
    // 0xA00, and the reset mask is empty afterwards.
    EXPECT_EQ(TypeChange_GetLastReleased(), Bit(9) | Bit(11));
    EXPECT_EQ(PatchData_GetResetUnit(), 0u);
    EXPECT_TRUE(TypeChange_IsLocked(8) == 0);
    // The lock follows the overload bit at once, without a type change in between.
    PatchData_SetOverloadUnitBit(8, 1);
    EXPECT_EQ(TypeChange_IsLocked(8), 1u);
}

TEST_F(TypeChangeTest, ChainMoveKeepsEverythingOfTheUnit)
{
    TypeChange(0, kTypeSend);
    TypeChange(2, kTypeReturn);
    TypeChange(4, kUnknown);  // missing
    // One bit is set for the empty unit 1 and one for the moving unit 0, so both can be followed:
    // 1 goes to 0, and 0 goes to 5.
    PatchData_SetWordMaskBit(3, 1, 1);
    PatchData_SetAssignMaskBit(10, 0, 1);
    // The blocks get different marks, 30 to 34, so copying one block over the others would show.
    for (uint32_t s = 0; s < 5; ++s)
        g_CurPatch.unit[s][0].word[2] = 30 + s;
    // Taking unit 0 out and putting it in at 5 moves units 1 to 5 down by one: the return goes
    // from 2 to 1 and the missing unit from 4 to 3. Everything kept per unit has to shift in the
    // same way.
    EXPECT_EQ(ChainEdit(0, 5), 0u);
    EXPECT_EQ(Type(5), kTypeSend);
    EXPECT_EQ(Type(1), kTypeReturn);
    EXPECT_EQ(Type(3), kUnknown);
    EXPECT_EQ(Type(0), 0u);
    for (uint32_t s = 0; s < 5; ++s)
        EXPECT_EQ(g_CurPatch.unit[s][5].word[2], 30 + s) << s;
    EXPECT_EQ(g_LiveUnitPrm[5].word[1], kTypeSend);
    EXPECT_EQ(PatchData_GetAssignMask(0), Bit(5));
    EXPECT_EQ(PatchData_GetAssignMask(2), Bit(1));
    EXPECT_EQ(PatchData_GetAssignMask(10), Bit(5));
    EXPECT_EQ(PatchData_GetWordMask(3), Bit(0));
    EXPECT_EQ(PatchData_GetMissingUnit(), Bit(3));
    EXPECT_EQ(DllSystem_GetUnitGetter(5), RoutingFx_GetSendPackage);
    EXPECT_EQ(DllSystem_GetUnitGetter(3), FxBlank_GetPackage);
    EXPECT_TRUE(TypeMemory_Has(0, 5));  // the type memory moved along
    // The process pointers are held in a table of their own. If it did not follow the move, unit 5
    // would run the code of its former occupant.
    EXPECT_EQ(g_FxProcess[5].load(), DllSystem_GetEffectPrmTbl(5, 1)->process);
}

TEST_F(TypeChangeTest, ChainMovesAroundTheSplitter)
{
    TypeChange(6, kTypeSplitter);
    for (uint32_t u = 7; u < 14; ++u)
        g_CurPatch.unit[0][u].word[2] = u;  // marks
    TypeChange(10, kTypeSend);
    // The move crosses the splitter, which keeps its place at 6. The units between shift up around
    // it: old 5 jumps to 7, mark 7 lands at 8 and mark 9 at 10. The result is 1 here, where a move
    // that crosses no splitter gives 0.
    EXPECT_EQ(ChainEdit(10, 2), 1u);
    EXPECT_EQ(Type(6), kTypeSplitter);
    EXPECT_EQ(Routing_GetSplitterPos(), 6);
    EXPECT_EQ(Type(2), kTypeSend);
    EXPECT_EQ(g_CurPatch.unit[0][8].word[2], 7u);
    EXPECT_EQ(g_CurPatch.unit[0][10].word[2], 9u);
    EXPECT_EQ(g_CurPatch.unit[0][7].word[2], 0u);  // old unit 5
    EXPECT_EQ(PatchData_GetAssignMask(0), Bit(2));

    // No room left in path A: refused, nothing changes.
    for (uint32_t u = 0; u < 6; ++u)
        if (Type(u) == 0)
            TypeChange(u, kIr1);
    static PatchData before;
    before = g_CurPatch;
    // Units 0 to 5 are all occupied now, so a move into them from behind the splitter gives 3.
    // Together with 2 for the splitter itself, the codes tell the refusals apart.
    EXPECT_EQ(ChainEdit(12, 1), 3u);
    EXPECT_EQ(ChainEdit(6, 9), 2u);  // the splitter itself
    EXPECT_EQ(std::memcmp(&before, &g_CurPatch, sizeof before), 0);
    // Equal positions and a target one past the last unit return 0 like a completed move, so 0
    // alone does not prove that something moved.
    EXPECT_EQ(ChainEdit(3, 3), 0u);
    EXPECT_EQ(ChainEdit(3, 14), 0u);
    EXPECT_EQ(std::memcmp(&before, &g_CurPatch, sizeof before), 0);
}

TEST_F(TypeChangeTest, ModelsMovingPastEachOtherKeepTheirInstances)
{
    TypeChange(11, kNam1);
    TypeChange(12, kNam2);
    TypeChange(13, kDaz1);
    // Units 0 to 12 move up by one, so the NAM units land at 12 and 13 and an empty one at 11. The
    // pool is full with three models, so loading one again before its old instance is released
    // would hit the limit and mark a unit missing.
    EXPECT_EQ(ChainEdit(13, 0), 0u);
    EXPECT_EQ(PatchData_GetMissingUnit(), 0u);
    for (uint32_t u : {0u, 12u, 13u})
        EXPECT_GE(DazPool_GetInst(u), 0) << u;
    EXPECT_EQ(DazPool_GetInst(11), -1);
}

TEST_F(TypeChangeTest, ParameterEditsClampAndCallTheirPackage)
{
    TypeChange(3, kTypeSend);
    ASSERT_EQ(DllSystem_GetPrmInfoNum(3), 2u);
    // The edit calls count parameters from 0, and parameter 0 is word 2. 98 + 5 = 103 is held at
    // 100, and further down 2 - 5 = -3 is held at 0, in the patch and the live copy alike.
    ParametrEdit_SetValue(3, 0, 98);
    ParametrEdit_StepValue(3, 0, 5);
    EXPECT_EQ(g_CurPatch.unit[0][3].word[2], 100u);
    EXPECT_EQ(g_LiveUnitPrm[3].word[2], 100u);
    ParametrEdit_SetValue(3, 0, 2);
    ParametrEdit_StepValue(3, 0, -5);
    EXPECT_EQ(g_CurPatch.unit[0][3].word[2], 0u);
    ParametrEdit_SetValue(3, 1, 80);
    // The coefficient reaches its target while this thread sleeps, so it is read through
    // SharedWord_Load and polled for at most 200 waits of about a millisecond. The loop also ends
    // without success; the check behind it then reports the value reached.
    float* through = &FxUnitCtx_Get(3)->coe[6];
    for (int i = 0; i < 200 && SharedWord_Load(through) != 1.0f; ++i)
        usleep(1000);
    EXPECT_FLOAT_EQ(SharedWord_Load(through), 1.0f);
    testing::internal::CaptureStdout();
    // The send has two parameters, 0 and 1, so 2 is the first index out of range. The message is
    // compared exactly, with its trailing space and no line break.
    ParametrEdit_SetValue(3, 2, 1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "[ParametrEdit] ParameterIdx out of range ");
    // Parameter 1 maps to word 3, behind on/off and type. An index out of range falls back to word
    // 2, the first parameter.
    EXPECT_EQ(ParametrEdit_UiToPrmIndex(3, 1), 3u);
    EXPECT_EQ(ParametrEdit_UiToPrmIndex(3, 7), 2u);
    char text[16];
    TypeChange(4, kTypeMixer);
    ParametrEdit_SetValue(4, 2, 1);
    // This call counts in words, unlike the edit calls, so parameter 2 set just above is word 4
    // here. Some values are shown as text, others, such as word 2, as plain numbers.
    FxPrm_FormatCurrent(4, 4, text, sizeof text);
    EXPECT_STREQ(text, "Invert");
    FxPrm_FormatCurrent(4, 2, text, sizeof text);
    EXPECT_STREQ(text, "80");
    // With 0 as the last argument the value stops at the limit instead of wrapping: 105 gives 100
    // and -3 gives 0.
    EXPECT_EQ(ParametrEdit_StepWrap(105, 0, 100, 0), 100);
    EXPECT_EQ(ParametrEdit_StepWrap(-3, 0, 100, 0), 0);
}

TEST_F(TypeChangeTest, OnOffSetters)
{
    TypeChange(3, kTypeSend);
    // On/off is kept as 0 or 1, so the 7 is stored as 1 in both copies.
    ParametrEdit_SetOnOff(3, 7);
    EXPECT_EQ(g_CurPatch.unit[0][3].word[0], 1u);
    EXPECT_EQ(g_LiveUnitPrm[3].word[0], 1u);
    // The live setter leaves the patch alone, so the two copies may differ afterwards.
    ParametrEdit_SetLiveOnOff(3, 0);
    EXPECT_EQ(g_LiveUnitPrm[3].word[0], 0u);
    EXPECT_EQ(g_CurPatch.unit[0][3].word[0], 1u);
    // Takes a word index rather than a parameter index, so 5 is word 5, and returns the value
    // written.
    EXPECT_EQ(ParametrEdit_WritePatchValue(3, 5, 44), 44u);
    EXPECT_EQ(g_CurPatch.unit[0][3].word[5], 44u);
}

}  // namespace
