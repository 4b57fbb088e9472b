// The heaviest patches the effect-load budget admits on the simulated board,
// built through the patch change, then one 64-frame period of the running
// chain (AudioProcess_RunPeriod, the audio thread's own body) per iteration.
// "period_share" is the period's mean time over the 1.333 ms the period
// lasts, "quiet_share" the fastest mean over batches of 64 periods (on a
// shared machine the stretches no other program interrupts); "budget" is the
// patch's load total (limit 705.0). Every plan runs with its NAM units on the
// A2 path and on the generic WaveNet path; a table of all plans and the
// heaviest closes the run.
//
// The plans (the load figure does not count a DAZ model's filter banks, so
// the plans with DAZ units also run them at their largest, 32 + 32):
//   own        one NAM unit (all the budget admits beside a DAZ rig and a DAZ
//              head: 234 + 184.8 + 181.4), the DAZ rig and head on the two
//              paths of a splitter and a mixer, a send and a return, the demo
//              modules in the other seven units; the board's DAZ models (one
//              pre and one post section);
//   own 32+32  the same with DAZ models of 32 + 32 sections;
//   3 DAZ+IR   DAZ rig, head and rig (32 + 32) and an IR unit beside them;
//   3 rigs+IR  three DAZ rigs (32 + 32), the heaviest units, and an IR unit;
//   NAM+2 rigs the own plan with a second rig for the head (32 + 32): the
//              most model work beside a NAM unit (an IR unit no longer fits);
//   3 NAM      three NAM units and a boost (704.0).
// Master EQ bands off centre; the tuner's pitch front end runs in every
// period; the looper overdubs a closed loop while the rhythm plays.
#include "fxcore/chain/registry/check_effect_overload.h"
#include "fxcore/chain/module/dll_system.h"
#include "fxcore/chain/module/dloader.h"
#include "fxcore/chain/patch/empty_patch.h"
#include "fxcore/chain/registry/fx_category.h"
#include "fxcore/chain/module/fx_host_table.h"
#include "fxcore/chain/abi/fx_unit_ctx.h"
#include "fxcore/chain/settings/global.h"
#include "fxcore/chain/registry/make_effect_list.h"
#include "fxcore/chain/patch/patch_data.h"
#include "fxcore/chain/patch/patch_file.h"
#include "fxcore/core/audio/io/alsa.h"
#include "fxcore/core/audio/thread/audio_process.h"
#include "fxcore/core/audio/engine/engine.h"
#include "fxcore/core/audio/engine/engine_gains.h"
#include "fxcore/core/audio/engine/engine_master.h"
#include "fxcore/core/base/event_queue.h"
#include "fxcore/core/audio/engine/handoff.h"
#include "fxcore/core/startup/system.h"
#include "fxcore/link/api/patch/api_patch.h"
#include "fxcore/models/daz/daz_pool.h"
#include "fxcore/models/daz/daz_prm.h"
#include "fxcore/models/looper.h"
#include "fxcore/models/rhy_lp.h"
#include "fxcore/models/rhythm.h"
#include "fxcore/nam/engines/daz_amp_engine.h"
#include "fxcore/nam/engines/daz_head_engine.h"
#include "fxcore/nam/engines/engine_test_hooks.h"
#include "fxcore/nam/engines/nam_engine.h"
#include "fxcore/nam/engines/engine_builtin.h"
#include "support/fxcore/model_fixture.h"
#include "support/board_fixture.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr double kPeriodSeconds = 64.0 / 48000.0;
constexpr uint32_t kBoost = 0x01000010;
constexpr uint32_t kTremolo = 0x05000010;
constexpr uint32_t kNamCrunch = 0x17000000;  // demo_crunch.knam
constexpr uint32_t kDazRig = 0x14000000;     // demo_rig.kdna, arch 1
constexpr uint32_t kDazHead = 0x14000010;    // demo_head.kdna, arch 2

constexpr uint32_t kIrCab = 0x1B000000;      // demo_4x12.kir

