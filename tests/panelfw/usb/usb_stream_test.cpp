// Audio streaming in virtual time: the computer plays a 1 kHz sine by the
// feedback and records, a bridge task loops playback into record every 2 ms,
// and the device's audio clock runs at a ppm offset from the frame clock.
#include "panelfw/usb/usb_dev.h"
#include "panelfw/usb/usb_stream.h"
#include "usb_rig.h"

#include <cmath>
#include <cstdlib>
#include <new>
#include <vector>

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

std::vector<uint8_t> Sine(void)
{
    std::vector<uint8_t> b;
    for (int i = 0; i < 48; i++) {
        const int32_t v = static_cast<int32_t>(std::lround(std::sin(2 * M_PI * i / 48.0) * 4000000.0)) * 256;
        for (int ch = 0; ch < 2; ch++)
            for (int k = 0; k < 4; k++)
                b.push_back(static_cast<uint8_t>(static_cast<uint32_t>(v) >> (8 * k)));
    }
    return b;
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
    const std::vector<uint8_t> sine = Sine();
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
    // The sine in the last second of the recording: continuous, no gap or click.
    const size_t frames = sink.size() / 8;
    ASSERT_GT(frames, 96000u);
    std::vector<double> left;
    for (size_t i = frames - 48000; i < frames; i++) {
        int32_t v;
        std::memcpy(&v, &sink[i * 8], 4);
        left.push_back(v / 256.0 / 4000000.0);
    }
    double worst = 0;
    const double step = 2 * M_PI / 48.0;
    for (size_t i = 1; i + 1 < left.size(); i++) {
        // A sine satisfies x[i-1] + x[i+1] = 2 cos(step) x[i].
        const double e = std::fabs(left[i - 1] + left[i + 1] - 2 * std::cos(step) * left[i]);
        worst = e > worst ? e : worst;
    }
    double energy = 0;
    for (double v : left)
        energy += v * v;
    EXPECT_NEAR(energy / left.size(), 0.5, 0.01);  // the sine's power, not silence
    EXPECT_LT(worst, 1e-4);
    EXPECT_TRUE(Dwc2Sim_Errors().empty());
    EXPECT_EQ(g_IsrAllocations, 0u);  // the interrupt routine allocates nothing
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
