// The simulated codec card: the WAV files it accepts, its devices, the pacing
// of its streams, what capture 0 carries, what playback records, and forced
// and real overruns and underruns.
#include "platform/alsa_conf/alsa_conf.h"
#include "platform/codec/sim_wav.h"
#include "platform/sim/usb_peer/usb_peer.h"
#include "sim_pcm.h"
#include "support/board_fixture.h"
#include "support/fxcore/audio_model.h"
#include "support/timed_run.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <dirent.h>
#include <fstream>
#include <functional>
#include <pthread.h>
#include <sched.h>
#include <sstream>
#include <cstdlib>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <vector>

using namespace audio_model;

namespace {

TEST(SimWav, AcceptsIntegerPcmAt48kAndRefusesTheRest)
{
    TestBoard board("", false);
    const std::vector<double> s = Noise(480, 0.5);
    struct Case {
        const char* name;
        uint32_t channels, bits, rate, format;
        const char* refusal;  // null: accepted
    };
    const Case cases[] = {
        {"mono16", 1, 16, 48000, 1, nullptr},
        {"stereo24", 2, 24, 48000, 1, nullptr},
        {"mono32", 1, 32, 48000, 1, nullptr},
        {"rate44k", 1, 16, 44100, 1, "44100 Hz; only 48000 Hz is supported"},
        {"bits8", 1, 8, 48000, 1, "8-bit samples; only 16, 24 or 32-bit integer PCM is supported"},
        {"float", 1, 32, 48000, 3, "floating-point samples; only 16, 24 or 32-bit integer PCM is supported"},
        {"six", 6, 16, 48000, 1, "6 channels; only mono or stereo is supported"},
    };
    for (const Case& c : cases) {
        const std::string path = board.root() + "/" + c.name + ".wav";
        ASSERT_TRUE(WriteWav(path, s, c.channels, c.bits, c.rate, c.format));
        SimWavIn in;
        char why[200] = "";
        const int rc = SimWav_Open(&in, path.c_str(), why, sizeof why);
        if (!c.refusal) {
            ASSERT_EQ(rc, 0) << c.name << ": " << why;
            std::vector<double> got(600);
            EXPECT_EQ(SimWav_ReadMono(&in, got.data(), got.size()), 480u) << c.name;
            const double tol = c.bits == 16 ? 1.0 / 32768 : 1e-7;
            for (int i = 0; i < 480; ++i)
                ASSERT_NEAR(got[i], s[i], tol) << c.name << " " << i;
            EXPECT_EQ(SimWav_ReadMono(&in, got.data(), got.size()), 0u);
            SimWav_Close(&in);
        } else {
            EXPECT_EQ(rc, -1) << c.name;
            EXPECT_STREQ(why, c.refusal) << c.name;
        }
    }
    board.write("/junk.wav", "RIFF1234WAVX");
    SimWavIn in;
    char why[200];
    EXPECT_EQ(SimWav_Open(&in, board.path("/junk.wav").c_str(), why, sizeof why), -1);
    EXPECT_STREQ(why, "not a WAV file");

    // The check that scripts/run makes before the instrument starts.
    const std::string ok = std::string(FX_WAVCHECK) + " " + board.root() + "/stereo24.wav";
    EXPECT_EQ(std::system(ok.c_str()), 0);
    const std::string bad = std::string(FX_WAVCHECK) + " " + board.root() + "/rate44k.wav 2>" + board.root() + "/why";
    const int st = std::system(bad.c_str());
    EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 2);
    EXPECT_NE(board.read("/why").find("rate44k.wav: 44100 Hz; only 48000 Hz is supported"), std::string::npos);
}

// A stream configured as the engine configures it: 64-frame periods, 3 periods.
snd_pcm_t* Open(const char* name, snd_pcm_stream_t dir, int* err = nullptr)
{
    return OpenSimPcm(name, dir, {64, 192, true}, err);
}

