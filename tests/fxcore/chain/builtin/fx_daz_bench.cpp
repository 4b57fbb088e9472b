// One period of a DAZ rig unit and a DAZ head unit on the real DAZ engines
// (built-in weights), each with 48 pre and 48 post biquads running; the
// counter "period_fraction" is their time as a share of a 64-frame period
// at 48 kHz (1.333 ms). "fma_ratio" is their time over that of their
// multiply-adds at the machine's FMA limit measured in the same run: the
// model's block, the rig's 1024-tap cabinet and five per biquad and frame
// (the time: the fastest mean over batches of 16 periods).
#include "fxcore/chain/builtin/fx_daz_head.h"
#include "fxcore/chain/builtin/fx_daz_rig.h"
#include "fxcore/models/daz/daz_pool.h"
#include "fxcore/models/daz/kdna.h"
#include "fxcore/nam/engines/daz_amp_engine.h"
#include "fxcore/nam/engines/daz_head_engine.h"
#include "support/fxcore/model_fixture.h"
#include "fxcore/models/daz/daz_bank.h"
#include "fxcore/chain/builtin/cab_fir.h"
#include "fxcore/nam/a2/a2_fast.h"
#include "support/fma_limit.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>

namespace {

uint32_t g_Prm[2][18];
uint32_t Live(uint32_t unit, uint32_t record) { return unit < 2 && record < 18 ? g_Prm[unit][record] : 0; }
void Ramp(float* t, float v, float, uint32_t) { *t = v; }
void Tick(uint32_t) {}
void Arm(FxCallbackFn, uint32_t, uint32_t) {}
float Div(float a, float b) { return a / b; }
float FromInt(int32_t x) { return float(x); }

struct Unit {
    alignas(128) float coe[1024] = {};
    alignas(128) uint8_t data[4096] = {};
    std::unique_ptr<CabFirState> cab = std::make_unique<CabFirState>();
    FxExramSlice exram{};
    float buf[128] = {};
    uint32_t word = 0, pitch = 0;
    FxUnitCtx ctx{};
    FxHostApi api{};
};

void Setup(Unit& u, uint32_t unit)
{
    u.exram = {reinterpret_cast<uint8_t*>(u.cab.get()), reinterpret_cast<uint8_t*>(u.cab.get() + 1),
               sizeof(CabFirState)};
    u.ctx = {unit, 0, u.coe, u.data, &u.exram, &u.word, &u.pitch};
    std::memset(&u.api, 0, sizeof u.api);
    u.api.buffer = u.buf;
    u.api.smoothFloatTime = Ramp;
    u.api.smoothFloatTick = Tick;
    u.api.unitPrmGetLive = Live;
    u.api.qfuncSetSlot[7] = Arm;
    u.api.fDiv = Div;
    u.api.fFromInt = FromInt;
    for (uint32_t r = 0; r < 18; ++r)
        g_Prm[unit][r] = 50;
    g_Prm[unit][0] = 1;
    g_Prm[unit][16] = 1;
}

// Eight groups of four biquads per bank, the counts then raised to 48 (the
// extra sections stay pass-through and cost the same).
void Bind(uint32_t unit, uint32_t arch)
{
    fixture::DazParmLayout layout;
    layout.ctrls = {"gain"};
    fixture::DazGroupLayout g;
    g.pre.kinds = {0, 1, 2, 0};
    g.post.kinds = {0, 0, 2, 1};
    g.pre.dims = {{1, 16}, {16, 13}};
    layout.groups.assign(8, g);
    const fixture::DazTables t = fixture::DazParm(layout);
    const std::string name = "bench" + std::to_string(unit) + ".kdna";
    fixture::WriteFile(name, fixture::Kdna(arch, {fixture::Parm(t.parm),
                                                  fixture::Uidf(R"({"parameters":[{"id":0,"knob":"gain"}]})"),
                                                  fixture::Tbla(t.tbla)},
                                           name));
    KdnaFile f{};
    Kdna_Open(name.c_str(), &f);
    DazCoreInstance* r = DazPrm_GetInstance(uint32_t(DazPool_Alloc(unit)));
    DazPrm_Bind(r, &f);
    r->preCount = 48;
    r->postCount = 48;
    Kdna_Close(&f);
}

// Argument 0: rig then head; 1: the rig alone; 2: the head alone.
void BM_DazRigAndHeadPeriod(benchmark::State& state)
{
    const int64_t mode = state.range(0);
    fixture::TempCwd cwd;
    DazAmpEngine_Build();
    DazHeadEngine_Build();
    DazPool_Init();
    Bind(0, 1);
    Bind(1, 2);
    Unit rig, head;
    Setup(rig, 0);
    Setup(head, 1);
    FxDazRig_Init(&rig.ctx, &rig.api);
    FxDazHead_Init(&head.ctx, &head.api);
    if (reinterpret_cast<FxDazCoe*>(rig.coe)->dazState.preCount != 48)
        state.SkipWithError("bind failed");
    float in[64];
    uint64_t frame = 0;
    const double perMac = FmaLimit_SecondsPerMac();
    FmaLimitTimer timer;
    const auto t0 = std::chrono::steady_clock::now();
    for (auto _ : state) {
        for (int n = 0; n < 64; ++n)
            in[n] = 0.2f * std::sin(2.0f * 3.14159265f * 110.0f * float(frame++) / 48000.0f);
        std::memcpy(rig.buf, in, sizeof in);
        std::memcpy(rig.buf + 64, in, sizeof in);
        if (mode != 2)
            FxDazRig_Process(&rig.ctx, &rig.api);
        std::memcpy(head.buf, rig.buf, sizeof rig.buf);
        if (mode != 1)
            FxDazHead_Process(&head.ctx, &head.api);
        benchmark::DoNotOptimize(head.buf);
        timer.Tick();
    }
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    state.counters["period_fraction"] = s / double(state.iterations()) / (64.0 / 48000.0);
    const uint64_t rigMacs = FmaLimit_DazUnitMacs(true, 48);
    const uint64_t headMacs = FmaLimit_DazUnitMacs(false, 48);
    const uint64_t macs = (mode != 2 ? rigMacs : 0) + (mode != 1 ? headMacs : 0);
    state.counters["fma_ratio"] = timer.Fastest() / (double(macs) * perMac);
}
BENCHMARK(BM_DazRigAndHeadPeriod)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

// One bank of n sections over a 64-frame block, its targets reached (the
// cascade alone); "fma_ratio" against its five multiply-adds per section and frame.
void BM_DazBankCascade(benchmark::State& state)
{
    const int32_t n = int32_t(state.range(0));
    static DazBankTargets targets;
    float cur[kDazBankSections * 5], hist[kDazBankSections * 4] = {};
    for (int32_t s = 0; s < kDazBankSections; ++s) {
        const float c[5] = {0.9f, -0.3f + 0.01f * float(s), 0.1f, 1.2f - 0.01f * float(s), -0.5f};
        std::memcpy(targets.coef + 5 * s, c, sizeof c);
        std::memcpy(cur + 5 * s, c, sizeof c);
    }
    uint32_t jump = 0, countdown = 0;
    float buf[64], wave[4096];
    for (int i = 0; i < 4096; ++i)
        wave[i] = 0.2f * std::sin(0.0144f * float(i));
    uint64_t frame = 0;
    const double perMac = FmaLimit_SecondsPerMac();
    FmaLimitTimer timer;
    for (auto _ : state) {
        std::memcpy(buf, wave + (frame++ % 64) * 64, sizeof buf);
        DazBank_RunCascade(&targets, cur, hist, n, &jump, &countdown, buf, 64, 0.25f);
        benchmark::DoNotOptimize(buf);
        timer.Tick();
    }
    state.counters["fma_ratio"] = timer.Fastest() / (double(FmaLimit_BankMacs(n)) * perMac);
}
BENCHMARK(BM_DazBankCascade)->Arg(8)->Arg(32)->Arg(48)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
