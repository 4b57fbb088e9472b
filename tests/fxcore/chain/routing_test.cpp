// Chain routing: modes and orders, move checks, stored words, merge and pedal levels.
#include "common/formats/effect_types.h"
#include "fxcore/chain/patch/patch_data.h"
#include "fxcore/core/audio/engine/engine.h"
#include "fxcore/core/audio/engine/engine_gains.h"
#include "fxcore/core/audio/engine/engine_units.h"
#include "fxcore/core/audio/engine/routing.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

// Reads the order last published by a build, entry by entry.
std::vector<uint32_t> Order(void)
{
    std::vector<uint32_t> o;
    for (uint32_t i = 0; i < 14; ++i)
        o.push_back(g_ChainOrder[i].load());
    return o;
}

// Routing_BeginPeriod has to run first, as it picks up the order that Routing_PeriodUnit then
// reads for that period.
std::vector<uint32_t> PeriodOrder(void)
{
    Routing_BeginPeriod();
    std::vector<uint32_t> o;
    for (uint32_t i = 0; i < 14; ++i)
        o.push_back(Routing_PeriodUnit(i));
    return o;
}

// True when the list holds each of 0 to 13 once. The size is tested before s[i], so a list of the
// wrong length returns false without reading past its end.
bool IsPermutation(const std::vector<uint32_t>& o)
{
    std::vector<uint32_t> s = o;
    std::sort(s.begin(), s.end());
    for (uint32_t i = 0; i < 14; ++i)
        if (s.size() != 14 || s[i] != i)
            return false;
    return true;
}

// Places a splitter (or line selector) at S and a mixer at M; -1 for none.
void Place(int32_t S, int32_t M, bool lineSelector = false)
{
    // A negative position means the unit is absent and must be skipped, since the cast would turn
    // -1 into a huge unit number.
    if (S >= 0)
        Routing_OnUnitType(static_cast<uint32_t>(S), lineSelector ? kTypeLineSelector : kTypeSplitter);
    if (M >= 0)
        Routing_OnUnitType(static_cast<uint32_t>(M), kTypeMixer);
    // Built once after both units are known, so no order for a half-finished placement is
    // published.
    Routing_BuildOrder();
}

// Every test starts with an empty patch in scene 0 and routing enabled with nothing placed.
// Positions 0 to 6 form path A and 7 to 13 path B; splitter and mixer may stand on path A alone.
class RoutingTest : public testing::Test {
protected:
    void SetUp() override
    {
        std::memset(&g_CurPatch, 0, sizeof g_CurPatch);
        g_CurScene = 0;
        // The reset leaves routing disabled until Routing_Init, so the order of these two calls
        // matters.
        Routing_ResetForTest();
        Routing_Init();
    }
};

// Goes through all 57 placements: eight positions each for S and M, counting -1 as absent, less
// the seven where both would share a unit.
TEST_F(RoutingTest, EveryPlacementGivesItsModeOrderAndGains)
{
    for (int32_t S = -1; S < 7; ++S) {
        for (int32_t M = -1; M < 7; ++M) {
            if (S >= 0 && S == M)
                continue;
            // Called by hand because gtest runs it once per test, and each placement needs a fresh
            // state.
            SetUp();
            Place(S, M);
            SCOPED_TRACE(testing::Message() << "S=" << S << " M=" << M);
            uint32_t mode;
            std::vector<uint32_t> expect;
            // Mode 1 has the splitter before the mixer, 2 a splitter alone, 3 a mixer alone and 4
            // the splitter behind the mixer. Equal positions were skipped above, so the last
            // branch means S > M.
            if (S < 0 && M < 0)
                mode = 0;
            else if (S >= 0 && M >= 0 && S < M)
                mode = 1;
            else if (S >= 0 && M < 0)
                mode = 2;
            else if (S < 0)
                mode = 3;
            else
                mode = 4;
            // In mode 1 the units of path B run straight after the splitter, before the rest of
            // path A and so before the mixer. The other modes run in plain unit order.
            if (mode == 1) {
                for (int32_t u = 0; u <= S; ++u)
                    expect.push_back(u);
                for (uint32_t u = 7; u < 14; ++u)
                    expect.push_back(u);
                for (int32_t u = S + 1; u <= M; ++u)
                    expect.push_back(u);
                for (int32_t u = M + 1; u < 7; ++u)
                    expect.push_back(u);
            } else {
                for (uint32_t u = 0; u < 14; ++u)
                    expect.push_back(u);
            }
            EXPECT_EQ(Routing_GetModeRaw(), mode);
            EXPECT_EQ(Order(), expect);
            EXPECT_EQ(PeriodOrder(), expect);
            // Both paths carry their own signal in modes 1 and 2. Units 7 to 13 then work in
            // g_PathBBuf; in the other modes all units share g_MainBuf.
            const bool dual = mode == 1 || mode == 2;
            EXPECT_EQ(Routing_IsDualPath(), dual ? 1u : 0u);
            EXPECT_FLOAT_EQ(Routing_GetGainA(), dual ? 0.0f : 1.0f);
            EXPECT_FLOAT_EQ(Routing_GetGainB(), mode == 1 ? 1.0f : 0.0f);
            EXPECT_EQ(Routing_IsMode2(), mode == 2 ? 1u : 0u);
            EXPECT_EQ(Routing_IsMode2b(), mode == 2 ? 1u : 0u);
            EXPECT_EQ(Routing_IsMode3(), mode == 3 ? 1u : 0u);
            EXPECT_EQ(Routing_IsMode4(), mode == 4 ? 1u : 0u);
            for (uint32_t u = 0; u < 14; ++u)
                EXPECT_EQ(Routing_UnitBuffer(u), dual && u >= 7 ? g_PathBBuf : g_MainBuf);
        }
    }
}

