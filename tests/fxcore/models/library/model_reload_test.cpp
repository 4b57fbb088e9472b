// Library reload: each result code with its slot, the count mismatch and its
// rollback, the commit of exactly the checked bytes, and a reload killed at
// random points.
#include "fxcore/chain/module/dll_system.h"
#include "fxcore/chain/abi/fx_edit_lock.h"
#include "fxcore/chain/settings/global.h"
#include "fxcore/chain/patch/patch_data.h"
#include "fxcore/core/audio/engine/engine.h"
#include "fxcore/core/audio/engine/engine_gains.h"
#include "fxcore/core/audio/engine/engine_units.h"
#include "fxcore/core/audio/engine/routing.h"
#include "fxcore/models/daz/daz_pool.h"
#include "fxcore/models/library/daz_catalog.h"
#include "fxcore/models/library/daz_service.h"
#include "fxcore/models/library/ir_catalog.h"
#include "fxcore/models/library/ir_reload.h"
#include "fxcore/models/library/ir_service.h"
#include "fxcore/models/library/model_catalog.h"
#include "fxcore/models/library/model_reload.h"
#include "fxcore/models/library/nam_catalog.h"
#include "fxcore/models/library/nam_service.h"

#include "fxcore/models/library_fixture.h"
#include "fxcore/chain/module/fx_host_table.h"
#include "support/captured_stdout.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <functional>
#include <memory>
#include <random>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

using namespace libfx;

namespace {

// The steps a reload reported, in order. Fresh() clears them after registering the current lists,
// so a test sees only its own reloads.
std::vector<int> s_Steps;
// An optional action that runs inside the reload, right after the step is recorded. It lets a test
// change files in the middle of a reload.
std::function<void(int)> s_OnStep;

// The hook gets no context argument, so what it records and calls has to live in the two variables
// above.
void RecordStep(ModelLib, int step)
{
    s_Steps.push_back(step);
    if (s_OnStep)
        s_OnStep(step);
}

// Tells whether the step was reported since the last Fresh(), no matter how often or when.
bool Took(int step)
{
    for (int s : s_Steps)
        if (s == step)
            return true;
    return false;
}

// Ties a library to its reload function and the path of its list, so that one loop can run the
// same checks on all three. `word` is only used in the trace text.
struct Lib {
    const char* word;
    ModelLib lib;
    int (*reload)(uint32_t, ListApplyResult*);
    std::string list;
};
const Lib kIr{"IR", kModelLibIr, IrService_Reload, kIrList};
const Lib kNam{"NAM", kModelLibNam, NamService_Reload, kNamList};
const Lib kDaz{"DAZ", kModelLibDaz, DazService_Reload, kDazList};

class ReloadTest : public testing::Test {
protected:
    // The engine as start-up leaves it, without an audio thread.
    static void SetUpTestSuite()
    {
        // Runs once for the whole suite, so the engine state carries over from test to test. That
        // is why tests that stop the chain end with ExpectChainRunning().
        Engine_Reset();
        FxHostTable_Fill();
        EngineGains_Init();
        DazPool_Init();
        Routing_ResetForTest();
        Routing_Init();
    }
    void SetUp() override { Fresh(); }
    void TearDown() override
    {
        // Both outlive the fixture. An action left in place could hold references to locals of a
        // finished test and to its board.
        ModelReload_SetStepHook(nullptr);
        s_OnStep = nullptr;
    }
    // A board whose three libraries hold current lists of two filled slots each.
    void Fresh()
    {
        // The old board is destroyed before the new one is built. With the assignment alone the
        // new one would be constructed first, and both would exist for a moment.
        board_.reset();
        board_ = std::make_unique<TestBoard>("", false);
        DllSystem_BeginStatic();
        // The static part is the blank type alone, which leaves room for all library entries
        // unless a test calls LeaveFree() afterwards.
        DllSystem_SetBaseCount(DllSystem_Count());
        board_->write(kIrList, List(27, IrSlots(*board_, 2)).dump());
        board_->write(kNamDir + "cur.knam", NamBytes());
        board_->write(kNamList, List(23, json::array({NamSlot(0, 0x17000000, "cur.knam"),
                                                      NamSlot(1, 0x17000010, "cur.knam")}))
                                    .dump());
        board_->write(kDazDir + "cur.kdna", DazBytes(1, R"({"type_name":"D"})", "cur.kdna"));
        board_->write(kDazList, List(20, json::array({DazSlot(0x14000000, "cur.kdna", 1),
                                                      DazSlot(0x14000010, "cur.kdna", 1)}),
                                     "1.20")
                                    .dump());
        // Registers the lists just written, so each library starts with two entries. Tests that
        // change a current list afterwards have to call this again.
        Captured([] { DazCatalog_Reregister(); });
        s_Steps.clear();
        s_OnStep = nullptr;
        // Set last, so that the preparation above is not recorded.
        ModelReload_SetStepHook(RecordStep);
    }
    bool Exists(const std::string& p) const { return std::filesystem::exists(board_->path(p)); }
    std::unique_ptr<TestBoard> board_;
};

// The chain runs again after every reload that took the lock.
void ExpectChainRunning()
{
    // Three separate signs that the chain was released: no reinit flag is left, the hard gate gain
    // is back at 1, and nobody holds the edit lock.
    EXPECT_EQ(Engine_GetFlags() & kEngineFlagReinitAll, 0u);
    EXPECT_EQ(g_EngineGains[kGainHardGate], 1.0f);
    EXPECT_STREQ(FxEditLock_GetHolder(), "none");
}

}  // namespace

