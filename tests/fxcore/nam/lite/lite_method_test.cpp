// Kernel method word, names, classes, the bench_layer mask and the DC ZVA flag.
#include "fxcore/nam/lite/lite_arch_testing.h"
#include "fxcore/nam/lite/lite_method.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace nam_lite_fast {
namespace {

// Each test case runs in a process of its own, so this one sees the initial word.
TEST(LiteMethod, StartsAtOneAndStoresOnlyValidMethods)
{
    EXPECT_EQ(lite_get_method(), 1u);
    lite_set_method(0);
    EXPECT_EQ(lite_get_method(), 0u);
    // 28 is the highest method number stored. 29 and above leave the previous word as it was,
    // neither clamped nor reset to 1.
    lite_set_method(28);
    EXPECT_EQ(lite_get_method(), 28u);
    lite_set_method(29);
    EXPECT_EQ(lite_get_method(), 28u);
    const int negative = -1;
    // The cast turns -1 into 0xFFFFFFFF, so the same upper limit that refuses 29 must refuse it. A
    // signed comparison would let it through.
    lite_set_method(static_cast<std::uint32_t>(negative));
    EXPECT_EQ(lite_get_method(), 28u);
}

TEST(LiteMethod, Names)
{
    EXPECT_STREQ(lite_method_name(12), "10 + prefetch 2 layers ahead (L2)");
    EXPECT_STREQ(lite_method_name(29), "unknown");
    EXPECT_STREQ(lite_method_name(0xFFFFFFFFu), "unknown");
    EXPECT_STREQ(lite_method_name(0), "mirror every block (old)");
    EXPECT_STREQ(lite_method_name(25), "previous product path (a2_fast_c3_fused, 128-bit) with code warm-up");
    EXPECT_STREQ(lite_method_name(28),
                 "27 with 64-bit post stage (mixin/LeakyReLU/1x1, fixed-order asm), tap 0 from conv_b (= product)");
}

TEST(LiteMethod, DcZvaTableAndMethod17Name)
{
    struct Row
    {
        std::int64_t dczid;
        bool usable;
    };
    // The low four bits of DCZID_EL0 give log2 of the block size in 4-byte words, and bit 4
    // forbids the instruction. 0x04 means 4 << 4 = 64 bytes and is usable; 0x14 has the same size
    // but is forbidden; 0x05 means 128 bytes. 0x24 only sets a bit above both fields, which must
    // be ignored.
    const Row rows[] = {{0x04, true}, {0x14, false}, {0x05, false}, {0x03, false}, {0x07, false}, {0x24, true}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.dczid);
        arch::testing::script_dczid(r.dczid);
        // The flag is cached, so it has to be dropped after the new register value is scripted, or
        // the row would see the previous row's answer.
        testing::forget_dc_zva();
        const std::uint64_t before = arch::testing::dczid_reads();
        EXPECT_EQ(lite_dc_zva_available(), r.usable);
        EXPECT_STREQ(lite_method_name(17), r.usable ? "16 + DC ZVA for fully written lines"
                                                    : "16 + DC ZVA (unavailable here: same as 16)");
        EXPECT_EQ(lite_dc_zva_available(), r.usable);
        // Two direct queries and the name lookup share one register read. This holds for the false
        // rows too, so "unavailable" must be cached as a known answer.
        EXPECT_EQ(arch::testing::dczid_reads() - before, 1u);
    }
    arch::testing::script_dczid(-1);
}

TEST(LiteMethod, ClassTableAndBenchLayerMask)
{
    // Method, class (-1: none), accepted by bench_layer.
    struct Row
    {
        std::uint32_t method;
        int cls;
        bool bench;
    };
    // Acceptance can't be derived from the class: 7 and 14 are accepted while 10 to 12, also class
    // 2, are not, and 5 is accepted with no class. 29 and 30 lie past the last method and must
    // give -1 and false.
    const Row rows[] = {
        {0, -1, false}, {1, -1, false}, {2, -1, false}, {3, -1, false}, {4, -1, false}, {5, -1, true},
        {6, 1, true},   {7, 2, true},   {8, 3, true},   {9, 0, false},  {10, 2, false}, {11, 2, false},
        {12, 2, false}, {13, 4, true},  {14, 2, true},  {15, 4, true},  {16, 4, false}, {17, 4, false},
        {18, 5, true},  {19, 5, true},  {20, 6, true},  {21, 6, true},  {22, 6, true},  {23, 6, false},
        {24, 6, false}, {25, -1, false}, {26, -1, false}, {27, -1, false}, {28, -1, false}, {29, -1, false},
        {30, -1, false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.method);
        EXPECT_EQ(lite_method_class(r.method), r.cls);
        EXPECT_EQ(lite_bench_layer_accepts(r.method), r.bench);
    }
}

} // namespace
} // namespace nam_lite_fast
