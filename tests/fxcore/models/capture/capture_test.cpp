// Capture mode on this process, without the sound card: the capture period
// through a seam that injects the conditioned return block (level law,
// rounding and clipping, exact lengths, the 200 s cap, a stop racing the
// audio thread's end, the looping program), the events with their reports and
// refusals, leaving the mode, and the recording file (free space, open and
// rename failures, a save killed at random points).
#include "fxcore/core/audio/io/rec_buffer_pool.h"
#include "fxcore/chain/abi/fx_edit_lock.h"
#include "fxcore/chain/patch/patch_data.h"
#include "fxcore/models/capture/cap_sig.h"
#include "fxcore/models/capture/capture.h"
#include "fxcore/models/capture/capture_testing.h"
#include "fxcore/core/audio/engine/engine.h"
#include "fxcore/core/audio/engine/engine_units.h"
#include "fxcore/core/audio/engine/smooth.h"
#include "fxcore/core/startup/system.h"
#include "fxcore/models/looper.h"
#include "fxcore/chain/module/fx_host_table.h"
#include "fxcore/chain/builtin/fx_bypass.h"
#include "support/board_fixture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <bit>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <mutex>
#include <random>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// Bytes of the longest signal or recording: 200 s * 48000 samples * 2 bytes. Half of it,
// 9,600,000, is the cap in samples.
constexpr std::size_t kArea = 19200000;

// --- the injected return ---------------------------------------------------------------
std::atomic<float> g_InjectValue{0.0f};
std::atomic<bool> g_InjectRamp{false};  // recorded sample k = (k % 1000) / 1000 - 0.5
// Works once: the hook swaps it back to false as it fires, so only one period is stopped per test
// step.
std::atomic<bool> g_StopInHook{false};

// Stands in for the sound card's return and fills one block of 64 samples. It runs on whichever
// thread calls Capture_ProcessBlock, which is why its settings are atomics. The capture states
// seen in these tests are 0 for stopped, 1 for playing without recording and 2 for recording.
void Inject(float* block)
{
    for (uint32_t n = 0; n < 64; ++n) {
        if (g_InjectRamp.load()) {
            // Relies on the record position still being that of the block's first sample while the
            // hook runs. At position 960, n = 40 gives k = 1000, which starts the ramp again at
            // -0.5.
            const uint32_t k = Capture_GetRecordPosition() + n;
            block[n] = Capture_GetState() == 2 ? static_cast<float>(k % 1000) / 1000.0f - 0.5f : 0.0f;
        } else {
            block[n] = g_InjectValue.load();
        }
    }
    // A stop from the control side lands inside this period, after the
    // audio thread read the state.
    if (g_StopInHook.exchange(false))
        Capture_ForceState(0);
}

// --- reports -----------------------------------------------------------------------------
struct Report {
    // The kind is 5 for progress, 6 for a result and 7 for a level. For progress and results, a is
    // the operation (0 load, 1 record, 2 save) and b the percentage or the outcome, where 0 is
    // success and 1 a refusal. For a level, a is 0 and b holds the bits of a float.
    uint32_t kind, a, b;
    bool operator==(const Report&) const = default;
};
// Reports can arrive from another thread while the test thread reads or clears the list, so each
// access takes this lock.
std::mutex g_ReportLock;
std::vector<Report> g_Reports;

void OnProgress(uint32_t a, uint32_t b)
{
    std::lock_guard<std::mutex> g(g_ReportLock);
    g_Reports.push_back({5, a, b});
}
void OnResult(uint32_t a, uint32_t b)
{
    std::lock_guard<std::mutex> g(g_ReportLock);
    g_Reports.push_back({6, a, b});
}
void OnLevel(uint32_t a, uint32_t b)
{
    std::lock_guard<std::mutex> g(g_ReportLock);
    g_Reports.push_back({7, a, b});
}
const CaptureCallbacks kCallbacks = {OnProgress, OnResult, OnLevel};

// Returns a copy in order of arrival, so a test can inspect it without holding the lock while more
// reports come in.
std::vector<Report> Reports(uint32_t kind)
{
    std::lock_guard<std::mutex> g(g_ReportLock);
    std::vector<Report> out;
    for (const Report& r : g_Reports)
        if (r.kind == kind)
            out.push_back(r);
    return out;
}

