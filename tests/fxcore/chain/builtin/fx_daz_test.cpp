// The DAZ rig and head modules in a unit, on the stand-in DAZ engine (input
// scaled plus an offset): package records, init (core, cabinet, loudness,
// knobs), the plain level parameter, knob changes through the deferred
// updates, the alias suppression switch and the path without banks.
#include "fxcore/chain/builtin/fx_daz_head.h"
#include "fxcore/chain/builtin/fx_daz_rig.h"

#include "support/fxcore/fake_daz_engine.h"
#include "fxcore/chain/builtin/fx_dsp.h"
#include "fxcore/models/daz/daz_pool.h"
#include "fxcore/models/daz/kdna.h"
#include "support/fxcore/model_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

// Plays the host for one rig or head unit and checks what the module does with its coefficient
// block, buffer and host calls. A test binds a generated model file to a pool instance with
// Install, builds a DazUnit, changes live records if needed, and then runs Init, Set and Period.
// The module reads its parameters back through Live, which finds the unit in g_Units. Ramps finish
// at once and deferred calls are only queued, so a test decides when each deferred step runs.
// Install has to come before Init, and DazModule resets the shared logs, pool and engine before
// each test.
struct RampCall {
    const float* target;
    float value;
    float samples;
    uint32_t wait;
    uint32_t aliasEnable;  // the filter's enable when the ramp was asked for
};
struct Armed {
    FxCallbackFn callback;
    uint32_t delay, unit;
};

struct DazUnit;
// Holds pointers without owning them. A DazUnit enters itself when built and clears its slot when
// destroyed, so two live units must not share a number.
DazUnit* g_Units[14];
std::vector<RampCall> g_Ramps;
std::vector<Armed> g_Armed;
// While set, Ramp also records this block's filter enable, which shows whether a ramp was asked
// for before or after the filter switched. It points into a DazUnit, so it must be cleared before
// that unit goes away.
const FxDazCoe* g_Watch;

// Declared early because the DazUnit constructor takes its address, while its body needs the
// complete DazUnit.
uint32_t Live(uint32_t unit, uint32_t record);
// Ramps land at once; each one is logged.
void Ramp(float* t, float v, float samples, uint32_t wait)
{
    // The log entry is made before the target is written, and a null g_Watch logs an enable of 0.
    g_Ramps.push_back({t, v, samples, wait, g_Watch ? g_Watch->aliasSup.enable : 0u});
    *t = v;
}
// Has nothing to advance, since Ramp has already stored the end value.
void Tick(uint32_t) {}
// Only queues the call. The test must run the callback itself, and that callback may queue the
// next one.
void Arm7(FxCallbackFn cb, uint32_t delay, uint32_t unit) { g_Armed.push_back({cb, delay, unit}); }
float Div(float a, float b) { return a / b; }
float FromInt(int32_t x) { return float(x); }

struct DazUnit {
    // Raw storage that Coe() views as an FxDazCoe, zeroed before Init sees it.
    alignas(128) float coe[1024];
    alignas(128) uint8_t data[4096];
    std::unique_ptr<CabFirState> cab = std::make_unique<CabFirState>();
    FxExramSlice exram{};
    float buf[128];
    uint32_t word = 0, pitch = 0;
    FxUnitCtx ctx{};
    FxHostApi api{};
    uint32_t prm[18];
    bool rig;