struct Slot {
    uint32_t type;
    const char* what;
};
struct Plan {
    const char* name;
    bool fullBanks;  // DAZ models with 32 + 32 filter sections
    bool sounds;     // false: three demo NAM models in a row (about -110 dB each) fall below the output's last bit
    const Slot* slot;  // kUnitCount
};
constexpr Slot kEmpty = {0, "empty unit"};
const Slot kOwn[kUnitCount] = {
    {kBoost, "boost"},     {kNamCrunch, "NAM"},         {kTypeSend, "send"},    {kTypeReturn, "return"},
    {kTremolo, "tremolo"}, {kTypeSplitter, "splitter"}, {kDazRig, "DAZ rig"},   {kDazHead, "DAZ head"},
    {kTypeMixer, "mixer"}, {kBoost, "boost"},           {kTremolo, "tremolo"},  {kBoost, "boost"},
    {kTremolo, "tremolo"}, {kBoost, "boost"}};
// Three DAZ units (the pool's three instances) and an IR unit; unit 6 holds
// the head or a third rig.
const Slot kThreeDaz[kUnitCount] = {
    {kBoost, "boost"},     {kDazRig, "DAZ rig"},        {kTypeSend, "send"},    {kTypeReturn, "return"},
    {kTremolo, "tremolo"}, {kTypeSplitter, "splitter"}, {kDazHead, "DAZ head"}, {kDazRig, "DAZ rig"},
    {kTypeMixer, "mixer"}, {kIrCab, "IR"},              {kTremolo, "tremolo"},  {kBoost, "boost"},
    {kTremolo, "tremolo"}, {kBoost, "boost"}};
const Slot kThreeRigs[kUnitCount] = {
    kThreeDaz[0], kThreeDaz[1], kThreeDaz[2],  kThreeDaz[3],  kThreeDaz[4],  kThreeDaz[5],  {kDazRig, "DAZ rig"},
    kThreeDaz[7], kThreeDaz[8], kThreeDaz[9], kThreeDaz[10], kThreeDaz[11], kThreeDaz[12], kThreeDaz[13]};
const Slot kNamTwoRigs[kUnitCount] = {
    kOwn[0], kOwn[1], kOwn[2],  kOwn[3],  kOwn[4],  kOwn[5],  kOwn[6],
    {kDazRig, "DAZ rig"}, kOwn[8], kOwn[9], kOwn[10], kOwn[11], kOwn[12], kOwn[13]};
const Slot kThreeNam[kUnitCount] = {{kBoost, "boost"}, {kNamCrunch, "NAM"}, {kNamCrunch, "NAM"}, {kNamCrunch, "NAM"},
                                    kEmpty, kEmpty, kEmpty, kEmpty, kEmpty, kEmpty, kEmpty, kEmpty, kEmpty, kEmpty};
const Plan kPlans[] = {
    {"own", false, true, kOwn},          {"own 32+32", true, true, kOwn},  {"3 DAZ+IR", true, true, kThreeDaz},
    {"3 rigs+IR", true, true, kThreeRigs}, {"NAM+2 rigs", true, true, kNamTwoRigs},
    {"3 NAM", false, false, kThreeNam},
};
constexpr int kPlanCount = int(sizeof kPlans / sizeof kPlans[0]);

bool IsDaz(uint32_t type) { return type == kDazRig || type == kDazHead; }

// A DAZ model as the board's, with eight groups of four pre and four post
// sections: 32 + 32, the most a model's parameter networks describe.
std::string FullBankModel(uint32_t arch, const std::string& file, const std::string& typeName)
{
    fixture::DazParmLayout layout;
    fixture::DazGroupLayout g;
    g.pre.kinds = {0, 1, 2, 0};
    g.post.kinds = {0, 0, 2, 1};
    layout.groups.assign(8, g);
    const fixture::DazTables t = fixture::DazParm(layout);
    std::vector<float> core;
    if (arch == 1)
        core.assign(kDazAmpWeights.begin(), kDazAmpWeights.end());
    else
        core.assign(kDazHeadDefaultWeights.begin(), kDazHeadDefaultWeights.end());
    const std::string uidf = "{\"type_name\": \"" + typeName +
                             "\", \"parameters\": [{\"id\": 0, \"label\": \"Gain\", \"knob\": \"gain\"}]}";
    const fixture::Bytes b = fixture::Kdna(arch,
                                           {fixture::Parm(t.parm), fixture::Uidf(uidf), fixture::Tbla(t.tbla),
                                            fixture::Info("{\"loudness_db\": 1.0}"), fixture::Floats("CORE", core)},
                                           file);
    return std::string(b.begin(), b.end());
}

