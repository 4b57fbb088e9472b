// The built-in routing packages: each process formula on a small signal.
#include "fxcore/chain/patch/patch_data.h"
#include "fxcore/chain/builtin/routing_fx.h"
#include "fxcore/core/audio/engine/engine.h"
#include "fxcore/core/audio/engine/engine_gains.h"
#include "fxcore/core/audio/engine/engine_units.h"
#include "fxcore/core/audio/engine/input_blend.h"
#include "fxcore/core/audio/engine/routing.h"
#include "fxcore/core/audio/engine/smooth.h"
#include "fxcore/chain/module/fx_host_table.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace {

// Lies between units 1 and 5, where the mixer test places its splitters before and behind it.
constexpr uint32_t kUnit = 3;

// Install sets one package up on kUnit and Run sends a known block through it. The expected
// factors follow from the level words: 0, 40, 80 and 100 stand for gains 0, 0.5, 1 and 1.5.
class RoutingFxTest : public testing::Test {
protected:
    void SetUp() override
    {
        std::memset(&g_CurPatch, 0, sizeof g_CurPatch);
        Engine_Reset();  // smoothing off: every ramp lands at once
        FxHostTable_Fill();
        // Unity, set after the engine reset, so the measured factors come from the package
        // formulas alone.
        g_EngineGains[kGainLevelA] = 1.0f;
        g_EngineGains[kGainLevelB] = 1.0f;
        Routing_ResetForTest();
        Routing_Init();
        Routing_BeginPeriod();
        ctx_ = FxUnitCtx_Get(kUnit);
        api_ = FxHostApi_Get();
    }

    // Installs the package with the given live words (on/off, then P0..).
    void Install(FxPackageGetter getter, std::vector<uint32_t> words, float fade = 1.0f)
    {
        pkg_ = FxPackage{};
        pkg_.special = reinterpret_cast<const FxSpecialList*>(&pkg_);
        getter(&pkg_);
        std::memset(&g_LiveUnitPrm[kUnit], 0, sizeof(UnitPrm));
        g_LiveUnitPrm[kUnit].word[0] = words[0];
        // Word 1 belongs to the init and process record, so P0 goes to word 2: {1, 80, 40} fills
        // words 0, 2 and 3.
        for (std::size_t i = 1; i < words.size(); ++i)
            g_LiveUnitPrm[kUnit].word[i + 1] = words[i];
        // Init runs first, then on/off where the package has a handler for it.
        pkg_.table[1].onChange(ctx_, api_);
        if (pkg_.table[0].onChange)
            pkg_.table[0].onChange(ctx_, api_);
        // Written after both callbacks so that neither overrides the fade the test asked for.
        ctx_->coe[4] = fade;
    }

    // Runs the package once on a ramp signal; returns the output.
    std::vector<float> Run(std::vector<float>* in = nullptr)
    {
        // The second channel (from 64) has the opposite sign and another slope, so swapped or
        // mixed channels would show.
        for (uint32_t n = 0; n < 128; ++n)
            buf_[n] = 0.001f * static_cast<float>(n + 1) * (n < 64 ? 1.0f : -0.5f);
        // Copied before processing, which overwrites buf_ in place.
        if (in)
            in->assign(buf_, buf_ + 128);
        FxHostApi_SetBuffer(buf_);
        pkg_.table[1].process(ctx_, api_);
        // The host must not keep pointing at buf_, which goes away with the fixture.
        FxHostApi_SetBuffer(g_MainBuf);
        return std::vector<float>(buf_, buf_ + 128);
    }

    static bool Silent(const int32_t* block)
    {
        for (uint32_t n = 0; n < 64; ++n)
            if (block[n] != 0)
                return false;
        return true;
    }

    FxUnitCtx* ctx_ = nullptr;
    FxHostApi* api_ = nullptr;
    FxPackage pkg_{};
    float buf_[128];
};

TEST_F(RoutingFxTest, TablesAndGetters)
{
    struct Case {
        FxPackageGetter getter;
        uint32_t count;
        bool setsList;
    } cases[] = {
        {RoutingFx_GetLoopPackage, 6, false},  {RoutingFx_GetSendPackage, 4, true},  {RoutingFx_GetReturnPackage, 6, false},
        {RoutingFx_GetSplitterPackage, 4, true}, {RoutingFx_GetMixerPackage, 5, true}, {RoutingFx_GetLineSelectorPackage, 4, true},
    };
    for (const Case& c : cases) {
        FxPackage p{};
        // A non-null start value shows which getters write the field: those marked setsList leave
        // null, the others leave it alone.
        p.special = reinterpret_cast<const FxSpecialList*>(&p);
        c.getter(&p);
        EXPECT_EQ(p.count, c.count);
        EXPECT_EQ(p.special == nullptr, c.setsList);
        EXPECT_EQ(p.table[1].kind, 1u);
        EXPECT_EQ(p.table[1].max, 0xFFFFFFFFu);
        for (uint32_t r = 0; r < c.count; ++r)
            EXPECT_EQ(p.table[r].flags, r + 1 == c.count ? kPrmFlagLast : 0u);
    }
    char text[16];
    FxPackage p{};
    RoutingFx_GetMixerPackage(&p);
    EXPECT_EQ(p.table[4].valueText(0, text, sizeof text), 6u);
    EXPECT_STREQ(text, "Normal");
    p.table[4].valueText(1, text, sizeof text);
    EXPECT_STREQ(text, "Invert");
    EXPECT_EQ(RoutingFx_GetterOf(kTypeSplitter), RoutingFx_GetSplitterPackage);
    EXPECT_EQ(RoutingFx_GetterOf(0x12345678), nullptr);
    EXPECT_STREQ(RoutingFx_NameOf(kTypeLineSelector), "LineSelector");
}

