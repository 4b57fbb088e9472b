// fxcore on the simulated board, as a user runs it: the panel stand-in
// finishes the opening, a recording plays into the guitar jack and both
// outputs are recorded. Output 1 opens without a click; the pass-through
// chain gives the input back at unity, in the same polarity, three periods
// later; output 2 stays silent.
#include "support/fxcore/audio_check.h"

#include "support/board_fixture.h"
#include "support/child_process.h"
#include "support/timed_run.h"

#include <gtest/gtest.h>

#include <csignal>
#include <sstream>
#include <sys/stat.h>

using namespace audio_model;
using namespace child_process;

namespace {

TEST(AudioRun, RecordingThroughThePassThroughChain)
{
    TestBoard board("--codec-plugin " + std::string(FX_CODEC_PLUGIN));
    const std::string in = board.root() + "/in.wav";
    // A steady tone while the outputs open (start-up's level switch, about a
    // second in, and its last fade-in), then noise to match.
    constexpr std::size_t kToneEnd = 4 * 48000, kEnd = 7 * 48000;
    std::vector<double> input = Sine(kToneEnd, 440.0, 0.03);
    const std::vector<double> noise = Noise(kEnd - kToneEnd, 0.03, 777);
    input.insert(input.end(), noise.begin(), noise.end());
    ASSERT_TRUE(WriteWav(in, input, 2, 16));  // stereo, mixed to mono by the card
    for (double& v : input)
        v = static_cast<int32_t>(static_cast<uint32_t>(ToQ31(v)) & 0xFFFF0000u) / 2147483648.0;
    setenv("FX_SIM_INPUT", in.c_str(), 1);
    setenv("FX_SIM_OUTPUT", board.root().c_str(), 1);

    std::string log;
    Wav out1, out2;
    const std::string late = timed_run::KeepTime([&](timed_run::Attempt& a) {
        const std::string panelLog = board.root() + "/panel.log", fxLog = board.root() + "/fxcore.log";
        const pid_t panel = Spawn({FX_PANEL_STUB}, panelLog);
        ASSERT_GT(panel, 0);
        ASSERT_TRUE(WaitFor([&] { return Slurp(panelLog).find("[panel_stub] ready") != std::string::npos; }, 120));
        const pid_t fx = Spawn({FX_FXCORE}, fxLog);
        ASSERT_GT(fx, 0);
        // Two seconds of output after the opening has finished, and a second of the noise.
        const bool opened = WaitFor([&] { return Slurp(fxLog).find("[System] Recieve Finished Opening!") != std::string::npos; }, 120);
        const std::string out1Path = board.path("/out1.wav");
        struct stat st0 = {};
        stat(out1Path.c_str(), &st0);
        WaitFor([&] {
            struct stat st = {};
            return stat(out1Path.c_str(), &st) == 0 && st.st_size > st0.st_size + 2 * 48000 * 8 &&
                   st.st_size > static_cast<off_t>(kToneEnd + 48000) * 8;
        }, 15);
        EXPECT_EQ(Stop(fx, SIGINT), 0);
        Stop(panel, SIGTERM);
        log = Slurp(fxLog);
        ASSERT_TRUE(opened) << log;
        ASSERT_TRUE(ReadWav(out1Path, &out1)) << log;
        ASSERT_TRUE(ReadWav(board.path("/out2.wav"), &out2)) << log;
        // The card's clock may tick on for a moment while the process ends.
        a.Codec(log.substr(0, log.find("SIGINT")));
        if (FirstAbove(out1.ch[0], 0, 1e-6) > static_cast<long>(kToneEnd - 48000))
            a.Late("output 1 opened after the tone");
    });
    FX_SKIP_IF_LATE(late);

    EXPECT_NE(log.find("ALSA Config Result: hw:1,0 Period=64, Buffer=192 (3 periods, 4 ms)"), std::string::npos);
    EXPECT_NE(log.find("ALSA Config Result: hw:1,3 Period=64, Buffer=192 (3 periods, 4 ms)"), std::string::npos);
    EXPECT_NE(log.find("streams cannot be linked"), std::string::npos);
    EXPECT_EQ(log.find("[ALSA ERR]"), std::string::npos) << log;
    // On its way out fxcore's audio thread closes its streams, and the card
    // prints its totals at their last close.
    const std::size_t sigint = log.find("SIGINT");
    const std::size_t closing = log.find("[AudioProcess] Shutting down audio thread...", sigint);
    const std::size_t totals = log.find(" frames: clock held ", sigint);
    const std::size_t closed = log.find("[AudioProcess] Audio thread gracefully exited.", sigint);
    ASSERT_NE(closed, std::string::npos) << log;
    EXPECT_LT(closing, totals) << log;
    EXPECT_LT(totals, closed) << log;

    const std::vector<double>& left = out1.ch[0];
    ASSERT_EQ(out1.channels, 2u);
    ASSERT_EQ(out1.bits, 32u);
    // Silent until start-up's level switch fades output 1 in; then no step
    // larger than the tone and the fade allow, through the last fade-in after
    // the panel's FinishedOpening.
    const long open = FirstAbove(left, 0, 1e-6);
    ASSERT_GE(open, 0) << log;
    ASSERT_GT(left.size(), kToneEnd + 48000);
    const Step step = LargestStep(left, 0, kToneEnd);
    EXPECT_LT(step.size, AllowedStep(input, 0, kToneEnd - 192, 240)) << "at frame " << step.at;
    // The noise: start-up's last step runs a program (the boot-attempt clear),
    // a stall that the card's clock holds for.
    const Match m = BestMatch(input, left, kToneEnd + 2400, 36000, 0, 1000);
    EXPECT_EQ(m.lag, 192);
    EXPECT_LT(m.error, 0.01);
    for (std::size_t i = 0; i < left.size(); ++i)
        ASSERT_EQ(out1.ch[1][i], left[i]) << i;
    ASSERT_EQ(out2.channels, 2u);
    EXPECT_EQ(LongestSilence(out2.ch[0], 0, out2.ch[0].size()), out2.ch[0].size());
    EXPECT_EQ(LongestSilence(out2.ch[1], 0, out2.ch[1].size()), out2.ch[1].size());
    unsetenv("FX_SIM_INPUT");
    unsetenv("FX_SIM_OUTPUT");
}

}  // namespace
