// The simulated board's effect data: the demo modules are listed by the
// registry and run as units.
#include "fxcore/chain/module/dll_system.h"
#include "fxcore/chain/module/dloader.h"
#include "fxcore/chain/registry/fx_category.h"
#include "fxcore/chain/abi/fx_host_api.h"
#include "fxcore/chain/abi/fx_unit_ctx.h"
#include "fxcore/chain/module/kdl3_verify.h"
#include "fxcore/chain/registry/make_effect_list.h"
#include "fxcore/chain/patch/patch_data.h"
#include "fxcore/chain/module/fx_host_table.h"
#include "support/board_fixture.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

class EfxDemoBoardTest : public testing::Test {
protected:
    EfxDemoBoardTest() : board_(std::string("--efx-data '") + FXT_EFX_DATA + "'")
    {
        FxUnitCtx_Init();
        FxHostTable_Fill();
        DLoader_Init();
    }
    ~EfxDemoBoardTest() override { DllSystem_UnloadAll(); }

    // One period of a constant 0.5 through the unit; the gain it applied.
    float Run(uint32_t unit)
    {
        float buf[128];
        for (float& s : buf)
            s = 0.5f;
        FxHostApi_SetBuffer(buf);
        FxUnitCtx* ctx = FxUnitCtx_Get(unit);
        ctx->coe[4] = 1.0f;  // the host's fade gain, faded in
        DllSystem_GetEffectPrmTbl(unit, 1)->process(ctx, FxHostApi_Get());
        return buf[63] / 0.5f;
    }

    TestBoard board_;
};

TEST_F(EfxDemoBoardTest, ListsAndRunsTheDemoModules)
{
    for (const char* f : {"SimpleBoost.kdl3", "SimpleTremolo.kdl3"}) {
        std::string p = board_.path(std::string("/usr/local/R382/efx_data/") + f);
        EXPECT_EQ(Kdl3Verify(p.c_str(), f), kKdl3Ok) << f;
    }
    MakeEffectList();
    FxCategory_Build();
    // The blank type, the two demo modules and the six models of the board's libraries.
    ASSERT_EQ(MakeEffectList_Count(), 9u);
    EXPECT_STREQ(DllSystem_GetTypeName(0x01000010), "Simple Boost");
    EXPECT_STREQ(DllSystem_GetShortName(0x05000010), "Trem");
    EXPECT_EQ(FxCategory_OfType(0x01000010), 1);
    EXPECT_EQ(FxCategory_OfType(0x05000010), 5);

    // Boost on at level 50 (+6 dB) in unit 0; tremolo off in unit 1 passes the signal.
    g_LiveUnitPrm[0].word[0] = 1;
    g_LiveUnitPrm[0].word[2] = 50;
    g_LiveUnitPrm[1].word[0] = 0;
    struct Case {
        uint32_t unit;
        uint32_t type;
        const char* file;
        float gain;
    } cases[] = {{0, 0x01000010, "SimpleBoost", 1.9952623f}, {1, 0x05000010, "SimpleTremolo", 1.0f}};
    for (const Case& c : cases) {
        ASSERT_EQ(DllSystem_LoadModule(c.unit, c.type, DllSystem_GetFileName(c.type)), 0) << c.file;
        DllSystem_RunUnitGetter(c.unit);
        EXPECT_EQ(DllSystem_GetUnitCategory(c.unit), c.unit == 0 ? 1u : 5u);
        EXPECT_STREQ(DllSystem_GetPrmLabel(c.unit, 0), c.unit == 0 ? "Level" : "Rate");
        DllSystem_GetEffectPrmTbl(c.unit, 1)->onChange(FxUnitCtx_Get(c.unit), FxHostApi_Get());
        EXPECT_NEAR(Run(c.unit), c.gain, 1e-4f) << c.file;
    }
    char text[16];
    EXPECT_GT(DllSystem_GetEffectPrmTbl(0, 2)->valueText(50, text, sizeof text), 0u);
    EXPECT_STREQ(text, "+6.0 dB");
}

}  // namespace