    DazUnit(uint32_t unit, bool isRig) : rig(isRig)
    {
        std::memset(coe, 0, sizeof coe);
        std::memset(data, 0, sizeof data);
        std::memset(buf, 0, sizeof buf);
        // A non-zero fill makes leftovers visible: a compared array that Init failed to write
        // would keep 0x55 bytes and differ from the expected cabinet.
        std::memset(cab.get(), 0x55, sizeof(CabFirState));
        // Start, one past the end, and byte size of the same cabinet block.
        exram = {reinterpret_cast<uint8_t*>(cab.get()), reinterpret_cast<uint8_t*>(cab.get() + 1),
                 sizeof(CabFirState)};
        ctx = {unit, 0, coe, data, &exram, &word, &pitch};
        // Host entries that are not assigned below stay null, so a module that needs another host
        // call needs it added here.
        std::memset(&api, 0, sizeof api);
        api.buffer = buf;
        api.smoothFloatTime = Ramp;
        api.smoothFloatTick = Tick;
        api.unitPrmGetLive = Live;
        api.qfuncSetSlot[7] = Arm7;
        api.fDiv = Div;
        api.fFromInt = FromInt;
        FxPackage pkg{};
        (rig ? FxDazRig_GetPackage : FxDazHead_GetPackage)(&pkg);
        // Live values start at each record's own default, as read from the package table.
        for (uint32_t r = 0; r < 18; ++r)
            prm[r] = pkg.table[r].init;
        // The on/off record defaults to 0, so it is raised here to make the unit start switched
        // on.
        prm[0] = 1;
        g_Units[unit] = this;
    }
    ~DazUnit() { g_Units[ctx.unit] = nullptr; }
    FxDazCoe* Coe() { return reinterpret_cast<FxDazCoe*>(coe); }
    // OnOff runs after Init so that the finished block also takes the state of record 0.
    void Init()
    {
        (rig ? FxDazRig_Init : FxDazHead_Init)(&ctx, &api);
        (rig ? FxDazRig_OnOff : FxDazHead_OnOff)(&ctx, &api);
    }
    void Set(uint32_t record, uint32_t value)
    {
        // The value is stored before the callback runs, because onChange gets no value argument
        // and has to read the live record.
        prm[record] = value;
        FxPackage pkg{};
        (rig ? FxDazRig_GetPackage : FxDazHead_GetPackage)(&pkg);
        pkg.table[record].onChange(&ctx, &api);
    }
    void Period(const float* in)
    {
        // Both 64-sample halves get the same input, and the module then works in place on buf.
        std::memcpy(buf, in, 64 * sizeof(float));
        std::memcpy(buf + 64, in, 64 * sizeof(float));
        (rig ? FxDazRig_Process : FxDazHead_Process)(&ctx, &api);
    }
};

uint32_t Live(uint32_t unit, uint32_t record)
{
    // A unit number out of range, an empty slot or a record past 17 reads as 0 instead of touching
    // memory.
    return unit < 14 && g_Units[unit] && record < 18 ? g_Units[unit]->prm[record] : 0;
}

// Binds pool instance `unit` (taken for that unit) to a model file.
void Install(uint32_t unit, uint32_t arch, const std::vector<fixture::Section>& sections)
{
    // Unit and arch are both in the name, so models for different units or archs get separate
    // files.
    const std::string name = "u" + std::to_string(unit) + "_" + std::to_string(arch) + ".kdna";
    fixture::WriteFile(name, fixture::Kdna(arch, sections, name));
    KdnaFile f{};
    ASSERT_EQ(Kdna_Open(name.c_str(), &f), 0u);
    const int32_t inst = DazPool_Alloc(unit);
    ASSERT_GE(inst, 0);
    DazCoreInstance* r = DazPrm_GetInstance(uint32_t(inst));
    // The parameter, loudness and cabinet loads take their data from the open file, so they all
    // come before Kdna_Close.
    DazPrm_Bind(r, &f);
    DazPrm_LoadLoudness(r, &f);
    // Only arch 1, the one used with the rig module, gets a cabinet table.
    if (arch == 1)
        DazPrm_LoadCabTable(r, &f);
    DazPrm_SetCore(r, name.c_str(), arch);
    Kdna_Close(&f);
}