// A recorded guitar part, four seconds: plucked strings (Karplus-Strong)
// strummed as chords, re-struck every half second, with a little pick noise.
std::vector<int32_t> GuitarTake(void)
{
    const double chords[4][3] = {{82.4, 123.5, 164.8}, {110.0, 164.8, 220.0}, {98.0, 146.8, 196.0},
                                 {73.4, 110.0, 146.8}};
    const size_t n = 4 * 48000;
    std::vector<double> mix(n, 0.0);
    uint32_t seed = 12345;
    auto noise = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        return static_cast<double>(int32_t(seed)) / 2147483648.0;
    };
    for (size_t strike = 0; strike < 8; ++strike) {
        const double* chord = chords[strike % 4];
        for (int s = 0; s < 3; ++s) {
            const size_t period = size_t(48000.0 / chord[s]);
            std::vector<double> line(period);
            for (double& x : line)
                x = noise();
            const size_t start = strike * 24000 + size_t(s) * 240;
            for (size_t i = 0, k = 0; start + i < n && i < 24000; ++i, k = (k + 1) % period) {
                const size_t next = (k + 1) % period;
                line[k] = 0.498 * (line[k] + line[next]);
                mix[start + i] += 0.25 * line[k];
            }
        }
    }
    std::vector<int32_t> take(n);
    for (size_t i = 0; i < n; ++i)
        take[i] = int32_t(std::tanh(mix[i]) * 0.5 * 2147483647.0);
    return take;
}

// The engine as the start-up leaves it, on a fresh simulated board with its
// model libraries, the demo effect modules, the routing types and the voices.
class Rig {
public:
    Rig(const Plan& plan, bool generic)
        : plan_(plan), board_(std::string("--voices --efx-data '") + FXT_EFX_DATA + "'"), take_(GuitarTake())
    {
        WriteRoutingList();
        if (plan.fullBanks) {
            board_.write("/usr/local/R382/daz_data/demo_rig.kdna", FullBankModel(1, "demo_rig.kdna", "Demo Rig"));
            board_.write("/usr/local/R382/daz_data/demo_head.kdna", FullBankModel(2, "demo_head.kdna", "Demo Head"));
        }
        NamEngine_SetGenericPath(generic);
        FxUnitCtx_Init();
        FxHostTable_Fill();
        DLoader_Init();
        Global_Reload();
        Engine_Reset();
        DazPool_Init();
        DazAmpEngine_Build();
        DazHeadEngine_Build();
        NamEngine_Build();
        EngineGains_Init();
        MakeEffectList();
        FxCategory_Build();
        EmptyPatch_Init();
        System_InitChainState();
        static const bool queue = (EventQueue_Init(), true);
        (void)queue;
        EventQueue_Flush();
        PatchData_SetTempo(120);
        RhyLp_ResetForTest();  // the sequencer without its thread: one pass a period here
        RhyLp_SetFrameClock(Frames);
        RhyLp_SeqPass();  // the clock's first reading
        Rhythm_Init();
        Looper_Init();
        __atomic_store_n(Engine_GetOutputGainPtr(0), INT32_MAX, __ATOMIC_RELAXED);
        Global_SetMasterEqLow(14);
        Global_SetMasterEqLoMid(8);
        Global_SetMasterEqHiMid(16);
        Global_SetMasterEqHigh(12);
        Engine_ApplyMasterEq();
    }
    ~Rig() { NamEngine_SetGenericPath(false); }

    // Stores the plan as patch n (values from the installed packages when
    // known) and loads it as the start-up loads the last patch (no thread:
    // the data-store writer stays off, as threads do not start under qemu-user).
    void Select(uint32_t n, bool withValues)
    {
        PatchData p;
        EmptyPatch_Fill(&p);
        p.usedUnit = kUnitCount;
        for (uint32_t u = 0; u < kUnitCount; ++u) {
            UnitPrm r{};
            r.word[0] = 1;
            r.word[1] = plan_.slot[u].type;
            for (uint32_t w = 2; withValues && w < kUnitPrmWords; ++w)
                r.word[w] = DllSystem_GetPrmInit(u, w);
            for (uint32_t b = 0; b < kUnitBlockCount; ++b)
                p.unit[b][u] = r;
            for (UnitPrm& v : p.functionSetting.sceneUnit[u].variant)
                v = r;
            p.functionSetting.stompVariant[u] = r;
        }
        static uint8_t buf[kPatchFileMax];
        const int32_t size = Pack(buf, &p);
        char path[64];
        std::snprintf(path, sizeof path, "/usr/local/R382/UserData/Patch/PATCH%03u.kptc", n);
        board_.write(path, std::string(reinterpret_cast<const char*>(buf), size > 0 ? size_t(size) : 0));
        API_PatchChange(n);
    }

