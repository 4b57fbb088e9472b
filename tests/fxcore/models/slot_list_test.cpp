// Slot lists: the check of a delivered list, commit, rollback, rebuild and
// the DAZ list_version.
#include "fxcore/models/daz/daz_slot_list.h"
#include "fxcore/models/ir_slot_list.h"
#include "fxcore/models/nam_slot_list.h"
#include "fxcore/models/slot_list.h"

#include "library_fixture.h"
#include "support/captured_stdout.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>

using namespace libfx;

namespace {

// Ties a library's id to its folder, list path and category number, so one test body can serve
// several libraries.
struct Lib {
    ModelLib lib;
    std::string dir;
    std::string list;
    int category;
};
// The category is also the top byte of the library's type ids: 27 is 0x1B, 23 is 0x17 and 20 is
// 0x14.
const Lib kIr{kModelLibIr, kIrDir, kIrList, 27};
const Lib kNam{kModelLibNam, kNamDir, kNamList, 23};
const Lib kDaz{kModelLibDaz, kDazDir, kDazList, 20};

// Gives each test an empty board. Tests with a table of cases call SetUp again for every case, so
// files of one case cannot help or spoil the next. The old board must go before the new one is
// built: a plain assignment would construct the new one first, and the old one's clean-up would
// then undo its BOARD_ROOT.
class SlotListTest : public testing::Test {
protected:
    void SetUp() override
    {
        board_.reset();  // the old board's clean-up resets BOARD_ROOT
        board_ = std::make_unique<TestBoard>("", false);
    }
    bool Exists(const std::string& p) const { return std::filesystem::exists(board_->path(p)); }
    // A delivery is the list's path with ".new" added; the live list is not touched.
    void Deliver(const Lib& l, const std::string& text) const { board_->write(l.list + ".new", text); }
    // Raw text must be passed as a std::string: a string literal converts equally well to json,
    // and the call would be ambiguous.
    void Deliver(const Lib& l, const json& j) const { Deliver(l, j.dump()); }
    std::unique_ptr<TestBoard> board_;
};

// Runs fn with standard output captured; returns what it printed.
std::string Name(int n, char c = 'a')
{
    // Gives n copies of c, for file names of an exact length: Name(59) + ".knam" has 64
    // characters.
    return std::string(std::size_t(n), c);
}

}  // namespace

