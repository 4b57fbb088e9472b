// The table of patch parts: walked in slot order whatever the order the parts
// came in, empty slots and missing steps skipped, a part taken out again.
#include "fxcore/chain/patch/patch_part.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Registers small parts whose load and store steps append a mark to one shared string, then
// compares that string with the expected order of calls. The table of parts outlives a single
// test, so the fixture empties it and the string before and after each one. Within a test the
// string must be cleared between two walks, or the marks of the first would count for the second.
std::string s_Trace;

void LoadA() { s_Trace += "la "; }
void StoreA() { s_Trace += "sa "; }
void LoadB() { s_Trace += "lb "; }
void StoreC() { s_Trace += "sc "; }

const PatchPart kA = {LoadA, StoreA};
// A part may lack a step: this one has no store and kC has no load, and a walk must pass over the
// null pointer instead of calling it.
const PatchPart kB = {LoadB, nullptr};
const PatchPart kC = {nullptr, StoreC};

class PatchPartTest : public testing::Test {
protected:
    void SetUp() override { Clear(); }
    void TearDown() override { Clear(); }
    static void Clear()
    {
        // Registering null empties a slot; the tests have no other way of removing a part.
        for (uint32_t s = 0; s < kPatchPartCount; ++s)
            PatchPart_Register(s, nullptr);
        s_Trace.clear();
    }
};

TEST_F(PatchPartTest, WalksTheSlotsInOrder)
{
    struct Case {
        const char* name;
        const PatchPart* slot[kPatchPartCount];
        const char* load;
        const char* store;
    };
    // The last slot holds kA in one row, which shows that the order comes from the slot and not
    // from the part.
    const Case cases[] = {
        {"all three", {&kA, &kB, &kC}, "la lb ", "sa sc "},
        {"first empty", {nullptr, &kB, &kC}, "lb ", "sc "},
        {"only the last", {nullptr, nullptr, &kA}, "la ", "sa "},
        {"none", {nullptr, nullptr, nullptr}, "", ""},
    };
    for (const Case& c : cases) {
        Clear();
        // Registered last slot first: the walk still goes by slot.
        for (uint32_t s = kPatchPartCount; s-- > 0;)
            PatchPart_Register(s, c.slot[s]);
        PatchPart_LoadAll();
        EXPECT_EQ(s_Trace, c.load) << c.name;
        s_Trace.clear();
        PatchPart_StoreAll();
        EXPECT_EQ(s_Trace, c.store) << c.name;
    }
}

TEST_F(PatchPartTest, ARegisteredPartCanBeTakenOutAndASlotOutOfRangeIsIgnored)
{
    PatchPart_Register(kPatchPartSceneState, &kA);
    // kPatchPartCount is one past the last slot. Had kB been taken in anywhere, "lb " would appear
    // in the trace.
    PatchPart_Register(kPatchPartCount, &kB);
    PatchPart_LoadAll();
    EXPECT_EQ(s_Trace, "la ");
    PatchPart_Register(kPatchPartSceneState, nullptr);
    s_Trace.clear();
    PatchPart_LoadAll();
    PatchPart_StoreAll();
    EXPECT_EQ(s_Trace, "");
}

TEST_F(PatchPartTest, OneSlotRunsAloneAndEmptyStepsOrSlotsDoNothing)
{
    PatchPart_Register(kPatchPartSceneState, &kA);
    PatchPart_Register(kPatchPartSceneSlot, &kB);
    PatchPart_Register(kPatchPartOnOffAssign, &kC);
    struct Case {
        const char* name;
        uint32_t slot;
        const char* load;
        const char* store;
    };
    // The last row uses a slot number out of range, which must do nothing in both directions, just
    // as a missing step does.
    const Case cases[] = {
        {"both steps", kPatchPartSceneState, "la ", "sa "},
        {"no store", kPatchPartSceneSlot, "lb ", ""},
        {"no load", kPatchPartOnOffAssign, "", "sc "},
        {"out of range", kPatchPartCount, "", ""},
    };
    for (const Case& c : cases) {
        s_Trace.clear();
        PatchPart_Load(c.slot);
        EXPECT_EQ(s_Trace, c.load) << c.name;
        s_Trace.clear();
        PatchPart_Store(c.slot);
        EXPECT_EQ(s_Trace, c.store) << c.name;
    }
}

}  // namespace