    // One period of the recorded input; the sequencer's pass after it.
    void Period(void)
    {
        Feed();
        AudioProcess_RunPeriod();
        Sequence();
    }
    void Feed(void)
    {
        for (uint32_t n = 0; n < 64; ++n) {
            const int32_t v = take_[(s_Frames + n) % take_.size()];
            g_AlsaXfer[0][2 * n] = v;
            g_AlsaXfer[0][2 * n + 1] = v;
            g_AlsaXfer[1][2 * n] = 0;
            g_AlsaXfer[1][2 * n + 1] = 0;
        }
    }
    void Sequence(void)
    {
        s_Frames += 64;
        RhyLp_SeqPass();
    }
    void Run(uint32_t periods)
    {
        for (uint32_t i = 0; i < periods; ++i)
            Period();
    }

    // The rhythm plays; a 1.5 s loop is recorded and closed, then overdubbed.
    std::string StartLooper(void)
    {
        Global_SetRhythmPattern(36);
        Global_SetRhythmLevel(80);
        Global_SetLooperLevel(80);
        RhyLp_ReqRhythm();
        Run(50);
        RhyLp_ReqRec();
        Run(1125);
        RhyLp_ReqCloseLoop();
        Run(400);
        RhyLp_ReqOverdub();
        Run(200);
        if (RhyLp_GetStatus() != kLpStatusOverdub)
            return "the looper is not overdubbing (status " + std::to_string(RhyLp_GetStatus()) + ")";
        return "";
    }

    // Empty when the running patch is the plan: every unit holds its type,
    // nothing is switched out, the models are bound with the plan's banks and
    // the chain's output sounds where the plan can (checked before the rhythm and the looper join it, so that they
    // cannot cover a silent chain; the board's demo NAM model is quiet, about
    // -110 dB, but a model left at zero weights gives exact zeros).
    std::string Check(void)
    {
        for (uint32_t u = 0; u < kUnitCount; ++u) {
            const Slot& slot = plan_.slot[u];
            if (g_CurPatch.unit[0][u].word[1] != slot.type || DllSystem_GetUnitType(u) != slot.type)
                return "unit " + std::to_string(u) + " does not hold its " + slot.what;
            if (IsDaz(slot.type)) {
                const DazCoreInstance* r = DazPrm_GetUnitInstance(u);
                if (!r || !r->bound)
                    return "unit " + std::to_string(u) + ": the DAZ model is not bound";
                const uint32_t banks = plan_.fullBanks ? 32u : 1u;
                if (r->preCount != banks || r->postCount != banks)
                    return "unit " + std::to_string(u) + ": DAZ banks " + std::to_string(r->preCount) + " + " +
                           std::to_string(r->postCount) + ", not " + std::to_string(banks) + " each";
            }
            if (slot.type == kNamCrunch && NamEngine_ApplyUnit(int(u)) != 0)
                return "unit " + std::to_string(u) + ": the NAM model did not load";
        }
        if (PatchData_GetOverloadUnit() != 0)
            return "units switched out by the budget";
        double peak = 0.0;
        for (int i = 0; i < 200; ++i) {
            Period();
            for (uint32_t n = 0; n < 64; ++n)
                peak = std::max(peak, std::fabs(double(g_AlsaXfer[0][2 * n]) / 2147483648.0));
        }
        if (plan_.sounds && !(peak > 1e-7))
            return "the output is silent";
        return "";
    }

private:
    static uint32_t Frames(void) { return s_Frames; }

    // The master list: the routing types and the demo modules.
    void WriteRoutingList(void)
    {
        const char* routing[] = {"FxLoop", "Send", "Return", "Splitter", "Mixer", "LineSelector"};
        std::string list = R"({"effects":[)";
        int order = 1;
        for (const char* f : routing) {
            board_.write(std::string(kEfxDataDir) + f + ".json",
                         std::string(R"({"type_name":")") + f + R"(","category":28,"parameters":[]})");
            list += R"({"Order":)" + std::to_string(order++) + R"(,"FileName":")" + f + R"(","IsLoaded":true},)";
        }
        for (const char* f : {"SimpleBoost", "SimpleTremolo"})
            list += R"({"Order":)" + std::to_string(order++) + R"(,"FileName":")" + f + R"(","IsLoaded":true},)";
        list.back() = ']';
        list += "}";
        board_.write(std::string(kEfxDataDir) + "efx_list.json", list);
    }

    const Plan& plan_;
    TestBoard board_;
    std::vector<int32_t> take_;
    static inline uint32_t s_Frames = 0;
};

// Every repetition's figures of a plan on each path (A2, generic).
struct Figure {
    std::vector<double> share[2], quiet[2];
    double budget = 0.0;
};
std::map<int, Figure> s_Figures;

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : 0.5 * (v[n / 2 - 1] + v[n / 2]);
}