// Spells out two orders in full, as a check on the loops that compute them in the test above.
// Placing 4 and 2 puts the splitter behind the mixer.
TEST_F(RoutingTest, NamedOrders)
{
    Place(2, 5);
    EXPECT_EQ(Order(), (std::vector<uint32_t>{0, 1, 2, 7, 8, 9, 10, 11, 12, 13, 3, 4, 5, 6}));
    SetUp();
    Place(0, 1);
    EXPECT_EQ(Order(), (std::vector<uint32_t>{0, 7, 8, 9, 10, 11, 12, 13, 1, 2, 3, 4, 5, 6}));
    SetUp();
    Place(4, 2);
    EXPECT_EQ(Routing_GetModeRaw(), 4u);
}

TEST_F(RoutingTest, PlacementRules)
{
    // The rules in these rows: splitter and mixer go to 0 to 6 alone; one of each may exist, and a
    // line selector counts as a splitter; setting the same role again at its own position is
    // allowed; other types may go anywhere from 0 to 13.
    struct Case {
        int32_t S, M, pos;
        uint32_t type, allowed;
    } cases[] = {
        {-1, -1, 6, kTypeSplitter, 1},     {-1, -1, 7, kTypeSplitter, 0},    {-1, -1, 9, kTypeMixer, 0},
        {-1, -1, 0, kTypeLineSelector, 1}, {2, -1, 3, kTypeSplitter, 0},     {2, -1, 3, kTypeLineSelector, 0},
        {2, -1, 2, kTypeSplitter, 1},      {2, -1, 3, kTypeMixer, 1},        {-1, 4, 5, kTypeMixer, 0},
        {-1, 4, 4, kTypeMixer, 1},         {2, 4, 13, 0x1C000023, 1},        {-1, -1, 14, 0x1C000023, 0},
        {-1, -1, -1, 0, 0},
    };
    for (const Case& c : cases) {
        SetUp();
        Place(c.S, c.M);
        EXPECT_EQ(Routing_CanPlace(c.pos, c.type), c.allowed) << c.S << " " << c.M << " " << c.pos;
    }
}

// Result 0 means the move needs nothing, 1 that a splitter or mixer is pushed off path A with a
// free unit to keep it there, 2 that the moved unit is itself one, and 3 that one is pushed off
// with no free unit. A move shifts all units between the two positions by one: 10 to 2 pushes 6 to
// 7, while 0 to 13 draws 6 down to 5.
TEST_F(RoutingTest, MoveChecks)
{
    struct Case {
        int32_t S, M;
        uint32_t from, to, freeCount, result;
    } cases[] = {
        {-1, -1, 3, 3, 0, 0},  // no move
        {6, -1, 10, 2, 1, 1},  // pushes the splitter to 7, room to keep it
        {6, -1, 10, 2, 0, 3},  // the same without room
        {2, 5, 5, 9, 1, 2},    // the mixer itself leaves path A
        {2, 5, 2, 8, 1, 2},    // the splitter itself
        {2, 5, 0, 4, 0, 0},    // both stay below 7
        {-1, -1, 0, 13, 0, 0}, // nothing placed
        {-1, 6, 13, 0, 0, 3},  // mixer pushed from 6 to 7
        {-1, 6, 0, 13, 0, 0},  // mixer moves down to 5
        {6, -1, 7, 8, 0, 0},   // moves behind path A only
    };
    for (const Case& c : cases) {
        SetUp();
        Place(c.S, c.M);
        EXPECT_EQ(Routing_MoveCheck(c.from, c.to, c.freeCount), c.result)
            << c.S << " " << c.M << " " << c.from << "->" << c.to;
    }
}

