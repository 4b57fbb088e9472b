// Unit and parameter replies over the link while "Main" changes the patch and
// the registry: every reply is read whole from one state, never half of each.
#include "fxcore/chain/module/dll_system.h"
#include "fxcore/chain/registry/efx_list.h"
#include "fxcore/chain/abi/fx_edit_lock.h"
#include "fxcore/chain/abi/fx_package.h"
#include "fxcore/chain/patch/patch_data.h"
#include "fxcore/link/link_rig.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <ostream>
#include <string>
#include <thread>

namespace {

constexpr uint32_t kUnit = 6;
constexpr uint32_t kRequests = 40;

// Two types "Main" swaps in the unit, and two values it writes to its parameters.
struct Type {
    uint32_t id;
    const char* name;
    const char* shortName;
    float load;
    uint8_t gearKind;
};
// The two types differ in every field, so a reply that mixes them can be told from a whole one.
// The loads also stay apart as percentages: 141 / 705 is 20 and 423 / 705 is 60.
const Type kTypes[2] = {
    {0x05000041, "Alpha Drive", "AlDr", 141.0f, 1},
    {0x05000042, "Beta Chorus", "BeCh", 423.0f, 3},
};
constexpr uint32_t kValues[2] = {3, 7};

// Getter hands this table out with a count of 5, so rows and count must change together, and the
// last row must keep kPrmFlagLast.
const FxPrmDesc kTable[5] = {
    {1, 0, 0, 0, nullptr, nullptr, nullptr, 0, 0},
    {0xFFFFFFFFu, 0, 1, 0, nullptr, nullptr, nullptr, 0, 0},
    {100, 0, 0, 0, nullptr, nullptr, nullptr, 0, 0},
    {100, 0, 0, 0, nullptr, nullptr, nullptr, 0, 0},
    {100, 0, 0, 0, nullptr, nullptr, nullptr, kPrmFlagLast, 0},
};

void Getter(FxPackage* pkg)
{
    pkg->count = 5;
    pkg->table = kTable;
}

LinkRig& Link()
{
    return ApiRig();
}

// As "Main" changes the patch and the registry: under the edit lock and the registry mutex.
template <typename Fn>
void AsMain(Fn change)
{
    // The edit lock comes first and the registry mutex second, released in reverse. Code that
    // takes both in the other order could deadlock with this. An ASSERT that fails inside change
    // returns from the lambda only, so both locks are still released.
    FxEditLock_Lock("PatchChange");
    EfxList_Lock();
    change();
    EfxList_Unlock();
    FxEditLock_Unlock();
}

// Puts state i (type and parameter values) into the unit.
void Put(uint32_t i)
{
    // Word 1 holds the type and the words from 2 on hold the parameter values. The caller must
    // hold both locks, since a reader between these writes would see a new type with old values.
    g_CurPatch.unit[0][kUnit].word[1] = kTypes[i].id;
    for (uint32_t r = 2; r < kUnitPrmWords; ++r)
        g_CurPatch.unit[0][kUnit].word[r] = kValues[i];
}

void Prepare()
{
    Link();
    AsMain([] {
        DllSystem_BeginStatic();
        for (const Type& t : kTypes) {
            const DllCatalogEntry e = {t.id, 5, "Fixture.kdl3", t.name, t.shortName, t.load, t.gearKind, 0};
            ASSERT_GE(DllSystem_AddEntry(&e), 0);
        }
        DllSystem_BuildCategoryLists();
        // Empties all units first, so that no type left by another test remains in the patch.
        for (uint32_t u = 0; u < kUnitCount; ++u)
            g_CurPatch.unit[0][u].word[1] = 0;
        g_CurScene = 0;
        // The getter has to be registered before it can be run below, and state 0 goes in last,
        // once the unit is described.
        DllSystem_SetUnitGetter(kUnit, Getter);
        ASSERT_EQ(DllSystem_ApplyUnitInfo(kUnit, R"({"category":5,"parameters":[
            {"id":0,"label":"Gain","max":100,"init":0},{"id":1,"label":"Tone","max":100,"init":0}]})"),
                  0);
        DllSystem_RunUnitGetter(kUnit);
        Put(0);
    });
}

// Takes a byte offset, not a word index.
uint32_t W(const PanelMsg& m, uint32_t at)
{
    return IpcMessage_ReadU32(m.payload + at);
}

std::string Str(const PanelMsg& m, uint32_t at)
{
    return std::string(reinterpret_cast<const char*>(m.payload + at));
}

// The state a reply's type id belongs to, or -1.
int OfType(uint32_t id)
{
    for (int i = 0; i < 2; ++i)
        if (kTypes[i].id == id)
            return i;
    return -1;
}

// A check compares the reply with the constants above and does not look at the live patch, which
// may have moved on since the reply was made.
struct Case {
    const char* name;
    uint32_t cmd;
    std::string request;
    // Empty when the reply is whole, else what is wrong with it.
    std::function<std::string(const PanelMsg&)> check;
};