// Runs body on a thread with SCHED_FIFO 80 (normal scheduling where this
// computer refuses it), as the engine's audio thread runs.
void OnAudioThread(const std::function<void()>& body)
{
    pthread_t t;
    auto* fn = new std::function<void()>(body);
    auto entry = [](void* arg) -> void* {
        (*static_cast<std::function<void()>*>(arg))();
        return nullptr;
    };
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setinheritsched(&attr, PTHREAD_EXPLICIT_SCHED);
    pthread_attr_setschedpolicy(&attr, SCHED_FIFO);
    struct sched_param sp = {};
    sp.sched_priority = 80;
    pthread_attr_setschedparam(&attr, &sp);
    if (pthread_create(&t, &attr, entry, fn) != 0)
        ASSERT_EQ(pthread_create(&t, nullptr, entry, fn), 0);
    pthread_attr_destroy(&attr);
    pthread_join(t, nullptr);
    delete fn;
}

class CodecSim : public ::testing::Test {
protected:
    void SetUp() override
    {
        board_ = std::make_unique<TestBoard>("--codec-plugin " + std::string(FX_CODEC_PLUGIN));
        input_ = Noise(48000, 0.03);
        ASSERT_TRUE(WriteWav(board_->root() + "/in.wav", input_, 1, 32));
        for (double& v : input_)  // what the file holds
            v = ToQ31(v) / 2147483648.0;
        setenv("FX_SIM_INPUT", (board_->root() + "/in.wav").c_str(), 1);
        setenv("FX_SIM_OUTPUT", board_->root().c_str(), 1);
        unsetenv("FX_SIM_XRUN");
        unsetenv("FX_SIM_HOLD");
    }
    void TearDown() override
    {
        unsetenv("FX_SIM_INPUT");
        unsetenv("FX_SIM_OUTPUT");
        unsetenv("FX_SIM_XRUN");
        unsetenv("FX_SIM_HOLD");
    }
    std::unique_ptr<TestBoard> board_;
    std::vector<double> input_;
};

TEST_F(CodecSim, DevicesOfTheTwoCards)
{
    struct Case {
        const char* name;
        snd_pcm_stream_t dir;
        bool opens;
    };
    const Case cases[] = {
        {"hw:1,0", SND_PCM_STREAM_CAPTURE, true},   {"hw:1,2", SND_PCM_STREAM_CAPTURE, true},
        {"hw:1,1", SND_PCM_STREAM_PLAYBACK, true},  {"hw:1,3", SND_PCM_STREAM_PLAYBACK, true},
        {"hw:0,0", SND_PCM_STREAM_CAPTURE, true},   {"hw:1,0", SND_PCM_STREAM_PLAYBACK, false},
        {"hw:1,1", SND_PCM_STREAM_CAPTURE, false},  {"hw:1,4", SND_PCM_STREAM_CAPTURE, false},
        {"hw:2,0", SND_PCM_STREAM_CAPTURE, false},  {"hw:0,1", SND_PCM_STREAM_PLAYBACK, false},
    };
    for (const Case& c : cases) {
        snd_pcm_t* pcm = nullptr;
        const int rc = AlsaConf_PcmOpen(&pcm, c.name, c.dir, 0);
        EXPECT_EQ(rc == 0, c.opens) << c.name << " " << c.dir << ": " << snd_strerror(rc);
        if (pcm)
            snd_pcm_close(pcm);
    }
    // One handle per device; streams of the card cannot be linked.
    snd_pcm_t* a = Open("hw:1,0", SND_PCM_STREAM_CAPTURE);
    snd_pcm_t* b = Open("hw:1,1", SND_PCM_STREAM_PLAYBACK);
    ASSERT_TRUE(a && b);
    snd_pcm_t* again = nullptr;
    EXPECT_EQ(AlsaConf_PcmOpen(&again, "hw:1,0", SND_PCM_STREAM_CAPTURE, 0), -EBUSY);
    EXPECT_EQ(snd_pcm_link(a, b), -ENOSYS);
    snd_pcm_close(b);
    snd_pcm_close(a);
}