TEST_F(RoutingTest, MovesAndClearsFollowTheUnits)
{
    Place(2, 5, true);
    // The splitter goes from 2 to 3 and the mixer from 5 to 4. The move from 3 to 3 changes
    // nothing, and the move to 14 is ignored because there is no such unit.
    Routing_OnUnitMove(2, 3);
    Routing_OnUnitMove(5, 4);
    Routing_OnUnitMove(3, 3);
    Routing_OnUnitMove(3, 14);
    Routing_BuildOrder();
    EXPECT_EQ(Routing_GetSplitterPos(), 3);
    EXPECT_EQ(Routing_GetMixerPos(), 4);
    // Kind 1 stands for the line selector placed above; it falls back to 0 once the unit loses its
    // role.
    EXPECT_EQ(Routing_GetSplitterKind(), 1u);
    Routing_OnUnitType(3, 0);  // the splitter loses its role
    Routing_OnUnitClear(4);
    Routing_BuildOrder();
    EXPECT_EQ(Routing_GetSplitterPos(), -1);
    EXPECT_EQ(Routing_GetMixerPos(), -1);
    EXPECT_EQ(Routing_GetSplitterKind(), 0u);
    EXPECT_EQ(Routing_GetModeRaw(), 0u);
}

// The low four bits hold the splitter position plus one, the next four the mixer position plus
// one, and bit 8 the kind. 0x123 thus means splitter at 2, mixer at 1, kind 1, which is mode 4.
TEST_F(RoutingTest, StoredWords)
{
    struct Case {
        uint32_t word;
        int32_t S, M;
        uint32_t kind, mode;
    } cases[] = {
        {0x000, -1, -1, 0, 0}, {0x123, 2, 1, 1, 4}, {0x063, 2, 5, 0, 1},
        {0x017, 6, 0, 0, 4},   {0x070, -1, 6, 0, 3}, {0x007, 6, -1, 0, 2},
    };
    for (const Case& c : cases) {
        SetUp();
        Routing_LoadState(c.word);
        EXPECT_EQ(Routing_GetSplitterPos(), c.S) << std::hex << c.word;
        EXPECT_EQ(Routing_GetMixerPos(), c.M) << std::hex << c.word;
        EXPECT_EQ(Routing_GetSplitterKind(), c.kind) << std::hex << c.word;
        EXPECT_EQ(Routing_GetModeRaw(), c.mode) << std::hex << c.word;
        // Starts with high bits set, so the comparison also shows that the whole word is
        // overwritten.
        uint32_t stored = 0xDEAD0000;
        EXPECT_EQ(Routing_StoreState(&stored), 1u);
        EXPECT_EQ(stored, c.word);
    }
}

// Every possible routing word, whatever it holds, loads into a state whose
// order lists each unit once and which the checks agree with.
TEST_F(RoutingTest, CorruptWordsStayWithinPathA)
{
    // Nine bits cover both positions and the kind. The high bits are set as well, to show that
    // they do not disturb the load. Fields of 8 and more would name units on path B and must not
    // be taken over.
    for (uint32_t word = 0; word < 0x200; ++word) {
        SetUp();
        Routing_LoadState(word | 0xFFFE0000u);
        const int32_t S = Routing_GetSplitterPos(), M = Routing_GetMixerPos();
        ASSERT_TRUE(S >= -1 && S < 7) << std::hex << word;
        ASSERT_TRUE(M >= -1 && M < 7) << std::hex << word;
        ASSERT_TRUE(IsPermutation(Order())) << std::hex << word;
        ASSERT_TRUE(IsPermutation(PeriodOrder())) << std::hex << word;
        if (S < 0)
            EXPECT_EQ(Routing_GetSplitterKind(), 0u);
        // The checks see the loaded state: a second splitter is refused only when one is present.
        EXPECT_EQ(Routing_CanPlace(S < 0 ? 0 : (S + 1) % 7, kTypeSplitter), S < 0 ? 1u : 0u) << std::hex << word;
        if (M >= 0)
            EXPECT_EQ(Routing_MoveCheck(static_cast<uint32_t>(M), 13, 1), 2u) << std::hex << word;
    }
}

// Without Routing_Init, a word that would otherwise give mode 1 has no effect. The stored word
// must also stay as it was and not be replaced by the empty state.
TEST_F(RoutingTest, DisabledRoutingNeitherLoadsNorStores)
{
    Routing_ResetForTest();
    Routing_LoadState(0x063);
    EXPECT_EQ(Routing_GetModeRaw(), 0u);
    uint32_t stored = 0x063;
    EXPECT_EQ(Routing_StoreState(&stored), 0u);
    EXPECT_EQ(stored, 0x063u);
}

