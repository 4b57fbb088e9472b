// fxcore on the simulated board with both feeds, as scripts/run starts it:
// the panel stand-in, the USB peer (the panel's side of the USB window) and a
// phone streaming on card 0 from start-up on.
//  - USB playback (a sine) reaches output 1 without a gap; the peer lays the
//    window out again while fxcore runs and both rings resume; ring B never
//    carries USB playback; SIGINT ends the run without the feed's counters.
//  - With guitar, phone and USB playback together: output 1 carries all
//    three, ring B the guitar and the phone (at the Bluetooth gain in force)
//    and nothing of USB playback; the power-off road prints the counters.
#include "support/fxcore/audio_check.h"
#include "support/fxcore/feed_check.h"

#include "support/board_fixture.h"
#include "support/child_process.h"
#include "support/timed_run.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <sstream>
#include <unistd.h>

using namespace audio_model;
using namespace child_process;

namespace {

// The log until the run is ended: the card's clock ticks on while the streams close.
std::string UntilTheEnd(const std::string& log)
{
    return log.substr(0, std::min(log.find("SIGINT"), log.find("Ev_Sys_Power_PwrSwShutDown")));
}

// Rounds of the USB peer that found frames lost from ring A (fxcore read it
// short) or a block it could not write.
int CountPeerMisses(const std::string& log)
{
    int n = 0;
    std::istringstream lines(log);
    for (std::string l; std::getline(lines, l);)
        if (l.rfind("[usb_peer] ring A ran dry", 0) == 0 || l == "[usb_peer] ring A full: block dropped")
            ++n;
    return n;
}

// Rising zero crossings of v in [from, to).
std::vector<long> RisingCrossings(const std::vector<double>& v, std::size_t from, std::size_t to)
{
    std::vector<long> at;
    for (std::size_t i = from + 1; i < to && i < v.size(); ++i)
        if (v[i - 1] < 0.0 && v[i] >= 0.0)
            at.push_back(static_cast<long>(i));
    return at;
}

class FeedsE2eTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        board_ = std::make_unique<TestBoard>("--codec-plugin " + std::string(FX_CODEC_PLUGIN));
        setenv("FX_SIM_OUTPUT", board_->root().c_str(), 1);
        fxLog_ = board_->root() + "/fxcore.log";
        peerLog_ = board_->root() + "/usb_peer.log";
        panelLog_ = board_->root() + "/panel.log";
    }
    void TearDown() override
    {
        unsetenv("FX_SIM_INPUT");
        unsetenv("FX_SIM_BT_INPUT");
        unsetenv("FX_SIM_OUTPUT");
    }
    // Panel, USB peer and fxcore up until the opening is done. False when a part did not come up.
    bool Start(const std::string& usbInput)
    {
        int fds[2];
        if (pipe(fds) != 0)
            return false;
        peerIn_ = fds[1];
        panel_ = Spawn({FX_PANEL_STUB}, panelLog_);
        if (panel_ < 0 || !WaitFor([&] { return LogHas(panelLog_, "[panel_stub] ready"); }, 120))
            return false;
        peer_ = Spawn({FX_USB_PEER, "--input", usbInput, "--output", board_->root()}, peerLog_, fds[0]);
        close(fds[0]);
        if (peer_ < 0 || !WaitFor([&] { return LogHas(peerLog_, "[usb_peer] ready"); }, 120))
            return false;
        const char* phone = getenv("FX_SIM_BT_INPUT");
        if (phone && *phone && !StartPhone())
            return false;
        fx_ = Spawn({FX_FXCORE}, fxLog_);
        return fx_ > 0 && WaitFor([&] { return LogHas(fxLog_, "[System] Recieve Finished Opening!"); }, 120) &&
               WaitFor([&] { return LogHas(fxLog_, "Starting BLE Audio Stream..."); }, 120);
    }
    // Bluetooth on, and the simulated chip with a phone that connects and
    // streams once the host is up.
    bool StartPhone()
    {
        const std::string global = "/usr/local/R382/UserData/Global/global_pram.json";
        std::string g = board_->read(global);
        const std::string off = "\"bluetoothOnf\":\t\"OFF\"";
        if (g.find(off) != std::string::npos)
            board_->write(global, g.replace(g.find(off), off.size(), "\"bluetoothOnf\":\t\"ON\""));
        chip_ = Spawn({"/usr/bin/python3", std::string(FX_SOURCE_DIR) + "/platform/sim/bt_chip/bt_chip_sim.py", "--board",
                       board_->root(), "--log", board_->root() + "/bt_chip.jsonl", "--lifetime", "120",
                       "--phone-stream", "11:22:33:44:55:66"},
                      board_->root() + "/bt_chip.out");
        return chip_ > 0 && WaitFor([&] { return access(board_->path("/dev/ttySTM2").c_str(), F_OK) == 0; }, 120);
    }
    void Command(const std::string& line)
    {
        const std::string l = line + "\n";
        ASSERT_EQ(write(peerIn_, l.data(), l.size()), static_cast<ssize_t>(l.size()));
        ASSERT_TRUE(WaitFor([&] { return LogHas(peerLog_, "[usb_peer] done: " + line); }, 120)) << Slurp(peerLog_);
    }
    // Waits until output 1 has grown by seconds of audio.
    void Play(double seconds)
    {
        const std::string out1 = board_->path("/out1.wav");
        const long s0 = FileSize(out1);
        WaitFor([&] { return FileSize(out1) > s0 + static_cast<long>(seconds * 48000 * 8); }, seconds + 10);
    }
    void StopPeerAndPanel()
    {
        Stop(peer_, SIGTERM);
        close(peerIn_);
        Stop(panel_, SIGTERM);
        if (chip_ > 0)
            Stop(chip_, SIGTERM);
        chip_ = -1;
    }
    // After fxcore has ended: the peer and the panel stopped, fxcore's log and
    // both recordings read; the attempt learns whether card 1 (the codec's
    // report) or the USB peer (in peerSeen) missed its time.
    void Collect(timed_run::Attempt& a, const std::string& peerSeen, std::string* log, Wav* out1, Wav* rec)
    {
        StopPeerAndPanel();
        *log = Slurp(fxLog_);
        ASSERT_TRUE(ReadWav(board_->path("/out1.wav"), out1)) << *log;
        ASSERT_TRUE(ReadWav(board_->root() + "/usb_rec.wav", rec)) << Slurp(peerLog_);
        a.Codec(UntilTheEnd(*log), 1);
        if (const int n = CountPeerMisses(peerSeen))
            a.Late("the USB peer missed " + std::to_string(n) + " rounds");
        // (a ring A read while empty shows only in the card's hold for the peer that reached its bound)
        if (log->find(", its bound, for a late USB peer") != std::string::npos)
            a.Late("the card held its clock for the USB peer up to the bound");
    }

    std::unique_ptr<TestBoard> board_;
    std::string fxLog_, peerLog_, panelLog_;
    pid_t panel_ = -1, peer_ = -1, fx_ = -1, chip_ = -1;
    int peerIn_ = -1;
};