TEST_F(CodecSim, PacedCaptureOfTheJackAndRecordedPlayback)
{
    const int periods = 60;
    std::vector<int32_t> got;
    double ms = 0;
    const std::string late = timed_run::KeepTime([&](timed_run::Attempt& a) {
        testing::internal::CaptureStderr();
        OnAudioThread([&] {
            snd_pcm_t* cap = Open("hw:1,0", SND_PCM_STREAM_CAPTURE);
            snd_pcm_t* play = Open("hw:1,1", SND_PCM_STREAM_PLAYBACK);
            ASSERT_TRUE(cap && play);
            int32_t buf[128];
            // Three periods of a marker ahead of the loop-back.
            for (int i = 0; i < 128; ++i)
                buf[i] = 0x01000000;
            for (int k = 0; k < 3; ++k)
                ASSERT_EQ(snd_pcm_writei(play, buf, 64), 64);
            ASSERT_EQ(snd_pcm_start(cap), 0);
            ASSERT_EQ(snd_pcm_start(play), 0);
            const auto t0 = std::chrono::steady_clock::now();
            got.clear();
            for (int p = 0; p < periods; ++p) {
                if (snd_pcm_wait(cap, 100) < 0 || snd_pcm_avail_update(cap) < 64 || snd_pcm_readi(cap, buf, 64) != 64)
                    break;
                got.insert(got.end(), buf, buf + 128);
                snd_pcm_writei(play, buf, 64);
            }
            ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
            snd_pcm_close(play);
            snd_pcm_close(cap);
        });
        a.Codec(testing::internal::GetCapturedStderr());
    });
    FX_SKIP_IF_LATE(late);
    ASSERT_EQ(got.size(), static_cast<std::size_t>(periods * 128));
    // The waits block on the card's clock: 60 periods take 80 ms.
    EXPECT_GT(ms, periods * 1.3333 - 3.0);

    // Capture 0: the jack on the right channel, 23.66 dB hotter on the left.
    for (int i = 0; i < periods * 64; ++i) {
        ASSERT_NEAR(got[2 * i + 1], ToQ31(input_[i]), 1) << i;
        ASSERT_NEAR(got[2 * i], HotLeft(input_[i]), 1) << i;
    }
    // Playback 0 is output 1: the marker, then the loop-back.
    Wav out1, out2;
    ASSERT_TRUE(ReadWav(board_->path("/out1.wav"), &out1));
    ASSERT_TRUE(ReadWav(board_->path("/out2.wav"), &out2));
    EXPECT_EQ(out1.channels, 2u);
    EXPECT_EQ(out1.bits, 32u);
    EXPECT_EQ(out1.rate, 48000u);
    EXPECT_EQ(out2.ch[0].size(), 0u);  // playback 1 was not opened
    ASSERT_GE(out1.ch[0].size(), static_cast<std::size_t>(periods * 64));
    for (int i = 0; i < 192; ++i)
        ASSERT_EQ(out1.ch[0][i], 0x01000000 / 2147483648.0) << i;
    for (int i = 192; i < periods * 64; ++i)
        ASSERT_NEAR(out1.ch[1][i], input_[i - 192], 1e-9) << i;
}

// Runs periods of capture 0 and playback 0 until a wait fails; returns the period.
int RunUntilError(snd_pcm_t* cap, snd_pcm_t* play, int limit, int stallAt = -1)
{
    int32_t buf[128] = {};
    for (int p = 0; p < limit; ++p) {
        if (p == stallAt)
            usleep(8000);  // six periods
        if (snd_pcm_wait(cap, 100) < 0 || snd_pcm_avail_update(cap) < 0)
            return p;
        snd_pcm_readi(cap, buf, 64);
        snd_pcm_writei(play, buf, 64);
    }
    return -1;
}

