// The architecture seam: clock, frequency, scripted values, recorded hints and
// line clears (this source builds with NAM_LITE_RECORD_TOUCHES), flush-to-zero.
#include "fxcore/nam/lite/lite_arch.h"
#include "fxcore/nam/lite/lite_arch_testing.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <limits>

namespace nam_lite_fast::arch {
namespace {

// Starts at 0 and is not reset, so the 7 and 14 expected below are the first two reads of the
// process.
std::uint64_t g_next = 0;
std::uint64_t Scripted()
{
    return g_next += 7;
}

TEST(LiteArch, ClockRunsAndCanBeScripted)
{
    const std::uint64_t a = tick();
    // The volatile counter keeps the compiler from dropping the loop, so time really passes
    // between the two reads.
    volatile int spin = 0;
    for (int i = 0; i < 100000; ++i) {
        spin = spin + 1;
    }
    const std::uint64_t b = tick();
    EXPECT_GT(b, a);
    EXPECT_GT(tick_hz(), 0u);
#if !defined(__aarch64__)
    EXPECT_EQ(tick_hz(), 1000000000u);
#endif
    testing::script_clock(Scripted, 24000000);
    EXPECT_EQ(tick(), 7u);
    EXPECT_EQ(tick(), 14u);
    EXPECT_EQ(tick_hz(), 24000000u);
    testing::real_clock();
    // Two scripted reads have left the counter at 14, and a third would give 21. A value above
    // 1000 therefore shows that the real clock is back.
    EXPECT_GT(tick(), 1000u);
}

TEST(LiteArch, DczidScriptedAndCounted)
{
    // The read counter is compared as a difference, because reads made before this test count too.
    const std::uint64_t before = testing::dczid_reads();
    testing::script_dczid(0x04);
    EXPECT_EQ(dczid(), 0x04u);
    testing::script_dczid(-1);
    const std::uint64_t real = dczid();
#if !defined(__aarch64__)
    EXPECT_EQ(real, 0x14u); // prohibited here unless scripted
#else
    (void)real;
#endif
    EXPECT_EQ(testing::dczid_reads() - before, 2u);
}

TEST(LiteArch, HintsAndClearsAreRecordedInOrder)
{
    alignas(64) static float data[64];
    for (float& f : data) {
        f = 1.0f;
    }
    // DC ZVA clears whole blocks of the size DCZID_EL0 gives: only a 64-byte one here.
    const bool zva = (dczid() & 0x1f) == 4;
    testing::record_start();
    prefetch_load_l1(&data[0]);
    prefetch_store_l2(&data[16]);
    prefetch_load_l2(&data[3]);
    prefetch_store_l1(&data[40]);
    if (zva) {
        zero_line(&data[20]);
    }
    const auto touches = testing::record_take();
    struct Want
    {
        const void* p;
        Access access;
        int level;
    };
    const Want want[] = {{&data[0], Access::Load, 1},
                         {&data[16], Access::Store, 2},
                         {&data[3], Access::Load, 2},
                         {&data[40], Access::Store, 1},
                         {&data[20], Access::Zero, 0}};
    // Without a 64-byte DC ZVA the clear is not issued, so the last row of the table is left out
    // of the comparison.
    const std::size_t count = zva ? 5 : 4;
    ASSERT_EQ(touches.size(), count);
    for (std::size_t i = 0; i < count; ++i) {
        SCOPED_TRACE(i);
        // The record keeps the address as it was passed, not rounded to its line: the hint on
        // data[3] is expected 12 bytes into the array.
        EXPECT_EQ(touches[i].address, reinterpret_cast<std::uintptr_t>(want[i].p));
        EXPECT_EQ(touches[i].access, want[i].access);
        EXPECT_EQ(touches[i].level, want[i].level);
    }
    // The clear zeroed the whole line of data[20] (floats 16 to 31) and nothing else.
    for (int i = 0; i < 64; ++i) {
        // data[20] lies at byte 80 of an array aligned to 64, so its line is bytes 64 to 127,
        // which are floats 16 to 31.
        EXPECT_EQ(data[i], zva && i >= 16 && i < 32 ? 0.0f : 1.0f) << i;
    }
    // Nothing is recorded while the record is stopped.
    prefetch_load_l1(&data[0]);
    // The hint just above came after record_take had stopped the record, so a new record must
    // begin empty.
    testing::record_start();
    EXPECT_TRUE(testing::record_take().empty());
    // The line is written back before it is dropped, so the 1.0 stored in data[0] must survive.
    clean_invalidate_line(&data[0]);
    data_barrier();
    instruction_barrier();
    EXPECT_EQ(data[0], 1.0f);
}

TEST(LiteArch, FlushToZeroScopeRestoresTheControlWord)
{
    const std::uint64_t before = nam::save_flush_to_zero();
    // The smallest normal float: half of it is subnormal. Volatile makes the product happen at run
    // time, under the control word in force at that moment, instead of being folded by the
    // compiler.
    volatile float tiny = std::numeric_limits<float>::min();
    {
        FlushToZeroScope scope;
        volatile float half = tiny * 0.5f;
        EXPECT_EQ(half, 0.0f);
    }
    EXPECT_EQ(nam::save_flush_to_zero(), before);
    volatile float half = tiny * 0.5f;
    EXPECT_GT(half, 0.0f);
}

} // namespace
} // namespace nam_lite_fast::arch