// The limit counts polls with a sleep of at least 1 ms, so the real wait can be longer than ms.
// The condition is tried once more after the last sleep.
bool WaitFor(const std::function<bool()>& cond, int ms = 120000)
{
    for (int i = 0; i < ms; ++i) {
        if (cond())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return cond();
}

// An audio thread that only runs capture periods.
class FakeAudio {
public:
    void Start()
    {
        // Must be set before the thread exists, or the loop could see false and end at once. Start
        // also needs a stopped object: assigning to a std::thread that is still joinable
        // terminates the process.
        run_ = true;
        thread_ = std::thread([this] {
            while (run_.load()) {
                if (Capture_IsActive())
                    Capture_ProcessBlock();
                // A real period of 64 samples at 48 kHz lasts about 1.33 ms. The short sleep lets
                // recordings finish much faster than real time.
                std::this_thread::sleep_for(std::chrono::microseconds(50));
            }
        });
    }
    // Can be called again or without a Start, because only a joinable thread is joined. After it
    // returns no capture period is running on this thread.
    void Stop()
    {
        run_ = false;
        if (thread_.joinable())
            thread_.join();
    }
    // A joinable std::thread must not be destroyed, so a test that leaves early through an
    // assertion still joins here.
    ~FakeAudio() { Stop(); }

private:
    std::atomic<bool> run_{false};
    std::thread thread_;
};

void WriteFile(const std::string& path, const std::string& bytes)
{
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string ReadFile(const std::string& path)
{
    std::ifstream f(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
}

// Copies the samples in memory byte order without a header, two bytes per sample, which is the
// form the signal files have.
std::string Raw(const std::vector<int16_t>& s)
{
    return std::string(reinterpret_cast<const char*>(s.data()), 2 * s.size());
}

// Tests work in one of two ways. Those about events and reports keep audio_ running and wait for
// reports; those about exact counts call EnterQuiet and then run the periods themselves.
class CaptureTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        board_ = std::make_unique<TestBoard>("", false);
        // mkdir creates one level at a time, so parents come before children. The capture folder
        // made further down needs /usr/local/R382 to exist.
        for (const char* d : {"/usr", "/usr/local", "/usr/local/R382", "/usr/local/R382/UserData",
                              "/usr/local/R382/UserData/Cloud", "/usr/local/R382/wifi"})
            mkdir(board_->path(d).c_str(), 0755);
        Engine_Reset();  // smoothing off: every ramp is a direct write
        FxHostTable_Fill();
        Capture_MakeDir();
        Capture_SetCallbacks(&kCallbacks);
        Capture_SetReturnHook(Inject);
        Capture_SetFreeSpaceQuery(nullptr);
        // These globals outlive a test, so each one starts from silence with no pending stop.
        g_InjectValue = 0.0f;
        g_InjectRamp = false;
        g_StopInHook = false;
        {
            std::lock_guard<std::mutex> g(g_ReportLock);
            g_Reports.clear();
        }
        // A busy looper left by an earlier test would make Capture_Enter time out and refuse.
        Looper_ClearBusy();
        PatchData_SetAssignMask(0, 0);
    }
    void TearDown() override
    {
        // Stopped first because the branch below may call Start again, which needs the previous
        // thread joined. Leaving the mode is then done with periods running, as entering is.
        audio_.Stop();
        if (Capture_IsModeOn()) {
            audio_.Start();
            Capture_Exit(FxBypass_SendOn());
            audio_.Stop();
        }
        Capture_SetReturnHook(nullptr);
        Capture_SetFreeSpaceQuery(nullptr);
        Capture_SetCallbacks(nullptr);
        Capture_SetSignalUrl(nullptr);
        // The signal is shared by the whole process; without this the next test would not begin
        // with length 0.
        CapSig_SetFile(nullptr, 0);
        Looper_ClearBusy();
    }

    // Enters the mode with the notifier stopped: the test runs every period itself.
    void EnterQuiet()
    {
        // The audio thread is needed only while the mode is entered. Once it is joined, Periods is
        // the sole caller of Capture_ProcessBlock here, so tests can count periods and samples
        // exactly.
        audio_.Start();
        Capture_Enter();
        audio_.Stop();
        ASSERT_TRUE(Capture_IsModeOn());
        Capture_StopNotifier();
    }

    static void Periods(uint32_t n)
    {
        for (uint32_t i = 0; i < n; ++i)
            Capture_ProcessBlock();
    }

    std::string CapturePath(const std::string& name) const { return board_->path("/usr/local/R382/capture/" + name); }

    // Declared before audio_, so on destruction the audio thread is joined before the board goes
    // away.
    std::unique_ptr<TestBoard> board_;
    FakeAudio audio_;
};

// --- the capture period ----------------------------------------------------------------

TEST_F(CaptureTest, LevelLaw)
{
    struct Case {
        uint32_t level;
        double gain;
    };
    // The gain is 10^(0.03 * (level - 50)), or 0.6 dB a step: level 0 gives -30 dB, 50 gives unity
    // and 100 gives +30 dB. Levels above 100 count as 100.
    const Case cases[] = {{0, std::pow(10.0, -1.5)}, {50, 1.0}, {51, std::pow(10.0, 0.03)}, {49, std::pow(10.0, -0.03)},
                          {100, std::pow(10.0, 1.5)}, {101, std::pow(10.0, 1.5)}, {1000, std::pow(10.0, 1.5)}};
    // The tolerance scales with the gain, since float error grows with the value.
    for (const Case& c : cases)
        EXPECT_NEAR(Capture_GetLevelGain(c.level), c.gain, c.gain * 2e-6) << c.level;
}

TEST_F(CaptureTest, RecordedSampleRoundingAndClipping)
{
    EnterQuiet();
    struct Case {
        uint32_t level;
        float in;
        int16_t want;
    };
    // A sample is scaled by gain and 32767, rounded, then clipped. Level 0 with 1.0 gives
    // 0.0316228 * 32767 = 1036.18, stored as 1036. Input -1.0 gives -32767; only an overshoot such
    // as -1.5 reaches -32768.
    const Case cases[] = {
        {50, 1.0f, 32767},    {50, -1.0f, -32767}, {50, 1.5f, 32767},   {50, -1.5f, -32768}, {50, 0.0f, 0},
        {50, 0.5f, 16384},  // 16383.5: ties go to even
        {50, 0.25f, 8192},  // 8191.75
        {0, 1.0f, 1036},      {0, -1.0f, -1036},   {100, 0.01f, 10362}, {150, 0.01f, 10362}, {100, 0.05f, 32767},
        {100, -0.05f, -32768},
    };
    std::vector<int16_t> file(128, 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "level " << c.level << " in " << c.in);
        Capture_StopPlay();
        // 128 samples are two periods, so after the single period below the recording is still
        // running and has to be ended by hand.
        CapSig_SetFile(file.data(), 128);
        Capture_SetLevel(c.level);
        g_InjectValue = c.in;
        Capture_StartPlay(0, 1);
        // Takes out the peak of the case before, so that the value checked below belongs to this
        // period alone.
        Capture_TakePeak();
        Periods(1);
        const int16_t* rec = Capture_GetRecordArea();
        for (uint32_t n = 0; n < 64; ++n)
            ASSERT_EQ(rec[n], c.want) << n;
        // The peak is measured after the gain but before clipping: 1.5 at level 50 reads 1.5,
        // although the stored sample is 32767.
        EXPECT_FLOAT_EQ(Capture_GetStoredPeak(), std::fabs(c.in) * Capture_GetLevelGain(c.level));
        Capture_ForceState(0);
    }
}

