// A DAZ rig and a DAZ head unit in the running chain (real DAZ engines,
// built-in weights) while their knobs and plain level move and the deferred
// calls morph the banks: finite output and no step beyond what the ramps allow.
#include "fxcore/chain/edit/parametr_edit.h"
#include "fxcore/core/audio/dsp/qfunc.h"
#include "fxcore/models/daz/daz_prm.h"
#include "fxcore/nam/engines/daz_amp_engine.h"
#include "fxcore/nam/engines/daz_head_engine.h"
#include "unit_rig.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>

namespace {

using namespace unit_rig;

std::vector<fixture::Section> Model(uint32_t seed)
{
    fixture::DazParmLayout layout;
    layout.ctrls = {"gain", "tone"};
    layout.seed = seed;
    fixture::DazGroupLayout g;
    g.pre.src = {0, 1};
    g.pre.kinds = {0, 1, 2};
    g.pre.dims = {{2, 8}, {8, 10}};
    g.post.src = {1};
    g.post.kinds = {0, 2};
    layout.groups = {g, g};
    const fixture::DazTables t = fixture::DazParm(layout);
    const std::string uidf = R"({"category":20,"parameters":[{"id":0,"label":"Gain","knob":"gain"},)"
                             R"({"id":1,"label":"Tone","knob":"tone"},{"id":2,"label":"Level","knob":""}]})";
    return {fixture::Parm(t.parm), fixture::Uidf(uidf), fixture::Tbla(t.tbla),
            fixture::Info(R"({"loudness_db":-12.5})")};
}

class DazChainTest : public UnitRigTest {
protected:
    void SetUp() override
    {
        UnitRigTest::SetUp();
        loop_.Stop();
        DazAmpEngine_Build();
        DazHeadEngine_Build();
        DazPrm_ForgetLoaded();
        fixture::WriteBoardFile("/usr/local/R382/daz_data/d1.kdna", fixture::Kdna(1, Model(3), "d1.kdna"));
        fixture::WriteBoardFile("/usr/local/R382/daz_data/d2.kdna", fixture::Kdna(2, Model(4), "d2.kdna"));
    }
};

TEST_F(DazChainTest, KnobsMoveWhileAudioRuns)
{
    Watch w;
    loop_.onPeriod = [&w](const int32_t* left) { w.Period(left); };
    loop_.Start(true);
    TypeChange(0, kDaz1);
    TypeChange(1, kDaz2);
    ASSERT_EQ(Type(0), kDaz1);
    ASSERT_EQ(Type(1), kDaz2);
    ASSERT_EQ(DazPrm_GetUnitInstance(0)->bound, 1u);
    ASSERT_EQ(DazPrm_GetUnitInstance(1)->bound, 1u);
    WaitPeriods(w, 200);
    w.Reset();
    WaitPeriods(w, 400);
    const double natural = w.maxStep.load();
    const double peak = w.peak.load();
    ASSERT_GT(peak, 0.001);

    uint32_t seed = 777;
    auto next = [&seed](uint32_t n) {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 16) % n;
    };
    // First the knobs alone, then with the plain level too. The bank sections
    // glide in period steps; the module takes the level once per period, so
    // its 768-sample ramp moves in steps of 64/768 of the change (at most 0.6
    // here, on a level of at least 0.7). An unfaded switch would step by
    // about the peak.
    for (int phase = 0; phase < 2; ++phase) {
        SCOPED_TRACE(phase == 0 ? "knobs" : "knobs and level");
        w.Reset();
        for (int i = 0; i < 60; ++i) {
            const uint32_t u = next(2);
            const uint32_t idx = next(phase == 0 ? 2 : 3);  // gain, tone, level
            ParametrEdit_SetValue(u, idx, 35 + next(31));
            for (int k = 0; k < 4; ++k) {
                QFunc_Tick();
                WaitPeriods(w, 2);
            }
        }
        for (int k = 0; k < 20; ++k)
            QFunc_Tick();
        WaitPeriods(w, 50);
        double allowed = 5.0 * natural + 3.0 * peak / 240.0;
        if (phase == 1)
            allowed += w.peak.load() * (0.6 * 64.0 / 768.0) / 0.7;
        EXPECT_EQ(w.nonFinite.load(), 0u);
        EXPECT_LE(w.maxStep.load(), allowed) << "natural " << natural << " peak " << peak;
        std::printf("%s: largest step %g (natural %g, allowed %g, peak %g)\n", phase == 0 ? "knobs" : "level",
                    w.maxStep.load(), natural, allowed, w.peak.load());
    }
    loop_.Stop();
    for (uint32_t u = 0; u < 2; ++u) {
        const DazParamState* s = DazPrm_GetUnitInstance(u)->state;
        ASSERT_NE(s, nullptr);
        for (int k = 0; k < 2; ++k)
            EXPECT_NEAR(s->knobValue[k], s->knobTarget[k], 1e-6f) << "unit " << u;
    }
}

}  // namespace