TEST_F(ReloadTest, CheckFailuresReportTheirSlotAndTouchNothing)
{
    // `files` puts model files on the board and `list` returns the text to deliver. An empty text
    // delivers nothing. A slot of -1 means that the error concerns the list as a whole and not one
    // slot.
    struct Case {
        const char* what;
        const Lib* lib;
        std::function<void(const TestBoard&)> files;
        std::function<std::string(const TestBoard&)> list;
        int32_t code;
        int32_t slot;
    };
    auto none = [](const TestBoard&) {};
    const Case cases[] = {
        {"1 nothing delivered", &kIr, none, [](const TestBoard&) { return std::string(); }, 1, -1},
        {"2 not JSON", &kNam, none, [](const TestBoard&) { return std::string("[1,"); }, 2, -1},
        {"3 category", &kDaz, none,
         [](const TestBoard&) { return List(23, json::array({DazSlot(0x14000000, "", 1)}), "1.20").dump(); }, 3, -1},
        {"4 slot count", &kIr, none, [](const TestBoard& b) { return List(27, IrSlots(b, 51)).dump(); }, 4, -1},
        {"5 type id", &kIr, none,
         [](const TestBoard& b) {
             // The IR ids in these tests lie in the 0x1B range. An id from the 0x17 range, used
             // here for NAM, is refused, and the result names slot 4, the last of the five.
             json s = IrSlots(b, 5);
             s[4]["type_num"] = "0x17000040";
             return List(27, s).dump();
         },
         5, 4},
        {"6 duplicate", &kNam, [](const TestBoard& b) { b.write(kNamDir + "m.knam", NamBytes()); },
         [](const TestBoard&) {
             // Both slots have the same id and an existing file. The error is reported for the
             // second one, slot 1, where the repetition shows.
             return List(23, json::array({NamSlot(0, 0x17000000, "m.knam"), NamSlot(1, 0x17000000, "m.knam")})).dump();
         },
         6, 1},
        {"7 file name at slot 7", &kIr, none,
         [](const TestBoard& b) {
             // The bad name is placed at slot 7 of nine, so the reported slot has to be the real
             // position and not just the first or the last.
             json s = IrSlots(b, 9);
             s[7]["filename"] = "../up.kir";
             return List(27, s).dump();
         },
         7, 7},
        {"8 missing file", &kDaz, none,
         [](const TestBoard&) { return List(20, json::array({DazSlot(0x14000000, "none.kdna", 1)}), "1.20").dump(); },
         8, 0},
        {"9 IR size", &kIr, [](const TestBoard& b) { b.write(kIrDir + "s.kir", IrBytes(8191)); },
         [](const TestBoard& b) {
             // Slot 0 has a usable file, so the check has to get past it and stop at slot 1, whose
             // file is one byte short of 8192.
             json s = IrSlots(b, 1);
             s.push_back(IrSlot(1, 0x1B000010, "s.kir"));
             return List(27, s).dump();
         },
         9, 1},
        {"13 NAM topology", &kNam, [](const TestBoard& b) { b.write(kNamDir + "t.knam", NamBytes(3)); },
         [](const TestBoard&) { return List(23, json::array({NamSlot(0, 0x17000000, "t.knam")})).dump(); }, 13, 0},
        {"14 NAM gear", &kNam, [](const TestBoard& b) { b.write(kNamDir + "m.knam", NamBytes()); },
         [](const TestBoard&) {
             // The same file is used twice and only the gear word differs: slot 0 passes and the
             // empty word in slot 1 is refused.
             return List(23, json::array({NamSlot(0, 0x17000000, "m.knam"), NamSlot(1, 0x17000010, "m.knam", "")}))
                 .dump();
         },
         14, 1},
        {"15 DAZ kinds", &kDaz, [](const TestBoard& b) { b.write(kDazDir + "k.kdna", DazBytes(1, "{}", "k.kdna")); },
         [](const TestBoard&) {
             // The file exists and only the slot lacks `kinds`. The slot before it is empty and
             // passes, but it still counts in the reported position, which is 1.
             json s = DazSlot(0x14000020, "k.kdna", 1);
             s.erase("kinds");
             return List(20, json::array({DazSlot(0x14000000, "", 1), s}), "1.20").dump();
         },
         15, 1},
        {"16 DAZ version", &kDaz, none,
         [](const TestBoard&) { return List(20, json::array({DazSlot(0x14000000, "", 1)}), "1.19").dump(); }, 16, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case gets a fresh board, so no file or step of an earlier case can affect the next.
        Fresh();
        c.files(*board_);
        const std::string text = c.list(*board_);
        // With no text there is no .new file at all, which is what code 1 stands for. An empty
        // file would be a different case.
        if (!text.empty())
            board_->write(c.lib->list + ".new", text);
        // Read before the reload, to show afterwards that the list in force kept its exact bytes.
        const std::string before = board_->read(c.lib->list);
        const uint32_t registered = ModelCatalog_RegisteredCount(c.lib->lib);
        ASSERT_EQ(registered, 2u);
        ListApplyResult r{};
        int rc = 0;
        // The messages are captured only to keep them out of the test output.
        Captured([&] { rc = c.lib->reload(0, &r); });
        EXPECT_EQ(rc, -1);
        EXPECT_EQ(r.code, c.code);
        EXPECT_EQ(r.slot, c.slot);
        // Even on failure the result reports how many entries are in force, here the two of the
        // old list.
        EXPECT_EQ(r.registered, registered);
        EXPECT_EQ(r.missing, 0u);
        // A list that fails its check must be refused before step 3, so the chain keeps running
        // without a break.
        EXPECT_FALSE(Took(3)) << "the lock was taken";
        EXPECT_EQ(board_->read(c.lib->list), before);
        // The refused list stays where it was delivered, byte for byte.
        if (!text.empty())
            EXPECT_EQ(board_->read(c.lib->list + ".new"), text);
    }
}

TEST_F(ReloadTest, SuccessWithAndWithoutThePatchReload)
{
    for (uint32_t flags : {0u, 1u}) {
        // Comparing pointers is enough to tell the libraries apart below, because the loop runs
        // over the addresses of the three constants.
        for (const Lib* l : {&kIr, &kNam, &kDaz}) {
            SCOPED_TRACE(std::string(l->word) + " flags " + std::to_string(flags));
            Fresh();
            std::string text;
            if (l == &kIr) {
                // The new ids start at 0x100 above the range base, so none of them is also in the
                // old list.
                text = List(27, IrSlots(*board_, 3, 0x1B000100)).dump();
            } else if (l == &kNam) {
                board_->write(kNamDir + "n.knam", NamBytes());
                text = List(23, json::array({NamSlot(0, 0x17000100, "n.knam"), NamSlot(1, 0x17000110, "n.knam", "head"),
                                             NamSlot(2, 0x17000120, "n.knam", "durovor")}))
                           .dump();
            } else {
                board_->write(kDazDir + "n.kdna", DazBytes(2, R"({"type_name":"N"})", "n.kdna"));
                // Four slots, one of them empty: the expected count of 3 is that of the filled
                // slots.
                text = List(20,
                            json::array({DazSlot(0x14000100, "n.kdna", 2), DazSlot(0x14000110, "", 2),
                                         DazSlot(0x14000120, "n.kdna", 2), DazSlot(0x14000130, "n.kdna", 2)}),
                            "1.20")
                           .dump();
            }
            board_->write(l->list + ".new", text);
            // The current patch is 7 and the stored last patch 0. The stored one turns to 7 only
            // if the patch is really reloaded, so it shows the effect of flags 1 apart from the
            // recorded steps.
            g_CurPatchNo = 7;
            Global_SetLastPatch(0);
            ListApplyResult r{};
            int rc = 0;
            const std::string out = Captured([&] { rc = l->reload(flags, &r); });
            EXPECT_EQ(rc, 0);
            EXPECT_EQ(r.code, 0);
            EXPECT_EQ(r.slot, -1);
            EXPECT_EQ(r.registered, 3u);
            EXPECT_EQ(r.missing, PatchData_GetMissingUnit());
            // The list in force has the delivered bytes, not a version written anew from the
            // parsed content.
            EXPECT_EQ(board_->read(l->list), text);
            EXPECT_FALSE(Exists(l->list + ".new"));
            EXPECT_FALSE(Exists(l->list + ".apply"));
            // Only flags 1 reloads the current patch and notifies it, after the restart.
            EXPECT_EQ(Took(10), flags == 1);
            EXPECT_EQ(Took(kReloadStepNotify), flags == 1);
            EXPECT_EQ(Global_GetLastPatch(), flags == 1 ? 7u : 0u);
            // The whole sequence is compared, so a step that is added, lost or moved fails the
            // test. Without flags 1, steps 10 and 12 drop out and 11 follows 9.
            const std::vector<int> order = flags == 1 ? std::vector<int>{2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}
                                                      : std::vector<int>{2, 3, 4, 5, 6, 7, 8, 9, 11};
            EXPECT_EQ(s_Steps, order);
            const std::string tag = std::string("[") + (l == &kIr ? "Ir" : l == &kNam ? "Nam" : "Daz") + "Reload]";
            EXPECT_NE(out.find(tag + " 反映完了 code=0 registered=3 missing=0x"), std::string::npos) << out;
            ExpectChainRunning();
            // The other libraries keep their entries.
            EXPECT_EQ(ModelCatalog_RegisteredCount(l == &kIr ? kModelLibNam : kModelLibIr), 2u);
        }
    }
}

TEST_F(ReloadTest, CommitFailureIsCode10)
{
    // The list's place is a folder with content: nothing can be renamed over it.
    std::filesystem::remove(board_->path(kIrList));
    std::filesystem::create_directories(board_->path(kIrList + "/x"));
    // With a folder in place of the list no IR can be registered, which is why the result below
    // expects 0 and not the two entries from Fresh().
    Captured([] { DazCatalog_Reregister(); });
    const std::string text = List(27, IrSlots(*board_, 1)).dump();
    board_->write(kIrList + ".new", text);
    ListApplyResult r{};
    // This failure comes after the lock was taken, unlike the check failures, so the chain has to
    // be started again on this path too.
    const std::string out = Captured([&] { EXPECT_EQ(IrService_Reload(0, &r), -1); });
    EXPECT_EQ(r.code, 10);
    EXPECT_EQ(r.slot, -1);
    EXPECT_EQ(r.registered, 0u);
    EXPECT_FALSE(Took(7)) << "the registry was rebuilt";
    EXPECT_EQ(board_->read(kIrList + ".new"), text);  // waits for the next reload
    EXPECT_NE(out.find("[IrReload] 反映完了 code=10 registered=0"), std::string::npos) << out;
    ExpectChainRunning();
}

namespace {

// Static part filling the registry up to `free` entries below its capacity.
void LeaveFree(uint32_t free)
{
    // This also drops the library entries, so callers have to register the lists again afterwards.
    DllSystem_BeginStatic();
    while (DllSystem_Count() < kDllRegistryCapacity - free) {
        DllEntry* e = DllSystem_NextEntry();
        // The count grows with each pass and keeps the filler ids distinct.
        e->typeId = 0x01000000 + DllSystem_Count();
        e->category = 1;
        DllSystem_CommitEntry();
    }
    DllSystem_SetBaseCount(DllSystem_Count());
}

}  // namespace

TEST_F(ReloadTest, CountMismatchRestoresTheExactPreviousBytes)
{
    // Two sizes of the old list, one small and one above 32768 bytes, because the whole of it has
    // to come back.
    for (std::size_t pad : {std::size_t(10), std::size_t(40000)}) {
        SCOPED_TRACE(pad);
        Fresh();
        // Old list: one filled slot (DAZ first in the build, so it fits), padded past 32768 bytes.
        board_->write(kDazDir + "d.kdna", DazBytes(1, R"({"type_name":"D"})", "d.kdna"));
        json old = List(20, json::array({DazSlot(0x14000000, "d.kdna", 1)}), "1.20");
        // The padding sits in an extra key, which the list reader has to put up with. The indented
        // dump also differs from a compact one, so a list parsed and written anew would not pass
        // as the old bytes.
        old["note"] = std::string(pad, ' ');
        const std::string oldBytes = old.dump(4);
        board_->write(kDazList, oldBytes);
        // Two free places: the old list needs one, so it registers in full. The new list has three
        // filled slots, of which two fit, and that gives the mismatch of 3 expected and 2 found.
        LeaveFree(2);
        Captured([] { DazCatalog_Reregister(); });
        ASSERT_EQ(DazCatalog_RegisteredCount(), 1u);
        board_->write(kDazList + ".new",
                      List(20,
                           json::array({DazSlot(0x14000010, "d.kdna", 1), DazSlot(0x14000020, "d.kdna", 1),
                                        DazSlot(0x14000030, "d.kdna", 1)}),
                           "1.20")
                          .dump());
        ListApplyResult r{};
        const std::string out = Captured([&] { EXPECT_EQ(DazService_Reload(0, &r), -1); });
        EXPECT_EQ(r.code, 12);
        EXPECT_EQ(r.slot, -1);
        // The count after the rollback, not the 2 reached with the new list.
        EXPECT_EQ(r.registered, 1u);
        EXPECT_EQ(board_->read(kDazList), oldBytes);
        EXPECT_NE(out.find("[DazReload] 登録件数が合わない(期待 3 / 実際 2)。旧スロット表へ戻す\n"), std::string::npos)
            << out;
        EXPECT_NE(out.find("[DazSlotList] 旧スロット表へ戻した\n"), std::string::npos);
        // The registry must follow the restored file: the old id is back and the first new one,
        // which had fitted, is gone again.
        EXPECT_NE(DllSystem_IsRegistered(0x14000000), 0);
        EXPECT_EQ(DllSystem_IsRegistered(0x14000010), 0);
        ExpectChainRunning();
    }
}

TEST_F(ReloadTest, RollbackThatFailsIsCode10NotRolledBack)
{
    // Two ways to make the rollback impossible after the new list is already in force.
    struct Case {
        const char* what;
        bool noCurrent;  // no list to keep
    };
    for (const Case& c : {Case{"kept copy cannot be written", false}, Case{"no kept copy", true}}) {
        SCOPED_TRACE(c.what);
        Fresh();
        // Without a current list there is nothing to keep. In the other case a folder takes the
        // .tmp name, so no file can be written there.
        if (c.noCurrent)
            std::filesystem::remove(board_->path(kIrList));
        else
            std::filesystem::create_directories(board_->path(kIrList + ".tmp"));
        // Six places less two for DAZ and two for NAM leave two for IR. The new list has three
        // slots, so the count check fails.
        LeaveFree(6);  // DAZ and NAM take two each first
        Captured([] { DazCatalog_Reregister(); });
        const std::string text = List(27, IrSlots(*board_, 3, 0x1B000200)).dump();
        board_->write(kIrList + ".new", text);
        ListApplyResult r{};
        Captured([&] { EXPECT_EQ(IrService_Reload(0, &r), -1); });
        // Code 10 and not 12: the caller can tell that the old list did not come back. The two
        // entries that fitted stay registered.
        EXPECT_EQ(r.code, 10);
        EXPECT_EQ(r.registered, 2u);
        EXPECT_EQ(board_->read(kIrList), text);  // the new list stays in force
        ExpectChainRunning();
    }
}

TEST_F(ReloadTest, ListDeliveredDuringTheReloadIsNotCommittedUnchecked)
{
    // Three usable slots, so this list passes the check and gives the count of 3 below.
    const std::string checked = List(27, IrSlots(*board_, 3, 0x1B000300)).dump();
    board_->write(kIrList + ".new", checked);
    // Its id is outside the IR range, so it cannot pass a check. If it became the current list, it
    // would have got there unchecked.
    const std::string later = List(27, json::array({IrSlot(0, 0x17000000, "bad")})).dump();
    // File transfer writes a new list while the chain is stopped.
    s_OnStep = [&](int step) {
        if (step == 4 || step == 6)
            board_->write(kIrList + ".new", later);
    };
    ListApplyResult r{};
    Captured([&] { EXPECT_EQ(IrService_Reload(0, &r), 0); });
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.registered, 3u);
    // What was checked is what was committed, and the later list is neither lost nor applied: it
    // waits under .new.
    EXPECT_EQ(board_->read(kIrList), checked);
    EXPECT_EQ(board_->read(kIrList + ".new"), later);
    // The next reload checks it and refuses it.
    s_OnStep = nullptr;
    // The same fixture goes on without Fresh(), so this reload finds exactly what the first one
    // left behind.
    Captured([&] { EXPECT_EQ(IrService_Reload(0, &r), -1); });
    EXPECT_EQ(r.code, 5);
    EXPECT_EQ(board_->read(kIrList), checked);
}