// The curve is steeper above 80: 40 steps from 40 to 80 add 0.5, and so do the 20 steps from 80 to
// 100. The mixer's phase word shows up as a negative sign on the second level.
TEST_F(RoutingFxTest, LevelCurve)
{
    Install(RoutingFx_GetMixerPackage, {1, 100, 80, 0});
    EXPECT_FLOAT_EQ(ctx_->coe[0], 1.5f);
    EXPECT_FLOAT_EQ(ctx_->coe[1], 1.0f);
    Install(RoutingFx_GetMixerPackage, {1, 0, 40, 1});
    EXPECT_FLOAT_EQ(ctx_->coe[0], 0.0f);
    EXPECT_FLOAT_EQ(ctx_->coe[1], -0.5f);
}

TEST_F(RoutingFxTest, SendMutesThePathBehindIt)
{
    std::vector<float> in;
    // The dry level is 0, so the main path goes silent while the send still reaches output 2.
    Install(RoutingFx_GetSendPackage, {1, 80, 0}, 0.5f);
    std::vector<float> out = Run(&in);
    for (uint32_t n = 0; n < 128; ++n)
        EXPECT_FLOAT_EQ(out[n], 0.0f);
    EXPECT_FALSE(Silent(g_Out2Block));

    Install(RoutingFx_GetSendPackage, {1, 80, 40}, 0.5f);
    out = Run(&in);
    // Dry 40 gives 0.5, times the fade of 0.5.
    for (uint32_t n = 0; n < 128; ++n)
        EXPECT_FLOAT_EQ(out[n], 0.25f * in[n]);

    Engine_OutputInit();  // output 2's filters at rest
    Install(RoutingFx_GetSendPackage, {0, 80, 40}, 0.5f);
    out = Run(&in);
    // When off, the dry level of 40 is skipped and only the fade remains; otherwise this would be
    // 0.25 again.
    for (uint32_t n = 0; n < 128; ++n)
        EXPECT_FLOAT_EQ(out[n], 0.5f * in[n]);
    EXPECT_TRUE(Silent(g_Out2Block));
}

TEST_F(RoutingFxTest, LoopOutputLevelAppliesWhenOff)
{
    std::vector<float> in;
    // The return input is silent, so the output holds the dry part alone.
    std::memset(g_InPair2, 0, sizeof g_InPair2);
    Install(RoutingFx_GetLoopPackage, {0, 80, 80, 0, 100}, 0.5f);
    std::vector<float> out = Run(&in);
    // Output level 100 gives 1.5, times the fade of 0.5. The dry level of 0 is ignored when off,
    // or the result would be silence.
    for (uint32_t n = 0; n < 128; ++n)
        EXPECT_FLOAT_EQ(out[n], 0.75f * in[n]);
    EXPECT_TRUE(Silent(g_Out2Block));

    Install(RoutingFx_GetLoopPackage, {1, 80, 80, 40, 80}, 1.0f);
    out = Run(&in);
    // Now the dry level of 40 counts (0.5), with output level and fade both at 1.
    for (uint32_t n = 0; n < 128; ++n)
        EXPECT_NEAR(out[n], 0.5f * in[n], 1e-6f);
    EXPECT_FALSE(Silent(g_Out2Block));
}