void Restart(snd_pcm_t* cap, snd_pcm_t* play)
{
    int32_t buf[128] = {};
    snd_pcm_drop(cap);
    snd_pcm_drop(play);
    ASSERT_EQ(snd_pcm_prepare(cap), 0);
    ASSERT_EQ(snd_pcm_prepare(play), 0);
    for (int k = 0; k < 3; ++k)
        snd_pcm_writei(play, buf, 64);
    ASSERT_EQ(snd_pcm_start(cap), 0);
    ASSERT_EQ(snd_pcm_start(play), 0);
}

// On the audio thread: capture 0 and playback 0 opened and started, body, both closed.
void OnStartedPair(const std::function<void(snd_pcm_t* cap, snd_pcm_t* play)>& body)
{
    OnAudioThread([&] {
        snd_pcm_t* cap = Open("hw:1,0", SND_PCM_STREAM_CAPTURE);
        snd_pcm_t* play = Open("hw:1,1", SND_PCM_STREAM_PLAYBACK);
        if (cap && play) {
            Restart(cap, play);
            body(cap, play);
        }
        if (play)
            snd_pcm_close(play);
        if (cap)
            snd_pcm_close(cap);
        ASSERT_TRUE(cap && play);
    });
}

TEST_F(CodecSim, ForcedUnderrunIsReportedAtCapture0AndRecovered)
{
    setenv("FX_SIM_XRUN", "underrun@1280,overrun@3200", 1);
    setenv("FX_SIM_HOLD", "0", 1);
    int first = -2, second = -2, third = -2;
    snd_pcm_state_t state = SND_PCM_STATE_OPEN;
    const std::string late = timed_run::KeepTime([&](timed_run::Attempt& a) {
        testing::internal::CaptureStderr();
        OnStartedPair([&](snd_pcm_t* cap, snd_pcm_t* play) {
            // The underrun of playback 0 at frame 1280 (period 20) fails capture 0's wait.
            first = RunUntilError(cap, play, 100);
            state = snd_pcm_state(cap);
            Restart(cap, play);
            // The card's clock stood still during the restart; the overrun follows at 3200.
            second = RunUntilError(cap, play, 100);
            Restart(cap, play);
            third = RunUntilError(cap, play, 20);
        });
        a.Codec(testing::internal::GetCapturedStderr());
    });
    FX_SKIP_IF_LATE(late);
    EXPECT_GE(first, 19);
    EXPECT_LE(first, 22);
    EXPECT_EQ(state, SND_PCM_STATE_XRUN);
    EXPECT_GE(second, 25);
    EXPECT_LE(second, 32);
    EXPECT_EQ(third, -1);
}

// The card's totals at its close: milliseconds held and lost, or -1.
double TotalMs(const std::string& log, const char* what)
{
    const std::size_t at = log.find("[r382sim] hw:1: ");
    for (std::size_t l = at; l != std::string::npos; l = log.find("[r382sim] hw:1: ", l + 1)) {
        const std::size_t end = log.find('\n', l);
        const std::string line = log.substr(l, end - l);
        if (line.find(" frames: clock held ") == std::string::npos)
            continue;
        const std::size_t w = line.find(what);
        return w == std::string::npos ? -1 : std::atof(line.c_str() + line.rfind(", ", w) + 2);
    }
    return -1;
}

