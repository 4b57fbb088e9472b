// Audio streaming in virtual time: the computer plays a 1 kHz sine by the
// feedback and records, a bridge task loops playback into record every 2 ms,
// and the device's audio clock runs at a ppm offset from the frame clock.
#include "panelfw/usb/usb_dev.h"
#include "panelfw/usb/usb_stream.h"
#include "usb_rig.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <cstdlib>
#include <new>
#include <vector>

// The thread sanitizer brings its own operator new: the count runs elsewhere.
#if defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define USB_TEST_COUNTS_NEW 0
#endif
#endif
#ifndef USB_TEST_COUNTS_NEW
#define USB_TEST_COUNTS_NEW 1
#endif

namespace {

int64_t g_Ppm;
uint64_t g_LastUs[3];
uint64_t g_Carry[3];
bool g_Started[3];
uint32_t g_NullPeriods;
bool g_BridgeRun;
uint8_t g_Loop[96 * 8];
uint32_t g_LateAt;  // period index that comes 10 ms late (0 none)
uint32_t g_Periods;
bool g_InIsr;
uint32_t g_IsrAllocations;

// Line 191 as the firmware's table has it, with the allocations it makes counted.
void CountingIsr(void)
{
    g_InIsr = true;
    UsbDev_Isr();
    g_InIsr = false;
}

// The device clock: 48 kHz in virtual time (the host's frame clock is the one
// set off by ppm).
uint32_t Clock(uint32_t selector)
{
    const uint64_t now = SimKernel_NowUs();
    if (!g_Started[selector]) {
        g_Started[selector] = true;
        g_LastUs[selector] = now;
        return 0;
    }
    const uint64_t us = now - g_LastUs[selector];
    g_LastUs[selector] = now;
    const uint64_t scaled = 48000ull * 1000000ull;
    g_Carry[selector] += us * scaled;
    const uint64_t unit = 1000000ull * 1000000ull;
    const uint32_t frames = static_cast<uint32_t>(g_Carry[selector] / unit);
    g_Carry[selector] %= unit;
    return frames;
}

void CopyOut(const UsbRingRegions& r, uint8_t* to)
{
    if (r.address1)
        std::memcpy(to, r.address1, r.frames1 * 8);
    if (r.address2)
        std::memcpy(to + r.frames1 * 8, r.address2, r.frames2 * 8);
}
void CopyIn(const UsbRingRegions& r, const uint8_t* from)
{
    if (r.address1)
        std::memcpy(r.address1, from, r.frames1 * 8);
    if (r.address2)
        std::memcpy(r.address2, from + r.frames1 * 8, r.frames2 * 8);
}

void Bridge(void*)
{
    UsbDev_StreamResync(1, 0);
    while (g_BridgeRun) {
        if (++g_Periods == g_LateAt) {
            // A period past its limit: the bridge resynchronises the streams.
            vTaskDelay(10);
            UsbDev_StreamResync(0, 0);
            UsbDev_StreamResync(1, 0);
        }
        UsbRingRegions r;
        UsbDev_PlaybackAcquire(&r, 96);
        if (r.address1)
            CopyOut(r, g_Loop);
        else
            std::memset(g_Loop, 0, sizeof g_Loop), g_NullPeriods++;
        UsbDev_PlaybackRelease();
        UsbDev_RecordAcquire(&r, 96);
        CopyIn(r, g_Loop);
        UsbDev_RecordRelease();
        vTaskDelay(2);
    }
    vTaskSuspend(nullptr);
}

UsbOpenRecord g_Open;
int32_t OpenStep(void)
{
    return UsbDev_Open(&g_Open);
}
int32_t CloseStep(void)
{
    return UsbDev_Close();
}

struct Case {
    uint32_t speed;
    int64_t ppm;
    uint32_t ms;
    uint32_t lateAt;
};

class UsbStreamTest : public UsbRigTest, public ::testing::WithParamInterface<Case> {
protected:
    void TearDown() override
    {
        UsbHostSim_AudioStop();
        g_BridgeRun = false;
        SimKernel_Advance(5);
        UsbHostSim_Stop();
        InTask(CloseStep, 20);
        UsbRigTest::TearDown();
    }
};

// The data chunk of a WAV file (empty when there is none).
std::vector<uint8_t> WavData(const std::string& path)
{
    std::vector<uint8_t> f;
    if (FILE* in = std::fopen(path.c_str(), "rb")) {
        uint8_t b[65536];
        size_t n;
        while ((n = std::fread(b, 1, sizeof b, in)) > 0)
            f.insert(f.end(), b, b + n);
        std::fclose(in);
    }
    for (size_t i = 12; i + 8 <= f.size();) {
        const uint32_t len = static_cast<uint32_t>(f[i + 4] | f[i + 5] << 8 | f[i + 6] << 16 | f[i + 7] << 24);
        if (std::memcmp(&f[i], "data", 4) == 0)
            return std::vector<uint8_t>(f.begin() + static_cast<long>(i) + 8,
                                        f.begin() + static_cast<long>(std::min<size_t>(f.size(), i + 8 + len)));
        i += 8 + len + (len & 1);
    }
    return {};
}

void WriteWav(const std::string& path, const std::vector<uint8_t>& data)
{
    FILE* out = std::fopen(path.c_str(), "wb");
    if (!out)
        return;
    auto u32 = [&](uint32_t v) { std::fwrite(&v, 4, 1, out); };
    auto u16 = [&](uint16_t v) { std::fwrite(&v, 2, 1, out); };
    std::fwrite("RIFF", 1, 4, out);
    u32(static_cast<uint32_t>(36 + data.size()));
    std::fwrite("WAVEfmt ", 1, 8, out);
    u32(16);
    u16(1);
    u16(2);
    u32(48000);
    u32(48000 * 8);
    u16(8);
    u16(32);
    std::fwrite("data", 1, 4, out);
    u32(static_cast<uint32_t>(data.size()));
    std::fwrite(data.data(), 1, data.size(), out);
    std::fclose(out);
}

std::string Shell(const std::string& cmd)
{
    std::string out;
    if (FILE* p = popen(cmd.c_str(), "r")) {
        char b[4096];
        size_t n;
        while ((n = std::fread(b, 1, sizeof b, p)) > 0)
            out.append(b, n);
        pclose(p);
    }
    return out;
}

// A figure of sox's statistics ("RMS lev dB" ...), overall column.
double SoxStat(const std::string& stats, const std::string& name)
{
    const size_t at = stats.find(name);
    return at == std::string::npos ? 999.0 : std::atof(stats.c_str() + at + name.size());
}

TEST_P(UsbStreamTest, FeedbackFollowsTheDeviceClockAndTheSineComesBack)
{
    const Case c = GetParam();
    g_Ppm = c.ppm;
    std::memset(g_Started, 0, sizeof g_Started);
    std::memset(g_Carry, 0, sizeof g_Carry);
    g_NullPeriods = 0;
    g_Periods = 0;
    g_LateAt = c.lateAt;
    g_IsrAllocations = 0;
    SimKernel_SetIrqHandler(kUsbIrqLine, CountingIsr);
    UsbDev_Init();
    g_Open = UsbOpenRecord{};
    UsbAppConfig& a = g_Open.config;
    a.productId = 0x0951;
    a.selfPowered = 1;
    a.onStreamFormat = [](uint32_t, UsbSampleFormat, UsbSampleFormat) {};
    a.sampleClockQuery = Clock;
    a.framesPerPeriod = 96;
    a.onVolume = [](uint8_t, uint16_t, uint32_t) {};
    a.onAudioReset = [] {};
    a.onMidiActive = [] {};
    a.onMidiInactive = [] {};
    a.onMidiReceived = [] {};
    a.onMidiSent = [](uint32_t, uint32_t, int32_t) {};
    a.onMidiSendAborted = [](uint32_t, uint32_t) {};
    ASSERT_EQ(InTask(OpenStep, 80), 1);
    UsbHostSim_SetPpm(static_cast<int32_t>(c.ppm));
    UsbHostSim_Attach(c.speed);
    SimKernel_Advance(10);
    UsbHostDevice d;
    Enumerate(&d);
    ASSERT_EQ(Control(0x01, 11, 1, 1, 0), 0);
    ASSERT_EQ(Control(0x01, 11, 1, 2, 0), 0);
    // The source: a 1 kHz sine at half scale made by sox (one second, a whole number of cycles).
    const std::string dir = board_->root();
    ASSERT_EQ(std::system(("sox -n -r 48000 -c 2 -b 32 -e signed-integer '" + dir +
                           "/source.wav' synth 1 sine 1000 vol 0.5 2>/dev/null")
                              .c_str()),
              0);
    const std::vector<uint8_t> sine = WavData(dir + "/source.wav");
    ASSERT_EQ(sine.size(), 48000u * 8u);
    std::vector<uint8_t> sink;
    sink.reserve(8u * 48u * (c.ms + 100));
    UsbHostSim_AudioStart(8, c.speed == 2 ? 8 : 1, &sine, &sink);
    g_BridgeRun = true;
    xTaskCreate(Bridge, "Bridge", 1024, nullptr, 15, nullptr);
    uint64_t sum0 = 0;
    uint32_t reads0 = 0;
    for (uint32_t t = 0; t < c.ms; t += 100) {
        if (t == c.ms - 1000) {
            sum0 = UsbHostSim_AudioStats()->feedbackSum;
            reads0 = UsbHostSim_AudioStats()->feedbackReads;
            // The levels a second before the end (at full speed the host's
            // frame clock has slipped one frame against the bridge by the
            // tenth second, which its 96-frame playback target cannot take).
            for (uint8_t id : {0, 1}) {
                EXPECT_EQ(UsbStream_Of(id)->resync, 0) << int(id);
                EXPECT_NEAR(UsbStream_Snapshot(id), static_cast<int32_t>(UsbStream_Of(id)->target), 40) << int(id);
            }
        }
        ASSERT_EQ(SimKernel_Advance(100), 0);
    }
    const UsbHostAudioStats* s = UsbHostSim_AudioStats();
    // The feedback of the last second, averaged (the level term moves each value a little).
    const double feedback = static_cast<double>(s->feedbackSum - sum0) / (s->feedbackReads - reads0);
    ASSERT_GT(s->recordPackets, 1000u);
    if (c.speed == 2) {
        // 0x00060000 scaled by the device clock's rate against the frame clock.
        const double want = 393216.0 * (1.0 + static_cast<double>(c.ppm) * 1e-6);
        EXPECT_NEAR(feedback, want, 6.0) << std::hex << s->feedback;
        for (uint32_t n = 0; n <= 1024; n++) {
            if (s->recordSizes[n] && n != 40 && n != 48 && n != 56)
                ADD_FAILURE() << "record packet of " << n << " bytes";
        }
    } else {
        for (uint32_t n = 0; n <= 1024; n++) {
            if (s->recordSizes[n] && n != 376 && n != 384 && n != 392)
                ADD_FAILURE() << "record packet of " << n << " bytes";
        }
        // At full speed the estimate's window is 65.5 s: within 10 s the
        // feedback stays near nominal and the levels carry the difference.
        EXPECT_NEAR(feedback, 48.0 * 16384.0, 100.0);
    }
    if (c.speed != 2) {
        UsbHostSim_AudioStop();
        return;
    }
    // Record packets average the device's rate.
    const double perPacket = static_cast<double>(s->recordBytes) / 8.0 / s->recordPackets;
    const double nominal = (c.speed == 2 ? 6.0 : 48.0) * (1.0 + static_cast<double>(c.ppm) * 1e-6);
    EXPECT_NEAR(perPacket, nominal, nominal * 0.002);
    // The levels end inside their margins.
    for (uint8_t id : {0, 1}) {
        const UsbStream* st = UsbStream_Of(id);
        EXPECT_EQ(st->resync, 0) << int(id);
        EXPECT_NEAR(UsbStream_Snapshot(id), static_cast<int32_t>(st->target), 40) << int(id);
    }
    // The sine in the last second of the recording: continuous, no gap or
    // click (a sine meets x[i-1] + x[i+1] = 2 cos(w) x[i] everywhere), the
    // same as the source at some lag, and sox's statistics of a half-scale sine.
    const size_t frames = sink.size() / 8;
    ASSERT_GT(frames, 96000u);
    auto left = [&](const std::vector<uint8_t>& b, size_t i) {
        int32_t v;
        std::memcpy(&v, &b[i * 8], 4);
        return v / 2147483648.0;
    };
    double worst = 0;
    const double cw = 2 * std::cos(2 * M_PI / 48.0);
    for (size_t i = frames - 48000 + 1; i + 1 < frames; i++) {
        const double e = std::fabs(left(sink, i - 1) + left(sink, i + 1) - cw * left(sink, i));
        worst = e > worst ? e : worst;
    }
    EXPECT_LT(worst, 1e-4);
    double best = 0;
    for (size_t lag = 0; lag < 48; lag++) {
        double xy = 0, xx = 0, yy = 0;
        for (size_t i = 0; i < 4800; i++) {
            const double x = left(sink, frames - 4800 + i), y = left(sine, (i + lag) % 48000);
            xy += x * y;
            xx += x * x;
            yy += y * y;
        }
        const double r = xy / std::sqrt(xx * yy + 1e-30);
        best = r > best ? r : best;
    }
    EXPECT_GT(best, 0.99999);
    std::vector<uint8_t> last(sink.end() - 48000 * 8, sink.end());
    WriteWav(dir + "/record.wav", last);
    const std::string stats = Shell("sox '" + dir + "/record.wav' -n stats 2>&1");
    EXPECT_NEAR(SoxStat(stats, "RMS lev dB"), -9.03, 0.05) << stats;
    EXPECT_NEAR(SoxStat(stats, "Pk lev dB"), -6.02, 0.05) << stats;
    EXPECT_TRUE(Dwc2Sim_Errors().empty());
    if (USB_TEST_COUNTS_NEW) {
        EXPECT_EQ(g_IsrAllocations, 0u);  // the interrupt routine allocates nothing
    }
    UsbHostSim_AudioStop();
}

INSTANTIATE_TEST_SUITE_P(Clocks, UsbStreamTest,
                         ::testing::Values(Case{2, 100, 8200, 0}, Case{2, -100, 8200, 0}, Case{1, 100, 10000, 0},
                                           Case{1, -100, 10000, 0}, Case{2, 0, 3000, 500}),
                         [](const ::testing::TestParamInfo<Case>& i) {
                             if (i.param.lateAt)
                                 return std::string("HighLateBridgePeriod");
                             return std::string(i.param.speed == 2 ? "High" : "Full") +
                                    (i.param.ppm > 0 ? "Plus" : "Minus") + "100ppm";
                         });

}  // namespace

#if USB_TEST_COUNTS_NEW
// Counting allocator: the global new and delete of this test.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(size_t n)
{
    if (g_InIsr)
        g_IsrAllocations++;
    void* p = std::malloc(n ? n : 1);
    if (!p)
        throw std::bad_alloc();
    return p;
}
void operator delete(void* p) noexcept
{
    std::free(p);
}
void operator delete(void* p, size_t) noexcept
{
    std::free(p);
}
#endif