void BM_PatchPeriod(benchmark::State& state)
{
    const int index = int(state.range(0));
    const Plan& plan = kPlans[index];
    const bool generic = state.range(1) != 0;
    Rig rig(plan, generic);
    rig.Select(100, false);
    rig.Select(101, true);
    std::string fault = rig.Check();
    if (fault.empty())
        fault = rig.StartLooper();
    if (!fault.empty()) {
        state.SkipWithError(("not the patch asked for: " + fault).c_str());
        return;
    }
    Handoff_SetConsumer(1);
    double seconds = 0.0, batch = 0.0, quiet = -1.0;
    int inBatch = 0;
    for (auto _ : state) {
        rig.Feed();
        const auto t0 = std::chrono::steady_clock::now();
        AudioProcess_RunPeriod();
        const auto t1 = std::chrono::steady_clock::now();
        rig.Sequence();
        const double s = std::chrono::duration<double>(t1 - t0).count();
        state.SetIterationTime(s);
        seconds += s;
        batch += s;
        if (++inBatch == 64) {
            if (quiet < 0.0 || batch / 64.0 < quiet)
                quiet = batch / 64.0;
            batch = 0.0;
            inBatch = 0;
        }
    }
    Handoff_SetConsumer(0);
    const double share = seconds / double(state.iterations()) / kPeriodSeconds;
    const double budget = CheckEffectOverload_SumMask(0x3FFF);
    state.counters["period_share"] = share;
    state.counters["quiet_share"] = quiet / kPeriodSeconds;
    state.counters["budget"] = budget;
    state.SetLabel(std::string(plan.name) + (generic ? ", NAM generic" : ", NAM A2"));
    Figure& f = s_Figures[index];
    f.budget = budget;
    f.share[generic].push_back(share);
    f.quiet[generic].push_back(quiet / kPeriodSeconds);
}
// A fixed count: one patch set-up per case. The instrument build runs it
// once under qemu, where only that it runs counts.
#if defined(__aarch64__)
constexpr int64_t kPeriods = 128;
#else
constexpr int64_t kPeriods = 6400;
#endif
BENCHMARK(BM_PatchPeriod)
    ->ArgsProduct({benchmark::CreateDenseRange(0, kPlanCount - 1, 1), {0, 1}})
    ->Iterations(kPeriods)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);

// Every plan's share of the period on both paths (mean, and in brackets the
// quiet figure; with repetitions the medians), and on each path the heaviest
// by its quiet figure.
void PrintFigures(void)
{
    if (s_Figures.empty())
        return;
    std::printf("\n%-10s %7s %20s %20s\n", "plan", "budget", "A2 (quiet)", "generic (quiet)");
    int heaviest[2] = {-1, -1};
    double share[2] = {}, quiet[2] = {-1.0, -1.0};
    for (const auto& [index, f] : s_Figures) {
        std::printf("%-10s %7.1f", kPlans[index].name, f.budget);
        for (int g = 0; g < 2; ++g) {
            if (f.share[g].empty()) {
                std::printf(" %20s", "-");
                continue;
            }
            const double s = Median(f.share[g]), q = Median(f.quiet[g]);
            std::printf("     %6.2f%% (%5.2f%%)", 100.0 * s, 100.0 * q);
            if (q > quiet[g]) {
                heaviest[g] = index;
                share[g] = s;
                quiet[g] = q;
            }
        }
        std::printf("\n");
    }
    for (int g = 0; g < 2; ++g) {
        if (heaviest[g] >= 0)
            std::printf("heaviest, NAM %s: %s, period_share %.2f%%, quiet %.2f%%\n", g ? "generic" : "A2",
                        kPlans[heaviest[g]].name, 100.0 * share[g], 100.0 * quiet[g]);
    }
}

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    PrintFigures();
    return 0;
}