TEST_F(RoutingFxTest, ReturnPhaseSubtractsTheReturn)
{
    // Refills the return input and resets its path before each run, so that the normal and
    // inverted runs start from the same state and can be compared sample by sample. The pattern
    // spans -30000000 to +30000000 and repeats every 16 samples.
    auto feed = [] {
        for (uint32_t n = 0; n < 64; ++n)
            g_InPair2[0][n] = g_InPair2[1][n] = static_cast<int32_t>((n % 16) * 4000000) - 30000000;
        InputBlend_ResetPath(1);
    };
    std::vector<float> in;
    feed();
    Install(RoutingFx_GetReturnPackage, {1, 80, 0, 80, 40});
    const std::vector<float> normal = Run(&in);
    feed();
    Install(RoutingFx_GetReturnPackage, {1, 80, 1, 80, 40});
    const std::vector<float> invert = Run(&in);
    float retPeak = 0.0f;
    for (uint32_t n = 0; n < 128; ++n) {
        // Dry part: output 0.5 x dry 1.0; return part flips sign.
        EXPECT_NEAR(normal[n] + invert[n], 2.0f * 0.5f * in[n], 1e-6f);
        // Both return inputs carry the same signal, so the return part has to match between the
        // channels.
        EXPECT_NEAR(normal[n % 64] - invert[n % 64], normal[64 + n % 64] - invert[64 + n % 64], 1e-6f);
        retPeak = std::max(retPeak, std::fabs(normal[n] - invert[n]));
    }
    // A silent return would also pass the checks above, so the loop proves something only if this
    // peak is there.
    EXPECT_GT(retPeak, 1e-4f);

    feed();
    Install(RoutingFx_GetReturnPackage, {0, 80, 1, 80, 40}, 0.5f);
    const std::vector<float> off = Run(&in);
    // Off leaves only the fade. Unlike in the loop package, the output level (40) does not apply.
    for (uint32_t n = 0; n < 128; ++n)
        EXPECT_FLOAT_EQ(off[n], 0.5f * in[n]);
}

TEST_F(RoutingFxTest, SplitterFeedsPathB)
{
    std::vector<float> in;
    Install(RoutingFx_GetSplitterPackage, {1, 40, 100});
    std::vector<float> out = Run(&in);  // no splitter in the routing: pass on path A only
    for (uint32_t n = 0; n < 128; ++n) {
        EXPECT_FLOAT_EQ(out[n], in[n]);
        EXPECT_FLOAT_EQ(g_PathBBuf[n], 0.0f);
    }
    // The installed levels stay as they are; only the routing changes. The type has to be
    // registered before the order is built and the period begun.
    Routing_OnUnitType(kUnit, kTypeSplitter);
    Routing_BuildOrder();
    Routing_BeginPeriod();
    out = Run(&in);
    for (uint32_t n = 0; n < 128; ++n) {
        // Level 40 gives 0.5 on path A, and 100 gives 1.5 on path B.
        EXPECT_FLOAT_EQ(out[n], 0.5f * in[n]);
        EXPECT_FLOAT_EQ(g_PathBBuf[n], 1.5f * in[n]);
    }
}

TEST_F(RoutingFxTest, LineSelectorSwitchesBetweenPaths)
{
    Routing_OnUnitType(kUnit, kTypeLineSelector);
    Routing_BuildOrder();
    Routing_BeginPeriod();
    std::vector<float> in;
    Install(RoutingFx_GetLineSelectorPackage, {1, 40, 80});
    std::vector<float> out = Run(&in);
    for (uint32_t n = 0; n < 128; ++n) {
        // The on/off word picks the path: on feeds path A at level 40 (0.5), off feeds path B at
        // level 80 (1.0). The other path must be zero, not left over.
        EXPECT_FLOAT_EQ(out[n], 0.5f * in[n]);
        EXPECT_FLOAT_EQ(g_PathBBuf[n], 0.0f);
    }
    Install(RoutingFx_GetLineSelectorPackage, {0, 40, 80});
    out = Run(&in);
    for (uint32_t n = 0; n < 128; ++n) {
        EXPECT_FLOAT_EQ(out[n], 0.0f);
        EXPECT_FLOAT_EQ(g_PathBBuf[n], in[n]);
    }
}

TEST_F(RoutingFxTest, MixerPhaseFlipsOnlyPathB)
{
    Routing_OnUnitType(1, kTypeSplitter);
    Routing_OnUnitType(kUnit, kTypeMixer);
    Routing_BuildOrder();
    Routing_BeginPeriod();
    // A constant on path B tells its share apart from the ramp on path A. It is not refilled
    // between the two runs, so the mixer must leave it as it is.
    for (uint32_t n = 0; n < 128; ++n)
        g_PathBBuf[n] = 0.01f;
    std::vector<float> in;
    Install(RoutingFx_GetMixerPackage, {1, 40, 100, 0});
    std::vector<float> out = Run(&in);
    for (uint32_t n = 0; n < 128; ++n)
        EXPECT_FLOAT_EQ(out[n], 0.5f * in[n] + 1.5f * 0.01f);
    Install(RoutingFx_GetMixerPackage, {1, 40, 100, 1});
    out = Run(&in);
    for (uint32_t n = 0; n < 128; ++n)
        EXPECT_FLOAT_EQ(out[n], 0.5f * in[n] - 1.5f * 0.01f);
    // Mixer before the splitter (mode 4): no path B.
    Routing_OnUnitType(5, kTypeSplitter);
    Routing_BuildOrder();
    Routing_BeginPeriod();
    out = Run(&in);
    // The path B level of -1.5 is still installed, so its absence here comes from the routing.
    for (uint32_t n = 0; n < 128; ++n)
        EXPECT_FLOAT_EQ(out[n], 0.5f * in[n]);
}

}  // namespace
