// The host function table and the blank package.
#include "fxcore/chain/builtin/fx_blank.h"
#include "fxcore/chain/abi/fx_host_api.h"
#include "fxcore/chain/abi/fx_unit_ctx.h"
#include "fxcore/core/audio/engine/engine.h"
#include "fxcore/chain/module/fx_host_table.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace {

// Checks that the host function table gives effect units working entries, that the unit contexts
// point at consecutive slices, and that the blank package leaves the audio alone. Before each test
// the fixture sets up the contexts first and fills the table second, and the tests then reach both
// through their getters. The table holds the current buffer as a plain pointer, so the main buffer
// is expected right after the fill and a test can replace it with an array of its own.
class HostApiTest : public testing::Test {
protected:
    void SetUp() override
    {
        FxUnitCtx_Init();
        FxHostTable_Fill();
    }
};

TEST_F(HostApiTest, EveryEntryButTheReservedOneIsFilled)
{
    FxHostApi* api = FxHostApi_Get();
    void* entries[kHostApiEntries];
    // The table is read as a plain array of pointers, so kHostApiEntries has to grow with it or a
    // new entry escapes the loop.
    std::memcpy(entries, api, sizeof entries);
    for (uint32_t i = 0; i < kHostApiEntries; ++i) {
        // Slot 2 is the reserved one and must stay null; a null in another slot fails with its
        // index.
        if (i == 2)
            EXPECT_EQ(entries[i], nullptr);
        else
            EXPECT_NE(entries[i], nullptr) << "entry " << i;
    }
    EXPECT_EQ(api->dry, g_DryBuf);
    EXPECT_EQ(api->buffer, g_MainBuf);
    float other[128];
    // The setter writes into the table api already points at, so the change shows without fetching
    // it again.
    FxHostApi_SetBuffer(other);
    EXPECT_EQ(api->buffer, other);
}

TEST_F(HostApiTest, MathsEntries)
{
    FxHostApi* a = FxHostApi_Get();
    struct Case {
        const char* what;
        float got;
        float want;
    } cases[] = {
        {"atan", a->fAtan(1.0f), std::atan(1.0f)},
        {"atan2", a->fAtan2(1.0f, -1.0f), std::atan2(1.0f, -1.0f)},
        {"cos", a->fCos(0.5f), std::cos(0.5f)},
        {"div", a->fDiv(3.0f, 4.0f), 0.75f},
        {"exp", a->fExp(1.0f), std::exp(1.0f)},
        {"exp2", a->fExp2(3.0f), 8.0f},
        {"pow10", a->fPow10(2.0f), 100.0f},
        {"log", a->fLog(std::exp(2.0f)), 2.0f},
        {"log2", a->fLog2(8.0f), 3.0f},
        {"log10", a->fLog10(1000.0f), 3.0f},
        {"pow", a->fPow(2.0f, 0.5f), std::sqrt(2.0f)},
        {"recip", a->fRecip(4.0f), 0.25f},
        {"rsqrt", a->fRsqrt(4.0f), 0.5f},
        {"sin", a->fSin(0.5f), std::sin(0.5f)},
        {"sqrt", a->fSqrt(9.0f), 3.0f},
        {"int to float", a->fFromInt(-7), -7.0f},
        {"dB to gain", a->dbToGain(20.0f), 10.0f},
    };
    // The tolerance is relative with a small floor: 100 may be off by about 0.01, and 0.25 by
    // about 0.000026.
    for (const Case& c : cases)
        EXPECT_NEAR(c.got, c.want, 1e-4f * std::fabs(c.want) + 1e-6f) << c.what;
    char src[8] = "abcdefg", dst[8] = {};
    // Eight bytes include the terminating zero, so dst can be compared as a string.
    EXPECT_EQ(a->memCopy(dst, src, 8), dst);
    EXPECT_STREQ(dst, "abcdefg");
    EXPECT_EQ(a->memFill(dst, 'x', 3), dst);
    EXPECT_STREQ(dst, "xxxdefg");
}

TEST_F(HostApiTest, ContextsDesignateTheirSlices)
{
    for (uint32_t u = 0; u < kFxUnitCount; ++u) {
        FxUnitCtx* c = FxUnitCtx_Get(u);
        ASSERT_NE(c, nullptr);
        EXPECT_EQ(c->unit, u);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(FxUnitCtx_Get(0)->coe) % 128, 0u);
        // Measured in bytes whatever the type of data: unit 3 starts 3 * kUnitSliceBytes after
        // unit 0.
        EXPECT_EQ(reinterpret_cast<uint8_t*>(c->data) - reinterpret_cast<uint8_t*>(FxUnitCtx_Get(0)->data),
                  std::ptrdiff_t(u * kUnitSliceBytes));
        EXPECT_EQ(c->exram->end - c->exram->base, std::ptrdiff_t(kUnitExramBytes));
        EXPECT_EQ(c->unitWord, FxUnitCtx_Get(0)->unitWord + u);
    }
    EXPECT_EQ(FxUnitCtx_Get(14), nullptr);
}

TEST_F(HostApiTest, BlankPackage)
{
    FxPackage pkg{};
    // The address of pkg serves only as a recognisable non-null marker and is not dereferenced
    // here.
    const FxSpecialList* stale = reinterpret_cast<const FxSpecialList*>(&pkg);
    pkg.special = stale;
    FxBlank_GetPackage(&pkg);
    EXPECT_EQ(pkg.count, 2u);
    EXPECT_EQ(pkg.special, stale);  // only count and table are written
    const FxPrmDesc* t = pkg.table;
    EXPECT_EQ(t[0].max, 1u);
    EXPECT_EQ(t[0].flags & kPrmFlagSpecialList, 0u);
    EXPECT_EQ(t[1].max, 0xFFFFFFFFu);
    EXPECT_EQ(t[1].flags, kPrmFlagBlankType | kPrmFlagLast);
    float buf[128];
    // Each sample holds its own index, so a scaled, shifted or cleared block would show after the
    // two calls.
    for (int i = 0; i < 128; ++i)
        buf[i] = float(i);
    FxHostApi_SetBuffer(buf);
    t[1].process(FxUnitCtx_Get(3), FxHostApi_Get());
    t[1].onChange(FxUnitCtx_Get(3), FxHostApi_Get());
    for (int i = 0; i < 128; ++i)
        ASSERT_EQ(buf[i], float(i));
    t[0].onChange(FxUnitCtx_Get(3), FxHostApi_Get());  // ramps word 0 towards 1.0
}

}  // namespace
