// Effect load budget: the limit, the removal order and the uncounted units.
#include "fxcore/chain/registry/check_effect_overload.h"
#include "fxcore/chain/module/dll_system.h"
#include "fxcore/chain/patch/patch_data.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

// Type ids by load; kCat11 is a category-11 type.
constexpr uint32_t kL300 = 0x01000301, kL200 = 0x01000201, kL100 = 0x01000101, kL400 = 0x01000401;
// kUnregistered is the one id here that SetUp leaves out of the catalog, so a unit of that type
// has no load to look up.
constexpr uint32_t kL105 = 0x01000105, kL10499 = 0x01010499, kCat11 = 0x0B000001, kUnregistered = 0x01BADBAD;

// SetUp registers seven types with fixed loads and empties the patch. A test then fills units
// through Chain and compares the masks it gets back with Bit. All loads are chosen around the
// limit of 705.
class BudgetTest : public testing::Test {
protected:
    void SetUp() override
    {
        DllSystem_BeginStatic();
        const struct {
            uint32_t id, cat;
            float load;
        } types[] = {{kL300, 1, 300.0f}, {kL200, 1, 200.0f}, {kL100, 1, 100.0f}, {kL400, 1, 400.0f},
                     {kL105, 1, 105.0f}, {kL10499, 1, 104.99f}, {kCat11, 11, 500.0f}};
        // A failed assertion in SetUp makes gtest skip the test body, so no budget is checked
        // against a half-filled catalog.
        for (const auto& t : types) {
            DllCatalogEntry e{t.id, t.cat, "t.kdl3", "T", "T", t.load, 0, 0};
            ASSERT_GE(DllSystem_AddEntry(&e), 0);
        }
        // Type word 0 means an empty unit, so after this the whole chain is empty.
        std::memset(&g_CurPatch, 0, sizeof g_CurPatch);
        g_CurScene = 0;
    }
    // Units that are not listed keep their type. A caller that wants just the listed ones clears
    // the patch first, as Table does for each case.
    static void Chain(std::vector<std::pair<uint32_t, uint32_t>> units)
    {
        for (auto& [u, type] : units)
            g_CurPatch.unit[0][u].word[1] = type;
    }
    // Unit u is bit u, so Bit({9, 0}) is 0x201 and an empty list gives 0.
    static uint32_t Bit(std::initializer_list<uint32_t> units)
    {
        uint32_t m = 0;
        for (uint32_t u : units)
            m |= 1u << u;
        return m;
    }
};

// Most recently changed first.
const uint32_t kPlain[14] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13};

