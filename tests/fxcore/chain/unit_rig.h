/*
 * Brings the engine up in a fixed order and then feeds it a test tone, so that tests can edit
 * units while audio is processed. UnitRigTest prepares the board, patch and registry before
 * PeriodLoop starts its thread. That thread fills g_AlsaXfer, runs one period in place and passes
 * the left output to onPeriod, where a Watch can measure it for the test thread to read. Set
 * onPeriod while the loop is stopped, and keep whatever it refers to alive until Stop has joined
 * the thread.
 */
#pragma once
// A running engine for the unit tests: a fresh board with routing JSON files
// and model files, a registry with three DAZ, four NAM and one IR entry, every
// unit blank, and an offline period loop on its own thread that drives the
// same period code the audio thread runs.
#include "fxcore/chain/module/dll_system.h"
#include "fxcore/chain/builtin/fx_blank.h"
#include "fxcore/chain/patch/patch_data.h"
#include "fxcore/chain/builtin/routing_fx.h"
#include "fxcore/chain/footswitch/special_fsw.h"
#include "fxcore/chain/module/type_change.h"
#include "fxcore/chain/module/type_memory.h"
#include "fxcore/core/audio/io/alsa.h"
#include "fxcore/core/audio/thread/audio_process.h"
#include "fxcore/core/audio/engine/engine.h"
#include "fxcore/core/audio/engine/engine_gains.h"
#include "fxcore/core/audio/engine/engine_units.h"
#include "fxcore/core/audio/engine/handoff.h"
#include "fxcore/core/audio/engine/engine_direct_writes.h"
#include "fxcore/core/audio/engine/routing.h"
#include "fxcore/core/audio/engine/smooth.h"
#include "fxcore/models/daz/daz_pool.h"
#include "fxcore/chain/module/fx_host_table.h"
#include "support/fxcore/model_fixture.h"
#include "support/board_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <unistd.h>