TEST_F(CaptureTest, SignalOfNSamplesRecordsExactlyN)
{
    EnterQuiet();
    // Lengths on both sides of the block size. With 65 samples two periods run, yet the position
    // must stop at 65 and not at 128.
    for (uint32_t n : {1u, 63u, 64u, 65u, 1000u, 4097u}) {
        SCOPED_TRACE(n);
        std::vector<int16_t> file(n, 100);
        CapSig_SetFile(file.data(), n);
        g_InjectValue = 0.25f;
        Capture_StartPlay(0, 1);
        uint32_t periods = 0;
        // The bound only keeps a recording that never ends from hanging the test; the longest
        // case, 4097 samples, needs 65 periods.
        while (Capture_GetState() != 0 && periods < 1000) {
            Periods(1);
            ++periods;
        }
        EXPECT_EQ(periods, (n + 63) / 64);
        EXPECT_EQ(Capture_GetRecordPosition(), n);
        EXPECT_EQ(Capture_GetDoneFlag(), 1u);
        EXPECT_EQ(Capture_GetPlayPosition(), n);
    }
}

TEST_F(CaptureTest, RecordingStopsAtTheCap)
{
    EnterQuiet();
    // Longer than the cap of 9,600,000 samples, so the cap and not the end of the signal stops the
    // recording. Setting the buffer directly avoids the size limit that loading a file has.
    std::vector<int16_t> file(10000000, 7);
    CapSig_SetFile(file.data(), static_cast<uint32_t>(file.size()));
    g_InjectValue = -0.5f;
    Capture_StartPlay(0, 1);
    uint32_t periods = 0;
    while (Capture_GetState() != 0 && periods < 200000) {
        Periods(1);
        ++periods;
    }
    // The cap is a whole number of blocks, 150,000 periods, well inside the loop's bound.
    EXPECT_EQ(periods, 9600000u / 64);
    EXPECT_EQ(Capture_GetRecordPosition(), 9600000u);
    EXPECT_EQ(Capture_GetDoneFlag(), 1u);
    const int16_t* rec = Capture_GetRecordArea();
    EXPECT_EQ(rec[0], -16384);  // -16383.5, to even
    // The last sample under the cap must have been written too.
    EXPECT_EQ(rec[9599999], -16384);
}

TEST_F(CaptureTest, StopInTheSamePeriodWinsOverTheEnd)
{
    EnterQuiet();
    std::vector<int16_t> file(128, 1);
    for (bool stop : {false, true}) {
        SCOPED_TRACE(stop);
        // Two periods long, so the second one reaches the end of the signal by itself. The first
        // pass lets it; the second pass has the hook stop the capture inside that same period.
        CapSig_SetFile(file.data(), 128);
        Capture_StartPlay(0, 1);
        Periods(1);
        ASSERT_EQ(Capture_GetState(), 2u);
        g_StopInHook = stop;
        Periods(1);  // the last period of the signal
        EXPECT_EQ(Capture_GetState(), 0u);
        // The done flag marks a natural end. If the period set it after a stop, a cancelled
        // recording would look finished.
        EXPECT_EQ(Capture_GetDoneFlag(), stop ? 0u : 1u);
        Capture_ForceState(0);
    }
}

