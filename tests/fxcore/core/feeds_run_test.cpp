// Both feeds on the simulated board, in this process: the audio thread on the
// codec card, the Bluetooth audio thread on card 0 (started and stopped as the
// Bluetooth host does on A2DP start and stop) and the panel's side of the USB
// window recording ring B. The phone's stream reaches output 1 and ring B at
// the Bluetooth gain in force once the pre-fill is done; a card 0 clock a few
// per cent fast or slow shows as dropped blocks or re-armed pre-fills.
#include "support/fxcore/audio_check.h"
#include "support/fxcore/audio_start.h"
#include "support/fxcore/feed_check.h"

#include "fxcore/core/audio/thread/audio_process.h"
#include "fxcore/core/audio/thread/ble_fifo.h"
#include "fxcore/core/audio/engine/engine.h"
#include "fxcore/core/audio/engine/engine_gains.h"
#include "fxcore/core/audio/engine/engine_direct_writes.h"
#include "fxcore/core/audio/engine/output.h"
#include "fxcore/core/audio/engine/smooth.h"
#include "fxcore/net/ble/ble_task.h"
#include "platform/sim/usb_peer/usb_peer.h"
#include "support/board_fixture.h"
#include "support/timed_run.h"

#include <gtest/gtest.h>

#include <atomic>
#include <bit>
#include <cmath>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <thread>

using namespace audio_model;