// A stall of the application: the strict card overruns capture and underruns
// playback as the real card does; by default the card's clock holds for it,
// up to its bound, and loses nothing; beyond the bound the streams break.
TEST_F(CodecSim, AStallIsHeldUpToTheBoundOrBreaksTheStreams)
{
    struct Case {
        const char* hold;  // FX_SIM_HOLD, null: unset
        int stallMs;
        bool breaks;
    };
    const Case cases[] = {{"0", 8, true}, {nullptr, 30, false}, {"20", 60, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.hold ? c.hold : "default");
        if (c.hold)
            setenv("FX_SIM_HOLD", c.hold, 1);
        else
            unsetenv("FX_SIM_HOLD");
        int stalled = -2, after = -2;
        std::string log;
        // The stall is the test's own; a run in which this computer stalled elsewhere is made again.
        const std::string late = timed_run::KeepTime([&](timed_run::Attempt& a) {
            testing::internal::CaptureStderr();
            OnStartedPair([&](snd_pcm_t* cap, snd_pcm_t* play) {
                int32_t buf[128] = {};
                stalled = -1;
                for (int p = 0; p < 30 && stalled < 0; ++p) {
                    if (p == 10)
                        usleep(c.stallMs * 1000);
                    if (snd_pcm_wait(cap, 100) < 0 || snd_pcm_avail_update(cap) < 0)
                        stalled = p;
                    else if (snd_pcm_readi(cap, buf, 64) == 64)
                        snd_pcm_writei(play, buf, 64);
                }
                Restart(cap, play);
                after = RunUntilError(cap, play, 20);
            });
            log = testing::internal::GetCapturedStderr();
            if (stalled != (c.breaks ? 10 : -1) || after != -1)
                a.Late("a period failed where the test did not stall");
            if (!c.breaks)
                a.Codec(log);
        });
        FX_SKIP_IF_LATE(late);
        EXPECT_EQ(stalled, c.breaks ? 10 : -1) << log;
        EXPECT_EQ(after, -1) << log;
        const double held = TotalMs(log, " ms in all"), lost = TotalMs(log, " ms lost");
        ASSERT_GE(held, 0) << log;
        ASSERT_GE(lost, 0) << log;
        if (std::string(c.hold ? c.hold : "") == "0") {
            EXPECT_EQ(held, 0) << log;
        } else if (c.breaks) {
            // Held to the bound, then the streams broke.
            EXPECT_NE(log.find(" ms, its bound, for a late application "), std::string::npos) << log;
            EXPECT_GE(held, 20.0) << log;
        } else {
            // The card sees the stall at the third tick after the last read
            // (two periods may stand unread); all the rest of it was held (or
            // lost to a late clock), and the loop-back is whole.
            EXPECT_GE(held + lost, c.stallMs - 3 * 1.3334 - 1.0) << log;
            Wav out1;
            ASSERT_TRUE(ReadWav(board_->path("/out1.wav"), &out1));
            ASSERT_GE(out1.ch[1].size(), 30u * 64);
            for (std::size_t i = 192; i < 30 * 64; ++i)
                ASSERT_NEAR(out1.ch[1][i], input_[i - 192], 1e-9) << i;
        }
    }
}

// Lines of the card's log that hold `what`.
int LinesWith(const std::string& log, const std::string& what)
{
    int n = 0;
    std::istringstream lines(log);
    for (std::string l; std::getline(lines, l);)
        n += l.find(what) != std::string::npos;
    return n;
}