// Builds the sections of a model with filter banks: one group whose pre bank follows control 0
// with two filters and whose post bank follows control 1 with one. The two pre kinds are what a
// preCount of 2 checks later.
std::vector<fixture::Section> Bound(const std::string& uidf, const std::string& info = R"({"loudness_db":-12.5})")
{
    fixture::DazParmLayout layout;
    layout.ctrls = {"gain", "tone"};
    fixture::DazGroupLayout g;
    g.pre.src = {0};
    g.pre.kinds = {0, 1};
    g.post.src = {1};
    g.post.kinds = {2};
    layout.groups = {g};
    const fixture::DazTables t = fixture::DazParm(layout);
    return {fixture::Parm(t.parm), fixture::Uidf(uidf), fixture::Tbla(t.tbla), fixture::Info(info)};
}

// Ids 0 and 1 name the controls that Bound defines, and id 3 is the plain level. Ids start at
// record 2, so id 3 is record 5.
const char* kLevelAt3 = R"({"parameters":[{"id":0,"knob":"gain"},{"id":1,"knob":"tone"},{"id":3,"knob":""}]})";

class DazModule : public ::testing::Test {
protected:
    // The pool, the memory of loaded cores and the engine counters outlive a test, so load counts
    // and instance numbers are only predictable after this reset.
    void SetUp() override
    {
        g_FakeDaz = FakeDazEngine{};
        g_Ramps.clear();
        g_Armed.clear();
        g_Watch = nullptr;
        DazPool_Init();
        DazPrm_ForgetLoaded();
    }
    // Model files are written and opened by relative name, so the directory has to stay in place
    // for the whole test.
    fixture::TempCwd cwd_;
};

TEST_F(DazModule, PackageRecords)
{
    for (auto getter : {FxDazRig_GetPackage, FxDazHead_GetPackage}) {
        FxPackage pkg{};
        getter(&pkg);
        ASSERT_EQ(pkg.count, 18u);
        const FxPrmDesc* t = pkg.table;
        EXPECT_EQ(t[0].max, 1u);
        EXPECT_EQ(t[0].init, 0u);
        EXPECT_EQ(t[1].max, 0xFFFFFFFFu);
        EXPECT_EQ(t[1].kind, 1u);
        EXPECT_NE(t[1].process, nullptr);
        // Fourteen knob records run from 0 to 100 and rest at the middle, which is why an
        // untouched level record gives a gain of 50 / 50 = 1.
        for (int r = 2; r <= 15; ++r) {
            EXPECT_EQ(t[r].max, 100u);
            EXPECT_EQ(t[r].init, 50u);
        }
        EXPECT_EQ(t[16].max, 1u);
        EXPECT_EQ(t[16].init, 1u);
        EXPECT_EQ(t[16].valueText, FxDsp_OnOffText);
        EXPECT_EQ(t[17].max, 100u);
        EXPECT_EQ(t[17].flags, kPrmFlagLast);
        // The last-record flag may appear on record 17 alone.
        for (int r = 0; r < 17; ++r)
            EXPECT_EQ(t[r].flags, 0u);
    }
    FxPackage rig{}, head{};
    FxDazRig_GetPackage(&rig);
    FxDazHead_GetPackage(&head);
    EXPECT_EQ(rig.table[1].process, FxDazRig_Process);
    EXPECT_EQ(head.table[1].process, FxDazHead_Process);
    EXPECT_EQ(rig.table[16].onChange, FxDazRig_SetSwitch);
    EXPECT_EQ(head.table[0].onChange, FxDazHead_OnOff);
}

TEST_F(DazModule, InitLoadsCoreOnceAndAppliesKnobs)
{
    Install(0, 2, Bound(kLevelAt3, R"({"loudness_db":-30.5})"));
    DazUnit u(0, false);
    // Set before Init, which has to pick it up: 20 of 100 gives the knob value 0.2 below.
    u.prm[2] = 20;
    u.Init();
    EXPECT_EQ(g_FakeDaz.loads[1], 1);
    EXPECT_EQ(g_FakeDaz.prewarms[1], 1);
    FxDazCoe* c = u.Coe();
    EXPECT_NEAR(c->loudness, 10.0f, 1e-5f);
    EXPECT_EQ(c->dazState.active, 1u);
    EXPECT_FLOAT_EQ(c->dazState.knobValue[0], 0.2f);
    EXPECT_EQ(c->dazState.preCount, 2u);
    EXPECT_EQ(DazPrm_GetUnitInstance(0)->state, &c->dazState);
    u.Init();  // same file: no second load
    EXPECT_EQ(g_FakeDaz.loads[1], 1);
    // The second Init prewarms the core again even though it does not load it.
    EXPECT_EQ(g_FakeDaz.prewarms[1], 2);
}