TEST_F(CaptureTest, LoopedProgramWrapsSeamlessly)
{
    EnterQuiet();
    // The second argument 0 plays without recording, which gives state 1 and makes the program
    // loop.
    Capture_StartPlay(3, 0);
    ASSERT_EQ(Capture_GetState(), 1u);
    EXPECT_EQ(Capture_GetMode(), 3u);
    // One pass is exactly 3750 periods, so the wrap falls on a block edge: the position is 0 after
    // period 3750 and 64 after 3751. Two passes and ten periods see two wraps.
    const uint32_t periods = 240000 / 64 * 2 + 10;
    for (uint32_t k = 1; k <= periods; ++k) {
        Periods(1);
        ASSERT_EQ(Capture_GetPlayPosition(), (64u * k) % 240000u) << k;
    }
    EXPECT_EQ(Capture_GetState(), 1u);
    EXPECT_EQ(Capture_GetDoneFlag(), 0u);
    // Nothing was recorded while looping.
    EXPECT_EQ(Capture_GetRecordArea()[0], 0);
}

// --- events and reports -----------------------------------------------------------------

TEST_F(CaptureTest, RecordAndSaveThroughTheEvents)
{
    audio_.Start();
    Capture_Enter();
    ASSERT_TRUE(Capture_IsModeOn());
    EXPECT_TRUE(Capture_IsActive());
    // 750 full blocks and 37 samples, so the last period is a partial one.
    const uint32_t n = 48000 + 37;
    std::vector<int16_t> sig(n);
    for (uint32_t i = 0; i < n; ++i)
        sig[i] = static_cast<int16_t>(i % 2000 - 1000);
    WriteFile(CapturePath("sig.raw"), Raw(sig));
    // The URL names the path as the board sees it, while CapturePath gives the place of the same
    // file on the host.
    Capture_SetSignalUrl("file:///usr/local/R382/capture/sig.raw");
    Capture_OnLoadSignal();
    // Checked without waiting, because loading has reported its result by the time the call
    // returns.
    EXPECT_EQ(Reports(6), (std::vector<Report>{{6, 0, 0}}));
    EXPECT_EQ(Reports(5).front(), (Report{5, 0, 0}));
    EXPECT_EQ(Reports(5).back(), (Report{5, 0, 100}));
    EXPECT_EQ(CapSig_Length(0), n);

    // Switched on before the recording starts, so that even sample 0 comes from the ramp.
    g_InjectRamp = true;
    Capture_StartRecord();
    // The load left one result; the second is that of the recording, which ends on the audio
    // thread and is therefore waited for.
    ASSERT_TRUE(WaitFor([] { return Reports(6).size() == 2; }));
    EXPECT_EQ(Reports(6)[1], (Report{6, 1, 0}));
    EXPECT_EQ(Capture_GetRecordedCount(), n);
    // Progress of the recording: 0 first, rising, then 100 last.
    std::vector<Report> rec;
    // Progress of the load is in the same list, so only operation 1 is kept.
    for (const Report& r : Reports(5))
        if (r.a == 1)
            rec.push_back(r);
    ASSERT_GE(rec.size(), 2u);
    EXPECT_EQ(rec.front().b, 0u);
    EXPECT_EQ(rec.back().b, 100u);
    for (std::size_t i = 1; i + 1 < rec.size(); ++i)
        EXPECT_LE(rec[i - 1].b, rec[i].b);

    Capture_SaveRecording();
    EXPECT_EQ(Reports(6).back(), (Report{6, 2, 0}));
    const std::string wav = ReadFile(CapturePath("CaptureRecord.wav"));
    // A 44-byte header and two bytes per sample: 44 + 96,074 = 96,118.
    ASSERT_EQ(wav.size(), 44 + 2 * n);
    uint32_t data = 0;
    // The size of the data chunk is the last field of the header, at offset 40.
    std::memcpy(&data, wav.data() + 40, 4);
    EXPECT_EQ(data, 2 * n);
    EXPECT_EQ(wav.substr(0, 4), "RIFF");
    // The recording is the injected ramp from the first sample on.
    for (uint32_t k = 0; k < n; k += 997) {
        int16_t s;
        std::memcpy(&s, wav.data() + 44 + 2 * k, 2);
        // Rebuilds the value the hook injected, for example 0.497 at k = 997, which is stored as
        // 16285. This holds only while the capture gain is 1.
        const float x = static_cast<float>(k % 1000) / 1000.0f - 0.5f;
        EXPECT_EQ(s, static_cast<int16_t>(std::nearbyint(x * 32767.0f))) << k;
    }
    // Saving keeps the recording; a second save succeeds again.
    Capture_SaveRecording();
    EXPECT_EQ(Reports(6).back(), (Report{6, 2, 0}));
    EXPECT_FALSE(access(CapturePath("CaptureRecord.wav.tmp").c_str(), F_OK) == 0);
    // Clear forgets it.
    Capture_Clear();
    // With the recording cleared, the save is refused with code 1.
    Capture_SaveRecording();
    EXPECT_EQ(Reports(6).back(), (Report{6, 2, 1}));
}

