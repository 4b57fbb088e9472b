// Ramps: steps, completion, retargeting, full ring, disabled smoothing, waits.
#include "fxcore/core/audio/engine/engine.h"
#include "fxcore/core/audio/feeds/usb_gains.h"
#include "fxcore/core/audio/engine/smooth.h"
#include "platform/clock/clock.h"

#include <gtest/gtest.h>
#include "support/held_clock.h"

#include <atomic>
#include <cmath>
#include <thread>
#include <vector>

namespace {

// One period of the audio side: take requests, then tick every sample.
void Period()
{
    Smooth_FloatProcess();
    Smooth_IntProcess();
    for (uint32_t n = 0; n < 64; ++n) {
        Smooth_FloatTick(n);
        Smooth_IntTick(n);
    }
}

class SmoothTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Smooth_ClearFloatSlots();
        Smooth_ClearIntSlots();
        Smooth_ResetFloat();
        Smooth_ResetInt();
        Smooth_Enable();
    }
    void TearDown() override { Smooth_Disable(); }
};

TEST_F(SmoothTest, FloatRampOf768SamplesEndsExactly)
{
    float g = 0.0f;
    Smooth_FloatTime(&g, 1.0f, 768.0f, 0);
    EXPECT_EQ(Smooth_FloatQueued(), 1u);
    for (int p = 0; p < 11; ++p) {
        Period();
        EXPECT_LT(g, 1.0f) << "period " << p;
        EXPECT_NEAR(g, (p + 1) * 64.0f / 768.0f, 1e-4f);
    }
    Period();
    EXPECT_EQ(g, 1.0f);
    Period();  // the slot is freed and the value holds
    EXPECT_EQ(g, 1.0f);
    EXPECT_FALSE(Smooth_FloatBusy(&g));
}

TEST_F(SmoothTest, SecondRequestContinuesFromTheRampsPosition)
{
    float g = 0.0f;
    Smooth_FloatTime(&g, 1.0f, 768.0f, 0);
    for (int p = 0; p < 6; ++p)
        Period();
    const float mid = g;
    ASSERT_NEAR(mid, 0.5f, 1e-4f);
    // Back to 0 over 768 samples from where the ramp is, not from 1.0.
    Smooth_FloatTime(&g, 0.0f, 768.0f, 0);
    Smooth_FloatProcess();
    Smooth_FloatTick(0);
    EXPECT_NEAR(g, mid - mid / 768.0f, 1e-5f);
    for (uint32_t n = 1; n < 64; ++n)
        Smooth_FloatTick(n);
    for (int p = 0; p < 12; ++p)
        Period();
    EXPECT_EQ(g, 0.0f);
}

TEST_F(SmoothTest, RequestAtTheValueQueuesNothing)
{
    float g = 0.5f;
    Smooth_Float(&g, 0.5000005f, 0.01f, 0);
    EXPECT_EQ(Smooth_FloatQueued(), 0u);
    EXPECT_FALSE(Smooth_FloatBusy(&g));
    EXPECT_FLOAT_EQ(g, 0.5000005f);
    int32_t i = 7;
    Smooth_Int(&i, 7, 1, 0);
    EXPECT_FALSE(Smooth_IntBusy(&i));
}

TEST_F(SmoothTest, DisabledRequestDuringARampLandsAndStays)
{
    float g = 0.0f;
    Smooth_FloatTime(&g, 1.0f, 768.0f, 0);
    Period();
    Smooth_Disable();
    Smooth_Float(&g, 0.25f, 0.001f, 0);
    EXPECT_EQ(g, 0.25f);
    for (int p = 0; p < 14; ++p) {
        Period();
        EXPECT_EQ(g, 0.25f) << "period " << p;
    }
}

