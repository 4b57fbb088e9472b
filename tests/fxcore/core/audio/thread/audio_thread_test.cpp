// The audio thread on the simulated codec, in this process: start, pass-through
// at unity with the latency of the three-period buffers, hand-off across the
// running thread, recovery from forced overruns and underruns, the stop
// sequence, and the codecs' I2C writes.
#include "support/fxcore/audio_check.h"
#include "support/fxcore/audio_start.h"

#include "fxcore/core/audio/io/alsa.h"
#include "fxcore/core/audio/thread/audio_process.h"
#include "fxcore/core/audio/io/codec.h"
#include "fxcore/core/audio/io/mixer.h"
#include "fxcore/core/audio/engine/engine.h"
#include "fxcore/core/audio/engine/master_eq.h"
#include "fxcore/core/audio/engine/engine_gains.h"
#include "fxcore/core/audio/engine/handoff.h"
#include "fxcore/core/audio/engine/engine_direct_writes.h"
#include "fxcore/core/audio/engine/mute.h"
#include "fxcore/core/audio/engine/output.h"
#include "fxcore/core/audio/engine/smooth.h"
#include "fxcore/core/audio/tuner/tuner_mode.h"
#include "fxcore/core/audio/tuner/system_tuner.h"
#include "fxcore/models/tuner.h"
#include "fxcore/chain/settings/global.h"
#include "fxcore/chain/module/fx_host_table.h"
#include "support/board_fixture.h"
#include "support/timed_run.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <pthread.h>
#include <memory>
#include <sstream>
#include <thread>

using namespace audio_model;

namespace {

class AudioThreadTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        TunerMode_SetTool(Tuner_GetModeTool());  // as start-up does
        board_ = std::make_unique<TestBoard>("--codec-plugin " + std::string(FX_CODEC_PLUGIN));
        input_ = Noise(4 * 48000, 0.03);
        ASSERT_TRUE(WriteWav(board_->root() + "/in.wav", input_, 2, 32));
        for (double& v : input_)
            v = ToQ31(v) / 2147483648.0;
        setenv("FX_SIM_INPUT", (board_->root() + "/in.wav").c_str(), 1);
        setenv("FX_SIM_OUTPUT", board_->root().c_str(), 1);
    }
    void TearDown() override
    {
        unsetenv("FX_SIM_INPUT");
        unsetenv("FX_SIM_OUTPUT");
        unsetenv("FX_SIM_XRUN");
        unsetenv("FX_SIM_HOLD");
        Engine_SetDirectWrites();
        Smooth_Disable();
    }

    // Starts the engine as start-up does, opens output 1, runs until the
    // frame counter has moved by frames, runs during() meanwhile, then stops
    // and runs check() on the recordings; made again when this computer did
    // not keep time (timed_run's rule). A smoothing wait that gave up on its
    // 32 ms of this computer's time (the audio thread kept off its processor
    // while the card held its clock) wrote its value at once: a run judged by
    // its steps did not keep time then.
    void Run(uint32_t frames, const std::function<void()>& during = {}, const std::function<void()>& check = {})
    {
        const std::string late = timed_run::KeepTime([&](timed_run::Attempt& a) {
            const uint32_t givenUp = Smooth_WaitsGivenUp();
            testing::internal::CaptureStderr();
            RunOnce(frames, during);
            a.Codec(testing::internal::GetCapturedStderr());
            if (check && Smooth_WaitsGivenUp() != givenUp)
                a.Late(std::to_string(Smooth_WaitsGivenUp() - givenUp) + " smoothing waits gave up");
            if (check)
                check();
        });
        FX_SKIP_IF_LATE(late);
    }

    void RunOnce(uint32_t frames, const std::function<void()>& during)
    {
        board_->write("/dev/i2c-0", "");
        pthread_t audio;
        ASSERT_TRUE(StartAudioThread(&audio, fifo_));
        const uint32_t start = AudioProcess_GetFrameCount();
        const auto t0 = std::chrono::steady_clock::now();
        while (AudioProcess_GetFrameCount() == start && std::chrono::steady_clock::now() - t0 < std::chrono::seconds(3))
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        EXPECT_NE(AudioProcess_GetFrameCount(), start) << "the loop did not start";
        OpenOutput();
        EXPECT_EQ(*Engine_GetOutputGainPtr(0), INT32_MAX);
        if (during)
            during();
        while (AudioProcess_GetFrameCount() - start < frames &&
               std::chrono::steady_clock::now() - t0 < std::chrono::seconds(10))
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        EXPECT_GE(AudioProcess_GetFrameCount() - start, frames);
        AudioProcess_Stop();
        const auto t1 = std::chrono::steady_clock::now();
        pthread_join(audio, nullptr);
        stopMs_ = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t1).count();
        ASSERT_TRUE(ReadWav(board_->path("/out1.wav"), &out1_));
        ASSERT_TRUE(ReadWav(board_->path("/out2.wav"), &out2_));
    }

    std::unique_ptr<TestBoard> board_;
    std::vector<double> input_;
    bool fifo_ = true;  // the audio thread at SCHED_FIFO 80 where this computer grants it
    Wav out1_, out2_;
    double stopMs_ = 0;
};