TEST_F(CaptureTest, LevelReportsThePeakEvery250ms)
{
    audio_.Start();
    Capture_Enter();
    g_InjectValue = 0.5f;
    Capture_OnLevel(56);  // +3.6 dB
    // Two reports show that the level is sent repeatedly and not just once after the event.
    ASSERT_TRUE(WaitFor([] { return Reports(7).size() >= 2; }));
    const Report r = Reports(7).back();
    EXPECT_EQ(r.a, 0u);
    // The float travels as raw bits in an integer field. Level 56 has a gain of about 1.5136, so a
    // peak near 0.757 is expected.
    EXPECT_NEAR(std::bit_cast<float>(r.b), 0.5f * Capture_GetLevelGain(56), 1e-5f);
}

TEST_F(CaptureTest, ReplayLoopsTheProgramAndZeroOnlyStops)
{
    audio_.Start();
    Capture_Enter();
    Capture_Replay(1);
    EXPECT_EQ(Capture_GetState(), 1u);
    EXPECT_EQ(Capture_GetMode(), 3u);
    Capture_Replay(0);
    EXPECT_EQ(Capture_GetState(), 0u);
    // Any non-zero value counts as start, not only 1.
    Capture_Replay(7);
    EXPECT_EQ(Capture_GetState(), 1u);
    Capture_Clear();
    EXPECT_EQ(Capture_GetState(), 0u);
}

TEST_F(CaptureTest, Refusals)
{
    // Mode off: load and record are refused; save too.
    Capture_OnLoadSignal();
    Capture_StartRecord();
    Capture_SaveRecording();
    // The three operations are refused in call order, and each still sends exactly one result.
    EXPECT_EQ(Reports(6), (std::vector<Report>{{6, 0, 1}, {6, 1, 1}, {6, 2, 1}}));

    audio_.Start();
    Capture_Enter();
    ASSERT_TRUE(Capture_IsModeOn());
    // Three bytes are not a whole number of 16-bit samples.
    WriteFile(CapturePath("odd.raw"), std::string(3, '\1'));
    WriteFile(CapturePath("empty.raw"), "");
    WriteFile(CapturePath("ok.raw"), std::string(64, '\0'));
    {
        std::ofstream big(CapturePath("big.raw"), std::ios::binary);
        // Seeking past the end and writing two bytes gives the file its size without writing all
        // of it. The size is even, so only the cap can be the reason for refusal.
        big.seekp(static_cast<std::streamoff>(kArea));  // 19,200,002 bytes
        big.write("\0", 2);
    }
    // The files outside the capture folder really exist, so their refusal comes from where they
    // lie and not from a failed lookup.
    board_->write("/usr/local/R382/UserData/Cloud/lu_credential.dat", std::string(48, 'k'));
    board_->write("/usr/local/R382/wifi/list.json", "[]");
    // The text of these paths lies inside the capture folder; only following the link shows that
    // the target does not.
    symlink(board_->path("/usr/local/R382/UserData/Cloud/lu_credential.dat").c_str(),
            CapturePath("cred.raw").c_str());
    symlink("/", CapturePath("out.raw").c_str());

    struct Case {
        const char* url;
        const char* line;
    };
    // Each line is searched for as a substring of the log. The empty URL includes the newline, to
    // show that nothing follows the prefix.
    const Case cases[] = {
        {"file:///usr/local/R382/capture/odd.raw", "[Capture] LoadSignal: bad size 3 (cap 19200000)"},
        {"file:///usr/local/R382/capture/empty.raw", "[Capture] LoadSignal: bad size 0 (cap 19200000)"},
        {"file:///usr/local/R382/capture/big.raw", "[Capture] LoadSignal: bad size 19200002 (cap 19200000)"},
        {"file:///usr/local/R382/capture/none.raw", "[Capture] LoadSignal: not found /usr/local/R382/capture/none.raw"},
        {"file://capture/ok.raw", "[Capture] LoadSignal: unsupported url file://capture/ok.raw"},
        {"file://", "[Capture] LoadSignal: unsupported url file://"},
        {"http:///usr/local/R382/capture/ok.raw", "[Capture] LoadSignal: unsupported url http://"},
        {"", "[Capture] LoadSignal: unsupported url \n"},
        {"file:///etc/hostname", "[Capture] LoadSignal: unsupported url file:///etc/hostname"},
        {"file:///usr/local/R382/capture/../UserData/Cloud/lu_credential.dat", "unsupported url"},
        {"file:///usr/local/R382/UserData/Cloud/lu_credential.dat", "unsupported url"},
        {"file:///usr/local/R382/wifi/list.json", "unsupported url"},
        {"file:///usr/local/R382/capture/cred.raw", "unsupported url"},  // a link into a hidden area
        {"file:///usr/local/R382/capture/out.raw", "unsupported url"},   // a link out of the tree
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        {
            std::lock_guard<std::mutex> g(g_ReportLock);
            g_Reports.clear();
        }
        Capture_SetSignalUrl(c.url);
        testing::internal::CaptureStdout();
        Capture_OnLoadSignal();
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_NE(out.find(c.line), std::string::npos) << out;
        EXPECT_EQ(Reports(6), (std::vector<Report>{{6, 0, 1}}));
        // A refused load must leave no signal behind, or the record request after it would start.
        EXPECT_EQ(CapSig_Length(0), 0u);
        // No signal: record is refused.
        Capture_StartRecord();
        EXPECT_EQ(Reports(6).back(), (Report{6, 1, 1}));
    }
    // Save with nothing recorded.
    Capture_SaveRecording();
    EXPECT_EQ(Reports(6).back(), (Report{6, 2, 1}));
    // A good load after all that works, and a failed one unloads it again.
    Capture_SetSignalUrl("file:///usr/local/R382/capture/ok.raw");
    Capture_OnLoadSignal();
    EXPECT_EQ(Reports(6).back(), (Report{6, 0, 0}));
    // 64 bytes are 32 samples.
    EXPECT_EQ(CapSig_Length(0), 32u);
    Capture_SetSignalUrl("file:///usr/local/R382/capture/odd.raw");
    Capture_OnLoadSignal();
    // The failed load also drops the good signal from before, so a recording can't start with one
    // the user has replaced.
    EXPECT_EQ(CapSig_Length(0), 0u);
    Capture_StartRecord();
    EXPECT_EQ(Reports(6).back(), (Report{6, 1, 1}));
}