namespace {

constexpr double kGuitarHz = 440.0, kGuitarAmp = 0.02;
constexpr double kPhoneHz = 1500.0, kPhoneAmp = 0.25;

struct Counters {
    unsigned underruns = 0, dropped = 0, highest = 0;
    bool found = false;
};

Counters ParseCounters(const std::string& out)
{
    Counters c;
    const std::size_t at = out.find("[BleFifo] 枯渇");
    if (at != std::string::npos)
        c.found = std::sscanf(out.c_str() + at,
                              "[BleFifo] 枯渇(無音を出した)=%u回 / 満杯で破棄=%uブロック / 最大滞留=%uブロック(容量128)",
                              &c.underruns, &c.dropped, &c.highest) == 3;
    return c;
}

// Gain of output 1's three fixed sections at hz.
double OutputStageGain(double hz)
{
    static const uint32_t c[3][3] = {{0x4001673E, 0xBF97F082, 0x3E291026},
                                     {0x3F8EC748, 0x3DAAEADF, 0xBE4BAFAF},
                                     {0x3F7FFF92, 0xBF7FFF92, 0x3F7FFF24}};
    const std::vector<double> in = Sine(48000, hz, 1.0);
    std::vector<double> out(in.size());
    double x1[3] = {}, y1[3] = {};
    for (std::size_t i = 0; i < in.size(); ++i) {
        double z = in[i];
        for (int k = 0; k < 3; ++k) {
            const double o = std::bit_cast<float>(c[k][0]) * z + std::bit_cast<float>(c[k][1]) * x1[k] +
                             std::bit_cast<float>(c[k][2]) * y1[k];
            x1[k] = z;
            y1[k] = o;
            z = o;
        }
        out[i] = z;
    }
    return ToneLevel(out, 24000, 24000, hz);
}

class FeedsRunTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        board_ = std::make_unique<TestBoard>("--codec-plugin " + std::string(FX_CODEC_PLUGIN));
        ASSERT_TRUE(WriteWav(board_->root() + "/guitar.wav", Sine(6 * 48000, kGuitarHz, kGuitarAmp), 1, 32));
        const std::vector<double> phone = Sine(6 * 48000, kPhoneHz, kPhoneAmp);
        std::vector<double> right(phone.size());
        for (std::size_t i = 0; i < phone.size(); ++i)
            right[i] = -0.5 * phone[i];
        ASSERT_TRUE(WriteStereoWav(board_->root() + "/phone.wav", phone, right));
        setenv("FX_SIM_INPUT", (board_->root() + "/guitar.wav").c_str(), 1);
        setenv("FX_SIM_BT_INPUT", (board_->root() + "/phone.wav").c_str(), 1);
        setenv("FX_SIM_OUTPUT", board_->root().c_str(), 1);
    }
    void TearDown() override
    {
        unsetenv("FX_SIM_INPUT");
        unsetenv("FX_SIM_BT_INPUT");
        unsetenv("FX_SIM_BT_DRIFT");
        unsetenv("FX_SIM_OUTPUT");
        Engine_SetDirectWrites();
        Smooth_Disable();
    }

    // A run of ms milliseconds with the feed at Bluetooth volume index
    // btIndex, under timed_run's rule: made again when this computer did not
    // keep card 1 in time (or judge finds the run late). "" or why it skips.
    std::string Run(int ms, uint32_t btIndex, const std::function<void(timed_run::Attempt&)>& judge = {})
    {
        return timed_run::KeepTime([&](timed_run::Attempt& a) {
            testing::internal::CaptureStderr();
            RunOnce(ms, btIndex);
            a.Codec(testing::internal::GetCapturedStderr(), 1);
            if (judge)
                judge(a);
        });
    }

    void RunOnce(int ms, uint32_t btIndex)
    {
        recL_.clear();
        recR_.clear();
        UsbPeer peer;
        ASSERT_EQ(UsbPeer_Map(&peer), 0);
        UsbPeer_Init(&peer);
        UsbPeer_SetFlags(&peer, kUsbAudioFlagRingB);
        std::atomic<bool> quit{false};
        std::thread panel([&] {
            int32_t block[2 * kUsbPeerBlock];
            while (!quit.load()) {
                while (UsbPeer_ReadRec(&peer, block, kUsbPeerBlock) == kUsbPeerBlock) {
                    for (uint32_t i = 0; i < kUsbPeerBlock; ++i) {
                        recL_.push_back(block[2 * i] / 2147483648.0);
                        recR_.push_back(block[2 * i + 1] / 2147483648.0);
                    }
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        });

        // A FIFO as at program start (an earlier run's last blocks would play out first).
        BleFifo_ResetProducer();
        BleFifo_Consume();
        pthread_t audio;
        ASSERT_TRUE(StartAudioThread(&audio));
        while (AudioProcess_GetFrameCount() == 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        OpenOutput();
        Engine_SetLevelDb(btIndex);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));

        testing::internal::CaptureStdout();
        startFrame_ = AudioProcess_GetFrameCount();
        BleFifoState st;
        BleFifo_GetState(&st);
        const uint32_t read0 = st.read;
        const uint32_t frames0 = AudioProcess_GetFrameCount();
        const auto t0 = std::chrono::steady_clock::now();
        BleTask_StartAudioCapture();
        // The time until the audio thread takes its first block.
        firstTakeMs_ = -1;
        while (std::chrono::steady_clock::now() - t0 < std::chrono::milliseconds(ms)) {
            BleFifo_GetState(&st);
            if (firstTakeMs_ < 0 && st.read != read0)
                firstTakeMs_ = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
            std::this_thread::sleep_for(std::chrono::microseconds(500));
        }
        // A2DP stopped: the host stops the feed and waits for the thread.
        const uint32_t frames = AudioProcess_GetFrameCount() - frames0;
        BleFifo_Stop();
        BleTask_JoinAudioCapture();
        out_ = testing::internal::GetCapturedStdout();
        BleFifo_GetState(&state_);
        // Card 0's blocks against card 1's periods over the run.
        drift_ = frames ? (state_.write - read0 + state_.dropped) * 64.0 / frames - 1.0 : 0.0;

        AudioProcess_Stop();
        pthread_join(audio, nullptr);
        quit.store(true);
        panel.join();
        UsbPeer_Unmap(&peer);
        ASSERT_TRUE(ReadWav(board_->path("/out1.wav"), &out1_));
    }

    std::unique_ptr<TestBoard> board_;
    std::vector<double> recL_, recR_;  // ring B as the panel read it
    uint32_t startFrame_ = 0;
    std::string out_;
    double firstTakeMs_ = -1;
    double drift_ = 0;  // how much faster card 0 ran than card 1
    BleFifoState state_{};
    Wav out1_;
};