TEST_F(SmoothTest, FullRingWritesDirectlyAndTheDirectValueWins)
{
    // 16 slots busy with long ramps, 46 more requests waiting: the ring holds 63.
    float t[64] = {};
    for (int k = 0; k < 16; ++k)
        Smooth_FloatTime(&t[k], 1.0f, 48000.0f, 0);
    Period();
    for (int k = 16; k < 63; ++k)
        Smooth_FloatTime(&t[k], 1.0f, 48000.0f, 0);
    EXPECT_EQ(Smooth_FloatQueued(), 47u);
    // A target with a running ramp: ramps to 1.0 are queued again for it.
    for (int k = 0; k < 16; ++k)
        Smooth_FloatTime(&t[0], 1.0f, 48000.0f, 0);
    ASSERT_EQ(Smooth_FloatQueued(), 63u);
    // The 64th request: ring full, written at once.
    Smooth_FloatTime(&t[63], 0.75f, 768.0f, 0);
    EXPECT_EQ(t[63], 0.75f);
    EXPECT_EQ(Smooth_FloatQueued(), 63u);
    // A direct write to a target that a slot ramps and that has queued
    // requests: neither the slot nor the queue may overwrite it.
    Smooth_Float(&t[0], -0.5f, 0.01f, 0);  // ring full: direct
    EXPECT_EQ(t[0], -0.5f);
    for (int p = 0; p < 40; ++p) {
        Period();
        ASSERT_EQ(t[0], -0.5f) << "period " << p;
    }
    // The other ramps go on.
    EXPECT_GT(t[1], 0.0f);
    EXPECT_GT(t[16], 0.0f);  // took the slot that the write freed
}

TEST_F(SmoothTest, SeventeenthRequestWaitsForAFreeSlot)
{
    float t[17] = {};
    for (int k = 0; k < 16; ++k)
        Smooth_FloatTime(&t[k], 1.0f, 128.0f, 0);
    Smooth_FloatTime(&t[16], 1.0f, 64.0f, 0);
    Period();
    EXPECT_EQ(t[16], 0.0f);
    EXPECT_EQ(Smooth_FloatQueued(), 1u);
    Period();  // the 16 ramps end in this period
    EXPECT_EQ(t[0], 1.0f);
    EXPECT_EQ(t[16], 0.0f);
    Period();  // slots freed, the 17th starts and ends (64 samples)
    EXPECT_EQ(t[16], 1.0f);
}

TEST_F(SmoothTest, IntegerRampsAreExact)
{
    struct Case {
        int32_t from, to, samples, step;
    };
    const Case cases[] = {
        {0, INT32_MAX, 240, INT32_MAX / 240},
        {INT32_MAX, 0, 432, INT32_MAX / 432},
        {10, 13, 768, 1},  // at least 1
        {5, -5, 0, 10},    // samples 0 counts as 1
    };
    for (const Case& c : cases) {
        SetUp();
        int32_t v = c.from;
        Smooth_IntTime(&v, c.to, c.samples, 0);
        Smooth_IntProcess();
        Smooth_IntTick(0);
        const int64_t moved = std::llabs(static_cast<int64_t>(v) - c.from);
        EXPECT_EQ(moved, std::min<int64_t>(c.step, std::llabs(static_cast<int64_t>(c.to) - c.from)))
            << c.from << "->" << c.to;
        for (uint32_t n = 1; n < 64; ++n)
            Smooth_IntTick(n);
        for (int p = 0; p < 20; ++p)
            Period();
        EXPECT_EQ(v, c.to);
    }
}

TEST_F(SmoothTest, TimeStepHasAFloor)
{
    float g = 0.0f;
    Smooth_FloatTime(&g, 1e-9f, 768.0f, 0);  // within 1e-6: written at once
    EXPECT_EQ(Smooth_FloatQueued(), 0u);
    Smooth_FloatTime(&g, 1e-4f, 48000.0f, 0);  // step 2e-9, raised to 1e-7
    Smooth_FloatProcess();
    Smooth_FloatTick(0);
    EXPECT_NEAR(g, 1e-9f + 1e-7f, 1e-9f);
}

