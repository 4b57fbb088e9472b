// The Bluetooth FIFO with the producer's and the consumer's steps interleaved
// by the test (pre-fill, play-out, overflow, a restart at each interleaving
// with the consumer), and the producer thread on the simulated card 0.
#include "support/fxcore/feed_check.h"

#include "fxcore/core/audio/thread/ble_fifo.h"
#include "fxcore/core/audio/engine/engine.h"
#include "support/board_fixture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <pthread.h>
#include <string>
#include <thread>
#include <vector>

using namespace audio_model;

namespace {

// Block id: every left sample id, every right sample -id.
void Push(int32_t id)
{
    int32_t frames[2 * kEngineBlock];
    for (uint32_t n = 0; n < kEngineBlock; ++n) {
        frames[2 * n] = id;
        frames[2 * n + 1] = -id;
    }
    BleFifo_Push(frames);
}

// The block the consumer took this period (0: silence).
int32_t Consume()
{
    BleFifo_Consume();
    for (uint32_t n = 0; n < kEngineBlock; ++n) {
        EXPECT_EQ(g_BtRaw[0][n], g_BtRaw[0][0]);
        EXPECT_EQ(g_BtRaw[1][n], -g_BtRaw[0][0]);
    }
    return g_BtRaw[0][0];
}

BleFifoState State()
{
    BleFifoState s;
    BleFifo_GetState(&s);
    return s;
}

// An empty FIFO waiting for its pre-fill, counters at 0.
void Fresh()
{
    BleFifo_ResetProducer();
    Consume();
    BleFifo_ResetProducer();
    ASSERT_EQ(State().prefill, 1u);
}

// Producer and consumer in step: one block each per period, ids from first.
// Returns the number of blocks written before the first one played, and the
// id that played (0 when none within limit blocks).
std::pair<int, int32_t> UntilPlaying(int32_t first, int limit = 200)
{
    for (int i = 0; i < limit; ++i) {
        Push(first + i);
        const int32_t got = Consume();
        if (got != 0)
            return {i + 1, got};
    }
    return {limit, 0};
}

TEST(BleFifo, PrefillThenPlayInStep)
{
    Fresh();
    for (int32_t id = 1; id <= 63; ++id) {
        Push(id);
        EXPECT_EQ(Consume(), 0) << "period " << id;
    }
    EXPECT_EQ(State().prefill, 1u);
    Push(64);
    EXPECT_EQ(Consume(), 1);  // the 64th block starts playback with the oldest
    EXPECT_EQ(State().prefill, 0u);
    for (int32_t id = 65; id < 300; ++id) {
        Push(id);
        ASSERT_EQ(Consume(), id - 63);
    }
    const BleFifoState s = State();
    EXPECT_EQ(s.write - s.read, 63u);
    EXPECT_EQ(s.underruns, 0u);
    EXPECT_EQ(s.dropped, 0u);
    EXPECT_EQ(s.highest, 63u);  // the fill a block finds when it goes in
}

TEST(BleFifo, ProducerStoppedPlaysOutThenOneUnderrun)
{
    Fresh();
    const auto start = UntilPlaying(1);
    ASSERT_EQ(start.first, 64);
    // 63 blocks left; the producer stops.
    for (int32_t id = 2; id <= 64; ++id)
        ASSERT_EQ(Consume(), id);
    EXPECT_EQ(State().underruns, 0u);
    EXPECT_EQ(Consume(), 0);
    EXPECT_EQ(State().underruns, 1u);
    EXPECT_EQ(State().prefill, 1u);
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(Consume(), 0);
    EXPECT_EQ(State().underruns, 1u);  // pre-filling periods are not underruns
    // The next stream waits for a full pre-fill again.
    EXPECT_EQ(UntilPlaying(1000), std::make_pair(64, int32_t{1000}));
}

TEST(BleFifo, FasterProducerFillsTo128AndDropsTheSurplus)
{
    Fresh();
    for (int32_t id = 1; id <= 200; ++id)
        Push(id);
    BleFifoState s = State();
    EXPECT_EQ(s.write - s.read, 128u);
    EXPECT_EQ(s.highest, 128u);
    EXPECT_EQ(s.dropped, 72u);
    // Faster by one block in two periods: every surplus block is dropped.
    for (int32_t id = 201; id < 401; ++id) {
        Consume();
        Push(id);
        if (id % 2)
            Push(-id);
    }
    s = State();
    EXPECT_EQ(s.write - s.read, 128u);
    EXPECT_EQ(s.dropped, 72u + 100u);
    EXPECT_EQ(s.underruns, 0u);
}

// A new stream starts (the producer's reset) while the consumer drains the
// old one. The consumer's step is a load of the write index, a copy and a
// store of the read index; the reset a load of the read index and a store of
// the write index. Each row is one order of those steps.
TEST(BleFifo, RestartWhileDrainingAtEachInterleaving)
{
    enum Order {
        kResetThenStep,         // reset complete before the step's load
        kStepThenReset,         // step complete before the reset's load
        kStepStoreAfterReset,   // step loads, reset loads and stores, step stores
        kResetStoreAfterStep,   // step loads, reset loads, step stores, reset stores
        kLateStoreAfterNewBlock,  // as kStepStoreAfterReset, a new block written before the store lands
    };
    struct Case {
        const char* name;
        Order order;
        int blocksToPlay;  // new-stream blocks written until playback resumes
        int32_t firstPlayed;
    };
    const Case cases[] = {
        {"reset, then the step", kResetThenStep, 64, 1001},
        {"the step, then reset", kStepThenReset, 64, 1001},
        // The step's read index lands one past the reset's write index: the
        // new stream's first block finds the FIFO out of step and is lost;
        // the consumer resynchronises and 64 blocks after it play.
        {"step's store after the reset", kStepStoreAfterReset, 65, 1002},
        {"reset's store after the step's", kResetStoreAfterStep, 65, 1002},
        // The late store takes the new stream's first block as read.
        {"late store after a new block", kLateStoreAfterNewBlock, 65, 1002},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fresh();
        ASSERT_EQ(UntilPlaying(1).first, 64);
        for (int i = 0; i < 20; ++i)
            ASSERT_NE(Consume(), 0);  // draining the old stream, 43 blocks left
        const uint32_t r0 = State().read;
        int32_t next = 1001;
        switch (c.order) {
        case kResetThenStep:
            BleFifo_ResetProducer();
            EXPECT_EQ(Consume(), 0);
            break;
        case kStepThenReset:
            EXPECT_NE(Consume(), 0);
            BleFifo_ResetProducer();
            break;
        case kStepStoreAfterReset:
        case kResetStoreAfterStep:
            // Both orders end with write = r0 and the step's read = r0 + 1.
            BleFifo_ResetProducer();
            BleFifo_SetIndexes(r0, r0 + 1);
            break;
        case kLateStoreAfterNewBlock:
            BleFifo_ResetProducer();
            Push(next++);
            BleFifo_SetIndexes(r0 + 1, r0 + 1);
            break;
        }
        int written = next - 1001;
        int32_t played = 0;
        for (; written < 200 && played == 0; ++written) {
            Push(next++);
            played = Consume();
            const BleFifoState s = State();
            ASSERT_LE(s.write - s.read, 128u) << "fill out of range after " << written << " blocks";
        }
        EXPECT_EQ(written, c.blocksToPlay);
        EXPECT_EQ(played, c.firstPlayed);
        for (int i = 0; i < 50; ++i) {
            Push(next++);
            ASSERT_EQ(Consume(), played + 1 + i);
        }
        EXPECT_EQ(State().dropped, 0u);
    }
}

// --- the producer thread on the simulated card 0 --------------------------------

class BleFifoThreadTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        board_ = std::make_unique<TestBoard>("--codec-plugin " + std::string(FX_CODEC_PLUGIN));
        // A ramp: frame f has left f << 8 and right -(f << 8).
        std::vector<double> left, right;
        for (int f = 0; f < 48000; ++f) {
            left.push_back((f << 8) / 2147483648.0);
            right.push_back(-(f << 8) / 2147483648.0);
        }
        ASSERT_TRUE(WriteStereoWav(board_->root() + "/phone.wav", left, right));
        setenv("FX_SIM_BT_INPUT", (board_->root() + "/phone.wav").c_str(), 1);
    }
    void TearDown() override
    {
        unsetenv("FX_SIM_BT_INPUT");
        unsetenv("FX_SIM_BT_XRUN");
    }
    // Runs the thread until it has written blocks blocks; returns its output.
    std::string RunUntil(uint32_t blocks)
    {
        Fresh();
        const uint32_t w0 = State().write;
        testing::internal::CaptureStdout();
        BleFifo_Start();
        pthread_t t;
        EXPECT_EQ(pthread_create(&t, nullptr, BleFifo_Thread, nullptr), 0);
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (State().write - w0 < blocks && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        BleFifo_Stop();
        pthread_join(t, nullptr);
        return testing::internal::GetCapturedStdout();
    }
    std::unique_ptr<TestBoard> board_;
};