void PrintTo(const Case& c, std::ostream* os)
{
    *os << c.name;
}

std::string Expect(bool ok, const std::string& what)
{
    return ok ? std::string() : what;
}

// Either state is accepted, because the test cannot know which one was in place when the request
// was served. What fails is a mixture, such as value 3 with text "7".
const Case kCases[] = {
    {"unit type", 59, Words({kUnit}),
     [](const PanelMsg& m) {
         return Expect(m.length == 8 && W(m, 0) == kUnit && OfType(W(m, 4)) >= 0, "not one of the unit's types");
     }},
    {"parameter value and its text", 60, Words({kUnit, 1}),
     [](const PanelMsg& m) {
         // A reply of the wrong length yields 0, which is neither 3 nor 7, so it fails.
         const uint32_t v = m.length == 28 ? W(m, 8) : 0;
         return Expect((v == kValues[0] || v == kValues[1]) && Str(m, 12) == std::to_string(v),
                       "value " + std::to_string(v) + " with text " + Str(m, 12));
     }},
    {"parameter record and its value's text", 16, Words({kUnit, 1}),
     [](const PanelMsg& m) {
         const std::string text = m.length == 100 ? Str(m, 49) : "(no record)";
         return Expect(text == std::to_string(kValues[0]) || text == std::to_string(kValues[1]), "text " + text);
     }},
    {"unit names", 25, Words({kUnit}),
     [](const PanelMsg& m) {
         const std::string name = Str(m, 4), shortName = Str(m, 37);
         for (const Type& t : kTypes)
             if (name == t.name && shortName == t.shortName)
                 return std::string();
         return "names " + name + " / " + shortName;
     }},
    {"effect load and its name", 257, Words({kUnitCount}),
     [](const PanelMsg& m) {
         // Records of 24 bytes follow one leading word, so unit 6 starts at byte 148. Load 20 must
         // come with "Alpha Drive" and 60 with "Beta Chorus".
         const uint8_t* rec = m.payload + 4 + 24 * kUnit;
         const std::string name(reinterpret_cast<const char*>(rec + 2));
         for (const Type& t : kTypes)
             if (name == t.name && rec[0] == static_cast<uint8_t>(t.load / 705.0f * 100.0f + 0.5f))
                 return std::string();
         return "load " + std::to_string(rec[0]) + " with name " + name;
     }},
    {"unit list: type and its gear kind", 29, Words({0}),
     [](const PanelMsg& m) {
         // For unit 6 the type is at byte 112 and the gear kind at 308, in two separate arrays of
         // one reply, so both must be filled under the same lock.
         const int i = m.length == 396 ? OfType(W(m, 16 + 16 * kUnit)) : -1;
         return Expect(i >= 0 && W(m, 284 + 4 * kUnit) == kTypes[i].gearKind, "type and gear kind of two states");
     }},
};

class IpcChainWhileMainChanges : public testing::TestWithParam<Case> {};

TEST_P(IpcChainWhileMainChanges, ReplyIsReadFromOneState)
{
    const Case& c = GetParam();
    Prepare();
    RigSync();
    PanelMsg m;
    std::atomic<bool> stop{false};
    std::thread mainThread([&] {
        // Prepare left state 0, so the first change goes to 1 and the XOR then alternates between
        // the two.
        for (uint32_t i = 1; !stop; i ^= 1) {
            AsMain([i] { Put(i); });
            // Sleeps with the locks released, which gives the link its turn to read.
            std::this_thread::sleep_for(std::chrono::microseconds(500));
        }
    });
    for (uint32_t n = 0; n < kRequests; ++n) {
        ASSERT_EQ(PanelLink_Send(&Link().panel, 2, c.cmd, REQ, 0, c.request.data(),
                                 static_cast<uint32_t>(c.request.size())),
                  0);
        bool got = false;
        // Other messages are skipped. The loop gives up when a receive brings nothing within
        // kRigHangMs.
        while (!got && PanelLink_Receive(&Link().panel, 2, &m, kRigHangMs) == 1)
            got = m.cmd == c.cmd && m.kind == RES;
        ASSERT_TRUE(got) << "no reply " << n;
        const std::string wrong = c.check(m);
        // A wrong reply is recorded without leaving the test, so the thread is still stopped and
        // joined below.
        EXPECT_EQ(wrong, "") << "reply " << n;
    }
    stop = true;
    // The thread uses stop by reference, so it must have ended before this function returns.
    mainThread.join();
}

// Test names may hold only letters, digits and underscores, so the command number is used in place
// of the case's descriptive name. Each command may therefore appear once in kCases.
INSTANTIATE_TEST_SUITE_P(Commands, IpcChainWhileMainChanges, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<Case>& i) { return "cmd" + std::to_string(i.param.cmd); });

}  // namespace