TEST_F(FeedsE2eTest, UsbSineWithoutGapsAndBothRingsResumeAfterThePanelRestarts)
{
    const double kHz = 1000.0;
    ASSERT_TRUE(WriteStereoWav(board_->root() + "/usb.wav", Sine(10 * 48000, kHz, 0.3), Sine(10 * 48000, kHz, 0.3)));
    // A phone that streams silence: the feed runs, and adds nothing.
    ASSERT_TRUE(WriteStereoWav(board_->root() + "/phone.wav", std::vector<double>(48000), std::vector<double>(48000)));
    setenv("FX_SIM_INPUT", "", 1);
    setenv("FX_SIM_BT_INPUT", (board_->root() + "/phone.wav").c_str(), 1);

    std::string log;
    Wav out1, rec;
    long recBefore = 0, recAfter = 0;
    std::string peerSeen;
    int rc = -1;
    const std::string late = timed_run::KeepTime([&](timed_run::Attempt& a) {
        ASSERT_TRUE(Start(board_->root() + "/usb.wav")) << Slurp(fxLog_) << Slurp(peerLog_);
        Play(1.5);
        recBefore = FileSize(board_->root() + "/usb_rec.wav");
        Command("reinit");
        Play(1.0);
        recAfter = FileSize(board_->root() + "/usb_rec.wav");
        peerSeen = Slurp(peerLog_);  // once fxcore stops, ring A fills up
        rc = Stop(fx_, SIGINT);
        Collect(a, peerSeen, &log, &out1, &rec);
    });
    EXPECT_EQ(rc, 0) << log;
    FX_SKIP_IF_LATE(late);
    EXPECT_NE(log.find("[UsbAudioBridge] ready (magic OK, gen=1, Fs=48000).\n"), std::string::npos) << log;
    EXPECT_NE(log.find("[BleFifo] capacity=128"), std::string::npos);
    EXPECT_EQ(log.find("[BleFifo] 枯渇"), std::string::npos) << "SIGINT does not stop the feed";

    // Output 1: after the fade-in the sine runs on with one break, where the
    // panel stopped the rings to lay the window out again, and goes on after it.
    const std::vector<double>& left = out1.ch[0];
    const long open = FirstAbove(left, 0, 0.01);
    ASSERT_GE(open, 0) << log;
    const std::size_t from = static_cast<std::size_t>(open) + 4800, to = left.size() - 480;
    ASSERT_GT(to, from + 48000);
    const std::vector<long> zc = RisingCrossings(left, from, to);
    std::vector<std::pair<long, long>> breaks;
    for (std::size_t i = 1; i < zc.size(); ++i)
        if (std::labs(zc[i] - zc[i - 1] - 48) > 1)
            breaks.emplace_back(zc[i - 1], zc[i]);
    std::ostringstream where;
    for (const auto& b : breaks)
        where << " " << b.first << ".." << b.second;
    ASSERT_LE(breaks.size(), 6u) << "gaps in USB playback at" << where.str() << " (from " << from << ")";
    ASSERT_GE(breaks.size(), 1u) << "the restart left no trace";
    EXPECT_LT(breaks.back().second - breaks.front().first, 48000 / 20) << "more than one break";
    EXPECT_GT(breaks.front().first, static_cast<long>(from) + 48000) << "a break before the restart";
    EXPECT_GT(static_cast<long>(to) - breaks.back().second, 48000 / 2) << "the sine did not resume";

    // Ring B: the (silent) instrument and the (silent) phone, never USB
    // playback; recorded again after the restart.
    ASSERT_EQ(rec.channels, 2u);
    ASSERT_GT(rec.ch[0].size(), 48000u);
    EXPECT_EQ(LongestSilence(rec.ch[0], 0, rec.ch[0].size()), rec.ch[0].size());
    EXPECT_EQ(LongestSilence(rec.ch[1], 0, rec.ch[1].size()), rec.ch[1].size());
    EXPECT_GT(recAfter - recBefore, 48000 / 2 * 8) << Slurp(peerLog_);
}

