// Catalogs: registry entries from the committed slot lists and the cloud id
// tables, rebuilt through the registry in the order DAZ, NAM, IR.
#include "fxcore/chain/module/dll_system.h"
#include "fxcore/models/library/daz_catalog.h"
#include "fxcore/models/library/ir_catalog.h"
#include "fxcore/models/library/nam_catalog.h"

#include "fxcore/models/library_fixture.h"
#include "support/captured_stdout.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

using namespace libfx;

namespace {

// Searches the whole registry, static part included, and returns the first entry with this id.
// nullptr means that no entry has it, which is how the tests show that a slot was skipped.
const DllEntry* EntryOf(uint32_t typeId)
{
    for (uint32_t i = 0; i < DllSystem_Count(); ++i)
        if (DllSystem_GetEntry(i)->typeId == typeId)
            return DllSystem_GetEntry(i);
    return nullptr;
}

class CatalogTest : public testing::Test {
protected:
    void SetUp() override
    {
        board_ = std::make_unique<TestBoard>("", false);
        // A registry of the blank type alone as its static part.
        DllSystem_BeginStatic();
        // What is registered so far becomes the static part. With the blank type alone that is one
        // entry, so the library entries start at index 1.
        DllSystem_SetBaseCount(DllSystem_Count());
    }
    std::unique_ptr<TestBoard> board_;
};

}  // namespace