TEST_F(AudioThreadTest, PassThroughAtUnityWithThreePeriodsOfLatency)
{
    Run(48000);
    if (IsSkipped())
        return;
    const std::vector<double>& left = out1_.ch[0];
    ASSERT_GT(left.size(), 40000u);
    const long open = FirstAbove(left, 0, 1e-6);
    ASSERT_GE(open, 0);
    const Match m = BestMatch(input_, left, open + 480, 24000, 0, 2000);
    EXPECT_EQ(m.lag, 192);
    EXPECT_LT(m.error, 0.01);
    for (std::size_t i = 0; i < left.size(); ++i)
        ASSERT_EQ(out1_.ch[1][i], left[i]) << i;
    // Output 2 stays closed until its fade-in, and its right channel is silent.
    ASSERT_EQ(out2_.ch[0].size(), left.size());
    EXPECT_EQ(LongestSilence(out2_.ch[0], 0, left.size()), left.size());
    EXPECT_EQ(LongestSilence(out2_.ch[1], 0, left.size()), left.size());
    // The stop sequence fades out before the loop ends.
    EXPECT_LT(stopMs_, 200.0);
    EXPECT_GE(LongestSilence(left, left.size() - 200, left.size()), 100u);

    // Both codecs were set up, then powered down.
    std::istringstream log(board_->read("/dev/i2c-0"));
    std::vector<std::string> lines;
    for (std::string l; std::getline(log, l);)
        lines.push_back(l);
    ASSERT_EQ(lines.size(), 54u);
    EXPECT_EQ(lines[0], "0x50 0x00 0x00");
    EXPECT_EQ(lines[1], "0x50 0x01 0x01");
    EXPECT_EQ(lines[24], "0x50 0x78 0xC0");
    EXPECT_EQ(lines[25], "0x51 0x00 0x00");
    EXPECT_EQ(lines[49], "0x51 0x78 0xC0");
    EXPECT_EQ(lines[50], "0x50 0x00 0x00");
    EXPECT_EQ(lines[51], "0x50 0x78 0x00");
    EXPECT_EQ(lines[52], "0x51 0x00 0x00");
    EXPECT_EQ(lines[53], "0x51 0x78 0x00");
}

TEST_F(AudioThreadTest, RecoversFromForcedUnderrunAndOverrun)
{
    setenv("FX_SIM_XRUN", "underrun@28800,overrun@57600", 1);
    setenv("FX_SIM_HOLD", "0", 1);  // strict: lateness is an xrun too
    Run(4 * 28800);
    if (IsSkipped())
        return;
    const std::vector<double>& left = out1_.ch[0];
    ASSERT_GT(left.size(), 3u * 28800);
    // Each fault plays silence: the rest of the broken period and the three
    // periods with which recovery prefills the playback streams.
    for (std::size_t at : {28800u, 57600u}) {
        EXPECT_GE(LongestSilence(left, at - 64, at + 640), 192u) << at;
        const Match m = BestMatch(input_, left, at + 2400, 12000, 0, 1000);
        EXPECT_GE(m.lag, 192) << at;
        EXPECT_LE(m.lag, 192 + 128) << at;
        EXPECT_LT(m.error, 0.01) << at;
    }
    const Match before = BestMatch(input_, left, 4800, 12000, 0, 1000);
    EXPECT_EQ(before.lag, 192);
}

// Output 1 opens and closes by its fades whatever the smoothing: start-up
// opens it before smoothing is enabled, and rebuilds switch smoothing off.
// No step is larger than the input and the fade allow.
TEST_F(AudioThreadTest, OutputFadesHaveNoClickWithSmoothingOffOrOn)
{
    const std::vector<double> sine = Sine(4 * 48000, 440.0, 0.04);
    ASSERT_TRUE(WriteWav(board_->root() + "/in.wav", sine, 2, 32));
    Run(
        3 * 48000,
        [] {
            for (const bool smoothing : {false, true, false}) {
                if (!smoothing)
                    Smooth_Disable();
                Output_FadeOut();
                EXPECT_EQ(*Engine_GetOutputGainPtr(0), 0);
                Output_FadeIn();
                EXPECT_EQ(*Engine_GetOutputGainPtr(0), INT32_MAX);
                Smooth_Enable();
            }
        },
        [&] {
            const std::vector<double>& left = out1_.ch[0];
            ASSERT_GT(left.size(), 2u * 48000);
            const Step s = LargestStep(left, 0, left.size());
            EXPECT_LT(s.size, AllowedStep(sine, 0, left.size(), 240)) << "at frame " << s.at;
        });
}