namespace unit_rig {

// Ids that Register adds to the registry. kDazOtherCat is registered under category 20 while its
// file names category 5, which gives the tests a mismatch.
constexpr uint32_t kDaz1 = 0x14000001, kDaz2 = 0x14000002, kDazOtherCat = 0x14000003;
constexpr uint32_t kNam1 = 0x17000001, kNam2 = 0x17000002, kNam3 = 0x17000003, kNamBad = 0x17000004;
constexpr uint32_t kIr1 = 0x1B000001;
// Not registered, for tests that need an id the registry does not hold.
constexpr uint32_t kUnknown = 0x0BADBEEF;

inline void WriteFiles(const TestBoard& board)
{
    const char* kRouting[6][2] = {
        {"FxLoop", R"([{"id":0,"label":"Send"},{"id":1,"label":"Return"},{"id":2,"label":"Dry"},{"id":3,"label":"Out"}])"},
        {"Send", R"([{"id":0,"label":"Send"},{"id":1,"label":"Through"}])"},
        {"Return", R"([{"id":0,"label":"Return"},{"id":1,"label":"Phase"},{"id":2,"label":"Dry"},{"id":3,"label":"Out"}])"},
        {"Splitter", R"([{"id":0,"label":"A"},{"id":1,"label":"B"}])"},
        {"Mixer", R"([{"id":0,"label":"A"},{"id":1,"label":"B"},{"id":2,"label":"Phase"}])"},
        {"LineSelector", R"([{"id":0,"label":"A"},{"id":1,"label":"B"}])"},
    };
    for (auto& r : kRouting)
        board.write(std::string(kEfxDataDir) + r[0] + ".json",
                    std::string(R"({"type_name":")") + r[0] + R"(","category":28,"parameters":)" + r[1] + "}");
    // Both texts go into DAZ files; they differ in the category alone, and d3.kdna gets the one
    // that disagrees with its registry entry.
    const std::string uidf = R"({"category":20,"parameters":[{"id":0,"label":"Gain"}]})";
    const std::string uidfOther = R"({"category":5,"parameters":[{"id":0,"label":"Gain"}]})";
    fixture::WriteBoardFile("/usr/local/R382/daz_data/d1.kdna",
                            fixture::Kdna(1, {fixture::Text("UIDF", uidf)}, "d1.kdna"));
    fixture::WriteBoardFile("/usr/local/R382/daz_data/d2.kdna",
                            fixture::Kdna(2, {fixture::Text("UIDF", uidf)}, "d2.kdna"));
    fixture::WriteBoardFile("/usr/local/R382/daz_data/d3.kdna",
                            fixture::Kdna(3, {fixture::Text("UIDF", uidfOther)}, "d3.kdna"));
    // One image serves all three good NAM files; bad.knam below is built with 1870 in place of
    // 1871 and without a loudness value.
    const auto nam = fixture::Knam(1, 3, 1871, {fixture::Text("INFO", R"({"loudness_db":-13.5})")});
    for (const char* f : {"n1.knam", "n2.knam", "n3.knam"})
        fixture::WriteBoardFile(std::string("/usr/local/R382/nam_data/") + f, nam);
    fixture::WriteBoardFile("/usr/local/R382/nam_data/bad.knam",
                            fixture::Knam(1, 3, 1870, {fixture::Text("INFO", "{}")}));
}

// The file names in the table must match those that WriteFiles creates.
inline void Register(void)
{
    DllSystem_BeginStatic();
    // Taken before the entries are added, so the eight below lie beyond the base count.
    DllSystem_SetBaseCount(DllSystem_Count());
    struct E {
        uint32_t id, cat;
        const char* file;
        uint8_t gear;
    } entries[] = {
        {kDaz1, 20, "d1.kdna", 0}, {kDaz2, 20, "d2.kdna", 0}, {kDazOtherCat, 20, "d3.kdna", 0},
        {kNam1, 23, "n1.knam", 1}, {kNam2, 23, "n2.knam", 2}, {kNam3, 23, "n3.knam", 0},
        {kNamBad, 23, "bad.knam", 0}, {kIr1, 27, "c1.kir", 0},
    };
    for (const E& e : entries) {
        DllCatalogEntry c{e.id, e.cat, e.file, e.file, nullptr, 1.0f, e.gear, 0};
        DllSystem_AddEntry(&c);
    }
}

// The offline period loop: a 50 Hz tone at the guitar input, one period after another.
class PeriodLoop {
public:
    explicit PeriodLoop(float amplitude = 0.2f) : amplitude_(amplitude) {}
    // Destroying a std::thread that is still joinable ends the process, so the loop is stopped
    // here even if a test left it running.
    ~PeriodLoop() { Stop(); }
    // The loop must not be running: assigning to a joinable std::thread terminates the program.
    // run_ is set before the thread exists, otherwise Body could see false and return at once.
    void Start(bool consumer)
    {
        run_ = true;
        Handoff_SetConsumer(consumer ? 1 : 0);
        thread_ = std::thread([this] { Body(); });
    }
    // Does nothing if the loop is not running, so TearDown and the destructor may call it after a
    // test already has. The join lets the current period finish before the consumer is taken away.
    // frame_ is kept, so a restart continues the tone where it stopped.
    void Stop()
    {
        if (!thread_.joinable())
            return;
        run_ = false;
        thread_.join();
        Handoff_SetConsumer(0);
    }
    // Whether the loop's thread runs (asked on the thread that starts and stops it).
    bool Running() const { return thread_.joinable(); }
    // While the loop runs: waits until periods have passed since the period
    // count from, pause() between looks (120 s against a hang). The count then.
    uint32_t AwaitPeriods(uint32_t from, uint32_t periods, void (*pause)()) const
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        uint32_t n = Routing_PeriodCount();
        // The unsigned difference stays right when the counter wraps: from 4294967295 to 1 is 2
        // periods. After a timeout the returned count is short of the target, which the caller has
        // to check.
        while (Running() && n - from < periods && std::chrono::steady_clock::now() < end) {
            pause();
            n = Routing_PeriodCount();
        }
        return n;
    }
    // Called on the loop thread after each period.
    std::function<void(const int32_t* left)> onPeriod;

private:
    // A period of 64 frames is 1.33 ms of audio, but the loop pauses for 50 us plus any scheduling
    // delay, so it can run well ahead of real time. One tone cycle is 48000 / 50 = 960 frames, or
    // 15 periods.
    void Body()
    {
        while (run_.load()) {
            for (uint32_t n = 0; n < 64; ++n) {
                const double s = amplitude_ * std::sin(2.0 * M_PI * 50.0 * static_cast<double>(frame_++) / 48000.0);
                // Full scale is 2147483647, so the amplitude must stay within 1 for the cast to
                // fit.
                const int32_t v = static_cast<int32_t>(s * 2147483647.0);
                g_AlsaXfer[0][2 * n] = v;
                g_AlsaXfer[0][2 * n + 1] = v;
                g_AlsaXfer[1][2 * n] = 0;
                g_AlsaXfer[1][2 * n + 1] = 0;
            }
            AudioProcess_RunPeriod();
            if (onPeriod) {
                int32_t left[64];
                // The period has replaced the input in g_AlsaXfer[0] with its output; the even
                // entries are the left channel.
                for (uint32_t n = 0; n < 64; ++n)
                    left[n] = g_AlsaXfer[0][2 * n];
                onPeriod(left);
            }
            usleep(50);
        }
    }
    float amplitude_;
    std::atomic<bool> run_{false};
    std::thread thread_;
    uint64_t frame_ = 0;
};

// What a period loop's output does: non-finite samples, the largest step
// between neighbouring left samples and the peak, from the period skip on.
struct Watch {
    // Atomics, because the loop thread writes them while the test thread reads and resets them.
    std::atomic<uint64_t> periods{0};
    std::atomic<uint32_t> nonFinite{0};
    std::atomic<double> maxStep{0.0};
    std::atomic<double> peak{0.0};
    // Touched by Period alone, hence on the loop thread, and so not atomic.
    double last = 0.0;
    bool haveLast = false;
    std::atomic<uint64_t> skip{0};