// Runs each case through SlotList_Validate and compares the code, the slot, the count, the printed
// line and the files left behind. In slot checks the count takes in every slot with a file name up
// to and including the failing one, but a slot that fails on its type id is not counted.
TEST_F(SlotListTest, CheckCodesWithTheirSlotsAndLines)
{
    // One delivered list with its expected result. Slot is -1 when the fault lies in the list as a
    // whole or there is none. Some codes cover more than one cause: 8 is a missing file or a
    // folder in its place, 13 a model the device does not support or an arch_id that differs from
    // the slot's, and 14 a bad gear_type or another format_ver.
    struct Case {
        const char* what;
        const Lib* lib;
        std::function<void(const TestBoard&)> files;
        std::function<std::string(const TestBoard&)> list;  // empty string: nothing delivered
        int32_t code;
        int32_t slot;
        uint32_t expected;
        const char* line;  // expected in the output; "" = nothing printed
    };
    auto none = [](const TestBoard&) {};
    const Case cases[] = {
        {"no delivered list", &kIr, none, [](const TestBoard&) { return std::string(); }, 1, -1, 0, ""},
        {"not JSON", &kIr, none, [](const TestBoard&) { return std::string("{\"slots\":["); }, 2, -1, 0, ""},
        {"NAM category in the IR list", &kIr, none,
         [](const TestBoard& b) { return List(23, IrSlots(b, 1)).dump(); }, 3, -1, 0,
         "[IrSlotList] category が IR ではない: 23\n"},
        {"no category", &kNam, none, [](const TestBoard&) { return json{{"slots", json::array()}}.dump(); }, 3, -1,
         0, "[NamSlotList] category が NAM ではない: 0\n"},
        {"no slots", &kIr, none, [](const TestBoard&) { return List(27, json::array()).dump(); }, 4, -1, 0,
         "[IrSlotList] slots の件数が範囲外: 0\n"},
        {"51 slots", &kIr, none, [](const TestBoard& b) { return List(27, IrSlots(b, 51)).dump(); }, 4, -1, 0,
         "slots の件数が範囲外: 51\n"},
        {"unparsable type id", &kIr, none,
         [](const TestBoard& b) {
             // Slots 0 and 1 pass and are counted, then slot 2 fails on its id, so the expected
             // count is 2 although three files exist.
             json s = IrSlots(b, 3);
             s[2]["type_num"] = "0x1B00zz";
             return List(27, s).dump();
         },
         5, 2, 2, "[IrSlotList] type_num が不正: index=2 \"0x1B00zz\"\n"},
        {"type id 0", &kIr, none,
         [](const TestBoard& b) {
             // Id 0 is refused like an unparsable one. The only slot fails before its file is
             // counted, so the count stays 0.
             json s = IrSlots(b, 1);
             s[0]["type_num"] = "0x00000000";
             return List(27, s).dump();
         },
         5, 0, 0, "type_num が不正: index=0 \"0x00000000\""},
        {"empty NAM slot with the IR category byte", &kNam, none,
         [](const TestBoard& b) {
             json s = json::array();
             for (int i = 0; i < 5; ++i)
                 s.push_back(NamSlot(i, 0x17000000 + uint32_t(i) * 0x10, ""));
             // An empty NAM slot must still carry the list's own category byte. DAZ differs: a
             // later case passes an empty slot with a 0x1B id.
             s[3]["type_num"] = Hex(0x1B000030);
             return List(23, s).dump();
         },
         5, 3, 0, "[NamSlotList] type_num が不正: index=3 \"0x1B000030\"\n"},
        {"two empty IR slots with one id", &kIr, none,
         [](const TestBoard&) {
             // Ids must differ even between empty slots, and the later of the two is the one
             // reported.
             return List(27, json::array({IrSlot(0, 0x1B000010, ""), IrSlot(1, 0x1B000010, "")})).dump();
         },
         6, 1, 0, "[IrSlotList] type_num が重複: index=1 0x1B000010\n"},
        {"name with a folder", &kIr, none,
         [](const TestBoard& b) {
             // The name check comes before any look at the file, so this gives 7 and not 8. The
             // slot already has a name, so it is counted: two in all.
             json s = IrSlots(b, 2);
             s[1]["filename"] = "x/../a.kir";
             return List(27, s).dump();
         },
         7, 1, 2, "[IrSlotList] filename が不正: index=1 \"x/../a.kir\"\n"},
        {"upper-case extension", &kIr, [](const TestBoard& b) { b.write(kIrDir + "A.KIR", IrBytes()); },
         [](const TestBoard&) { return List(27, json::array({IrSlot(0, 0x1B000000, "A.KIR")})).dump(); }, 7, 0, 1,
         "filename が不正: index=0 \"A.KIR\""},
        {"only the extension", &kIr, none,
         [](const TestBoard&) { return List(27, json::array({IrSlot(0, 0x1B000000, ".kir")})).dump(); }, 7, 0, 1,
         "filename が不正"},
        {"64-character name", &kNam, none,
         [](const TestBoard&) { return List(23, json::array({NamSlot(0, 0x17000000, Name(59) + ".knam")})).dump(); },
         7, 0, 1, "filename が不正"},
        {"backslash", &kDaz, none,
         [](const TestBoard&) {
             // The escaped literal is a single backslash in the name.
             return List(20, json::array({DazSlot(0x14000000, "a\\b.kdna", 1)}), "1.20").dump();
         },
         7, 0, 1, "[DazSlotList] filename が不正"},
        {"missing model file", &kIr, none,
         [](const TestBoard&) { return List(27, json::array({IrSlot(0, 0x1B000000, "gone.kir")})).dump(); }, 8, 0, 1,
         ""},
        {"model file is a folder", &kIr,
         [](const TestBoard& b) { std::filesystem::create_directories(b.path(kIrDir + "dir.kir")); },
         [](const TestBoard&) { return List(27, json::array({IrSlot(0, 0x1B000000, "dir.kir")})).dump(); }, 8, 0, 1,
         ""},
        {"IR file of 8193 bytes", &kIr, [](const TestBoard& b) { b.write(kIrDir + "big.kir", IrBytes(8193)); },
         [](const TestBoard& b) {
             // Slots 0 and 1 hold good files, so the check goes on to slot 2 and its count reaches
             // 3. One byte over 8192 is enough for refusal.
             json s = IrSlots(b, 2);
             s.push_back(IrSlot(2, 0x1B000020, "big.kir"));
             return List(27, s).dump();
         },
         9, 2, 3, "[IrSlotList] サイズが違う: big.kir (8193 バイト。8192 バイトであること)\n"},
        {"NAM file that does not open", &kNam, [](const TestBoard& b) { b.write(kNamDir + "bad.knam", "junk"); },
         [](const TestBoard&) { return List(23, json::array({NamSlot(0, 0x17000000, "bad.knam")})).dump(); }, 9, 0,
         1, "[NamSlotList] .knam を開けない: "},
        {"DAZ file that does not open", &kDaz, [](const TestBoard& b) { b.write(kDazDir + "bad.kdna", "junk"); },
         [](const TestBoard&) {
             // An unreadable file gives 9; a readable one with an unsupported arch gives 13.
             return List(20, json::array({DazSlot(0x14000000, "bad.kdna", 1)}), "1.20").dump();
         },
         9, 0, 1, "[DazSlotList] .kdna を開けない: /usr/local/R382/daz_data/bad.kdna ("},
        {"NAM topology 2", &kNam, [](const TestBoard& b) { b.write(kNamDir + "t2.knam", NamBytes(2)); },
         [](const TestBoard&) { return List(23, json::array({NamSlot(0, 0x17000000, "t2.knam")})).dump(); }, 13, 0,
         1, "[NamSlotList] 実機の対応外: /usr/local/R382/nam_data/t2.knam (topology=2[unknown] ch=3 weights=1871)\n"},
        {"NAM of 8 channels", &kNam, [](const TestBoard& b) { b.write(kNamDir + "c8.knam", NamBytes(1, 8)); },
         [](const TestBoard&) { return List(23, json::array({NamSlot(0, 0x17000000, "c8.knam")})).dump(); }, 13, 0,
         1, "(topology=1[A2_Lite_v1] ch=8 weights=1871)\n"},
        {"NAM of 1000 weights", &kNam,
         [](const TestBoard& b) { b.write(kNamDir + "w.knam", NamBytes(1, 3, 1000)); },
         [](const TestBoard&) { return List(23, json::array({NamSlot(0, 0x17000000, "w.knam")})).dump(); }, 13, 0,
         1, "ch=3 weights=1000)\n"},
        {"DAZ file of arch 5", &kDaz, [](const TestBoard& b) { b.write(kDazDir + "a5.kdna", DazBytes(5)); },
         [](const TestBoard&) { return List(20, json::array({DazSlot(0x14000000, "a5.kdna", 1)}), "1.20").dump(); },
         13, 0, 1, "[DazSlotList] 実機の対応外: /usr/local/R382/daz_data/a5.kdna (arch_id=5)\n"},
        {"DAZ slot arch 2, file arch 3", &kDaz, [](const TestBoard& b) { b.write(kDazDir + "a3.kdna", DazBytes(3)); },
         [](const TestBoard&) { return List(20, json::array({DazSlot(0x14000000, "a3.kdna", 2)}), "1.20").dump(); },
         13, 0, 1, "[DazSlotList] arch_id がスロット表と不一致: /usr/local/R382/daz_data/a3.kdna (表=2 / 実体=3)\n"},
        {"bad gear_type", &kNam, [](const TestBoard& b) { b.write(kNamDir + "g.knam", NamBytes()); },
         [](const TestBoard&) { return List(23, json::array({NamSlot(0, 0x17000000, "g.knam", "amp")})).dump(); },
         14, 0, 1, "[NamSlotList] gear_type が不正: index=0 \"amp\" (stomp / head / durovor のいずれか)\n"},
        {"DAZ file of another format_ver", &kDaz,
         [](const TestBoard& b) {
             fixture::Bytes d = fixture::Kdna(1, {fixture::Floats("CORE", fixture::Ramp(4))});
             // Overwrites the 32-bit word at offset 4 of a well-formed file, so the version is the
             // only thing wrong. That gives 14, where a junk file gives 9.
             fixture::Put32(d, 4, 0x00400004);
             b.write(kDazDir + "f.kdna", Str(d));
         },
         [](const TestBoard&) { return List(20, json::array({DazSlot(0x14000000, "f.kdna", 1)}), "1.20").dump(); },
         14, 0, 1, ".kdna を開けない: /usr/local/R382/daz_data/f.kdna (format_ver 非対応)\n"},
        {"DAZ slot without kinds", &kDaz, [](const TestBoard& b) { b.write(kDazDir + "k.kdna", DazBytes(1)); },
         [](const TestBoard&) {
             json s = DazSlot(0x14000000, "k.kdna", 1);
             // The slot's file and arch_id agree, so the missing kinds is the first thing to fail.
             s.erase("kinds");
             return List(20, json::array({s}), "1.20").dump();
         },
         15, 0, 1, "[DazSlotList] kinds が無い: index=0 \"k.kdna\"\n"},
        {"DAZ list_version 1.2", &kDaz, none,
         [](const TestBoard&) { return List(20, json::array({DazSlot(0x14000000, "", 1)}), "1.2").dump(); }, 16, -1,
         0, "[DazSlotList] list_version が無い/古い: \"1.2\" (本体 1.20)\n"},
        {"DAZ list_version 01.20", &kDaz, none,
         [](const TestBoard&) { return List(20, json::array({DazSlot(0x14000000, "", 1)}), "01.20").dump(); }, 16,
         -1, 0, "\"01.20\""},
        {"DAZ list without list_version", &kDaz, none,
         [](const TestBoard&) { return List(20, json::array({DazSlot(0x14000000, "", 1)})).dump(); }, 16, -1, 0,
         "list_version が無い/古い: \"\" (本体 1.20)"},
        {"101 DAZ slots", &kDaz, none,
         [](const TestBoard&) {
             json s = json::array();
             // The ids all differ and the list_version is accepted, which leaves the count as the
             // only fault.
             for (int i = 0; i < 101; ++i)
                 s.push_back(DazSlot(0x14000000 + uint32_t(i), "", 1));
             return List(20, s, "1.20").dump();
         },
         4, -1, 0, "[DazSlotList] slots の件数が範囲外: 101\n"},
        {"three IR files and an empty slot", &kIr, none,
         [](const TestBoard& b) {
             json s = IrSlots(b, 3);
             // The empty slot needs no file and does not count: four slots, expected 3.
             s.push_back(IrSlot(3, 0x1B000030, ""));
             return List(27, s).dump();
         },
         0, -1, 3, ""},
        {"a.kir passes", &kIr, [](const TestBoard& b) { b.write(kIrDir + "a.kir", IrBytes()); },
         [](const TestBoard&) { return List(27, json::array({IrSlot(0, 0x1B000000, "a.kir")})).dump(); }, 0, -1, 1,
         ""},
        {"NAM stomp, head and durovor", &kNam,
         [](const TestBoard& b) { b.write(kNamDir + "m.knam", NamBytes()); },
         [](const TestBoard&) {
             // Slots may share one model file as long as their ids differ; each still counts, so
             // the result is 3.
             return List(23, json::array({NamSlot(0, 0x17000000, "m.knam", "stomp"),
                                          NamSlot(1, 0x17000010, "m.knam", "head"),
                                          NamSlot(2, 0x17000020, "m.knam", "durovor")}))
                 .dump();
         },
         0, -1, 3, ""},
        {"DAZ skips an empty slot of another category", &kDaz,
         [](const TestBoard& b) { b.write(kDazDir + "d.kdna", DazBytes(1, R"({})", "d.kdna")); },
         [](const TestBoard&) {
             // Both empty slots are passed over: one has another category's byte, the other
             // repeats the id of the filled slot. Only d.kdna counts.
             return List(20,
                         json::array({DazSlot(0x1B000030, "", 1), DazSlot(0x14000010, "d.kdna", 1),
                                      DazSlot(0x14000010, "", 2)}),
                         "2.00")
                 .dump();
         },
         0, -1, 1, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh board per case, since the fixture's own SetUp ran only once for the whole table.
        SetUp();
        c.files(*board_);
        const std::string text = c.list(*board_);
        if (!text.empty())
            Deliver(*c.lib, text);
        // The 99s make sure that every field is written on every path, success included.
        SlotListResult r{99, 99, 99};
        int rc = 0;
        // Runs under capture because the printed line is part of what is checked; a case with an
        // empty line must print nothing at all.
        const std::string out = Captured([&] { rc = SlotList_Validate(c.lib->lib, &r); });
        EXPECT_EQ(rc, c.code == 0 ? 0 : -1);
        EXPECT_EQ(r.code, c.code);
        EXPECT_EQ(r.slot, c.slot);
        EXPECT_EQ(r.expected, c.expected);
        if (*c.line)
            EXPECT_NE(out.find(c.line), std::string::npos) << out;
        else
            EXPECT_EQ(out, "");
        const std::string fresh = c.lib->list + ".new";
        // A passed check moves the list from ".new" to ".apply". A delivery that arrives between
        // check and commit therefore cannot slip in unchecked.
        const std::string claimed = c.lib->list + ".apply";
        if (c.code == 0) {
            // Claimed for the commit: exactly the checked bytes wait under the private name.
            EXPECT_FALSE(Exists(fresh));
            EXPECT_EQ(board_->read(claimed), text);
        } else {
            // A failed check changes no file: the delivered list keeps its name.
            EXPECT_FALSE(Exists(claimed));
            if (!text.empty())
                EXPECT_EQ(board_->read(fresh), text);
        }
        // The check alone never puts a list in place; that is left to the commit.
        EXPECT_FALSE(Exists(c.lib->list));
    }
}

// Takes each library through its own Validate and Commit. The order matters: Commit acts on the
// list that Validate claimed, not on ".new".
TEST_F(SlotListTest, PublicEntriesOfEachLibrary)
{
    board_->write(kIrDir + "a.kir", IrBytes());
    Deliver(kIr, List(27, json::array({IrSlot(0, 0x1B000000, "a.kir")})));
    SlotListResult r{};
    EXPECT_EQ(IrSlotList_Validate(&r), 0);
    EXPECT_EQ(IrSlotList_Commit(), 0);
    EXPECT_TRUE(Exists(kIrList));

    board_->write(kNamDir + "m.knam", NamBytes());
    Deliver(kNam, List(23, json::array({NamSlot(0, 0x17000000, "m.knam")})));
    EXPECT_EQ(NamSlotList_Validate(&r), 0);
    EXPECT_EQ(NamSlotList_Commit(), 0);
    EXPECT_TRUE(Exists(kNamList));

    // A list with only empty slots is valid, so no model file is needed here.
    Deliver(kDaz, List(20, json::array({DazSlot(0x14000000, "", 1)}), "1.20"));
    EXPECT_EQ(DazSlotList_Validate(&r), 0);
    EXPECT_EQ(DazSlotList_Commit(), 0);
    EXPECT_TRUE(Exists(kDazList));
    EXPECT_EQ(DazSlotList_Rollback(), -1);  // there was no list to keep
}

TEST_F(SlotListTest, LeftoverClaimOfAnInterruptedReloadIsCheckedAgain)
{
    board_->write(kIrDir + "a.kir", IrBytes());
    const std::string old = List(27, json::array({IrSlot(0, 0x1B000000, "a.kir")})).dump();
    // Only the claimed name exists, as after a stop between check and commit. Validate must pick
    // it up without a new delivery.
    board_->write(kIrList + ".apply", old);
    SlotListResult r{};
    EXPECT_EQ(IrSlotList_Validate(&r), 0);
    EXPECT_EQ(r.expected, 1u);

    // A newer delivery replaces the leftover.
    const std::string newer = List(27, json::array({IrSlot(0, 0x1B000000, "a.kir"), IrSlot(1, 0x1B000010, "a.kir")})).dump();
    Deliver(kIr, newer);
    EXPECT_EQ(IrSlotList_Validate(&r), 0);
    // The count tells the lists apart: 1 for the leftover, 2 for the newer one.
    EXPECT_EQ(r.expected, 2u);
    EXPECT_EQ(board_->read(kIrList + ".apply"), newer);
}

TEST_F(SlotListTest, CommitKeepsACopyOfAnySizeAndRollbackRestoresItExactly)
{
    // The sizes run well past 32 KiB, so a kept copy cut to a smaller buffer would fail the byte
    // comparison after the rollback.
    for (std::size_t pad : {std::size_t(100), std::size_t(20000), std::size_t(40000)}) {
        SCOPED_TRACE(pad);
        SetUp();
        board_->write(kDazDir + "d.kdna", DazBytes(1, R"({"type_name":"D"})", "d.kdna"));
        json oldList = List(20, json::array({DazSlot(0x14000000, "d.kdna", 1)}), "1.20");
        // The list code gives this field no meaning, yet it must come back: the rollback restores
        // the old bytes instead of writing the list out anew.
        oldList["note"] = std::string(pad, 'x');
        const std::string old = oldList.dump(2);  // spaces and line feeds kept byte for byte
        board_->write(kDazList, old);
        Deliver(kDaz, List(20, json::array({DazSlot(0x14000010, "d.kdna", 1)}), "1.20"));
        SlotListResult r{};
        ASSERT_EQ(DazSlotList_Validate(&r), 0);
        // Silence matters here: when no copy of the old list can be kept, Commit prints a warning.
        std::string out = Captured([] { EXPECT_EQ(DazSlotList_Commit(), 0); });
        EXPECT_EQ(out, "");
        EXPECT_NE(board_->read(kDazList), old);
        out = Captured([] { EXPECT_EQ(DazSlotList_Rollback(), 0); });
        EXPECT_EQ(out, "[DazSlotList] 旧スロット表へ戻した\n");
        EXPECT_EQ(board_->read(kDazList), old);
        // The rollback may leave no temporary file beside the list.
        EXPECT_FALSE(Exists(kDazList + ".tmp"));
    }
}

TEST_F(SlotListTest, CommitWithoutACurrentListCannotBeRolledBack)
{
    board_->write(kIrDir + "a.kir", IrBytes());
    const std::string list = List(27, json::array({IrSlot(0, 0x1B000000, "a.kir")})).dump();
    Deliver(kIr, list);
    SlotListResult r{};
    ASSERT_EQ(IrSlotList_Validate(&r), 0);
    std::string out = Captured([] { EXPECT_EQ(IrSlotList_Commit(), 0); });
    // The line warns that the old list could not be kept and that going back will not be possible.
    // Commit still succeeds, because a first delivery has no old list.
    EXPECT_EQ(out, "[IrSlotList] 旧スロット表を控えられなかった。戻せなくなる\n");
    EXPECT_EQ(board_->read(kIrList), list);
    // With no copy kept, Rollback returns -1 without printing and leaves the new list in place.
    out = Captured([] { EXPECT_EQ(IrSlotList_Rollback(), -1); });
    EXPECT_EQ(out, "");
}

TEST_F(SlotListTest, CommitWithoutACheckedListChangesNothing)
{
    board_->write(kNamList, "current");
    Deliver(kNam, std::string("unchecked"));
    // No Validate has run, so there is no ".apply" file and Commit refuses. Both files keep their
    // bytes, and the delivery can still be checked later.
    const std::string out = Captured([] { EXPECT_EQ(NamSlotList_Commit(), -1); });
    EXPECT_EQ(out, "[NamSlotList] .new を確定できないため差し替えない: /usr/local/R382/nam_data/nam_list.json.new\n");
    EXPECT_EQ(board_->read(kNamList), "current");
    EXPECT_EQ(board_->read(kNamList + ".new"), "unchecked");
}

TEST_F(SlotListTest, FailedCommitGivesTheNameBackUnlessANewerListArrived)
{
    board_->write(kIrDir + "a.kir", IrBytes());
    const std::string checked = List(27, json::array({IrSlot(0, 0x1B000000, "a.kir")})).dump();
    // The list's place is taken by a folder: the rename fails.
    std::filesystem::create_directories(board_->path(kIrList + "/x"));
    for (bool newer : {false, true}) {
        SCOPED_TRACE(newer);
        Deliver(kIr, checked);
        SlotListResult r{};
        ASSERT_EQ(IrSlotList_Validate(&r), 0);
        if (newer)
            Deliver(kIr, std::string("newer"));
        const std::string out = Captured([] { EXPECT_EQ(IrSlotList_Commit(), -1); });
        EXPECT_NE(out.find("[IrSlotList] 差し替えに失敗: /usr/local/R382/ir_data/ir_list.json.new\n"), std::string::npos);
        EXPECT_FALSE(Exists(kIrList + ".apply"));
        // After a failed commit the claimed list goes back to ".new" so that it can be tried
        // again. If a newer delivery already holds that name, the newer one wins and the claimed
        // list is dropped.
        EXPECT_EQ(board_->read(kIrList + ".new"), newer ? "newer" : checked);
    }
}

TEST_F(SlotListTest, RollbackThatCannotWriteLeavesTheNewList)
{
    board_->write(kIrDir + "a.kir", IrBytes());
    // The current list need not parse: Commit keeps its bytes without reading them as a list.
    board_->write(kIrList, "old");
    const std::string list = List(27, json::array({IrSlot(0, 0x1B000000, "a.kir")})).dump();
    Deliver(kIr, list);
    SlotListResult r{};
    ASSERT_EQ(IrSlotList_Validate(&r), 0);
    ASSERT_EQ(IrSlotList_Commit(), 0);
    // A folder under the temporary name blocks the rollback's write. It is made after the commit,
    // so that the commit itself succeeds.
    std::filesystem::create_directories(board_->path(kIrList + ".tmp"));
    const std::string out = Captured([] { EXPECT_EQ(IrSlotList_Rollback(), -1); });
    EXPECT_EQ(out, "[IrSlotList] 旧スロット表へ戻せなかった\n");
    // The rollback writes the temporary file before it touches the live list, so a failure there
    // leaves the new list whole.
    EXPECT_EQ(board_->read(kIrList), list);
}

TEST_F(SlotListTest, RebuildKeepsTheIdsOfAValidList)
{
    json slots = json::array();
    for (int i = 0; i < 40; ++i) {
        // Slot numbers start at 10 and ids go up by 3, which a newly made list would not have: the
        // last is slot 49 with id 0x1B000475. Finding them again proves that they came from the
        // old list.
        json s = IrSlot(10 + i, 0x1B000400 + uint32_t(i) * 3, "x.kir", "name");
        // A field that the rebuild does not carry over; it must be gone afterwards.
        s["lu_effect_id"] = "cloud";
        slots.push_back(s);
    }
    json list = List(27, slots);
    list["family"] = "IRlibrary";
    board_->write(kIrList, list.dump());
    const std::string out = Captured([] { EXPECT_EQ(IrSlotList_Rebuild(), 0); });
    // The first line says that the old list's size of 40 is kept although 50 slots are shipped,
    // the second that all of them were emptied.
    EXPECT_EQ(out, "[IrSlotList] 枠数が出荷と違う表を引き継ぐ (40 / 出荷は 50)\n"
                   "[IrSlotList] スロット表を全枠空きにした (40 枠)\n");
    const json got = json::parse(board_->read(kIrList));
    EXPECT_EQ(got["family"], "IRlibra");  // 7 characters
    EXPECT_EQ(got["category"], 27);
    // The rebuild keeps the size of a valid list and does not fill it up to 50.
    ASSERT_EQ(got["slots"].size(), 40u);
    for (int i = 0; i < 40; ++i) {
        const json& s = got["slots"][i];
        EXPECT_EQ(s["slot"], 10 + i);
        EXPECT_EQ(s["type_num"], Hex(0x1B000400 + uint32_t(i) * 3));
        EXPECT_EQ(s["type_name"], "");
        EXPECT_EQ(s["filename"], "");
        EXPECT_FALSE(s.contains("lu_effect_id"));
    }
    EXPECT_FALSE(Exists(kIrList + ".tmp"));
}

// When the current list cannot supply ids, the rebuild falls back to the library's own numbering.
// One slot id of another category is enough to discard the whole list, even though its category
// field is right.
TEST_F(SlotListTest, RebuildOverAnUnusableListWritesFiftyEmptySlots)
{
    struct Case {
        const char* what;
        const Lib* lib;
        const char* current;  // null: no list
        uint32_t base;
        const char* family;
    };
    const Case cases[] = {
        {"missing IR list", &kIr, nullptr, 0x1B000000, "IR"},
        {"NAM list with an IR id", &kNam, R"({"family":"x","category":23,"slots":[{"type_num":"0x1B000000"}]})",
         0x17000000, "NAM"},
        {"broken NAM list", &kNam, "{", 0x17000000, "NAM"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        // The case without a list writes nothing else that would bring the folder into being.
        std::filesystem::create_directories(board_->path(c.lib->dir));
        if (c.current)
            board_->write(c.lib->list, c.current);
        const std::string out = Captured([&] { EXPECT_EQ(SlotList_Rebuild(c.lib->lib), 0); });
        const std::string tag = c.lib == &kIr ? "[IrSlotList]" : "[NamSlotList]";
        // The first line says that the current list is unusable and is made anew, the second that
        // it now holds 50 empty slots.
        EXPECT_EQ(out, tag + " 現行のスロット表が使えないため作り直す: " + c.lib->list + "\n" + tag +
                           " スロット表を全枠空きにした (50 枠)\n");
        const json got = json::parse(board_->read(c.lib->list));
        EXPECT_EQ(got["family"], c.family);
        EXPECT_EQ(got["category"], c.lib->category);
        ASSERT_EQ(got["slots"].size(), 50u);
        EXPECT_EQ(got["slots"][0]["type_num"], Hex(c.base));
        // New ids go up by 0x10 per slot: slot 49 gets base + 49 * 16, which is base + 0x310.
        EXPECT_EQ(got["slots"][49]["type_num"], Hex(c.base + 0x310));
        EXPECT_EQ(got["slots"][49]["slot"], 49);
    }
}

TEST_F(SlotListTest, RebuildThatCannotWriteSaysSo)
{
    // The folder in the list's place makes the final step fail. The rebuild must then return -1
    // and remove its temporary file.
    std::filesystem::create_directories(board_->path(kIrList + "/x"));
    const std::string out = Captured([] { EXPECT_EQ(IrSlotList_Rebuild(), -1); });
    EXPECT_NE(out.find("[IrSlotList] 空のスロット表を書けなかった\n"), std::string::npos);
    EXPECT_FALSE(Exists(kIrList + ".tmp"));
}

// A version is a string with one or two digits without a leading zero, a point and exactly two
// digits. Its number is the first part times 100 plus the second, so "10.05" gives 1005. A JSON
// number is refused, as is "1.2", which could be taken for 1.02 or 1.20.
TEST_F(SlotListTest, ListVersionNumbers)
{
    struct Case {
        const char* json;
        int version;
    };
    const Case cases[] = {
        {R"({"list_version":"1.20"})", 120},  {R"({"list_version":"2.00"})", 200},
        {R"({"list_version":"10.05"})", 1005}, {R"({"list_version":"1.19"})", 119},
        {R"({"list_version":"1.2"})", -1},    {R"({"list_version":"01.20"})", -1},
        {R"({"list_version":"1.200"})", -1},  {R"({"list_version":"100.00"})", -1},
        {R"({"list_version":"1,20"})", -1},   {R"({"list_version":1.2})", -1},
        {R"({})", -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        cJSON* j = cJSON_Parse(c.json);
        char text[16];
        EXPECT_EQ(DazSlotList_ParseVersion(j, text), c.version);
        // cJSON_Parse hands the tree to the caller, so each round frees its own.
        cJSON_Delete(j);
    }
}

// The result is 0 from version 1.20 upwards and 1 otherwise. A malformed version is reported with
// the same line as an old one, and a list that does not parse with the same line as a missing one.
TEST_F(SlotListTest, StartUpVersionCheck)
{
    struct Case {
        const char* list;  // null: none
        int result;
        const char* line;
    };
    const Case cases[] = {
        {nullptr, 1, "[DazSlotList] スロット表を開けない: /usr/local/R382/daz_data/daz_list.json\n"},
        {"{", 1, "[DazSlotList] スロット表を開けない: /usr/local/R382/daz_data/daz_list.json\n"},
        {R"({"slots":[]})", 1, "[DazSlotList] スロット表の list_version が無い/古い: \"\" (本体 1.20)\n"},
        {R"({"list_version":"1.19"})", 1, "[DazSlotList] スロット表の list_version が無い/古い: \"1.19\" (本体 1.20)\n"},
        {R"({"list_version":"1.2"})", 1, "[DazSlotList] スロット表の list_version が無い/古い: \"1.2\" (本体 1.20)\n"},
        {R"({"list_version":"01.20"})", 1, "\"01.20\""},
        {R"({"list_version":"1.20"})", 0, ""},
        {R"({"list_version":"2.00"})", 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.list ? c.list : "none");
        SetUp();
        if (c.list)
            board_->write(kDazList, c.list);
        const std::string out = Captured([&] { EXPECT_EQ(DazSlotList_CheckVersion(), c.result); });
        if (*c.line)
            EXPECT_NE(out.find(c.line), std::string::npos) << out;
        else
            EXPECT_EQ(out, "");
    }
}

TEST(SlotListNames, FileNameRulesAndTypeIds)
{
    EXPECT_TRUE(SlotList_FileNameOk(kModelLibIr, "a.kir"));
    EXPECT_FALSE(SlotList_FileNameOk(kModelLibIr, "a.knam"));
    // The extension is right, but two dots in a row are refused wherever they stand.
    EXPECT_FALSE(SlotList_FileNameOk(kModelLibIr, "a..kir"));
    EXPECT_TRUE(SlotList_FileNameOk(kModelLibNam, (std::string(58, 'n') + ".knam").c_str()));  // 63
    // 59 + 5 characters make 64, one more than the longest accepted name.
    EXPECT_FALSE(SlotList_FileNameOk(kModelLibNam, (std::string(59, 'n') + ".knam").c_str()));
    EXPECT_FALSE(SlotList_FileNameOk(kModelLibDaz, ""));
    uint32_t id = 0;
    EXPECT_TRUE(SlotList_ParseTypeId("0x1B000310", &id));
    EXPECT_EQ(id, 0x1B000310u);
    // The 0x prefix is optional and the digits may be in either case, so both spellings give the
    // same id.
    EXPECT_TRUE(SlotList_ParseTypeId("1b000310", &id));
    EXPECT_EQ(id, 0x1B000310u);
    EXPECT_FALSE(SlotList_ParseTypeId("0x", &id));
    EXPECT_FALSE(SlotList_ParseTypeId("0x1B 00", &id));
    // Nine hex digits need 33 bits; the parser refuses the value instead of cutting it to 0.
    EXPECT_FALSE(SlotList_ParseTypeId("0x100000000", &id));
}