TEST_F(DazModule, PlainLevelMovesLevelOnly)
{
    Install(0, 1, Bound(kLevelAt3));
    DazUnit u(0, true);
    u.Init();
    FxDazCoe* c = u.Coe();
    // Copies of the first bank's target coefficients and of both knob targets, compared after the
    // level changes to show that the level leaves the filters alone.
    const std::vector<float> pre(c->dazState.targets[0].coef, c->dazState.targets[0].coef + 15);
    const float knobs[2] = {c->dazState.knobTarget[0], c->dazState.knobTarget[1]};
    const struct {
        uint32_t value;
        float level;
    } cases[] = {{0, 0.0f}, {50, 1.0f}, {100, 2.0f}};
    // The level is value / 50, so 0 mutes, 50 is unity and 100 doubles.
    for (const auto& k : cases) {
        g_Ramps.clear();
        u.Set(5, k.value);  // record 5 = id 3
        ASSERT_EQ(g_Ramps.size(), 1u);
        EXPECT_EQ(g_Ramps[0].target, &c->level);
        EXPECT_FLOAT_EQ(g_Ramps[0].value, k.level);
        // 768 samples are 16 ms at 48 kHz, or twelve periods.
        EXPECT_FLOAT_EQ(g_Ramps[0].samples, 768.0f);
        EXPECT_FLOAT_EQ(c->level, k.level);
    }
    EXPECT_EQ(std::vector<float>(c->dazState.targets[0].coef, c->dazState.targets[0].coef + 15), pre);
    EXPECT_EQ(c->dazState.knobTarget[0], knobs[0]);
    EXPECT_EQ(c->dazState.knobTarget[1], knobs[1]);
    // The level goes straight to its ramp and needs no deferred filter update.
    EXPECT_TRUE(g_Armed.empty());
    // Init takes the level from its record too.
    u.prm[5] = 25;
    // 25 / 50 gives the 0.5 expected below.
    u.Init();
    EXPECT_FLOAT_EQ(c->level, 0.5f);
}

TEST_F(DazModule, KnobChangeRunsOneStepPerDeferredCall)
{
    Install(0, 2, Bound(kLevelAt3));
    DazUnit u(0, false);
    u.prm[2] = 0;
    u.Init();
    FxDazCoe* c = u.Coe();
    // Set itself takes the first step of 25, so the value is 0.25 at once. The deferred calls then
    // bring it to 0.5, 0.75 and 1.0, which makes three.
    u.Set(2, 100);  // id 0: a change of 1.0 at knob step 25
    EXPECT_FLOAT_EQ(c->dazState.knobValue[0], 0.25f);
    int calls = 0;
    // The limit of 20 ends the loop if the callback keeps arming itself without arriving.
    while (!g_Armed.empty() && calls < 20) {
        // The entry is copied out and the queue cleared before the callback runs, so whatever is
        // queued afterwards comes from this call.
        const Armed a = g_Armed.back();
        g_Armed.clear();
        EXPECT_EQ(a.callback, FxDazHead_UpdateFilters);
        EXPECT_EQ(a.delay, 0u);
        EXPECT_EQ(a.unit, 0u);
        a.callback(&u.ctx, &u.api);
        ++calls;
    }
    EXPECT_EQ(calls, 3);
    EXPECT_FLOAT_EQ(c->dazState.knobValue[0], 1.0f);
    // The level record still has its default of 50, so moving a bank knob must leave the gain at
    // 1.
    EXPECT_FLOAT_EQ(c->level, 1.0f);
    // A knob that does not move arms nothing.
    u.Set(2, 100);
    EXPECT_TRUE(g_Armed.empty());
}