// Every way the chain is muted and opened again while audio runs (all-bypass
// and the tuner, as a player switches them; the output fades are above): no
// step is larger than the input and the fades allow.
TEST_F(AudioThreadTest, NoClickAtAnyMuteOrUnmute)
{
    struct Row {
        const char* name;
        std::function<void()> mute, unmute;
    };
    const Row rows[] = {
        {"all-bypass", [] { Mute_Set(1); }, [] { Mute_Set(0); }},
        {"all-bypass cleared", [] { Mute_Set(1); }, [] { Mute_Clear(); }},
        {"tuner muting", [] { Global_SetTunerOutput(1); System_SetTunerMode(1); }, [] { System_SetTunerMode(0); }},
        {"tuner bypassing", [] { Global_SetTunerOutput(0); System_SetTunerMode(1); }, [] { System_SetTunerMode(0); }},
    };
    const std::vector<double> sine = Sine(4 * 48000, 440.0, 0.04);
    ASSERT_TRUE(WriteWav(board_->root() + "/in.wav", sine, 2, 32));
    // Ordinary scheduling: the card holds its clock for a late audio thread.
    fifo_ = false;
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        Run(
            2 * 48000,
            [&] {
                for (int k = 0; k < 3; ++k) {
                    r.mute();
                    std::this_thread::sleep_for(std::chrono::milliseconds(100));
                    r.unmute();
                    std::this_thread::sleep_for(std::chrono::milliseconds(100));
                }
            },
            [&] {
                const std::vector<double>& left = out1_.ch[0];
                ASSERT_GT(left.size(), 48000u);
                const Step s = LargestStep(left, 0, left.size());
                EXPECT_LT(s.size, AllowedStep(sine, 0, left.size(), 240)) << "at frame " << s.at;
            });
        if (IsSkipped())
            return;
    }
}

TEST_F(AudioThreadTest, HandoffCopiesThroughTheRunningThread)
{
    Run(9600, [] {
        ASSERT_TRUE(Handoff_IsConsumer());
        for (int round = 0; round < 10; ++round) {
            FxBiquadCoef want[4];
            for (int b = 0; b < 4; ++b)
                want[b] = {1.0f, 0.0f, 0.0f, 0.0f, round * 1e-6f};
            Handoff_Copy32(MasterEq_GetCoefs(), want, sizeof want[0] * 4 > 140 ? 140 : sizeof want[0] * 4);
            EXPECT_EQ(MasterEq_GetCoefs()[3].a2, round * 1e-6f);
        }
    });
    EXPECT_FALSE(Handoff_IsConsumer());
    // After the thread ended, copies are written at once.
    FxBiquadCoef one = {0.5f, 0, 0, 0, 0};
    Handoff_Copy32(MasterEq_GetCoefs(), &one, sizeof one);
    EXPECT_EQ(MasterEq_GetCoefs()[0].b0, 0.5f);
}

TEST(AudioThreadOpen, WithoutTheCardTheThreadEndsAndHandoffGoesDirect)
{
    TestBoard board("", false);  // no ALSA configuration: no card
    Engine_Reset();
    FxHostTable_Fill();
    Engine_ClearDirectWrites();
    g_AudioRun.store(1);
    testing::internal::CaptureStdout();
    AudioProcess_Thread(nullptr);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, "[ALSA ERR] hw:1,0: snd_pcm_open failed\n");
    uint32_t dst = 0, src = 42;
    Handoff_Copy32(&dst, &src, 4);
    EXPECT_EQ(dst, 42u);
    Engine_SetDirectWrites();
}

TEST(CodecI2c, SetUpPowerDownAndAbsentCodecs)
{
    TestBoard board("--codec-plugin " + std::string(FX_CODEC_PLUGIN));
    board.write("/dev/i2c-0.absent", "0x51\n");
    testing::internal::CaptureStdout();
    Codec_InitBoth();
    Codec_PowerDown();
    const std::string out = testing::internal::GetCapturedStdout();
    // 0x51 does not answer: one warning per write, and the sequence goes on.
    std::istringstream warn(out);
    std::vector<std::string> lines;
    for (std::string l; std::getline(warn, l);)
        lines.push_back(l);
    ASSERT_EQ(lines.size(), 27u);
    EXPECT_EQ(lines[0], "[WARN] I2C Write Error: Reg=0x00, Val=0x00");
    EXPECT_EQ(lines[2], "[WARN] I2C Write Error: Reg=0x02, Val=0x09");
    EXPECT_EQ(lines[24], "[WARN] I2C Write Error: Reg=0x78, Val=0xC0");
    EXPECT_EQ(lines[26], "[WARN] I2C Write Error: Reg=0x78, Val=0x00");
    std::istringstream log(board.read("/dev/i2c-0"));
    std::vector<std::string> writes;
    for (std::string l; std::getline(log, l);)
        writes.push_back(l);
    ASSERT_EQ(writes.size(), 27u);  // 0x50's 25 and its two power-down writes
    EXPECT_EQ(writes[19], "0x50 0x67 0xC9");
    EXPECT_EQ(writes[26], "0x50 0x78 0x00");

    // No bus at all: the fatal line, nothing written.
    TestBoard bare("", false);
    testing::internal::CaptureStderr();
    Codec_Init(0x50);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err.rfind("[FATAL] Failed to open /dev/i2c-0: ", 0), 0u) << err;
    // No mixer on the simulated card: nothing is set and nothing is logged.
    testing::internal::CaptureStdout();
    Mixer_SetElement("tac5112_1 DAC1 CHA Digital", 201);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

}  // namespace