// The USB peer (the panel's side of the board's USB window, here a thread)
// keeps ring A at 256 frames and empties ring B, but stops for 40 ms once the
// application has run 10 periods (or for good). The application moves the
// rings as fxcore does, 64 frames a period. The card holds its clock while the
// peer is late: no ring runs short and no period is missed. A peer that does
// not come back is held for up to the bound once, then no more.
TEST_F(CodecSim, ALateUsbPeerIsHeldFor)
{
    struct Case {
        const char* name;
        uint32_t flags;
        bool gone;  // the peer never comes back
    };
    const Case cases[] = {{"ring A", kUsbAudioFlagRingA, false},
                          {"ring B", kUsbAudioFlagRingB, false},
                          {"both, peer gone", kUsbAudioFlagRingA | kUsbAudioFlagRingB, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.gone)
            setenv("FX_SIM_HOLD", "20", 1);
        UsbPeer peer;
        ASSERT_EQ(UsbPeer_Map(&peer), 0);
        UsbPeer_Init(&peer);
        if (c.flags & kUsbAudioFlagRingA)
            UsbPeer_Prefill(&peer);
        UsbPeer_SetFlags(&peer, c.flags);
        std::atomic<int> periods{0};
        std::atomic<bool> quit{false};
        std::thread panel([&] {
            int32_t block[2 * kUsbPeerBlock] = {};
            bool stalled = false;
            while (!quit.load()) {
                if (!stalled && periods.load() >= 10) {
                    stalled = true;
                    if (c.gone)
                        return;
                    std::this_thread::sleep_for(std::chrono::milliseconds(40));
                }
                while ((c.flags & kUsbAudioFlagRingA) && UsbPeer_FillA(&peer) < kUsbPeerTarget)
                    UsbPeer_WritePlay(&peer, block, kUsbPeerBlock);
                while (UsbPeer_ReadRec(&peer, block, kUsbPeerBlock) == kUsbPeerBlock) {
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        });
        int shortA = 0, fullB = 0;
        testing::internal::CaptureStderr();
        OnStartedPair([&](snd_pcm_t* cap, snd_pcm_t* play) {
            int32_t buf[128] = {};
            UsbAudioRing& a = peer.shm->ringA;
            UsbAudioRing& b = peer.shm->ringB;
            for (int p = 0; p < 60; ++p) {
                if (snd_pcm_wait(cap, 1000) < 0 || snd_pcm_readi(cap, buf, 64) != 64) {
                    Restart(cap, play);
                    continue;
                }
                snd_pcm_writei(play, buf, 64);
                if (c.flags & kUsbAudioFlagRingA) {
                    const uint32_t fill = UsbAudioShm_Load(&a.write) - a.read;
                    shortA += fill < 64;
                    UsbAudioShm_Store(&a.read, a.read + std::min<uint32_t>(fill, 64));
                }
                if (c.flags & kUsbAudioFlagRingB) {
                    const uint32_t room = kUsbAudioRingFrames - (b.write - UsbAudioShm_Load(&b.read));
                    fullB += room < 64;
                    if (room >= 64)
                        UsbAudioShm_Store(&b.write, b.write + 64);
                }
                periods.store(p + 1);
            }
        });
        const std::string log = testing::internal::GetCapturedStderr();
        quit.store(true);
        panel.join();
        UsbPeer_Unmap(&peer);
        const int held = LinesWith(log, " for a late USB peer ");
        if (c.gone) {
            // Held once to the bound; then the rings run out and the clock goes on.
            EXPECT_EQ(LinesWith(log, " ms, its bound, for a late USB peer "), 1) << log;
            const std::size_t bound = log.find(" ms, its bound, for a late USB peer ");
            EXPECT_EQ(log.find(" for a late USB peer ", log.find('\n', bound)), std::string::npos) << "held again\n" << log;
            EXPECT_GT(shortA, 0);
            EXPECT_GT(fullB, 0);
            unsetenv("FX_SIM_HOLD");
        } else {
            EXPECT_GE(held, 1) << log;
            EXPECT_EQ(shortA, 0) << log;
            EXPECT_EQ(fullB, 0) << log;
            EXPECT_EQ(timed_run::MissedPeriods(log), 0) << log;
        }
    }
}

// The file thread runs at ordinary scheduling, not at the opener's (the
// engine's audio thread runs at SCHED_FIFO 80), and the clock takes a
// real-time priority only above an opener that has one. The opener here
// runs SCHED_BATCH, a policy of its own that needs no rights and raises
// nothing: a file thread that inherited it would show it, and a clock that
// raised itself would run SCHED_FIFO.
TEST_F(CodecSim, TheFileThreadRunsAtOrdinarySchedulingWhateverTheOpenerRuns)
{
    int opener = -1, files = -1, clock = -1;
    std::thread([&] {
        struct sched_param sp = {};
        pthread_setschedparam(pthread_self(), SCHED_BATCH, &sp);
        opener = sched_getscheduler(0);
        snd_pcm_t* cap = Open("hw:1,0", SND_PCM_STREAM_CAPTURE);
        ASSERT_TRUE(cap);
        DIR* tasks = opendir("/proc/self/task");
        ASSERT_TRUE(tasks);
        while (dirent* e = readdir(tasks)) {
            std::ifstream comm(std::string("/proc/self/task/") + e->d_name + "/comm");
            std::string name;
            if (!std::getline(comm, name))
                continue;
            const int policy = sched_getscheduler(static_cast<pid_t>(std::atoi(e->d_name)));
            if (name == "r382sim files")
                files = policy;
            else if (name == "r382sim clock")
                clock = policy;
        }
        closedir(tasks);
        snd_pcm_close(cap);
    }).join();
    EXPECT_EQ(opener, SCHED_BATCH);
    EXPECT_EQ(files, SCHED_OTHER);
    EXPECT_EQ(clock, SCHED_BATCH);
}

// A card still open when the process exits stops there, after exit() and
// after quick_exit(): the recording is drained and the totals are printed.
TEST_F(CodecSim, ACardOpenAtExitPrintsItsTotals)
{
    for (const bool quick : {false, true}) {
        SCOPED_TRACE(quick ? "quick_exit" : "exit");
        EXPECT_EXIT(
            {
                snd_pcm_t* cap = Open("hw:1,0", SND_PCM_STREAM_CAPTURE);
                snd_pcm_t* play = Open("hw:1,1", SND_PCM_STREAM_PLAYBACK);
                if (!cap || !play)
                    std::_Exit(3);
                Restart(cap, play);
                RunUntilError(cap, play, 20);
                if (quick)
                    std::quick_exit(0);
                std::exit(0);
            },
            ::testing::ExitedWithCode(0), "\\[r382sim\\] hw:1: [0-9]+ frames: clock held [0-9]+ times");
        Wav out1;
        ASSERT_TRUE(ReadWav(board_->path("/out1.wav"), &out1));
        EXPECT_GE(out1.ch[0].size(), 20u * 64);
    }
}

// Frames the application steps over (a forward past frames it never read or
// wrote) are periods missed though no error is seen: the card reports them.
TEST_F(CodecSim, FramesTheApplicationStepsOverAreReportedAsMissed)
{
    std::string log;
    const std::string late = timed_run::KeepTime([&](timed_run::Attempt& a) {
        testing::internal::CaptureStderr();
        OnStartedPair([&](snd_pcm_t* cap, snd_pcm_t* play) {
            int32_t buf[128] = {};
            for (int p = 0; p < 20; ++p) {
                if (snd_pcm_wait(cap, 100) < 0 || snd_pcm_avail_update(cap) < 0)
                    break;
                if (p == 10) {
                    // A second period in, then one of them stepped over.
                    for (int i = 0; i < 100 && snd_pcm_avail_update(cap) < 128; ++i)
                        usleep(100);
                    EXPECT_EQ(snd_pcm_forward(cap, 64), 64);
                }
                snd_pcm_readi(cap, buf, 64);
                if (p == 5)
                    EXPECT_EQ(snd_pcm_forward(play, 64), 64);
                else
                    snd_pcm_writei(play, buf, 64);
            }
        });
        log = testing::internal::GetCapturedStderr();
        // The two steps are the test's own; anything else is this computer's.
        std::string rest;
        std::istringstream lines(log);
        for (std::string l; std::getline(lines, l);)
            if (l.find(" frames skipped by the application ") == std::string::npos)
                rest += l + "\n";
        a.Codec(rest);
    });
    FX_SKIP_IF_LATE(late);
    EXPECT_NE(log.find("[r382sim] hw:1,1: 64 frames skipped by the application at frame "), std::string::npos) << log;
    EXPECT_NE(log.find("[r382sim] hw:1,0: 64 frames skipped by the application at frame "), std::string::npos) << log;
    EXPECT_EQ(timed_run::MissedPeriods(log), 2) << log;
}

}  // namespace