TEST_F(ReloadTest, NullResult)
{
    EXPECT_EQ(IrService_Reload(0, nullptr), -1);
    EXPECT_EQ(IrReload_Run(0, nullptr), -1);
    // The null result is refused before the first step, by the service call as well as by the
    // direct one.
    EXPECT_TRUE(s_Steps.empty());
}

TEST_F(ReloadTest, KilledAtRandomPointsLeavesTheOldOrTheNewList)
{
    // This test judges by the files alone and needs no recorded steps.
    ModelReload_SetStepHook(nullptr);
    const std::string oldList = List(27, IrSlots(*board_, 2)).dump();
    // Other ids, another slot count and an indented dump, so the two texts differ and a mixture of
    // them equals neither.
    const std::string newList = List(27, IrSlots(*board_, 10, 0x1B000400)).dump(2);
    // Restores both files before each run, since an earlier one may have committed the new list.
    // An .apply file left by a killed run is not removed; it can only come from the same new list.
    auto deliver = [&] {
        board_->write(kIrList, oldList);
        board_->write(kIrList + ".new", newList);
    };
    // Runs in the forked process and leaves through _exit on every path. It must not return into
    // the test, and it must not run the exit handlers inherited from the parent. Code 3 marks a
    // failed redirect, apart from a failed reload with 1.
    auto child = [] {
        ListApplyResult r{};
        std::fflush(stdout);
        if (!freopen("/dev/null", "w", stdout))
            _exit(3);
        _exit(IrService_Reload(0, &r) == 0 ? 0 : 1);
    };
    // How long a whole reload takes here.
    deliver();
    // The time includes the fork and the wait, so it is somewhat longer than the reload itself.
    const auto t0 = std::chrono::steady_clock::now();
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0)
        child();
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    // The measured run has to succeed. The time of a reload that gave up early would put the kills
    // below in the wrong range.
    ASSERT_EQ(WEXITSTATUS(status), 0);
    const long span = long(std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - t0).count());
    // The child's registry is lost with its process, but its file changes remain and the parent
    // can read them.
    ASSERT_EQ(board_->read(kIrList), newList);

    // The fixed seed gives the same series of delays for the same span. Where a kill lands still
    // depends on the scheduling.
    std::mt19937 rng(20);
    // Reaches a quarter beyond the measured time, so that late kills are covered too: a span of
    // 8000 microseconds gives delays from 0 to 10000.
    std::uniform_int_distribution<long> when(0, span + span / 4);
    int sawOld = 0, sawNew = 0;
    for (int round = 0; round < 30; ++round) {
        SCOPED_TRACE(round);
        deliver();
        pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0)
            child();
        usleep(useconds_t(when(rng)));
        // SIGKILL cannot be caught, so the child gets no chance to clean up. If it has already
        // finished, its pid stays reserved until waitpid, so the signal cannot hit another
        // process.
        kill(pid, SIGKILL);
        // The files are read only after the child is gone, so nothing changes them during the
        // check.
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        const std::string now = board_->read(kIrList);
        // The list must be whole at any moment, either the old one or the new one.
        ASSERT_TRUE(now == oldList || now == newList) << "torn list of " << now.size() << " bytes";
        if (now == oldList) {
            ++sawOld;
            // The delivered list is not lost: still delivered or claimed for the next reload.
            const std::string waiting =
                Exists(kIrList + ".new") ? board_->read(kIrList + ".new") : board_->read(kIrList + ".apply");
            EXPECT_EQ(waiting, newList);
        } else {
            ++sawNew;
        }
    }
    EXPECT_GT(sawOld + sawNew, 0);
    // A reload after an interrupted one completes from what was left.
    deliver();
    // This time the reload runs in the test process itself, on top of whatever the last killed
    // round left on the board.
    ListApplyResult r{};
    Captured([&] { EXPECT_EQ(IrService_Reload(0, &r), 0); });
    EXPECT_EQ(board_->read(kIrList), newList);
}
