// Tap tempo on an injected clock: steady taps, new series after a gap, limits.
#include "fxcore/chain/abi/fx_edit_lock.h"
#include "fxcore/chain/footswitch/on_off_assign.h"
#include "fxcore/chain/patch/patch_data.h"
#include "fxcore/chain/footswitch/stomp_mode.h"
#include "fxcore/chain/footswitch/tap_tempo.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

// Drives TapTempo() from a clock that the tests move by hand, so the expected tempos follow from
// exact gaps and not from real time. Clock and Told are handed over as plain function pointers,
// which is why the time and the reported tempos live in g_Now and g_Told; SetUp resets both before
// a fixture test. The last test needs no clock: it checks how assignment banks and stomp masks
// follow units that are moved or swapped.
uint32_t g_Now = 0;
std::vector<uint32_t> g_Told;

uint32_t Clock(void)
{
    return g_Now;
}

void Told(uint32_t bpm)
{
    g_Told.push_back(bpm);
}

class TapTempoTest : public testing::Test {
protected:
    void SetUp() override
    {
        FxEditLock_Init();
        std::memset(&g_CurPatch, 0, sizeof g_CurPatch);
        PatchData_SetTempo(120);
        g_Now = 100000;
        g_Told.clear();
        TapTempo_SetClock(Clock);
        TapTempo_SetCallback(Told);
        TapTempo_Reset();
    }
    void TearDown() override
    {
        // Both hooks point at functions of this file, so they are taken out before other tests
        // run.
        TapTempo_SetClock(nullptr);
        TapTempo_SetCallback(nullptr);
    }
    // Taps at the given gaps (the first tap at the current time); the results.
    static std::vector<uint32_t> Taps(const std::vector<uint32_t>& gaps)
    {
        std::vector<uint32_t> tempos;
        for (uint32_t gap : gaps) {
            // Time and series carry over from one call to the next: a leading gap of 0 taps at the
            // current time, while Taps({500}) goes on with the running series.
            g_Now += gap;
            TapTempo();
            tempos.push_back(PatchData_GetTempo());
        }
        return tempos;
    }
};

TEST_F(TapTempoTest, SteadyTaps)
{
    // The tempo is 60000 / gap, rounded to the nearest and held to 40..250: 1400 ms gives 42.86,
    // so 43; 239 ms gives 251, so 250; 2000 ms gives 30, so 40. A first tap leaves the start tempo
    // alone. After the 3001 ms gap the old 100 therefore stays, and the next 500 ms gives 120.
    const struct {
        const char* name;
        uint32_t start;
        std::vector<uint32_t> gaps;
        std::vector<uint32_t> tempos;
    } cases[] = {
        {"500 ms", 120, {0, 500, 500, 500, 500, 500}, {120, 120, 120, 120, 120, 120}},
        {"600 ms from 120", 120, {0, 600, 600, 600}, {120, 100, 100, 100}},
        {"100 ms", 120, {0, 100, 100, 100, 100}, {120, 250, 250, 250, 250}},
        {"239 ms", 120, {0, 239}, {120, 250}},
        {"240 ms", 120, {0, 240}, {120, 250}},
        {"long taps", 120, {0, 2000, 2000}, {120, 40, 40}},
        {"1500 ms", 120, {0, 1500}, {120, 40}},
        {"1400 ms", 120, {0, 1400}, {120, 43}},
        {"gap of 3001 ms starts anew", 120, {0, 600, 3001, 500}, {120, 100, 100, 120}},
        {"gap of 3000 ms continues", 120, {0, 3000}, {120, 40}},
    };
    for (const auto& c : cases) {
        TapTempo_Reset();
        PatchData_SetTempo(c.start);
        EXPECT_EQ(Taps(c.gaps), c.tempos) << c.name;
    }
}