TEST_F(CatalogTest, EntriesOfTheThreeLibraries)
{
    // lead.kdna serves two slots, noname.kdna lacks type_name, and gone.kdna is listed below
    // without being written. Together they cover a name taken from the file and both ways of
    // falling back to the file name.
    board_->write(kDazDir + "lead.kdna", DazBytes(1, R"({"type_name":"Daz Lead","short_type_name":"DzL"})", "lead.kdna"));
    board_->write(kDazDir + "noname.kdna", DazBytes(2, R"({"short_type_name":"x"})", "noname.kdna"));
    board_->write(kDazList,
                  List(20,
                       json::array({DazSlot(0x14000010, "lead.kdna", 1, 4, "uid-lead"),
                                    DazSlot(0x14000020, "lead.kdna", 0, 4), DazSlot(0x14000030, "noname.kdna", 2, 10),
                                    DazSlot(0x14000040, "gone.kdna", 3, 0, std::string(40, 'u')),
                                    DazSlot(0x14000050, "", 1)}),
                       "1.20")
                      .dump());
    // Only this file carries a source_name, and its row is the only one that expects a source flag
    // of 1.
    board_->write(kNamDir + "amp.knam", NamBytes(1, 3, 1871, R"({"name":"Plexi","source_name":"cap"})"));
    board_->write(kNamDir + "t2.knam", NamBytes(2, 3, 1871, R"({"name":"Odd"})"));
    // Not a readable model, yet its slot is still registered: the name falls back to the file name
    // and the load to 0, while the gear still comes from the slot's "stomp".
    board_->write(kNamDir + "bad.knam", "junk");
    board_->write(kNamList,
                  List(23, json::array({NamSlot(0, 0x17000000, "amp.knam", "head", "lu-amp"),
                                        NamSlot(1, 0x17000010, "bad.knam", "stomp"),
                                        NamSlot(2, 0x17000020, "t2.knam", "weird", "lu-t2")}))
                      .dump());
    json ir = json::array({IrSlot(0, 0x1B000000, "a.kir", "Cab A", "lu-a"), IrSlot(1, 0x1B000010, "b.kir"),
                           IrSlot(2, 0x1B000020, "../x.kir", "Escape"), IrSlot(3, 0x1B000030, "c.kir", "Cab C")});
    // Without type_name the slot is kept and named after its file, b.kir. An unreadable type_num,
    // set on the next line, makes the whole slot drop out instead.
    ir[1].erase("type_name");
    ir[3]["type_num"] = "zz";
    board_->write(kIrList, List(27, ir).dump());

    // This one call rebuilds all three libraries, although it belongs to the DAZ catalog. The NAM
    // and IR rows below depend on that.
    const std::string out = Captured([] { EXPECT_EQ(DazCatalog_Reregister(), 0); });

    struct Row {
        uint32_t typeId;
        uint32_t category;
        const char* file;
        const char* name;
        const char* shortName;
        float load;
        uint8_t gear;
        uint8_t source;
    };
    // The load of a DAZ row follows the arch id in its slot and not the file: gone.kdna does not
    // exist and still gets 178, while lead.kdna gets 184.8 with id 1 and 0 with the unknown id 0.
    const Row rows[] = {
        {0x14000010, 20, "lead.kdna", "Daz Lead", "DzL", 184.8f, 4, 0},
        {0x14000020, 20, "lead.kdna", "Daz Lead", "DzL", 0.0f, 0, 0},
        {0x14000030, 20, "noname.kdna", "noname.kdna", "x", 195.0f, 2, 0},
        {0x14000040, 20, "gone.kdna", "gone.kdna", "", 178.0f, 1, 0},
        {0x17000000, 23, "amp.knam", "Plexi", "", 234.0f, 2, 1},
        {0x17000010, 23, "bad.knam", "bad.knam", "", 0.0f, 1, 0},
        {0x17000020, 23, "t2.knam", "Odd", "", 0.0f, 0, 0},
        {0x1B000000, 27, "a.kir", "Cab A", "", 123.0f, 0, 0},
        {0x1B000010, 27, "b.kir", "b.kir", "", 123.0f, 0, 0},
    };
    // One static entry and nine rows make ten. The skipped slots must leave no gap, since the loop
    // below reads the entries one after the other.
    ASSERT_EQ(DllSystem_Count(), 1u + std::size(rows));
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        const Row& r = rows[i];
        SCOPED_TRACE(r.file);
        const DllEntry* e = DllSystem_GetEntry(uint32_t(1 + i));  // in build order
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->typeId, r.typeId);
        EXPECT_EQ(e->category, r.category);
        EXPECT_STREQ(e->fileName, r.file);
        EXPECT_STREQ(e->typeName, r.name);
        EXPECT_STREQ(e->shortTypeName, r.shortName);
        EXPECT_FLOAT_EQ(e->load, r.load);
        EXPECT_EQ(e->gearKind, r.gear);
        EXPECT_EQ(e->sourceFlag, r.source);
    }
    EXPECT_EQ(EntryOf(0x14000050), nullptr);  // empty slot
    EXPECT_EQ(EntryOf(0x1B000020), nullptr);  // name breaks the rules
    EXPECT_EQ(EntryOf(0x1B000030), nullptr);  // unreadable id
    EXPECT_EQ(DazCatalog_RegisteredCount(), 4u);
    EXPECT_EQ(NamCatalog_RegisteredCount(), 3u);
    EXPECT_EQ(IrCatalog_RegisteredCount(), 2u);

    // Each text is searched for on its own, so order does not matter. The open failure of bad.knam
    // is matched by its start and its end, which leaves the wording between them free.
    for (const char* line : {
             "[DazCatalog] arch_id=0 が未知のため load=0 (lead.kdna)\n",
             "[DazCatalog] UIDF.type_name が取れないためファイル名を使う (noname.kdna)\n",
             "[DazCatalog] UIDF.type_name が取れないためファイル名を使う (gone.kdna)\n",
             "[NamCatalog] .knam を開けない: ",
             "(/usr/local/R382/nam_data/bad.knam)\n",
             "[NamCatalog] INFO.name が取れないためファイル名を使う (bad.knam)\n",
             "[NamCatalog] topology_id=0 未知のため load=0 (bad.knam)\n",
             "[NamCatalog] topology_id=2 未知のため load=0 (t2.knam)\n",
             "[IrCatalog] type_name が無いためファイル名を使う (b.kir)\n",
             "[IrCatalog] filename が不正なため飛ばす (index=2, ../x.kir)\n",
             "[IrCatalog] type_num が不正なため飛ばす (index=3, c.kir)\n",
         })
        EXPECT_NE(out.find(line), std::string::npos) << line << "\n" << out;

    // Cloud ids: slots with an id, in slot order; DAZ ids cut to 32 characters.
    uint32_t id = 0;
    // Four DAZ entries are registered but only two slots carry a cloud id, so this table has its
    // own count and its own indexes.
    ASSERT_EQ(DazCatalog_Count(), 2u);
    EXPECT_STREQ(DazCatalog_GetEntry(0, &id), "uid-lead");
    EXPECT_EQ(id, 0x14000010u);
    EXPECT_EQ(std::string(DazCatalog_GetEntry(1, &id)), std::string(32, 'u'));
    EXPECT_EQ(id, 0x14000040u);
    // Index 2 equals the count and is the first one past the end.
    EXPECT_EQ(DazCatalog_GetEntry(2, &id), nullptr);
    ASSERT_EQ(NamCatalog_Count(), 2u);
    // The slot of bad.knam has no cloud id and takes no place in the table, so index 1 is already
    // the third slot, t2.knam.
    EXPECT_STREQ(NamCatalog_GetEntry(1, &id), "lu-t2");
    EXPECT_EQ(id, 0x17000020u);
    ASSERT_EQ(IrCatalog_Count(), 1u);
    EXPECT_STREQ(IrCatalog_GetEntry(0, &id), "lu-a");
    EXPECT_EQ(id, 0x1B000000u);
}