TEST_F(RoutingTest, ChangeHookRunsAfterEachBuild)
{
    // Static, so that a lambda without captures can count. It is set to 0 by hand because it keeps
    // its value if the test is repeated.
    static int calls;
    calls = 0;
    Routing_SetChangeHook([] { ++calls; });
    Place(1, 3);
    Routing_LoadState(0);
    // One call for the build in Place, although two units were set, and one for the load.
    EXPECT_EQ(calls, 2);
    Routing_SetChangeHook(nullptr);
}

// Each buffer holds 64 samples of one side followed by 64 of the other. In mode 2 the main path is
// averaged into the first side, (0.2+0.4)/2 = 0.3, and path B into the second, (-0.1+0.5)/2 = 0.2.
TEST_F(RoutingTest, MergeFoldsEachPathToOneSide)
{
    for (uint32_t n = 0; n < 64; ++n) {
        g_MainBuf[n] = 0.2f;
        g_MainBuf[64 + n] = 0.4f;
        g_PathBBuf[n] = -0.1f;
        g_PathBBuf[64 + n] = 0.5f;
    }
    Place(6, -1);
    Routing_BeginPeriod();
    Routing_Merge();
    EXPECT_FLOAT_EQ(g_MainBuf[5], 0.3f);
    EXPECT_FLOAT_EQ(g_MainBuf[64 + 5], 0.2f);
    Place(6, -1);
    Routing_OnUnitType(2, kTypeMixer);  // mode 4: nothing merged
    Routing_BuildOrder();
    Routing_BeginPeriod();
    // A merge would average this with the 0.2 on the other side to 0.6, so an unchanged 1.0 shows
    // that none took place.
    g_MainBuf[0] = 1.0f;
    Routing_Merge();
    EXPECT_FLOAT_EQ(g_MainBuf[0], 1.0f);
}

TEST_F(RoutingTest, PedalModeWordsAndLevels)
{
    // An out-of-range mode in the patch reads back as 1, but the word itself is not corrected: the
    // raw value is still 5 below, after the setter has refused 9.
    PatchData_SetRoutingMode(7);
    EXPECT_EQ(Routing_GetMode(), 1u);
    PatchData_SetRoutingMode2(5);
    EXPECT_EQ(Routing_GetMode2(), 1u);
    Routing_SetMode2(9);
    EXPECT_EQ(PatchData_GetRoutingMode2(), 5u);
    Routing_SetMode2(3);
    EXPECT_EQ(Routing_GetMode2(), 3u);

    EngineGains_SetLevelA(40);
    EngineGains_SetLevelB(40);
    Routing_SetMode(6);  // ignored
    EXPECT_EQ(EngineGains_GetLevelA(), 40u);
    Routing_SetMode(2);
    // A valid mode change puts both levels back to 100, whereas the refused mode 6 left them at
    // 40.
    EXPECT_EQ(EngineGains_GetLevelA(), 100u);
    EXPECT_EQ(EngineGains_GetLevelB(), 100u);

    // A refresh after a mode change resets both levels. With the mode unchanged, mode 2 keeps B
    // and mode 3 keeps A. The first step expects a full reset although Routing_SetMode(2) ran just
    // before.
    struct Step {
        uint32_t mode;
        bool keepA, keepB;
    } steps[] = {
        {2, false, false},  // 1 -> 2
        {2, false, true},   // 2 -> 2 keeps B
        {3, false, false},  // 2 -> 3 resets both
        {3, true, false},   // 3 -> 3 keeps A
        {1, false, false},
    };
    for (const Step& s : steps) {
        PatchData_SetRoutingMode(s.mode);
        // Two different levels, neither of them 100, so a kept, a reset and a swapped level can be
        // told apart.
        EngineGains_SetLevelA(30);
        EngineGains_SetLevelB(20);
        Routing_RefreshLevels();
        EXPECT_EQ(EngineGains_GetLevelA(), s.keepA ? 30u : 100u) << s.mode;
        EXPECT_EQ(EngineGains_GetLevelB(), s.keepB ? 20u : 100u) << s.mode;
    }

    PatchData_SetRoutingMode(3);
    EngineGains_SetLevelA(10);
    Routing_SetTunerBypass(1);
    EXPECT_EQ(Routing_IsTunerBypass(), 1u);
    // Leaving the tuner bypass goes by the current mode: mode 3 keeps level A at 10, while mode 1
    // sets it to 100, even when the bypass was already off.
    Routing_SetTunerBypass(0);
    EXPECT_EQ(EngineGains_GetLevelA(), 10u);
    PatchData_SetRoutingMode(1);
    Routing_SetTunerBypass(0);
    EXPECT_EQ(EngineGains_GetLevelA(), 100u);
}

}  // namespace
