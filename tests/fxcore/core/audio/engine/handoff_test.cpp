// Hand-off copies: direct writes, copies through the audio thread, and the
// cases in which nothing consumes.
#include "fxcore/core/audio/engine/handoff.h"
#include "fxcore/core/audio/engine/engine_direct_writes.h"

#include <gtest/gtest.h>
#include "support/own_waits.h"

#include "platform/clock/clock.h"

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>

namespace {

class HandoffTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Handoff_Reset32();
        Handoff_Reset64();
        Handoff_SetConsumer(0);
        Engine_ClearDirectWrites();
    }
    void TearDown() override
    {
        Handoff_SetConsumer(0);
        Engine_SetDirectWrites();
        Clock_UseReal();
    }
};

TEST_F(HandoffTest, DirectWritesCopyAtOnce)
{
    Engine_SetDirectWrites();
    Handoff_SetConsumer(1);  // even while the audio thread consumes
    uint32_t dst[35] = {};
    uint32_t src[35];
    for (uint32_t i = 0; i < 35; ++i)
        src[i] = 100 + i;
    Handoff_Copy32(dst, src, 140);
    EXPECT_EQ(std::memcmp(dst, src, sizeof dst), 0);
    uint64_t d64[35] = {}, s64[35];
    for (uint32_t i = 0; i < 35; ++i)
        s64[i] = 0x100000000ull + i;
    Handoff_Copy64(d64, s64, 280);
    EXPECT_EQ(std::memcmp(d64, s64, sizeof d64), 0);
    // Nothing was left in the box for the audio thread.
    uint32_t other[35] = {};
    Handoff_Service32();
    EXPECT_EQ(other[0], 0u);
}

TEST_F(HandoffTest, CopiesCompleteThroughTheAudioThread)
{
    std::atomic<bool> stop{false};
    std::atomic<uint32_t> periods{0};
    std::thread audio([&] {
        Handoff_SetConsumer(1);
        while (!stop.load()) {
            Handoff_Service32();
            Handoff_Service64();
            periods.fetch_add(1);
            std::this_thread::sleep_for(std::chrono::microseconds(1333));
        }
        Handoff_SetConsumer(0);
    });
    while (!Handoff_IsConsumer())
        std::this_thread::yield();
    float coefs[5] = {};
    for (int round = 0; round < 20; ++round) {
        const float src[5] = {1.0f * round, 2.0f, 3.0f, 4.0f, 5.0f};
        Handoff_Copy32(coefs, src, sizeof src);
        EXPECT_EQ(std::memcmp(coefs, src, sizeof src), 0) << round;
        uint64_t d = 0, s = 0xABCDEF0000000000ull + round;
        Handoff_Copy64(&d, &s, 8);
        EXPECT_EQ(d, s);
    }
    // Only whole words travel: 7 bytes copy nothing of the last word.
    uint32_t dst[2] = {0, 0};
    const uint32_t src[2] = {0x11111111, 0x22222222};
    Handoff_Copy32(dst, src, 7);
    EXPECT_EQ(dst[0], 0x11111111u);
    EXPECT_EQ(dst[1], 0u);
    stop.store(true);
    audio.join();
    EXPECT_GT(periods.load(), 0u);
}

TEST_F(HandoffTest, AServiceOfAnEmptyBoxNeverSwallowsTheNextRequest)
{
    // The audio thread services both boxes back to back without pause, so
    // its look at an empty box keeps meeting requests being posted.
    std::atomic<bool> stop{false};
    std::thread audio([&] {
        Handoff_SetConsumer(1);
        while (!stop.load()) {
            Handoff_Service32();
            Handoff_Service64();
        }
        Handoff_SetConsumer(0);
    });
    while (!Handoff_IsConsumer())
        std::this_thread::yield();
    int wrong = 0;
    for (uint32_t round = 1; round <= 3000; ++round) {
        uint32_t d32[3] = {}, s32[3] = {round, round + 1, round + 2};
        Handoff_Copy32(d32, s32, sizeof s32);
        uint64_t d64 = 0, s64 = 0x5000000000000000ull + round;
        Handoff_Copy64(&d64, &s64, 8);
        wrong += std::memcmp(d32, s32, sizeof s32) != 0;
        wrong += d64 != s64;
    }
    stop.store(true);
    audio.join();
    EXPECT_EQ(wrong, 0);
}

TEST_F(HandoffTest, WithoutAConsumerTheCopyIsDirect)
{
    uint32_t dst[4] = {};
    const uint32_t src[4] = {1, 2, 3, 4};
    Handoff_Copy32(dst, src, sizeof src);  // once before, for the first call's page faults
    std::memset(dst, 0, sizeof dst);
    // At once: the requester gives up its processor nowhere (however busy this computer is).
    const long waits = own_waits::Count();
    Handoff_Copy32(dst, src, sizeof src);
    EXPECT_EQ(own_waits::Count() - waits, 0) << "the copy waited";
    EXPECT_EQ(std::memcmp(dst, src, sizeof dst), 0);
}

TEST_F(HandoffTest, AConsumerThatStopsDoesNotHangTheRequester)
{
    // The audio thread consumes, then leaves its loop without servicing the box.
    Handoff_SetConsumer(1);
    std::thread audio([] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        Handoff_SetConsumer(0);
    });
    uint64_t dst[3] = {};
    const uint64_t src[3] = {7, 8, 9};
    Handoff_Copy64(dst, src, sizeof src);
    audio.join();
    EXPECT_EQ(std::memcmp(dst, src, sizeof dst), 0);
    // The reclaimed request is gone: a later service writes nothing.
    uint64_t before[3];
    std::memcpy(before, dst, sizeof dst);
    dst[0] = 0;
    Handoff_Service64();
    EXPECT_EQ(dst[0], 0u);
}

TEST_F(HandoffTest, AStalledConsumerDoesNotHangTheRequester)
{
    // On the virtual clock: the requester takes its request back once more
    // than 100 ms have passed since it posted it, not before.
    Clock_UseVirtual(0);
    Handoff_SetConsumer(1);  // consuming, but never between two periods again
    uint32_t dst = 0, src = 5;
    const int64_t start = Clock_MonoMs();
    std::atomic<int64_t> returned{-1};
    std::thread requester([&] {
        Handoff_Copy32(&dst, &src, 4);
        returned.store(Clock_MonoMs());
    });
    while (!Handoff_Waiting())
        std::this_thread::yield();
    Clock_Advance(100);
    for (int i = 0; i < 2000 && returned.load() < 0; ++i)
        std::this_thread::yield();
    EXPECT_EQ(returned.load(), -1) << "gave up at 100 ms";
    Clock_Advance(1);
    requester.join();
    Clock_UseReal();
    EXPECT_EQ(dst, 5u);
    EXPECT_EQ(returned.load() - start, 101);
    EXPECT_FALSE(Handoff_Waiting());
}

}  // namespace
