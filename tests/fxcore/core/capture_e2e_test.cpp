// Amp capture end to end on the simulated board: the codec's fake amplifier
// (tanh(g x), DELAY frames from the send to the return), the panel stand-in
// driving capture mode with NamCapture requests (enter, load a raw signal made
// with sox, test program on, level, off, record, save, exit), the NTF 268
// reports it gets, the CaptureRecord.wav that sox reads, the recording against
// the amplifier's transfer of what the send played, and the chain again after exit.
#include "support/fxcore/audio_model.h"

#include "support/board_fixture.h"
#include "support/child_process.h"
#include "support/timed_run.h"

#include <gtest/gtest.h>

#include <bit>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <sstream>
#include <thread>

using namespace audio_model;
using namespace child_process;

namespace {

constexpr double kAmpGain = 3.0;
constexpr int kAmpDelay = 480;
constexpr std::size_t kSignal = 96000;  // 2 s

std::string Shell(const std::string& cmd)
{
    std::string out;
    if (std::FILE* p = popen(cmd.c_str(), "r")) {
        char buf[256];
        while (std::fgets(buf, sizeof buf, p))
            out += buf;
        pclose(p);
    }
    while (!out.empty() && (out.back() == '\n' || out.back() == ' '))
        out.pop_back();
    return out;
}

float F(uint32_t bits)
{
    return std::bit_cast<float>(bits);
}

// The send's output stage for a send-buffer sample (the three sections), inverted as the card gets it.
class SendModel {
public:
    double Run(double x)
    {
        static const uint32_t c[3][3] = {{0x4001673E, 0xBF97F082, 0x3E291026},
                                         {0x3F8EC748, 0x3DAAEADF, 0xBE4BAFAF},
                                         {0x3F7FFF92, 0xBF7FFF92, 0x3F7FFF24}};
        for (int k = 0; k < 3; ++k) {
            const double o = F(c[k][0]) * x + F(c[k][1]) * ox_[k] + F(c[k][2]) * oy_[k];
            ox_[k] = x;
            oy_[k] = o;
            x = o;
        }
        return -x;
    }

private:
    double ox_[3] = {}, oy_[3] = {};
};

// The return's conditioning for a loud return (the blend takes the plain
// channel): DC blocker, that channel's biquad, the polarity inversion, then
// the capture period's DC blocker.
class ReturnModel {
public:
    double Run(double x)
    {
        const double q = 4.0 / 2147483648.0;
        auto w = [q](uint32_t b) { return static_cast<int32_t>(b) * q; };
        const double y = w(0x1FFF76C0) * x + w(0xE0008940) * dcx_ + w(0x1FFEED80) * dcy_;
        dcx_ = x;
        dcy_ = y;
        const double z = w(0x0A82126C) * y + w(0xFE6B1B0C) * bx1_ + w(0xFFCE13A4) * bx2_ + w(0x118AEAA0) * by1_ +
                         w(0x05B925F8) * by2_;
        bx2_ = bx1_;
        bx1_ = y;
        by2_ = by1_;
        by1_ = z;
        const double v = -z;
        const double b = F(0x3F7FFF92), a = F(0x3F7FFF49);
        const double r = b * v - b * fx_ + a * fy_;
        fx_ = v;
        fy_ = r;
        return r;
    }

private:
    double dcx_ = 0, dcy_ = 0, bx1_ = 0, bx2_ = 0, by1_ = 0, by2_ = 0, fx_ = 0, fy_ = 0;
};

double Rms(const std::vector<double>& v, std::size_t from, std::size_t to)
{
    double e = 0;
    for (std::size_t i = from; i < to && i < v.size(); ++i)
        e += v[i] * v[i];
    return std::sqrt(e / static_cast<double>(std::max<std::size_t>(to - from, 1)));
}

struct Ntf {
    uint32_t kind, a, b;
};

std::vector<Ntf> CaptureReports(const std::string& log)
{
    std::vector<Ntf> out;
    std::istringstream lines(log);
    for (std::string l; std::getline(lines, l);) {
        unsigned k, a, b;
        const std::size_t at = l.find(" capture kind=");
        if (l.rfind("[panel_stub] rx ch=2 cmd=268 kind=2 ", 0) == 0 && at != std::string::npos &&
            std::sscanf(l.c_str() + at, " capture kind=%u a=%u b=%u", &k, &a, &b) == 3)
            out.push_back({k, a, b});
    }
    return out;
}

TEST(CaptureE2eTest, FakeAmplifierRecordedThroughTheCaptureMode)
{
    TestBoard board("--codec-plugin " + std::string(FX_CODEC_PLUGIN));
    const std::string root = board.root();
    const std::string sig = board.path("/usr/local/R382/capture/sig.raw");
    Shell("mkdir -p '" + board.path("/usr/local/R382/capture") + "'");
    // The signal: a 2 s sine sweep, 100 Hz to 1 kHz, at 0.9 of full scale, raw 16-bit mono.
    Shell("sox -n -r 48000 -b 16 -c 1 -e signed-integer -t raw '" + sig + "' synth 2 sine 100-1000 vol 0.9");
    std::vector<int16_t> s(kSignal);
    {
        std::FILE* f = std::fopen(sig.c_str(), "rb");
        ASSERT_TRUE(f) << "sox made no signal";
        ASSERT_EQ(std::fread(s.data(), 2, kSignal + 1, f), kSignal);
        std::fclose(f);
    }
    // The guitar: a quiet 220 Hz tone for the whole run.
    std::vector<double> guitar(40 * 48000);
    for (std::size_t i = 0; i < guitar.size(); ++i)
        guitar[i] = 0.02 * std::sin(2 * M_PI * 220.0 * i / 48000.0);
    ASSERT_TRUE(WriteWav(root + "/guitar.wav", guitar, 1, 24));
    setenv("FX_SIM_INPUT", (root + "/guitar.wav").c_str(), 1);
    setenv("FX_SIM_OUTPUT", root.c_str(), 1);
    setenv("FX_SIM_AMP", (std::to_string(kAmpGain) + "," + std::to_string(kAmpDelay)).c_str(), 1);

    const std::string panelLog = root + "/panel.log", fxLog = root + "/fxcore.log";
    bool done = false, exited = false;
    const std::string late = timed_run::KeepTime([&](timed_run::Attempt& a) {
        unlink(board.path("/usr/local/R382/capture/CaptureRecord.wav").c_str());
        const pid_t panel = Spawn({FX_PANEL_STUB, "--capture", "file:///usr/local/R382/capture/sig.raw"}, panelLog);
        ASSERT_GT(panel, 0);
        ASSERT_TRUE(WaitFor([&] { return Slurp(panelLog).find("[panel_stub] ready") != std::string::npos; }, 120));
        const pid_t fx = Spawn({FX_FXCORE}, fxLog);
        ASSERT_GT(fx, 0);
        done = WaitFor([&] { return Slurp(panelLog).find("[panel_stub] capture done") != std::string::npos; }, 60);
        exited = done && WaitFor([&] { return Slurp(fxLog).find("[Capture] Exit") != std::string::npos; }, 120);
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));  // the chain again, for the tail check
        EXPECT_EQ(Stop(fx, SIGINT, 20), 0);
        Stop(panel, SIGTERM);
        // Card 1's periods until the run was ended (a run that did not finish is judged as it is).
        if (done)
            a.Codec(Slurp(fxLog).substr(0, Slurp(fxLog).find("SIGINT")), 1);
    });
    unsetenv("FX_SIM_INPUT");
    unsetenv("FX_SIM_OUTPUT");
    unsetenv("FX_SIM_AMP");
    const std::string log = Slurp(fxLog), plog = Slurp(panelLog);
    ASSERT_TRUE(done) << log << plog;
    ASSERT_TRUE(exited) << log;
    FX_SKIP_IF_LATE(late);
    EXPECT_NE(log.find("[NamCapture] Download url=file:///usr/local/R382/capture/sig.raw"), std::string::npos);
    EXPECT_NE(log.find("[Capture] LoadSignal: /usr/local/R382/capture/sig.raw 192000 bytes"), std::string::npos);
    EXPECT_NE(log.find("[Capture] Record done: 96000 samples"), std::string::npos) << log;
    EXPECT_NE(log.find("[Capture] PutRecording: /usr/local/R382/capture/CaptureRecord.wav 192044 bytes"),
              std::string::npos);

    // The NTF 268 sequence: progress and results of load, record and save in
    // that order, all successful; level reports in between.
    const std::vector<Ntf> r = CaptureReports(plog);
    std::vector<std::string> phases;  // "kind phase" without repeats of progress in between
    int levels = 0;
    float loudest = 0.0f;
    for (const Ntf& n : r) {
        ASSERT_TRUE(n.kind >= 5 && n.kind <= 7) << n.kind;
        if (n.kind == 7) {
            ++levels;
            EXPECT_EQ(n.a, 0u);
            loudest = std::max(loudest, std::bit_cast<float>(n.b));
            continue;
        }
        if (n.kind == 6) {
            EXPECT_EQ(n.b, 0u) << "phase " << n.a << " failed";
            phases.push_back("result " + std::to_string(n.a));
        } else if (n.b == 0 || n.b == 100) {
            phases.push_back("progress " + std::to_string(n.a) + " " + std::to_string(n.b));
        } else {
            EXPECT_LT(n.b, 100u);
        }
    }
    auto unique = [](std::vector<std::string> v) {
        v.erase(std::unique(v.begin(), v.end()), v.end());
        return v;
    };
    const std::vector<std::string> want = {"progress 0 0", "progress 0 100", "result 0", "progress 1 0",
                                           "progress 1 100", "result 1",   "progress 2 0", "progress 2 100",
                                           "result 2"};
    EXPECT_EQ(unique(phases), want) << plog;
    EXPECT_GE(levels, 8) << "a level report every 250 ms while the mode runs";
    EXPECT_GT(loudest, 0.3f) << "the test program came back through the amplifier";

    // The file as sox reads it.
    const std::string rec = board.path("/usr/local/R382/capture/CaptureRecord.wav");
    EXPECT_EQ(Shell("soxi -r '" + rec + "'"), "48000");
    EXPECT_EQ(Shell("soxi -c '" + rec + "'"), "1");
    EXPECT_EQ(Shell("soxi -b '" + rec + "'"), "16");
    EXPECT_EQ(Shell("soxi -s '" + rec + "'"), "96000");
    EXPECT_EQ(Shell("soxi -e '" + rec + "'"), "Signed Integer PCM");

    Wav recWav, out1, out2;
    ASSERT_TRUE(ReadWav(rec, &recWav));
    ASSERT_TRUE(ReadWav(root + "/out1.wav", &out1));
    ASSERT_TRUE(ReadWav(root + "/out2.wav", &out2));
    const std::vector<double>& sent = out2.ch[0];
    std::vector<double> got(recWav.ch[0].size());
    for (std::size_t i = 0; i < got.size(); ++i)
        got[i] = recWav.ch[0][i] * 32768.0 / 32767.0;  // the file holds round(x * 32767)
    ASSERT_EQ(got.size(), kSignal);

    // The send played the signal: its onset is the last one after a quiet stretch on output 2.
    long onset = -1;
    for (std::size_t i = 4800, quiet = 0; i < sent.size(); ++i) {
        if (std::fabs(sent[i]) > 0.01) {
            if (quiet >= 4800)
                onset = static_cast<long>(i);
            quiet = 0;
        } else {
            ++quiet;
        }
    }
    ASSERT_GT(onset, 0) << "nothing on the send";
    ASSERT_LT(onset + static_cast<long>(kSignal), static_cast<long>(sent.size()));
    // Its first 0.1 s against the send stage's response to the signal at the send gain.
    const double sendGain = F(0x3E986184);
    long start = -1;
    double sendErr = 1e9;
    for (long st = onset - 64; st <= onset; ++st) {
        SendModel m;
        double e = 0, ref = 0;
        for (std::size_t j = 0; j < 4800; ++j) {
            const double want = m.Run(sendGain * s[j] / 32768.0);
            const double d = sent[st + static_cast<long>(j)] - want;
            e += d * d;
            ref += want * want;
        }
        if (std::sqrt(e / ref) < sendErr) {
            sendErr = std::sqrt(e / ref);
            start = st;
        }
    }
    EXPECT_LT(sendErr, 1e-4) << "the send does not carry the signal at the send gain";

    // The amplifier's transfer of what the send played (gaps of missed periods
    // included), DELAY frames later, through the return's conditioning; and
    // the same without the amplifier's curve.
    std::vector<double> model(sent.size()), lin(sent.size());
    {
        ReturnModel m, l;
        for (std::size_t n = 0; n < sent.size(); ++n) {
            const double x = n >= static_cast<std::size_t>(kAmpDelay) ? sent[n - kAmpDelay] : 0.0;
            model[n] = m.Run(std::tanh(kAmpGain * x));
            lin[n] = l.Run(x);
        }
    }
    // Recording sample k is model frame k + lag. A missed period of the audio
    // thread restarts the card and moves the lag: find it block by block, and
    // check the blocks whose lag equals both neighbours' (settled).
    const long back = start + kAmpDelay;  // the frame where the signal comes back
    constexpr std::size_t kBlock = 2400;
    std::vector<std::size_t> from;
    std::vector<long> lags;
    long lag = -1;
    for (std::size_t k0 = 4800 + 2400; k0 + kBlock <= kSignal; k0 += kBlock) {
        const long lo = lag < 0 ? back - 4000 : lag - 3000, hi = lag < 0 ? back : lag + 3000;
        long best = -1;
        double bestE = 1e300;
        for (long L = lo; L <= hi; ++L) {
            if (L < 0 || L + static_cast<long>(k0 + kBlock) > static_cast<long>(model.size()))
                continue;
            double e = 0;
            for (std::size_t k = k0; k < k0 + kBlock; k += 4) {
                const double d = got[k] - model[L + static_cast<long>(k)];
                e += d * d;
            }
            if (e < bestE) {
                bestE = e;
                best = L;
            }
        }
        ASSERT_GE(best, 0);
        lag = best;
        from.push_back(k0);
        lags.push_back(lag);
    }
    const int blocks = static_cast<int>(lags.size());
    const long firstLag = lags.front();
    int clean = 0, moved = 0, nonlinear = 0;
    double worstRel = 0, worstPeak = 0;
    for (int i = 0; i < blocks; ++i) {
        if (lags[i] != lags[std::max(i - 1, 0)] || lags[i] != lags[std::min(i + 1, blocks - 1)]) {
            ++moved;
            continue;
        }
        const std::size_t k0 = from[i];
        const long L = lags[i];
        double e = 0, ref = 0, peak = 0, xy = 0, xx = 0;
        for (std::size_t k = k0; k < k0 + kBlock; ++k) {
            const double want = model[L + static_cast<long>(k)];
            e += (got[k] - want) * (got[k] - want);
            ref += want * want;
            peak = std::max(peak, std::fabs(got[k] - want));
            xy += got[k] * lin[L + static_cast<long>(k)];
            xx += lin[L + static_cast<long>(k)] * lin[L + static_cast<long>(k)];
        }
        if (ref < 1e-6)
            continue;  // the send had a gap here
        const double rel = std::sqrt(e / ref);
        ++clean;
        worstRel = std::max(worstRel, rel);
        worstPeak = std::max(worstPeak, peak);
        double el = 0;
        for (std::size_t k = k0; k < k0 + kBlock; ++k) {
            const double d = got[k] - xy / xx * lin[L + static_cast<long>(k)];
            el += d * d;
        }
        nonlinear += std::sqrt(el / ref) > 5 * rel;
    }
    std::printf("send from frame %ld (error %.1e); the recording starts %ld frames before the signal returns; "
                "against tanh(%.1f x): worst block %.2e RMS relative, %.2e peak; %d of %d blocks clean, %d left out\n",
                start, sendErr, back - firstLag, kAmpGain, worstRel, worstPeak, clean, blocks, moved);
    // Tolerance: 0.1 % RMS relative per block and 1e-3 of full scale at any
    // sample (the file's 16-bit rounding alone is 1.5e-5; seen: about 5e-5 and 4e-5).
    EXPECT_LT(worstRel, 1e-3);
    EXPECT_LT(worstPeak, 1e-3);
    EXPECT_EQ(moved, 0);
    // The recording holds the amplifier's curve: a scaled linear transfer misses by far more.
    EXPECT_EQ(nonlinear, clean);
    // From the send to the recording: DELAY plus the card's buffering, a few periods.
    EXPECT_GT(back - firstLag, 0);
    EXPECT_LT(back - firstLag, 64 * 40);

    // After exit: the chain again. Output 1 carries the guitar, output 2 (no send unit) is silent.
    const std::size_t n1 = out1.ch[0].size(), n2 = sent.size();
    ASSERT_GT(n1, 48000u);
    EXPECT_GT(Rms(out1.ch[0], n1 - 24000, n1 - 2400), 0.003) << "no guitar on output 1 after exit";
    EXPECT_LT(Rms(sent, n2 - 24000, n2 - 2400), 1e-5) << "output 2 open after exit";
}

}  // namespace
