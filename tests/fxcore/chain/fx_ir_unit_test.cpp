// An IR type installed in a running chain: the unit's Kir file lands in its
// external RAM; a file that cannot be loaded leaves the identity and is tried
// again at the unit's next init.
#include "fxcore/chain/builtin/fx_ir.h"
#include "fxcore/chain/abi/fx_unit_ctx.h"
#include "fxcore/models/kir.h"
#include "unit_rig.h"

#include <vector>

namespace {

using namespace unit_rig;

class FxIrUnitTest : public UnitRigTest {};

std::vector<float> Ir(uint32_t unit)
{
    const float* b = reinterpret_cast<const float*>(FxUnitCtx_Get(unit)->exram->base);
    return std::vector<float>(b, b + 2048);
}

}  // namespace

TEST_F(FxIrUnitTest, InstalledTypeLoadsItsFileOrKeepsTheIdentityUntilTheNextInit)
{
    TypeChange(3, kIr1);
    EXPECT_EQ(DllSystem_GetUnitGetter(3), FxIr_GetPackage);
    EXPECT_STREQ(Kir_RequestedName(3), "c1.kir");
    EXPECT_STREQ(Kir_LoadedName(3), "");
    std::vector<float> want(2048, 0.0f);
    want[2047] = 1.0f;
    EXPECT_EQ(Ir(3), want);

    for (uint32_t i = 0; i < 2048; ++i)
        want[i] = 0.001f * float(i % 7);
    board_->write("/usr/local/R382/ir_data/c1.kir",
                  std::string(reinterpret_cast<const char*>(want.data()), 8192));
    Engine_ReinitUnit(FxUnitCtx_Get(3));
    EXPECT_STREQ(Kir_LoadedName(3), "c1.kir");
    EXPECT_EQ(Ir(3), want);

    // A new install forgets the loaded name and reads the file again.
    TypeChange(3, kTypeBlank);
    EXPECT_STREQ(Kir_LoadedName(3), "");
    TypeChange(3, kIr1);
    EXPECT_STREQ(Kir_LoadedName(3), "c1.kir");
    EXPECT_EQ(Ir(3), want);
}