TEST_F(DazModule, SwitchFadesAroundTheFilterChange)
{
    Install(0, 2, Bound(kLevelAt3));
    DazUnit u(0, false);
    u.Init();
    FxDazCoe* c = u.Coe();
    g_Watch = c;
    // The switch record defaults to 1, so Init leaves the filter on, and the change tested below
    // is to off.
    ASSERT_EQ(c->aliasSup.enable, 1u);
    g_Ramps.clear();
    u.Set(16, 1);  // its current state
    EXPECT_TRUE(g_Ramps.empty());
    u.Set(16, 0);
    // One change gives exactly two ramps: 9 ms down (432 samples) with the wait flag set, then 5
    // ms up (240 samples) without it. The logged enable goes from 1 to 0 between them, so the
    // filter changes after the fade-out and before the fade-in.
    ASSERT_EQ(g_Ramps.size(), 2u);
    EXPECT_EQ(g_Ramps[0].target, &c->fade);
    EXPECT_FLOAT_EQ(g_Ramps[0].value, 0.0f);
    EXPECT_NEAR(g_Ramps[0].samples / 48.0f, 9.0f, 0.01f);  // ms
    EXPECT_EQ(g_Ramps[0].wait, 1u);
    EXPECT_EQ(g_Ramps[0].aliasEnable, 1u);
    EXPECT_FLOAT_EQ(g_Ramps[1].value, 1.0f);
    EXPECT_NEAR(g_Ramps[1].samples / 48.0f, 5.0f, 0.01f);
    EXPECT_EQ(g_Ramps[1].wait, 0u);
    EXPECT_EQ(g_Ramps[1].aliasEnable, 0u);  // switched while faded out
    // The watched block lives inside u, which is destroyed when the test ends.
    g_Watch = nullptr;
}

bool SameCabinet(const CabFirState& a, const CabFirState& b)
{
    // Compares the response, the input spectra and the time data bit for bit, leaving other fields
    // out. The expected state must therefore be computed with the same arithmetic, not merely come
    // close.
    return std::memcmp(a.hRe, b.hRe, sizeof a.hRe) == 0 && std::memcmp(a.hIm, b.hIm, sizeof a.hIm) == 0 &&
           std::memcmp(a.xRe, b.xRe, sizeof a.xRe) == 0 && std::memcmp(a.xIm, b.xIm, sizeof a.xIm) == 0 &&
           std::memcmp(a.time, b.time, sizeof a.time) == 0;
}