TEST_F(CaptureTest, LooperHeldBusyRefusesEntry)
{
    // Nothing clears the flag during the call, so Capture_Enter waits until it times out.
    Looper_SetBusy();
    testing::internal::CaptureStdout();
    Capture_Enter();
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("[Capture] Looper clear wait timeout"), std::string::npos);
    EXPECT_FALSE(Capture_IsModeOn());
    EXPECT_FALSE(Capture_IsActive());
    // A refused entry has to undo its preparations: the edit lock is released, no reinit stays
    // requested and the main output is open again.
    EXPECT_EQ(FxEditLock_GetDepth(), 0u);
    EXPECT_EQ(Engine_GetFlags() & kEngineFlagReinitAll, 0u);
    EXPECT_EQ(*Engine_GetOutputGainPtr(0), 0x7FFFFFFF);  // main output back in
    Capture_OnLoadSignal();
    EXPECT_EQ(Reports(6), (std::vector<Report>{{6, 0, 1}}));
    // Once the looper is idle, entry works.
    Looper_ClearBusy();
    audio_.Start();
    Capture_Enter();
    EXPECT_TRUE(Capture_IsModeOn());
}

TEST_F(CaptureTest, ExitWhileRecordingReturnsToTheChain)
{
    // Runs once without a send and once with bit 3 set, because the gain of output 1 after leaving
    // depends on it.
    for (uint32_t sendMask : {0u, 1u << 3}) {
        SCOPED_TRACE(sendMask);
        PatchData_SetAssignMask(0, sendMask);
        audio_.Start();
        Capture_Enter();
        // Ten seconds of signal, or 7500 periods. The exit comes once more than 100 periods are
        // recorded, long before the natural end.
        std::vector<int16_t> sig(480000, 1000);
        WriteFile(CapturePath("long.raw"), Raw(sig));
        Capture_SetSignalUrl("file:///usr/local/R382/capture/long.raw");
        Capture_OnLoadSignal();
        g_InjectValue = 0.3f;
        Capture_StartRecord();
        ASSERT_TRUE(WaitFor([] { return Capture_GetRecordPosition() > 6400; }));
        Capture_Exit(FxBypass_SendOn());
        EXPECT_FALSE(Capture_IsModeOn());
        EXPECT_FALSE(Capture_IsActive());
        EXPECT_EQ(Capture_GetState(), 0u);
        EXPECT_EQ(CapSig_Length(0), 0u);
        const uint8_t* pool = RecBufferPool_Get();
        bool zero = true;
        // Samples the whole pool at a coarse stride, which is quick but could step over a small
        // leftover.
        for (std::size_t i = 0; i < RecBufferPool_Size() && zero; i += 4093)
            zero = pool[i] == 0;
        EXPECT_TRUE(zero);
        // Compares the pool with itself shifted by one byte. Equality means each byte equals its
        // neighbour, and as the first is 0 the whole first MiB is.
        EXPECT_EQ(std::memcmp(pool, pool + 1, 1 << 20), 0);
        EXPECT_EQ(pool[kArea], 0);
        // Output 1 comes back at full gain only when a send is assigned; otherwise it stays at 0.
        EXPECT_EQ(*Engine_GetOutputGainPtr(1), sendMask ? 0x7FFFFFFF : 0);
        EXPECT_EQ(*Engine_GetOutputGainPtr(0), 0x7FFFFFFF);
        EXPECT_EQ(FxEditLock_GetDepth(), 0u);
        // The recording is gone with the mode.
        Capture_SaveRecording();
        EXPECT_EQ(Reports(6).back(), (Report{6, 2, 1}));
        // The next pass calls Start again, which needs this thread joined.
        audio_.Stop();
    }
}