TEST_F(FeedsRunTest, PhoneReachesOutput1AndRingBAfterThePrefillAtTheGainInForce)
{
    const uint32_t index = 80;  // -8.08 dB
    const double gain = std::pow(10.0, -(100.0 - index) * 0.4040404 / 20.0);
    const std::string late = Run(1500, index);
    FX_SKIP_IF_LATE(late);
    EXPECT_NE(out_.find("[Main] BLEオーディオ処理スレッドをリアルタイム優先度(FIFO:79)で起動しました。"),
              std::string::npos) << out_;
    const Counters c = ParseCounters(out_);
    ASSERT_TRUE(c.found) << out_;
    EXPECT_EQ(c.underruns, state_.underruns);
    EXPECT_EQ(c.dropped, state_.dropped);
    EXPECT_EQ(c.underruns, 0u);  // card 0 is not slower than card 1 here

    // The guitar is the same on both channels; the phone's right channel is
    // -0.5 times its left. So left - right is 1.5 x the phone alone, and
    // (left + right) / 2 - (left - right) / 6 the guitar alone. 64 frames
    // hold two whole cycles of the phone's tone.
    const double phoneRms = 1.5 * kPhoneAmp * gain / std::sqrt(2.0);
    auto blockRms = [](const std::vector<double>& l, const std::vector<double>& r, std::size_t at) {
        double e = 0;
        for (std::size_t i = at; i < at + 64; ++i)
            e += (l[i] - r[i]) * (l[i] - r[i]);
        return std::sqrt(e / 64);
    };
    // Ring B (written in whole 64-frame periods, so blocks stay aligned even
    // where a full ring dropped one): the phone at the gain in force in every
    // block while it plays, silent before; the guitar beside it.
    ASSERT_GT(recL_.size(), 48000u);
    std::size_t playing = 0, before = 0;
    double guitar = 0;
    for (std::size_t at = 0; at + 64 <= recL_.size(); at += 64) {
        const double rms = blockRms(recL_, recR_, at);
        if (rms < 1e-3) {
            if (playing > 0)
                break;  // the feed stopped: the FIFO played out
            ++before;
            continue;
        }
        if (playing++ < 4)
            continue;  // the DC blocker settling on the first blocks
        ASSERT_NEAR(rms, phoneRms, phoneRms * 0.02) << "ring B block at " << at;
        for (std::size_t i = at; i < at + 64; ++i) {
            const double g = (recL_[i] + recR_[i]) / 2 - (recL_[i] - recR_[i]) / 6;
            guitar = std::max(guitar, std::fabs(g));
        }
    }
    EXPECT_GT(before, 10u) << "the phone before its pre-fill";
    EXPECT_GT(playing, 200u);
    EXPECT_GT(guitar, kGuitarAmp * 0.5);
    EXPECT_LT(guitar, kGuitarAmp * 1.5);

    // The audio thread takes its first block once 64 are in: 85 ms of
    // card 0's stream at the least.
    EXPECT_GT(firstTakeMs_, 85.0);
    EXPECT_LT(firstTakeMs_, 400.0);

    // Output 1: the phone through the output stage at the same gain, in
    // the stretch where it plays (64 frames are two whole cycles of its
    // tone, so a block more or less keeps its phase).
    const std::vector<double>& l = out1_.ch[0];
    const std::vector<double>& r = out1_.ch[1];
    std::size_t runFrom = 0, runLen = 0;
    for (std::size_t at = 0, from = 0, len = 0; at + 64 <= l.size(); at += 64) {
        if (blockRms(l, r, at) > phoneRms * 0.3) {
            if (len == 0)
                from = at;
            len += 64;
            if (len > runLen) {
                runLen = len;
                runFrom = from;
            }
        } else {
            len = 0;
        }
    }
    ASSERT_GT(runLen, 24000u + 4800u) << "the phone on output 1";
    std::vector<double> diff(l.size()), solo(l.size());
    for (std::size_t i = 0; i < l.size(); ++i) {
        diff[i] = (l[i] - r[i]) / 1.5;
        solo[i] = (l[i] + r[i]) / 2 - (l[i] - r[i]) / 6;
    }
    const std::size_t at = runFrom + (runLen - 24000) / 2;
    const double want = kPhoneAmp * gain * OutputStageGain(kPhoneHz);
    EXPECT_NEAR(ToneLevel(diff, at, 24000, kPhoneHz), want, want * 0.03);
    EXPECT_GT(ToneLevel(solo, at, 24000, kGuitarHz), kGuitarAmp * 0.5);
}

TEST_F(FeedsRunTest, Card0FastDropsBlocksSlowReArmsThePrefill)
{
    struct Case {
        const char* drift;
        bool fast;
    };
    for (const Case& c : {Case{"60000", true}, Case{"-60000", false}}) {
        SCOPED_TRACE(c.drift);
        setenv("FX_SIM_BT_DRIFT", c.drift, 1);
        // Card 1's clock loses time when this computer wakes it late; a run
        // in which the two cards did not keep the asked drift apart is late too.
        const std::string late = Run(3000, 100, [&](timed_run::Attempt& a) {
            if (!(c.fast ? drift_ > 0.03 : drift_ < -0.03))
                a.Late("card 0 ran " + std::to_string(drift_ * 100) + "% against card 1, not the drift asked");
        });
        FX_SKIP_IF_LATE(late);
        const Counters k = ParseCounters(out_);
        ASSERT_TRUE(k.found) << out_;
        EXPECT_EQ(k.underruns, state_.underruns);
        EXPECT_EQ(k.dropped, state_.dropped);
        if (c.fast) {
            EXPECT_GT(k.dropped, 0u) << out_;
            EXPECT_EQ(k.highest, 128u);
            EXPECT_EQ(k.underruns, 0u);
        } else {
            EXPECT_GT(k.underruns, 0u) << out_;
            EXPECT_EQ(k.dropped, 0u);
            EXPECT_LT(k.highest, 128u);
        }
    }
}

}  // namespace