TEST_F(TapTempoTest, ResultsAndCallback)
{
    g_Now = 5000;
    EXPECT_EQ(TapTempo(), 0u);  // first tap of a series
    g_Now += 500;
    EXPECT_EQ(TapTempo(), 0u);  // 120 already
    g_Now += 400;
    EXPECT_EQ(TapTempo(), 1u);  // (2 * 60000 + 450) / 900 = 133
    EXPECT_EQ(PatchData_GetTempo(), 133u);
    // Just one entry: the taps that returned 0 reported nothing.
    EXPECT_EQ(g_Told, std::vector<uint32_t>{133});
    TapTempo_Cancel();
    g_Now += 400;
    EXPECT_EQ(TapTempo(), 0u);  // cancelled: a new series
    EXPECT_EQ(TapTempo_SetTempo(133), 0u);
    EXPECT_EQ(TapTempo_SetTempo(90), 1u);
    EXPECT_EQ(PatchData_GetTempo(), 90u);
    EXPECT_EQ(g_Told.back(), 90u);
}

TEST_F(TapTempoTest, ClockWrapsAround)
{
    // The second tap falls at 0xF4, after the wrap; the unsigned difference is still 500.
    g_Now = 0xFFFFFF00u;
    EXPECT_EQ(Taps({0, 500, 500}), (std::vector<uint32_t>{120, 120, 120}));
    // Moved off 120 so that the next tap has to write the tempo, not merely find it there.
    PatchData_SetTempo(100);
    EXPECT_EQ(Taps({500}), std::vector<uint32_t>{120});
}

// Bit moves of the assignment banks and mask swaps of stomp mode, as chain editing makes them.
TEST(FootswitchMasks, BankBitsMoveAndStompMasksSwap)
{
    std::memset(&g_CurPatch, 0, sizeof g_CurPatch);
    for (uint32_t n = 0; n < 4; ++n)
        OnOffAssign_ClearBank(n);
    OnOffAssign_SetBank(0, 0x0005);  // units 0 and 2
    OnOffAssign_SetBank(1, 0x2010);  // units 4 and 13
    // Bank 0: unit 0 goes to 4 and unit 2 to 1, giving 0x0012. Bank 1: unit 4 goes to 3 and unit
    // 13, outside the range, stays.
    OnOffAssign_MoveUnit(0, 4);      // 1..4 shift down
    EXPECT_EQ(OnOffAssign_GetBank(0), 0x0012u);
    EXPECT_EQ(OnOffAssign_GetBank(1), 0x2008u);
    OnOffAssign_MoveUnit(13, 0);  // 0..12 shift up
    EXPECT_EQ(OnOffAssign_GetBank(0), 0x0024u);
    EXPECT_EQ(OnOffAssign_GetBank(1), 0x0011u);
    // Were the move carried out, bit 4 of bank 1 would shift down to 3.
    OnOffAssign_MoveUnit(3, 14);  // refused
    EXPECT_EQ(OnOffAssign_GetBank(1), 0x0011u);

    PatchData_SetStompMask(0, 1u << 2);
    PatchData_SetStompMask(1, (1u << 2) | (1u << 3));
    PatchData_SetStompMask(2, 1u << 3);
    // A mask holding one of the two units changes to the other; mask 1 holds both and stays as it
    // is.
    StompMode_SwapUnits(2, 3);
    EXPECT_EQ(StompMode_GetMask(0), 1u << 3);
    EXPECT_EQ(StompMode_GetMask(1), (1u << 2) | (1u << 3));
    EXPECT_EQ(StompMode_GetMask(2), 1u << 2);
    StompMode_SwapUnits(2, 2);
    // Unit 14 does not exist; a swap with it would lose bit 2 of mask 2.
    StompMode_SwapUnits(2, 14);
    EXPECT_EQ(StompMode_GetMask(2), 1u << 2);
    for (uint32_t n = 0; n < 4; ++n)
        OnOffAssign_ClearBank(n);
}

}  // namespace