// The waits' polls sleep on the virtual clock; the real clock again after.
struct VirtualClock {
    explicit VirtualClock(bool hold)
    {
        Clock_UseVirtual(0);
        Clock_HoldSleeps(hold);
    }
    ~VirtualClock() { Clock_UseReal(); }
};

TEST_F(SmoothTest, WaitReturnsWhenTheRampEnds)
{
    // A ramp of 12 periods (768 samples). The requester's polls are held on the
    // clock, and this thread is its audio thread: one period before each poll.
    // The slot that ended in period 12 is freed in period 13, which the 13th
    // poll sees: the wait returns after 13 ms, not at its 32 ms give-up.
    const VirtualClock clock(true);
    const int64_t t0 = Clock_MonoMs();
    const uint32_t givenUp = Smooth_WaitsGivenUp();
    float g = 0.0f;
    std::atomic<bool> returned{false};
    std::thread requester([&] {
        Smooth_FloatTime(&g, 1.0f, 768.0f, 1);
        returned.store(true);
    });
    int periods = 0;
    const bool ended = AdvanceHeldUntil([&] { return returned.load(); }, 120, [&] {
        Period();
        ++periods;
    });
    requester.join();
    ASSERT_TRUE(ended) << "the wait hung";
    EXPECT_EQ(g, 1.0f);
    EXPECT_FALSE(Smooth_FloatBusy(&g));
    EXPECT_EQ(Smooth_FloatQueued(), 0u) << "nothing left queued: no direct write";
    EXPECT_EQ(periods, 13);
    EXPECT_EQ(Clock_MonoMs() - t0, 13);
    EXPECT_EQ(Smooth_WaitsGivenUp(), givenUp);
}

TEST_F(SmoothTest, WaitWithoutAudioEndsWithADirectWrite)
{
    // No periods run: 32 polls 1 ms apart on the clock, then the value is written.
    const VirtualClock clock(false);
    const int64_t t0 = Clock_MonoMs();
    const uint32_t givenUp = Smooth_WaitsGivenUp();
    int32_t v = 0;
    Smooth_IntTime(&v, INT32_MAX, 240, 1);
    EXPECT_EQ(v, INT32_MAX);
    EXPECT_EQ(Clock_MonoMs() - t0, 32);
    EXPECT_EQ(Smooth_WaitsGivenUp(), givenUp + 1);
    int64_t sleeps[40];
    const int slept = Clock_TakeSleeps(sleeps, 40);
    EXPECT_EQ(std::vector<int64_t>(sleeps, sleeps + slept), std::vector<int64_t>(32, 1));
    // The queued request does not pull the value back once audio runs.
    for (int p = 0; p < 4; ++p)
        Period();
    EXPECT_EQ(v, INT32_MAX);
}

TEST(SmoothLevels, DbToGainAndBluetoothLevel)
{
    EXPECT_NEAR(DbToGain(0.0f), 1.0f, 1e-6f);
    EXPECT_NEAR(DbToGain(-20.0f), 0.1f, 1e-6f);
    EXPECT_NEAR(DbToGain(6.0f), 1.995262f, 1e-5f);
    Smooth_Disable();
    struct Case {
        uint32_t index, stored;
        float gain;
    };
    const Case cases[] = {{0, 0, 0.0f}, {100, 100, 1.0f}, {200, 100, 1.0f}, {51, 51, 0.10233f},
                          {1, 1, 0.01f}, {256 + 100, 100, 1.0f}};
    for (const Case& c : cases) {
        Engine_SetLevelDb(c.index);
        EXPECT_EQ(Engine_GetLevelIndex(), c.stored) << c.index;
        EXPECT_NEAR(Engine_GetLevel(), c.gain, 1e-4f) << c.index;
        EXPECT_NEAR(UsbGains_Get()[4], c.gain, 1e-4f) << c.index;
    }
    Engine_SetLevelDefault();
    EXPECT_EQ(Engine_GetLevelIndex(), 51u);
}

}  // namespace