// --- the recording file -------------------------------------------------------------------

uint64_t g_FakeFree = 0;
// Replaces the free space query: returning 0 means the value in avail is valid.
int FakeFree(const char*, uint64_t* avail)
{
    *avail = g_FakeFree;
    return 0;
}
int NoStatvfs(const char*, uint64_t*)
{
    // Reports a failed query and leaves avail untouched.
    return -1;
}

TEST_F(CaptureTest, WavHeaderAndProgress)
{
    // 1,400,000 bytes are more than one piece of 1 MiB and less than two, so the data takes two
    // writes.
    std::vector<int16_t> s(700000);
    for (std::size_t i = 0; i < s.size(); ++i)
        s[i] = static_cast<int16_t>(i * 7);
    // Static so that the lambda can use it without a capture, which keeps it convertible to a
    // plain function pointer. It is cleared because it survives a repeated run of the test.
    static std::vector<std::pair<uint32_t, uint32_t>> calls;
    calls.clear();
    ASSERT_EQ(PutRecording(s.data(), s.size(), [](uint32_t d, uint32_t t) { calls.push_back({d, t}); }), 0);
    const std::string wav = ReadFile(CapturePath("CaptureRecord.wav"));
    ASSERT_EQ(wav.size(), 44 + 1400000u);
    // Little-endian fields: 0x00155CE4 is 1,400,036, the data size plus 36; 0xBB80 is 48000 Hz;
    // 0x17700 is 96000 bytes per second; 0x00155CC0 is the 1,400,000 bytes of data.
    const uint8_t want[44] = {'R', 'I', 'F', 'F', 0xE4, 0x5C, 0x15, 0x00, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ',
                              16, 0, 0, 0, 1, 0, 1, 0, 0x80, 0xBB, 0, 0, 0x00, 0x77, 0x01, 0x00,
                              2, 0, 16, 0, 'd', 'a', 't', 'a', 0xC0, 0x5C, 0x15, 0x00};
    EXPECT_EQ(std::memcmp(wav.data(), want, 44), 0);
    EXPECT_EQ(std::memcmp(wav.data() + 44, s.data(), 1400000), 0);
    // Header, then 1 MiB pieces.
    const std::vector<std::pair<uint32_t, uint32_t>> wantCalls = {
        {44, 1400044}, {44 + 1048576, 1400044}, {1400044, 1400044}};
    EXPECT_EQ(calls, wantCalls);
    EXPECT_NE(access(CapturePath("CaptureRecord.wav.tmp").c_str(), F_OK), 0);
}