TEST_F(CatalogTest, MissingListsRegisterNothing)
{
    // The output is compared as a whole, so the calls must stay in the order of the expected
    // messages: IR, NAM, DAZ.
    const std::string out = Captured([] {
        EXPECT_EQ(IrCatalog_Build(), -1);
        EXPECT_EQ(NamCatalog_Build(), -1);
        EXPECT_EQ(DazCatalog_Build(), -1);
    });
    EXPECT_EQ(out,
              "[IrCatalog] スロット表が無い: /usr/local/R382/ir_data/ir_list.json\n"
              "            IR は 1 つも登録されない。ir_data/ の配置を確認すること\n"
              "[NamCatalog] スロット表が無い: /usr/local/R382/nam_data/nam_list.json\n"
              "             NAM は 1 つも登録されない。nam_data/ の配置を確認すること\n"
              "[DazCatalog] スロット表が無い: /usr/local/R382/daz_data/daz_list.json\n"
              "             DAZ は 1 つも登録されない。daz_data/ の配置を確認すること\n");
    EXPECT_EQ(IrCatalog_RegisteredCount(), 0u);
    EXPECT_EQ(IrCatalog_Count(), 0u);
    EXPECT_EQ(DllSystem_Count(), 1u);
}

TEST_F(CatalogTest, FullRegistryStopsTheBuild)
{
    // Static part up to two entries below the capacity.
    while (DllSystem_Count() < kDllRegistryCapacity - 2) {
        DllEntry* e = DllSystem_NextEntry();
        // The count grows by one with each pass, so it gives every filler entry an id of its own.
        e->typeId = 0x01000000 + DllSystem_Count();
        e->category = 1;
        DllSystem_CommitEntry();
    }
    // The base is set again so that the filler entries belong to the static part.
    DllSystem_SetBaseCount(DllSystem_Count());
    // Five slots meet two free places: slots 0 and 1 are registered, and the build stops at index
    // 2, the one named in the message. The return value is the number that did fit.
    board_->write(kIrList, List(27, IrSlots(*board_, 5)).dump());
    int n = 0;
    const std::string out = Captured([&] { n = IrCatalog_Build(); });
    EXPECT_EQ(n, 2);
    EXPECT_EQ(IrCatalog_RegisteredCount(), 2u);
    EXPECT_NE(out.find("[IrCatalog] リストが満杯のため打ち切る (index=2)\n"), std::string::npos) << out;
}
