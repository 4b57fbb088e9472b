// Card 0 of the simulated codec: the Bluetooth capture stream. It plays its
// own WAV file (silence after its end) in whole 512-frame periods on its own
// clock, which runs fast or slow against the board's (card 1's) by the drift
// asked for; a reader a whole buffer behind gets an overrun.
#include "support/fxcore/feed_check.h"
#include "sim_pcm.h"
#include "support/board_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <poll.h>
#include <string>
#include <vector>

using namespace audio_model;

namespace {

// hw:0,0 as the Bluetooth feed opens it: 512-frame periods, 8 periods,
// woken by whole periods.
snd_pcm_t* OpenCard0()
{
    snd_pcm_uframes_t period = 0, buffer = 0;
    snd_pcm_t* pcm = OpenSimPcm("hw:0,0", SND_PCM_STREAM_CAPTURE, {512, 4096, false}, nullptr, &period, &buffer);
    if (pcm) {
        EXPECT_EQ(period, 512u);
        EXPECT_EQ(buffer, 4096u);
    }
    return pcm;
}

// A 32-bit stereo WAV: frame f holds {f << 8, -(f << 8)}.
bool WriteRamp(const std::string& path, int frames)
{
    std::vector<double> l(frames), r(frames);
    for (int i = 0; i < frames; ++i) {
        l[i] = (i << 8) / 2147483648.0;
        r[i] = -l[i];
    }
    return WriteStereoWav(path, l, r);
}

class Card0Sim : public ::testing::Test {
protected:
    void SetUp() override
    {
        board_ = std::make_unique<TestBoard>("--codec-plugin " + std::string(FX_CODEC_PLUGIN));
        ASSERT_TRUE(WriteRamp(board_->root() + "/phone.wav", 3000));
        setenv("FX_SIM_BT_INPUT", (board_->root() + "/phone.wav").c_str(), 1);
    }
    void TearDown() override
    {
        unsetenv("FX_SIM_BT_INPUT");
        unsetenv("FX_SIM_BT_DRIFT");
        unsetenv("FX_SIM_HOLD");
    }
    std::unique_ptr<TestBoard> board_;
};

TEST_F(Card0Sim, PlaysItsFileInWholePeriodsThenSilence)
{
    snd_pcm_t* pcm = OpenCard0();
    ASSERT_TRUE(pcm);
    ASSERT_EQ(snd_pcm_start(pcm), 0);
    std::vector<int32_t> got;
    int32_t block[128];
    for (int b = 0; b < 96; ++b) {
        // At a period's start the card's pointer has moved by whole periods
        // (none yet, or more where this computer kept the reader late: the
        // card holds then), and a read leaves 448 frames of the one it woke for.
        const bool start = b % 8 == 0 && b > 0;
        const snd_pcm_sframes_t before = snd_pcm_avail_update(pcm);
        ASSERT_EQ(snd_pcm_readi(pcm, block, 64), 64) << b;
        const snd_pcm_sframes_t avail = snd_pcm_avail_update(pcm);
        EXPECT_TRUE(!start || (before % 512 == 0 && avail % 512 == 448)) << b << ": " << before << ", " << avail;
        got.insert(got.end(), block, block + 128);
    }
    snd_pcm_close(pcm);
    for (int f = 0; f < 96 * 64; ++f) {
        const int32_t want = f < 3000 ? f << 8 : 0;
        ASSERT_EQ(got[2 * f], want) << f;
        ASSERT_EQ(got[2 * f + 1], -want) << f;
    }
}

TEST_F(Card0Sim, DriftMakesTheClockFastOrSlow)
{
    // Measured on the board's time, whose clock is card 1's: 48000 frames a
    // second. The cards hold for a late reader together (up to the bound set
    // here), so what this computer's scheduling costs stops both alike.
    setenv("FX_SIM_HOLD", "60000", 1);
    struct Case {
        const char* ppm;
        double rate;
    };
    for (const Case& c : {Case{"0", 48000.0}, Case{"50000", 50400.0}, Case{"-50000", 45600.0}}) {
        SCOPED_TRACE(c.ppm);
        setenv("FX_SIM_BT_DRIFT", c.ppm, 1);
        testing::internal::CaptureStderr();
        snd_pcm_t* board = OpenSimPcm("hw:1,0", SND_PCM_STREAM_CAPTURE, {64, 192, false});
        snd_pcm_t* pcm = OpenCard0();
        ASSERT_TRUE(board && pcm);
        ASSERT_EQ(snd_pcm_start(board), 0);
        ASSERT_EQ(snd_pcm_start(pcm), 0);
        // Card 1's frames when each of card 0's periods was in. Both are read
        // as soon as either has a period, so neither holds the other for
        // long, and card 1 cannot run more than two periods ahead.
        struct pollfd fds[2];
        ASSERT_EQ(snd_pcm_poll_descriptors(board, &fds[0], 1), 1);
        ASSERT_EQ(snd_pcm_poll_descriptors(pcm, &fds[1], 1), 1);
        std::vector<double> at;
        int32_t tick[2 * 64], block[2 * 512];
        uint64_t boardFrames = 0;
        while (at.size() < 60) {
            ASSERT_GT(poll(fds, 2, 120000), 0) << "neither card moved (a hang)";
            unsigned short revents = 0;
            snd_pcm_poll_descriptors_revents(board, &fds[0], 1, &revents);
            snd_pcm_poll_descriptors_revents(pcm, &fds[1], 1, &revents);
            const snd_pcm_sframes_t ticks = snd_pcm_avail_update(board), periods = snd_pcm_avail_update(pcm);
            ASSERT_TRUE(ticks >= 0 && periods >= 0) << "an overrun";
            for (snd_pcm_sframes_t n = ticks; n >= 64; n -= 64) {
                ASSERT_EQ(snd_pcm_readi(board, tick, 64), 64);
                boardFrames += 64;
            }
            for (snd_pcm_sframes_t n = periods; n >= 512; n -= 512) {
                ASSERT_EQ(snd_pcm_readi(pcm, block, 512), 512);
                at.push_back(static_cast<double>(boardFrames + snd_pcm_avail_update(board)));
            }
        }
        snd_pcm_close(pcm);
        snd_pcm_close(board);
        const std::string log = testing::internal::GetCapturedStderr();
        // The board's frames per period of card 0 over half the run, the
        // median of those: a card's clock woken late moves the other's count
        // at that period only.
        const std::size_t half = at.size() / 2;
        std::vector<double> per;
        for (std::size_t p = 0; p + half < at.size(); ++p)
            per.push_back((at[p + half] - at[p]) / half);
        std::nth_element(per.begin(), per.begin() + per.size() / 2, per.end());
        const double rate = 512 * 48000.0 / per[per.size() / 2];
        EXPECT_NEAR(rate, c.rate, c.rate * 0.025) << log;
    }
}

TEST_F(Card0Sim, AReaderAWholeBufferBehindOverruns)
{
    // The reader is made late on the cards' own time, not by sleeping: it
    // waits, woken by the card's periods, until done(the card's avail).
    auto wait_on = [](snd_pcm_t* pcm, const std::function<bool(snd_pcm_sframes_t)>& done) {
        struct pollfd fd;
        ASSERT_EQ(snd_pcm_poll_descriptors(pcm, &fd, 1), 1);
        while (!done(snd_pcm_avail_update(pcm))) {
            ASSERT_GT(poll(&fd, 1, 120000), 0) << "the card never moved (a hang)";
            unsigned short revents = 0;
            snd_pcm_poll_descriptors_revents(pcm, &fd, 1, &revents);
        }
    };
    int32_t block[128];

    // 60 ms of the board's time behind (less than the 85 ms buffer): no
    // overrun, on a card 0 that holds for a reader this computer keeps later
    // still. The board's time is a strict card 1 left unread, which goes on
    // while card 0 holds; its 5 s buffer would overrun only long after.
    setenv("FX_SIM_HOLD", "0", 1);
    snd_pcm_t* board = OpenSimPcm("hw:1,0", SND_PCM_STREAM_CAPTURE, {4096, 64 * 4096, false});
    setenv("FX_SIM_HOLD", "60000", 1);
    snd_pcm_t* pcm = OpenCard0();
    ASSERT_TRUE(board && pcm);
    ASSERT_EQ(snd_pcm_start(board), 0);
    testing::internal::CaptureStderr();
    EXPECT_EQ(snd_pcm_start(pcm), 0);
    const snd_pcm_sframes_t started = snd_pcm_avail_update(board);
    wait_on(board, [&](snd_pcm_sframes_t avail) { return avail < 0 || avail - started >= 60 * 48; });
    const int first = static_cast<int>(snd_pcm_readi(pcm, block, 64));
    const std::string behind60 = testing::internal::GetCapturedStderr();
    snd_pcm_close(pcm);
    snd_pcm_close(board);
    EXPECT_EQ(first, 64);
    EXPECT_EQ(behind60.find("hw:0,0: overrun"), std::string::npos) << behind60;

    // A whole buffer behind on the strict card: the period after it overruns
    // (frame 4096 is where the ninth begins), and a prepare and start recover it.
    setenv("FX_SIM_HOLD", "0", 1);
    pcm = OpenCard0();
    ASSERT_TRUE(pcm);
    testing::internal::CaptureStderr();
    EXPECT_EQ(snd_pcm_start(pcm), 0);
    snd_pcm_sframes_t most = 0;
    wait_on(pcm, [&](snd_pcm_sframes_t avail) {
        most = std::max(most, avail);
        return avail < 0;
    });
    const int late = static_cast<int>(snd_pcm_readi(pcm, block, 64));
    const std::string behind = testing::internal::GetCapturedStderr();
    EXPECT_EQ(snd_pcm_prepare(pcm), 0);
    EXPECT_EQ(snd_pcm_start(pcm), 0);
    const int recovered = static_cast<int>(snd_pcm_readi(pcm, block, 64));
    snd_pcm_close(pcm);
    unsetenv("FX_SIM_HOLD");
    EXPECT_LE(most, 4096);
    EXPECT_EQ(late, -EPIPE);
    EXPECT_NE(behind.find("[r382sim] hw:0,0: overrun at frame 4096\n"), std::string::npos) << behind;
    EXPECT_EQ(recovered, 64);
}

}  // namespace