TEST_F(CaptureTest, RecordingFileFailures)
{
    std::vector<int16_t> s(1000, 5);
    const std::string old = "old recording";
    // The space demanded is the file itself plus a reserve of 4 MiB, together 4,196,348 bytes.
    const uint64_t need = 2 * 1000 + 4194304 + 44;
    struct Case {
        const char* what;
        uint64_t free;
        CaptureFreeSpaceFn query;
        int want;
    };
    // The 13 bytes of the old file count as available, since the new one replaces it. So 4,196,334
    // free bytes fail and 4,196,335 succeed, which pins the limit to the byte. When the query
    // itself fails, the save goes ahead.
    const Case cases[] = {
        {"no space", need - 1 - old.size(), FakeFree, 5},
        {"just enough, the old file counted", need - old.size(), FakeFree, 0},
        {"nothing free", 0, FakeFree, 5},
        {"free space unknown", 0, NoStatvfs, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WriteFile(CapturePath("CaptureRecord.wav"), old);
        g_FakeFree = c.free;
        Capture_SetFreeSpaceQuery(c.query);
        testing::internal::CaptureStdout();
        EXPECT_EQ(PutRecording(s.data(), s.size(), nullptr), c.want);
        const std::string out = testing::internal::GetCapturedStdout();
        if (c.want == 5) {
            // The logged need is the file size of 2044 bytes, without the reserve.
            EXPECT_NE(out.find("[Capture] PutRecording: no space (avail " + std::to_string(c.free + old.size()) +
                               ", need 2044)"),
                      std::string::npos)
                << out;
            // A refused save must leave the previous recording as it was.
            EXPECT_EQ(ReadFile(CapturePath("CaptureRecord.wav")), old);
        } else {
            EXPECT_EQ(ReadFile(CapturePath("CaptureRecord.wav")).size(), 2044u);
        }
        EXPECT_NE(access(CapturePath("CaptureRecord.wav.tmp").c_str(), F_OK), 0);
    }
    Capture_SetFreeSpaceQuery(nullptr);
    // Code 3 stands for nothing to save, be it a null pointer or a count of zero.
    EXPECT_EQ(PutRecording(nullptr, 10, nullptr), 3);
    EXPECT_EQ(PutRecording(s.data(), 0, nullptr), 3);

    // A folder where the temporary file goes: it cannot be opened.
    WriteFile(CapturePath("CaptureRecord.wav"), old);
    ASSERT_EQ(mkdir(CapturePath("CaptureRecord.wav.tmp").c_str(), 0755), 0);
    testing::internal::CaptureStdout();
    EXPECT_EQ(PutRecording(s.data(), s.size(), nullptr), 2);
    EXPECT_NE(testing::internal::GetCapturedStdout().find(
                  "[Capture] PutRecording: cannot open /usr/local/R382/capture/CaptureRecord.wav.tmp"),
              std::string::npos);
    EXPECT_EQ(ReadFile(CapturePath("CaptureRecord.wav")), old);
    // rmdir succeeds only on an empty folder.
    EXPECT_EQ(rmdir(CapturePath("CaptureRecord.wav.tmp").c_str()), 0);  // still empty: nothing written

    // A folder with content where the recording goes: the rename fails.
    unlink(CapturePath("CaptureRecord.wav").c_str());
    ASSERT_EQ(mkdir(CapturePath("CaptureRecord.wav").c_str(), 0755), 0);
    WriteFile(CapturePath("CaptureRecord.wav/keep"), "x");
    testing::internal::CaptureStdout();
    // The temporary file is written in full before the rename fails, so the checks below also
    // require that it is removed again.
    EXPECT_EQ(PutRecording(s.data(), s.size(), nullptr), 6);
    EXPECT_NE(testing::internal::GetCapturedStdout().find("[Capture] PutRecording: write failed"), std::string::npos);
    EXPECT_NE(access(CapturePath("CaptureRecord.wav.tmp").c_str(), F_OK), 0);
    EXPECT_EQ(ReadFile(CapturePath("CaptureRecord.wav/keep")), "x");
}

// Each round saves in a forked child, kills it after a random delay and then requires the file to
// be entirely the old or entirely the new recording.
TEST_F(CaptureTest, SaveKilledAtRandomPointsLeavesOldOrNewWhole)
{
    const std::size_t n = 1500000;  // 3 MB
    // Each buffer repeats a single value and differs from the other, so a mix of both in one file
    // can't go unnoticed.
    std::vector<int16_t> a(n, 0x1111), b(n, 0x2222);
    const auto t0 = std::chrono::steady_clock::now();
    ASSERT_EQ(PutRecording(a.data(), n, nullptr), 0);
    // Kill points spread over a whole save and a little beyond.
    const auto save = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - t0);
    // One and a half times the measured save, at least 2000, plus 3000 microseconds. A save of 10
    // ms gives 18 ms, so kills can fall before, during and after the write.
    const uint32_t span = static_cast<uint32_t>(std::max<int64_t>(save.count() * 3 / 2, 2000)) + 3000;
    const std::string fileA = ReadFile(CapturePath("CaptureRecord.wav"));
    std::mt19937 rng(12345);
    int sawOld = 0, sawNew = 0;
    const std::vector<int16_t>* current = &a;
    for (int round = 0; round < 12; ++round) {
        // Always the buffer that is not in the file now, so old and new can be told apart.
        const std::vector<int16_t>* next = current == &a ? &b : &a;
        const std::string before = ReadFile(CapturePath("CaptureRecord.wav"));
        // Text still buffered would be copied into the child and might be printed twice.
        std::fflush(stdout);
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            PutRecording(next->data(), n, nullptr);
            // Leaves the child at once, without running the test framework's exit code or the
            // fixture's cleanup a second time.
            _exit(0);
        }
        std::this_thread::sleep_for(std::chrono::microseconds(rng() % span));
        // Harmless if the child has already finished: its pid stays reserved until waitpid
        // collects it.
        kill(pid, SIGKILL);
        int status = 0;
        // Waits until the child is really gone, so nothing writes while the file is read.
        waitpid(pid, &status, 0);
        const std::string after = ReadFile(CapturePath("CaptureRecord.wav"));
        std::vector<int16_t> w(next->begin(), next->end());
        // Both buffers have the same length, so size and header must match in either outcome.
        ASSERT_EQ(after.size(), 44 + 2 * n) << "round " << round;
        ASSERT_EQ(after.substr(0, 44), fileA.substr(0, 44));
        if (after == before) {
            ++sawOld;
        } else {
            ASSERT_EQ(std::memcmp(after.data() + 44, next->data(), 2 * n), 0) << "round " << round;
            ++sawNew;
            // Changes sides only when the new file arrived. After a kill that kept the old one,
            // the next round tries the same buffer again.
            current = next;
        }
    }
    // A leftover temporary file is harmless; the next save replaces it.
    ASSERT_EQ(PutRecording(b.data(), n, nullptr), 0);
    EXPECT_NE(access(CapturePath("CaptureRecord.wav.tmp").c_str(), F_OK), 0);
    // Printed and not asserted, because how many saves finish depends on the timing of the
    // machine.
    std::printf("old kept %d, new complete %d\n", sawOld, sawNew);
}

}  // namespace
