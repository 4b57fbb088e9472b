/*
 * Checks how units are handed pool instances: a unit gets the lowest free one, gets the same one
 * back when it asks again, and gets -1 when none is left or its number is out of range. The
 * fixture initialises the shared pool before each test, because allocations would otherwise carry
 * over from one test to the next.
 */
#include "fxcore/models/daz/daz_pool.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace {

std::string Captured(int32_t (*fn)(uint32_t), uint32_t unit, int32_t* result)
{
    testing::internal::CaptureStdout();
    *result = fn(unit);
    // The message may still sit in the stdio buffer, and the capture sees only what has been
    // flushed.
    std::fflush(stdout);
    return testing::internal::GetCapturedStdout();
}

class DazPoolTest : public testing::Test {
protected:
    void SetUp() override { DazPool_Init(); }
};

TEST_F(DazPoolTest, InitFreesEverything)
{
    DazPool_Alloc(2);
    DazPool_Init();
    for (uint32_t u = 0; u < 16; ++u)
        EXPECT_EQ(DazPool_GetInst(u), -1) << u;
    EXPECT_EQ(DazPool_GetInst(0xFFFFFFFFu), -1);
}

TEST_F(DazPoolTest, LowestFreeFirstAndSameUnitAgain)
{
    EXPECT_EQ(DazPool_Alloc(5), 0);
    EXPECT_EQ(DazPool_Alloc(5), 0);
    EXPECT_EQ(DazPool_Alloc(9), 1);
    EXPECT_EQ(DazPool_Alloc(13), 2);
    EXPECT_EQ(DazPool_GetInst(5), 0);
    EXPECT_EQ(DazPool_GetInst(9), 1);
    EXPECT_EQ(DazPool_GetInst(13), 2);
    DazPool_Free(5);
    EXPECT_EQ(DazPool_GetInst(5), -1);
    EXPECT_EQ(DazPool_Alloc(0), 0);  // instance 0 again, though none is lower
}

TEST_F(DazPoolTest, FullPoolRefusesAndChangesNothing)
{
    DazPool_Alloc(1);
    DazPool_Alloc(2);
    DazPool_Alloc(3);
    int32_t r = 0;
    // Units 1 to 3 hold all three instances, so the fourth request is refused with a message,
    // unlike the silent refusal of unit 14.
    EXPECT_EQ(Captured(DazPool_Alloc, 4, &r), "[DazPool] インスタンスの空きが無い unit=4 (確保数=3)\n");
    EXPECT_EQ(r, -1);
    EXPECT_EQ(DazPool_GetInst(4), -1);
    EXPECT_EQ(DazPool_GetInst(1), 0);
    EXPECT_EQ(DazPool_GetInst(2), 1);
    EXPECT_EQ(DazPool_GetInst(3), 2);
    // A holder still gets its own instance back.
    EXPECT_EQ(DazPool_Alloc(3), 2);
}

TEST_F(DazPoolTest, UnitsOutOfRange)
{
    int32_t r = 0;
    EXPECT_EQ(Captured(DazPool_Alloc, 14, &r), "");
    EXPECT_EQ(r, -1);
    EXPECT_EQ(DazPool_GetInst(14), -1);
    DazPool_Free(14);
    DazPool_Free(0xFFFFFFFFu);
    DazPool_Free(7);  // holds nothing
    // The stray frees above must leave the pool intact, so instance 0 is still the first one
    // given.
    EXPECT_EQ(DazPool_Alloc(7), 0);
}

}  // namespace