    void Period(const int32_t* left)
    {
        // Runs in skipped periods too, and neither Reset clears the count, so a single NaN at any
        // time stays visible.
        for (uint32_t i = 0; i < 128; ++i)
            if (!std::isfinite(g_MainBuf[i]))
                nonFinite.fetch_add(1);
        // The count before this period, so the first one is 0 and is measured when skip is 0.
        const uint64_t p = periods.fetch_add(1);
        for (uint32_t n = 0; n < 64; ++n) {
            const double y = left[n] / 2147483648.0;
            if (p >= skip) {
                if (haveLast)
                    maxStep.store(std::max(maxStep.load(), std::fabs(y - last)));
                peak.store(std::max(peak.load(), std::fabs(y)));
            }
            // Updated in skipped periods as well, so the first measured step is taken against the
            // sample just before it.
            last = y;
            haveLast = true;
        }
    }
    void Reset()
    {
        maxStep = 0.0;
        peak = 0.0;
    }
    // Also leaves the next skipPeriods periods out.
    void Reset(uint64_t skipPeriods)
    {
        Reset();
        // Counts from now: after 40 periods, Reset(100) sets skip to 140, and periods 40 to 139 go
        // unmeasured.
        skip = periods.load() + skipPeriods;
    }
};

// The engine's copies of the current patch's values: patch level, current
// scene's output level and the pedal mode words (5 or more read 1).
inline void ExpectEngineFollowsPatch(void)
{
    auto mode = [](uint32_t v) { return v >= 5 ? 1u : v; };
    EXPECT_EQ(EngineGains_GetPatchLevel(), PatchData_GetLevel());
    EXPECT_EQ(EngineGains_GetSceneLevel(), PatchData_GetOutLevel(g_CurScene)) << "scene " << g_CurScene;
    EXPECT_EQ(Routing_GetMode(), mode(PatchData_GetRoutingMode()));
    EXPECT_EQ(Routing_GetMode2(), mode(PatchData_GetRoutingMode2()));
}

// Needs a running loop whose onPeriod feeds this watch, since nothing else advances the count;
// there is no time limit.
inline void WaitPeriods(const Watch& w, uint64_t n)
{
    const uint64_t until = w.periods.load() + n;
    while (w.periods.load() < until)
        usleep(200);
}

class UnitRigTest : public testing::Test {
protected:
    // The order matters: files before the registry, the registry before the units are installed,
    // and the loop last, so that its thread meets a complete engine. Type memory and priority are
    // cleared because they could hold state from an earlier test.
    void SetUp() override
    {
        board_ = std::make_unique<TestBoard>("", false);
        WriteFiles(*board_);
        std::memset(&g_CurPatch, 0, sizeof g_CurPatch);
        std::memset(g_LiveUnitPrm, 0, sizeof(UnitPrm) * kUnitCount);
        g_CurScene = 0;
        g_CurPatch.usedUnit = 14;
        // Level 100 is a gain of 1.0, as is each scene's output level below.
        PatchData_SetLevel(100);
        for (uint32_t s = 0; s < 5; ++s)
            PatchData_SetOutLevel(s, 100);
        Engine_Reset();
        FxHostTable_Fill();
        Engine_SetSpecialResets(SpecialFsw_Reset, SpecialFsw_TempoReset);
        EngineGains_Init();
        PatchData_SetTempo(120);
        DazPool_Init();
        Routing_ResetForTest();
        Routing_Init();
        TypeMemory_Clear();
        TypeChange_ResetPriority();
        Register();
        for (uint32_t u = 0; u < kUnitCount; ++u)
            DllSystem_InstallUnit(u, 0);
        Engine_ReinitAllUnits();
        Engine_ClearDirectWrites();
        // Engine_ReinitAllUnits leaves smoothing off, so it is enabled here for the fades to work.
        Smooth_Enable();
        // Output 1 open and master level at unity, as after start-up.
        SharedWordOpen();
        loop_.Start(true);
    }
    void TearDown() override
    {
        // The loop thread must have ended before the board goes away.
        loop_.Stop();
        board_.reset();
    }
    static void SharedWordOpen(void)
    {
        __atomic_store_n(Engine_GetOutputGainPtr(0), INT32_MAX, __ATOMIC_RELAXED);
    }
    // Word 1 of a unit holds its type id; 0 is a blank unit.
    static uint32_t Type(uint32_t unit, uint32_t block = 0) { return g_CurPatch.unit[block][unit].word[1]; }

    // Declared before loop_, so it is destroyed after it.
    std::unique_ptr<TestBoard> board_;
    PeriodLoop loop_;
};

}  // namespace unit_rig