TEST_F(FeedsE2eTest, GuitarPhoneAndUsbTogetherThenThePowerOffRoad)
{
    const double kGuitarHz = 440, kPhoneHz = 1500, kUsbHz = 3000;
    ASSERT_TRUE(WriteWav(board_->root() + "/guitar.wav", Sine(20 * 48000, kGuitarHz, 0.02), 1, 32));
    ASSERT_TRUE(WriteStereoWav(board_->root() + "/phone.wav", Sine(20 * 48000, kPhoneHz, 0.25),
                               Sine(20 * 48000, kPhoneHz, 0.25)));
    ASSERT_TRUE(WriteStereoWav(board_->root() + "/usb.wav", Sine(20 * 48000, kUsbHz, 0.2), Sine(20 * 48000, kUsbHz, 0.2)));
    setenv("FX_SIM_INPUT", (board_->root() + "/guitar.wav").c_str(), 1);
    setenv("FX_SIM_BT_INPUT", (board_->root() + "/phone.wav").c_str(), 1);

    std::string log;
    Wav out1, rec;
    int rc = -1;
    std::string peerSeen;
    const std::string late = timed_run::KeepTime([&](timed_run::Attempt& a) {
        ASSERT_TRUE(Start(board_->root() + "/usb.wav")) << Slurp(fxLog_) << Slurp(peerLog_);
        Play(1.5);
        peerSeen = Slurp(peerLog_);
        kill(panel_, SIGUSR1);  // the power switch
        rc = Reap(fx_, 10);
        Collect(a, peerSeen, &log, &out1, &rec);
    });
    EXPECT_EQ(rc, 0) << log;
    FX_SKIP_IF_LATE(late);
    // The power-off road stops the feed: its counters are printed.
    EXPECT_NE(log.find("[AudioProcess] Shutting down BLEaudio thread..."), std::string::npos) << log;
    EXPECT_NE(log.find("[BleFifo] 枯渇(無音を出した)=0回 / 満杯で破棄=0ブロック / 最大滞留="), std::string::npos) << log;
    EXPECT_NE(log.find("[AudioProcess] BLE Audio thread gracefully exited."), std::string::npos) << log;

    // Where the phone plays (it starts once start-up is done and its
    // pre-fill is in): the middle of the longest stretch at its full level.
    auto playing = [&](const std::vector<double>& v) {
        const std::size_t w = 4800;
        std::vector<double> level;
        for (std::size_t at = 0; at + w <= v.size(); at += w)
            level.push_back(ToneLevel(v, at, w, kPhoneHz));
        const double top = level.empty() ? 0 : *std::max_element(level.begin(), level.end());
        std::size_t best = 0, bestLen = 0;
        for (std::size_t i = 0, from = 0, len = 0; i < level.size(); ++i) {
            len = level[i] > 0.95 * top ? len + 1 : 0;
            if (len == 1)
                from = i;
            if (len > bestLen) {
                bestLen = len;
                best = from;
            }
        }
        return std::make_pair((best + bestLen / 2) * w, bestLen * w);
    };
    const std::vector<double>& left = out1.ch[0];
    const auto [at, stretch] = playing(left);
    ASSERT_GE(stretch, 4u * 4800) << "the phone on output 1";
    const std::size_t len = 9600;
    // (after the master level that start-up applies)
    const double guitar = ToneLevel(left, at - len / 2, len, kGuitarHz);
    EXPECT_GT(guitar, 0.002);
    EXPECT_GT(ToneLevel(left, at - len / 2, len, kPhoneHz), guitar);
    EXPECT_GT(ToneLevel(left, at - len / 2, len, kUsbHz), guitar);

    // Ring B: the guitar and the phone at the Bluetooth gain in force (1.0
    // from the engine's reset; index 51 once start-up applies the global
    // settings' default level), nothing of USB playback.
    const std::vector<double>& r = rec.ch[0];
    const auto [rat, rstretch] = playing(r);
    ASSERT_GE(rstretch, 4u * 4800) << "the phone in ring B";
    EXPECT_GT(ToneLevel(r, rat - len / 2, len, kGuitarHz), 0.005);
    const double phone = ToneLevel(r, rat - len / 2, len, kPhoneHz) / 0.25;
    const double level51 = std::pow(10.0, -49 * 0.4040404 / 20.0);
    EXPECT_TRUE(std::fabs(phone - 1.0) < 0.02 || std::fabs(phone / level51 - 1.0) < 0.02) << phone;
    EXPECT_LT(ToneLevel(r, 0, r.size(), kUsbHz), 1e-5);
}

}  // namespace