TEST_F(DazModule, CabinetTableAndPriming)
{
    std::vector<float> own(1024);
    for (size_t i = 0; i < own.size(); ++i)
        own[i] = 0.01f * std::sin(0.05f * float(i));
    // A table of 1024 values is used as given, while 512 values or none fall back to the default.
    // Raw offsets are divided by 0.31914893 so that they are 10 and 150 after the output scale.
    // The first still primes the cabinet and the second does not.
    struct Case {
        const char* name;
        std::vector<float> table;  // empty: no TBLB
        float rawOffset;           // engine output for silence
        bool own, primed;
    } cases[] = {
        {"own table", own, 0.0f, true, true},
        {"512 values", std::vector<float>(512, 0.2f), 0.0f, false, true},
        {"no table", {}, 0.0f, false, true},
        {"offset 10 after scaling", {}, 10.0f / 0.31914893f, false, true},
        {"offset 150 after scaling", {}, 150.0f / 0.31914893f, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case binds unit 0 afresh, so the pool and the loaded-core memory must be emptied
        // first.
        DazPool_Init();
        DazPrm_ForgetLoaded();
        g_FakeDaz.offset = c.rawOffset;
        std::vector<fixture::Section> s = Bound(kLevelAt3);
        if (!c.table.empty())
            s.push_back(fixture::Tblb(c.table));
        Install(0, 1, s);
        DazUnit u(0, true);
        u.Init();
        auto want = std::make_unique<CabFirState>();
        CabFir_SetIr(want.get(), c.own ? own.data() : CabFirDefaultTable);
        float sum = 0.0f;
        // Adds the offset 64 times instead of multiplying, so that rounding matches the byte
        // comparison below.
        for (int i = 0; i < 64; ++i)
            sum += c.rawOffset;
        // 0.004986702 is 0.31914893 / 64, so the priming value is the scaled mean of one silent
        // period. A raw offset of about 31.33 primes with 10.
        if (c.primed)
            CabFir_Prime(want.get(), 0.004986702f * sum);
        EXPECT_TRUE(SameCabinet(*u.cab, *want));
    }
}

TEST_F(DazModule, UnboundModelPlaysWithoutBanks)
{
    for (bool rig : {false, true}) {
        SCOPED_TRACE(rig ? "rig" : "head");
        DazPool_Init();
        // Without the parameter and table sections the banks stay inactive, but the level record
        // still applies.
        Install(0, rig ? 1 : 2, {fixture::Uidf(kLevelAt3)});
        DazUnit u(0, rig);
        // With the filter off, the expected output is a plain scale of the input, about 0.6 in
        // total.
        u.prm[16] = 0;  // alias suppression off
        u.Init();
        EXPECT_EQ(u.Coe()->dazState.active, 0u);
        EXPECT_FLOAT_EQ(u.Coe()->level, 1.0f);
        float in[64];
        for (int i = 0; i < 64; ++i)
            in[i] = 0.3f * std::sin(0.2f * float(i));
        if (rig) {
            // Compare with the cabinet alone.
            auto cab = std::make_unique<CabFirState>();
            CabFir_SetIr(cab.get(), CabFirDefaultTable);
            float want[64];
            for (int i = 0; i < 64; ++i)
                want[i] = 0.31914893f * (1.880311f * in[i]);
            // Starts from zeroed state and runs in place, like the unit's own first period.
            CabFir_Process(cab.get(), want, want);
            u.Period(in);
            for (int i = 0; i < 64; ++i)
                EXPECT_NEAR(u.buf[i], want[i], 1e-6f) << i;
        } else {
            u.Period(in);
            for (int i = 0; i < 64; ++i) {
                EXPECT_NEAR(u.buf[i], 0.31914893f * (1.880311f * in[i]), 1e-6f) << i;
                // Both halves must match exactly, not just within the tolerance.
                EXPECT_EQ(u.buf[i], u.buf[64 + i]);
            }
        }
    }
}

TEST_F(DazModule, BoundBanksShapeTheSignalAndMixFollowsOnOff)
{
    Install(0, 2, Bound(kLevelAt3));
    DazUnit u(0, false);
    // Keeps the alias filter from being the source of the difference measured below.
    u.prm[16] = 0;
    u.Init();
    float in[64];
    for (int i = 0; i < 64; ++i)
        in[i] = 0.3f * std::sin(0.2f * float(i));
    u.Period(in);
    double diff = 0;
    for (int i = 0; i < 64; ++i)
        diff += std::fabs(u.buf[i] - 0.31914893f * (1.880311f * in[i]));
    EXPECT_GT(diff, 1e-3);  // the banks act
    for (int i = 0; i < 128; ++i)
        EXPECT_TRUE(std::isfinite(u.buf[i]));
    // The ramp lands at once, so mix is already 0 for the next period and the output must equal
    // the input bit for bit.
    u.Set(0, 0);  // off: dry
    EXPECT_FLOAT_EQ(u.Coe()->mix, 0.0f);
    u.Period(in);
    for (int i = 0; i < 64; ++i)
        EXPECT_EQ(u.buf[i], in[i]);
}

}  // namespace