TEST_F(BleFifoThreadTest, ReadsCard0InBlocksAndReportsAtStop)
{
    const std::string out = RunUntil(40);
    EXPECT_NE(out.find("[BleFifo] capacity=128 blocks (8192 frames, 170 ms) prefill=64 blocks (85 ms)\n"),
              std::string::npos) << out;
    EXPECT_NE(out.find("ALSA Config Result: hw:0,0 Period=512, Buffer=4096 (8 periods, 85 ms)\n"), std::string::npos);
    EXPECT_NE(out.find("Starting BLE Audio Stream...\n"), std::string::npos);
    const BleFifoState s = State();
    ASSERT_GE(s.write - s.read, 40u);
    char line[200];
    std::snprintf(line, sizeof line,
                  "[AudioProcess] Shutting down BLEaudio thread...\n"
                  "[BleFifo] 枯渇(無音を出した)=0回 / 満杯で破棄=0ブロック / 最大滞留=%uブロック(容量128)\n"
                  "[AudioProcess] BLE Audio thread gracefully exited.\n",
                  s.write - s.read - 1);
    EXPECT_NE(out.find(line), std::string::npos) << out;
}

TEST_F(BleFifoThreadTest, BlocksCarryTheStreamInOrder)
{
    RunUntil(70);
    const BleFifoState s = State();
    ASSERT_GE(s.write - s.read, 64u);
    for (uint32_t b = 0; b < 64; ++b) {
        BleFifo_Consume();
        for (uint32_t n = 0; n < kEngineBlock; ++n) {
            const int32_t f = static_cast<int32_t>(b * kEngineBlock + n);
            ASSERT_EQ(g_BtRaw[0][n], f << 8) << b << " " << n;
            ASSERT_EQ(g_BtRaw[1][n], -(f << 8)) << b << " " << n;
        }
    }
}

TEST_F(BleFifoThreadTest, OverrunOnCard0IsRepreparedAndNotCounted)
{
    setenv("FX_SIM_BT_XRUN", "overrun@2048", 1);
    testing::internal::CaptureStderr();
    RunUntil(100);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("[r382sim] hw:0,0: overrun at frame 2048 (forced)"), std::string::npos) << err;
    const BleFifoState s = State();
    EXPECT_GE(s.write - s.read, 100u);  // the stream went on after it
    EXPECT_EQ(s.dropped, 0u);
    EXPECT_EQ(s.underruns, 0u);
}

}  // namespace