TEST_F(BudgetTest, Table)
{
    // prev is the mask of units already marked, and want is the mask the call returns. The last
    // three masks default to 0 and are filled by position, so a case that sets reset has to write
    // out the zeros for cat11Enabled and missing.
    struct Case {
        const char* name;
        std::vector<std::pair<uint32_t, uint32_t>> chain;
        std::vector<uint32_t> priority;  // front of the list; the rest follows in unit order
        uint32_t prev, mode, want;
        uint32_t cat11Enabled = 0, missing = 0, reset = 0;
    };
    // Traces: five units of 200 sum to 1000; dropping unit 3 leaves 800 and dropping unit 1 leaves
    // 600, which fits. With 9 marked, 100+400+400+300 is 1200; 9 goes first (800), then the
    // newest, 0 (700). With 9 and 2 marked, 2 stands later in the list, so it goes first: 1100
    // becomes 700, and 9 may return.
    const Case cases[] = {
        {"exactly 705.0 is over: the newest goes", {{0, kL300}, {1, kL300}, {2, kL105}}, {2}, 0, 0, Bit({2})},
        {"704.99 fits", {{0, kL300}, {1, kL300}, {2, kL10499}}, {2}, 0, 0, 0},
        {"the newest alone pushes over", {{3, kL400}, {5, kL300}, {9, kL100}}, {9}, 0, 0, Bit({9})},
        {"newest first, then the next newest",
         {{0, kL200}, {1, kL200}, {2, kL200}, {3, kL200}, {4, kL200}}, {3, 1, 4, 0, 2}, 0, 0, Bit({3, 1})},
        {"marked unit 9 goes first and alone suffices", {{0, kL100}, {1, kL400}, {9, kL400}}, {0}, Bit({9}), 0,
         Bit({9})},
        {"marked unit 9 goes first, then the newest",
         {{0, kL100}, {1, kL400}, {9, kL400}, {5, kL300}}, {0}, Bit({9}), 0, Bit({9, 0})},
        {"the least recently changed marked unit first",
         {{0, kL100}, {1, kL400}, {2, kL400}, {9, kL200}}, {0, 9, 2, 1}, Bit({9, 2}), 0, Bit({2})},
        {"mode 1 keeps the marked ones", {{0, kL300}, {1, kL300}, {2, kL300}}, {}, Bit({2}), 1, Bit({2})},
        {"mode 1 checks the rest", {{0, kL400}, {1, kL400}, {2, kL300}}, {1}, Bit({2}), 1, Bit({1, 2})},
        {"category 11 not enabled adds nothing", {{0, kL300}, {1, kL300}, {2, kCat11}}, {2}, 0, 0, 0},
        {"category 11 enabled counts", {{0, kL300}, {1, kL300}, {2, kCat11}}, {2}, 0, 0, Bit({2}), Bit({2})},
        {"a missing unit adds nothing", {{0, kL300}, {1, kL300}, {2, kL400}}, {2}, 0, 0, 0, 0, Bit({2})},
        {"a reset unit adds nothing", {{0, kL300}, {1, kL300}, {2, kL400}}, {2}, 0, 0, 0, 0, 0, Bit({2})},
        {"an unregistered type adds nothing", {{0, kL300}, {1, kL300}, {2, kUnregistered}}, {2}, 0, 0, 0},
        {"empty units are never marked", {{0, kL300}}, {}, Bit({5, 6}), 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::memset(&g_CurPatch, 0, sizeof g_CurPatch);
        Chain(c.chain);
        // The three masks are set again for each case, so no exclusion carries over from the one
        // before.
        PatchData_SetWordMask(3, c.cat11Enabled);
        PatchData_SetMissingUnit(c.missing);
        PatchData_SetResetUnit(c.reset);
        uint32_t p[14];
        uint32_t n = 0;
        for (uint32_t u : c.priority)
            p[n++] = u;
        // Appends the units the case did not name, in unit order. Priority {3, 1} would become 3,
        // 1, 0, 2, 4 and so on up to 13.
        for (uint32_t u : kPlain) {
            bool seen = false;
            for (uint32_t i = 0; i < c.priority.size(); ++i)
                seen = seen || p[i] == u;
            if (!seen)
                p[n++] = u;
        }
        // The list has to name each of the 14 units once.
        ASSERT_EQ(n, 14u);
        EXPECT_EQ(CheckEffectOverload(p, c.prev, c.mode), c.want);
    }
}

// Checks the helper sums without any removal. A unit's own load is reported even when the budget
// leaves that unit out.
TEST_F(BudgetTest, SumsAndUnitLoads)
{
    Chain({{0, kL300}, {1, kL300}, {2, kL105}, {3, kCat11}, {4, kL100}});
    PatchData_SetMissingUnit(Bit({4}));
    EXPECT_FLOAT_EQ(CheckEffectOverload_UnitLoad(0), 300.0f);
    EXPECT_FLOAT_EQ(CheckEffectOverload_UnitLoad(3), 500.0f);
    EXPECT_FLOAT_EQ(CheckEffectOverload_UnitLoad(7), 0.0f);   // empty
    EXPECT_FLOAT_EQ(CheckEffectOverload_UnitLoad(14), 0.0f);  // no such unit
    EXPECT_FLOAT_EQ(CheckEffectOverload_SumMask(0x3FFF), 705.0f);      // 3 and 4 not counted
    // 300 for unit 0 plus 105 for unit 2.
    EXPECT_FLOAT_EQ(CheckEffectOverload_SumMask(Bit({0, 2})), 405.0f);
    // 300+300+500+100: the category-11 unit and the missing unit are both in this sum, unlike in
    // SumMask.
    EXPECT_FLOAT_EQ(CheckEffectOverload_SumExcept(2), 1200.0f);         // excluded units included
    EXPECT_EQ(CheckEffectOverload_IsOver(0x3FFF), 1u);
    // Units 0 and 1 give 600, and the missing unit 4 adds nothing.
    EXPECT_EQ(CheckEffectOverload_IsOver(Bit({0, 1, 4})), 0u);
    // Lowers the total from 705.00 to 704.99, just under the limit.
    g_CurPatch.unit[0][2].word[1] = kL10499;
    EXPECT_EQ(CheckEffectOverload_IsOver(0x3FFF), 0u);
}

// The whole output is compared, so a second line would fail the test. The logged sum is the one
// before the removal, 300+300+105, while the returned mask names unit 0, the first in kPlain.
TEST_F(BudgetTest, OverloadIsLogged)
{
    Chain({{0, kL300}, {1, kL300}, {2, kL105}});
    testing::internal::CaptureStdout();
    const uint32_t mask = CheckEffectOverload(kPlain, 0, 0);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(mask, Bit({0}));
    EXPECT_EQ(out, "[CheckEffectOverload] OVERLOAD detected: sum=705.00 MAX_FX_LOAD=705.00 bitsChecked=0x3FFF\n");
}

}  // namespace
