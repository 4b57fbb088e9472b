// The effect registry built from a fixture data folder, and the per-unit
// parameter information taken from effects' JSON files.
#include "efx_fixture.h"

#include "fxcore/chain/registry/fx_category.h"
#include "fxcore/chain/registry/make_effect_list.h"

#include <cjson/cJSON.h>

#include <filesystem>

namespace {

// Lays out a data folder in which each entry exercises one reason to be registered or skipped,
// then checks the lists built from it.
class RegistryTest : public EfxBoardTest {
protected:
    // A small folder: modules, routing types and entries that must be skipped.
    void LayFixture()
    {
        PutCounter("Drive", 0x01000010, "1.23");
        PutEffectJson("Drive", "Drive Pedal", 1, "", "Drv", 2.5f, "2.01");
        PutCounter("Chorus", 0x03000010);
        PutEffectJson("Chorus", "Chorus", 3, "", "", 4.0f, "");
        PutCounter("Fuzz", 0x01000020);
        PutEffectJson("Fuzz", "Fuzz", 1);
        // Its module and JSON are both in place, so only the list's loaded flag keeps it out.
        PutCounter("Unloaded", 0x01000030);
        PutEffectJson("Unloaded", "Unloaded", 1);
        // Complete files as well, yet category 23 entries do not enter the registry from the
        // master list.
        PutCounter("NamLike", 0x17000010);
        PutEffectJson("NamLike", "Nam", 23);
        PutCounter("NoJson", 0x01000040);
        PutModule("OldGen", 0x01000050, counter_, "1.00", 0);
        PutEffectJson("OldGen", "OldGen", 1);
        // Long enough to be read as a header, so it fails on the magic. Short.kdl3 below is the
        // opposite: the right first letters but too few bytes.
        board_.write(std::string(kEfxDir) + "BadMagic.kdl3", std::string(200, 'x'));
        PutEffectJson("BadMagic", "BadMagic", 1);
        board_.write(std::string(kEfxDir) + "Short.kdl3", "KDL3");
        PutEffectJson("Short", "Short", 1);
        // Routing types need only a JSON file; there is no module for them in the folder.
        PutEffectJson("FxLoop", "FX Loop", 28);
        PutEffectJson("Mixer", "Mixer", 28, "", "Mix", 0.5f, "1.10");
        // Columns: order, file name, loaded, favourite, module version, UI version. The rows are
        // deliberately not sorted by order, so a registry that kept the file order would fail.
        PutList({
            {30, "Fuzz", true, false, "1.00", "1.00"},
            {10, "Drive", true, true, "0.50", "2.01"},
            {20, "Chorus"},
            {25, "Unloaded", false},
            {26, "sub/Drive"},
            {27, "NamLike"},
            {28, "NoJson"},
            {29, "Missing"},
            {31, "OldGen"},
            {32, "BadMagic"},
            {33, "Short"},
            {5, "FxLoop"},
            {6, "Splitter"},  // no JSON file
            {40, "Mixer"},
        });
    }
};

TEST_F(RegistryTest, CompactBeforeTheFirstBuildIsRefused)
{
    // The base count belongs to the process, not the fixture, so this can be checked only while no
    // test in the same process has built the registry.
    if (DllSystem_GetBaseCount() != kDllNoBase)
        GTEST_SKIP() << "the registry was built earlier in this process";
    std::string out = EfxFixture_Capture([] { EXPECT_EQ(DllSystem_CompactList(), -1); });
    EXPECT_EQ(out, "[DllSystem] 静的部の開始位置が未確定。MakeEffectList が先に必要\n");
}

TEST_F(RegistryTest, BuildsFromTheMasterList)
{
    LayFixture();
    std::string out = EfxFixture_Capture(MakeEffectList);
    // Works from the registry, so it has to follow each build.
    FxCategory_Build();
    for (const char* line : {
             "[DllSystem] Skip: Invalid FileName sub/Drive\n",
             "[DllSystem] Error: Failed to load /usr/local/R382/efx_data/NoJson.json\n",
             "[DllSystem] Skip: Cannot open /usr/local/R382/efx_data/Missing.kdl3\n",
             "[DllSystem] Error: Unsupported Gen (0x0) /usr/local/R382/efx_data/OldGen.kdl3\n",
             "[DllSystem] Error: Invalid Magic /usr/local/R382/efx_data/BadMagic.kdl3\n",
             "[DllSystem] Error: Header read failed /usr/local/R382/efx_data/Short.kdl3\n",
             "[DllSystem] Error: Failed to load /usr/local/R382/efx_data/Splitter.json\n",
         })
        EXPECT_NE(out.find(line), std::string::npos) << line << "in:\n" << out;
    EXPECT_EQ(out.find("Unloaded"), std::string::npos);  // skipped silently

    // Blank, then the registered entries in Order: FxLoop 5, Drive 10, Chorus 20, Fuzz 30, Mixer 40.
    struct Want {
        uint32_t id;
        const char* file;
        const char* type;
        // Chorus has an empty short name in its JSON, so its type name is expected instead.
        const char* shortName;
        uint32_t category;
        float load;
        // Comes from the module, not from the list: Drive has 1.23 here although its row says
        // 0.50. Routing types have no module and get 1.00.
        const char* kdl;
        // Comes from the effect's JSON. An empty text there, as for Chorus, becomes 0000.
        const char* ui;
    } want[] = {
        {0, "BLANK.kdl3", "Blank", "Blank", 0, 0.0f, "", ""},
        {kTypeFxLoop, "FxLoop", "FX Loop", "FX Loop", 28, 1.0f, "1.00", "1.00"},
        {0x01000010, "Drive", "Drive Pedal", "Drv", 1, 2.5f, "1.23", "2.01"},
        {0x03000010, "Chorus", "Chorus", "Chorus", 3, 4.0f, "1.00", "0000"},
        {0x01000020, "Fuzz", "Fuzz", "Fuzz", 1, 1.0f, "1.00", "1.00"},
        {kTypeMixer, "Mixer", "Mixer", "Mix", 28, 0.5f, "1.00", "1.10"},
    };
    ASSERT_EQ(MakeEffectList_Count(), std::size(want));
    EXPECT_EQ(DllSystem_GetBaseCount(), std::size(want));
    // Counts the list's elements, including those that were skipped.
    EXPECT_EQ(MakeEffectList_MasterCount(), 14u);
    for (uint32_t i = 0; i < std::size(want); ++i) {
        const Want& w = want[i];
        const DllEntry* e = DllSystem_GetEntry(i);
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->typeId, w.id) << i;
        EXPECT_STREQ(e->fileName, w.file) << i;
        EXPECT_STREQ(e->kdlVersion, w.kdl) << i;
        EXPECT_STREQ(e->uiVersion, w.ui) << i;
        EXPECT_STREQ(DllSystem_GetFileName(w.id), w.file) << i;
        EXPECT_STREQ(DllSystem_GetTypeName(w.id), w.type) << i;
        EXPECT_STREQ(DllSystem_GetShortName(w.id), w.shortName) << i;
        EXPECT_FLOAT_EQ(DllSystem_GetLoad(w.id), w.load) << i;
        EXPECT_EQ(DllSystem_IsRegistered(w.id), 1) << i;
        EXPECT_EQ(FxCategory_OfType(w.id), int(w.category)) << i;
    }
    // Unknown ids and the entries that were not registered.
    for (uint32_t id : {0x01000030u, 0x17000010u, 0x01000040u, kTypeSplitter, 0xDEADBEEFu}) {
        EXPECT_EQ(DllSystem_IsRegistered(id), 0) << std::hex << id;
        EXPECT_EQ(DllSystem_GetFileName(id), nullptr);
        EXPECT_EQ(DllSystem_GetTypeName(id), nullptr);
        EXPECT_EQ(DllSystem_GetShortName(id), nullptr);
        EXPECT_EQ(DllSystem_GetLoad(id), 0.0f);
        EXPECT_EQ(DllSystem_GetGearKind(id), 0);
        EXPECT_EQ(DllSystem_GetSourceFlag(id), 0);
        // -1 and not 0, because 0 is the category of the blank entry.
        EXPECT_EQ(FxCategory_OfType(id), -1);
    }
}

TEST_F(RegistryTest, CategoryRunsFollowRegistryOrder)
{
    LayFixture();
    EfxFixture_Capture(MakeEffectList);
    FxCategory_Build();
    struct Want {
        uint32_t category;
        std::vector<uint32_t> ids;
    } want[] = {
        {0, {0}}, {1, {0x01000010, 0x01000020}}, {2, {}}, {3, {0x03000010}}, {28, {kTypeFxLoop, kTypeMixer}}, {31, {}},
    };
    for (const Want& w : want) {
        const FxCategoryRow* row = FxCategory_GetRow(w.category);
        ASSERT_NE(row, nullptr);
        EXPECT_EQ(row->category, w.category);
        // Categories 2 and 31 have no effects but still have a row, with count 0. Only 32 lies
        // outside the table.
        ASSERT_EQ(row->count, int32_t(w.ids.size())) << w.category;
        for (std::size_t i = 0; i < w.ids.size(); ++i)
            EXPECT_EQ(row->ids[i], w.ids[i]) << w.category << "/" << i;
    }
    EXPECT_EQ(FxCategory_GetRow(32), nullptr);
    // The runs lie back to back in category order.
    EXPECT_EQ(FxCategory_GetRow(1)->ids, FxCategory_GetRow(0)->ids + 1);
    // Category 1 holds two ids and category 2 none, so category 3 starts two places after category
    // 1.
    EXPECT_EQ(FxCategory_GetRow(3)->ids, FxCategory_GetRow(1)->ids + 2);
}

TEST_F(RegistryTest, VersionsAreWrittenBackOnce)
{
    LayFixture();
    std::string out = EfxFixture_Capture(MakeEffectList);
    // Drive: KdlVersion 0.50 -> 1.23; Fuzz is current; Chorus and Mixer have empty texts (2 each); FxLoop 2.
    EXPECT_NE(out.find("[DllSystem] Version updated (7 fields) in /usr/local/R382/efx_data/efx_list.json\n"),
              std::string::npos)
        << out;
    cJSON* root = cJSON_Parse(ListText().c_str());
    ASSERT_NE(root, nullptr);
    // Returns distinct texts for a missing entry and a missing field, so that neither can pass for
    // an empty version.
    auto field = [&](const char* file, const char* key) -> std::string {
        cJSON* e;
        cJSON_ArrayForEach(e, cJSON_GetObjectItem(root, "effects"))
        {
            if (std::string(cJSON_GetStringValue(cJSON_GetObjectItem(e, "FileName"))) == file) {
                const char* v = cJSON_GetStringValue(cJSON_GetObjectItem(e, key));
                return v ? v : "(none)";
            }
        }
        return "(missing)";
    };
    EXPECT_EQ(field("Drive", "KdlVersion"), "1.23");
    EXPECT_EQ(field("Drive", "UiVersion"), "2.01");
    EXPECT_EQ(field("Chorus", "UiVersion"), "0000");
    EXPECT_EQ(field("Mixer", "KdlVersion"), "1.00");
    EXPECT_EQ(field("Mixer", "UiVersion"), "1.10");
    EXPECT_EQ(field("NoJson", "KdlVersion"), "");  // not registered: untouched
    // Element 1 is Drive, marked as a favourite. The write-back must keep the order of the
    // elements and the fields it does not update.
    EXPECT_TRUE(cJSON_IsTrue(cJSON_GetObjectItem(cJSON_GetArrayItem(cJSON_GetObjectItem(root, "effects"), 1), "Favorite")));
    cJSON_Delete(root);
    std::string again = EfxFixture_Capture(MakeEffectList);
    // The second build reads the versions the first one wrote, finds nothing to change and leaves
    // the file alone.
    EXPECT_EQ(again.find("Version updated"), std::string::npos) << again;
}

TEST_F(RegistryTest, MissingListLeavesTheRegistry)
{
    LayFixture();
    EfxFixture_Capture(MakeEffectList);
    // Taken after a good build, so that a failed one can be shown to keep the old entries instead
    // of emptying the registry.
    uint32_t before = MakeEffectList_Count();
    std::filesystem::remove(Real(std::string(kEfxDir) + "efx_list.json"));
    std::string out = EfxFixture_Capture(MakeEffectList);
    EXPECT_EQ(out, "[DllSystem] Error: Failed to load /usr/local/R382/efx_data/efx_list.json\n");
    EXPECT_EQ(MakeEffectList_Count(), before);
}

TEST_F(RegistryTest, MasterListAndRegistryLimits)
{
    // 601 elements: the first 600 are read. 350 loaded modules: 300 are registered.
    std::vector<EfxListItem> items;
    for (int i = 0; i < 601; ++i) {
        std::string name = "M" + std::to_string(i);
        items.push_back({i, name, i < 350});
        // Only loaded entries need files; the others are skipped before their files matter.
        if (i < 350) {
            PutModule(name, 0x04000000 + uint32_t(i), std::vector<uint8_t>(16, 1));
            PutEffectJson(name, name, 4);
        }
    }
    PutList(items);
    std::string out = EfxFixture_Capture(MakeEffectList);
    // Counts occurrences, because the limit messages must appear once and not once per dropped
    // entry.
    auto count = [&](const std::string& s) {
        std::size_t n = 0;
        for (std::size_t p = out.find(s); p != std::string::npos; p = out.find(s, p + 1))
            ++n;
        return n;
    };
    EXPECT_EQ(count("[DllSystem] Error: /usr/local/R382/efx_data/efx_list.json has 601 entries, over the limit of "
                    "600. The rest are dropped.\n"),
              1u);
    EXPECT_EQ(count("[DllSystem] Error: loaded entries are over the limit of 300. The rest are dropped.\n"), 1u);
    EXPECT_EQ(MakeEffectList_MasterCount(), 600u);
    // 300 loaded entries plus the blank one at index 0.
    EXPECT_EQ(MakeEffectList_Count(), 301u);
    // The blank entry shifts the index by one: index 300 holds M299, and M300 is the first to be
    // dropped.
    EXPECT_EQ(DllSystem_GetEntry(300)->typeId, 0x04000000u + 299);
    EXPECT_EQ(DllSystem_IsRegistered(0x04000000u + 300), 0);
}

TEST_F(RegistryTest, CatalogueEntriesAppendAndCompact)
{
    LayFixture();
    EfxFixture_Capture(MakeEffectList);
    uint32_t base = DllSystem_GetBaseCount();
    // A catalogue entry is added directly, without a module or JSON file. The null short name
    // makes the type name stand in for it.
    DllCatalogEntry nam{0x17000100, 23, "amp.knam", "My Amp", nullptr, 30.0f, 2, 1};
    // Returns the index of the new entry, which is the old count.
    EXPECT_EQ(DllSystem_AddEntry(&nam), int(base));
    // Type id 0 is taken by the blank entry, so it is refused.
    DllCatalogEntry zero{0, 20, "x.kdna", "X", "X", 1.0f, 0, 0};
    EXPECT_EQ(DllSystem_AddEntry(&zero), -1);
    EXPECT_EQ(DllSystem_AddEntry(nullptr), -1);
    const DllEntry* e = DllSystem_GetEntry(base);
    EXPECT_STREQ(e->kdlVersion, "1.00");
    EXPECT_STREQ(e->uiVersion, "1.00");
    EXPECT_STREQ(DllSystem_GetShortName(0x17000100), "My Amp");
    EXPECT_EQ(DllSystem_GetGearKind(0x17000100), 2);
    EXPECT_EQ(DllSystem_GetSourceFlag(0x17000100), 1);
    // The category lists do not follow AddEntry by themselves here; they are rebuilt before the
    // new entry is looked up.
    DllSystem_BuildCategoryLists();
    FxCategory_Build();
    EXPECT_EQ(FxCategory_OfType(0x17000100), 23);
    // Fill up to the capacity of 501.
    DllCatalogEntry ir{0x1B000000, 27, "cab.kir", "Cab", "Cab", 1.0f, 0, 0};
    while (DllSystem_Count() < kDllRegistryCapacity) {
        // Raised before each add, so every entry gets an id of its own.
        ++ir.typeId;
        // Stops the test on a refusal; otherwise the count would stop growing and the loop would
        // not end.
        ASSERT_GE(DllSystem_AddEntry(&ir), 0);
    }
    EXPECT_EQ(DllSystem_AddEntry(&ir), -1);
    EXPECT_EQ(DllSystem_CompactList(), 0);
    // Compacting cuts back to the base count: catalogue entries go, entries from the master list
    // stay.
    EXPECT_EQ(DllSystem_Count(), base);
    EXPECT_EQ(DllSystem_IsRegistered(0x17000100), 0);
    EXPECT_EQ(DllSystem_IsRegistered(0x01000010), 1);
}

// --- per-unit parameter information ----------------------------------------------------

class UnitInfoTest : public EfxBoardTest {
protected:
    // The getter runs after the module is loaded, because the tests need the unit's parameter
    // table to check ids against.
    void SetUp() override
    {
        PutCounter("Counter", 0x01000070);
        PutEffectJson("Counter", "Counter", 2);
        ASSERT_EQ(DllSystem_LoadModule(unit, 0x01000070, "Counter"), 0);
        DllSystem_RunUnitGetter(unit);
    }
    // Static and constexpr, so the lambdas without captures can use it.
    static constexpr uint32_t unit = 6;
};

TEST_F(UnitInfoTest, OverridesFromTheEffectFile)
{
    // Counter: record 2 {max 10, init 3, delim 4}, record 3 the two-way sync switch,
    // record 4 {max 200, init 20, delim 100, flag 0x8000}; records 0 and 1 the pseudo-records.
    std::string out = EfxFixture_Capture([] {
        // Ids count parameters, not records: the two pseudo-records come first, so id 0 is record
        // 2 and id 2 is record 4. With five records, ids 0 to 2 are valid.
        EXPECT_EQ(DllSystem_ApplyUnitInfo(unit, R"({"category": 9, "parameters": [
            {"id": 0, "label": "Gain", "max": 8, "init": 2, "delimiter": 5},
            {"id": 2, "label": "Time", "delimiter": 150},
            {"id": 0, "label": "Again", "max": 1},
            {"id": 3, "label": "Beyond the table"},
            {"id": 16},
            {"label": "no id"}
        ]})"),
                  0);
    });
    EXPECT_NE(out.find("[DllSystem] Warning: unit6 parameters[2] の id が重複 (0)。読み飛ばす\n"), std::string::npos)
        << out;
    EXPECT_NE(out.find("[DllSystem] Warning: unit6 parameters[3] の id が不正 (3) DLL prmNum=3。読み飛ばす\n"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("parameters[4] の id が不正 (16)"), std::string::npos);
    // An element without an id is reported as -1 and skipped like one out of range.
    EXPECT_NE(out.find("parameters[5] の id が不正 (-1)"), std::string::npos);
    EXPECT_EQ(DllSystem_GetUnitCategory(unit), 9u);
    // Six elements, of which one repeats an id and three have an invalid one.
    ASSERT_EQ(DllSystem_GetPrmInfoNum(unit), 2u);
    // Looked up by position in the accepted list, not by id: id 2 sits at index 1.
    const UnitPrmInfoEntry* gain = DllSystem_GetPrmInfo(unit, 0);
    EXPECT_EQ(gain->id, 0);
    EXPECT_STREQ(gain->label, "Gain");
    EXPECT_EQ(gain->max, 8u);
    EXPECT_EQ(gain->init, 2u);
    EXPECT_EQ(gain->delimiter, 0u);  // not a synced range
    const UnitPrmInfoEntry* time = DllSystem_GetPrmInfo(unit, 1);
    EXPECT_STREQ(DllSystem_GetPrmLabel(unit, 1), "Time");
    EXPECT_EQ(time->max, 200u);  // the descriptor's own
    EXPECT_EQ(time->init, 20u);
    EXPECT_EQ(time->delimiter, 150u);
    EXPECT_EQ(DllSystem_GetPrmInfo(unit, 2), nullptr);
    // An empty text instead of null, so a label can be printed without a check.
    EXPECT_STREQ(DllSystem_GetPrmLabel(unit, 2), "");

    struct Case {
        uint32_t record;
        uint32_t init;
        uint32_t max;
    } cases[] = {
        {0, 1, 1}, {1, 0, 0xFFFFFFFF}, {2, 2, 8}, {3, 0, 1}, {4, 20, 200},
    };
    // Records 2 and 4 have entries from the JSON. The rest fall back to the module's table, as
    // record 3 does with its max of 1.
    for (const Case& c : cases) {
        EXPECT_EQ(DllSystem_GetPrmInit(unit, c.record), c.init) << c.record;
        EXPECT_EQ(DllSystem_GetPrmMax(unit, c.record), c.max) << c.record;
    }
    // A model unit without an entry for a record gets 0 there.
    DllSystem_SetUnitCategory(unit, kCatNam);
    // Record 3 had a max of 1 a moment ago; with the model category the fallback to the module's
    // table is gone, while record 2 keeps its JSON value.
    EXPECT_EQ(DllSystem_GetPrmInit(unit, 3), 0u);
    EXPECT_EQ(DllSystem_GetPrmMax(unit, 3), 0u);
    EXPECT_EQ(DllSystem_GetPrmMax(unit, 2), 8u);
    // Three parameters against five records: the pseudo-records count only in the second number.
    EXPECT_EQ(DllSystem_GetPrmNum(unit), 3u);
    EXPECT_EQ(DllSystem_GetPrmRecNum(unit), 5u);
}

TEST_F(UnitInfoTest, EdgeCasesOfTheParameterList)
{
    // More than 16 elements: only the first 16 are read (ids 0..2 valid, the rest out of the table).
    std::string many = R"({"parameters": [)";
    // The first 16 elements carry ids 15 down to 0. The last four repeat id 0, so reading them
    // would produce duplicate warnings.
    for (int i = 0; i < 20; ++i)
        many += std::string(i ? "," : "") + R"({"id": )" + std::to_string(i < 16 ? 15 - i : 0) + "}";
    many += "]}";
    std::string out = EfxFixture_Capture([&] { DllSystem_ApplyUnitInfo(unit, many.c_str()); });
    EXPECT_EQ(DllSystem_GetPrmInfoNum(unit), 3u);  // ids 2, 1, 0 at elements 13..15
    // No warning about element 16 shows that it was never looked at, rather than read and
    // rejected.
    EXPECT_EQ(out.find("parameters[16]"), std::string::npos);
    EXPECT_EQ(DllSystem_GetUnitCategory(unit), 0u);  // no "category"

    out = EfxFixture_Capture(
        [] { DllSystem_ApplyUnitInfo(unit, R"({"parameters": [{"id": 14, "max": 3}]})"); });
    EXPECT_EQ(DllSystem_GetPrmInfoNum(unit), 0u);  // id 14 is beyond this table
    EXPECT_EQ(DllSystem_ApplyUnitInfo(unit, "{not json"), -1);
    EXPECT_EQ(DllSystem_ApplyUnitInfo(14, "{}"), -1);
    // Queries for a unit number out of range return 0 instead of failing.
    EXPECT_EQ(DllSystem_GetPrmInfoNum(14), 0u);
    EXPECT_EQ(DllSystem_GetUnitType(14), 0u);
    // One past the last record, since the table has records 0 to 4.
    EXPECT_EQ(DllSystem_GetEffectPrmTbl(unit, 5), nullptr);
    EXPECT_EQ(DllSystem_GetUnitSpan(0x01000070), 1u);
}

TEST_F(UnitInfoTest, LoadsTheEffectFileAndRefusesNamesWithASlash)
{
    PutEffectJson("Counter", "Counter", 12, R"("parameters": [{"id": 1, "label": "Sync"}])");
    EXPECT_EQ(DllSystem_LoadUnitInfo(unit, "Counter"), 0);
    EXPECT_EQ(DllSystem_GetUnitCategory(unit), 12u);
    // Id 1 is the only entry, so it sits at index 0.
    EXPECT_STREQ(DllSystem_GetPrmLabel(unit, 0), "Sync");
    // The file really exists one folder up, so the refusal below is due to the slash in the name
    // and not to a missing file.
    board_.write("/usr/local/R382/Evil.json", R"({"category": 7})");
    std::string out = EfxFixture_Capture([] { EXPECT_EQ(DllSystem_LoadUnitInfo(unit, "../Evil"), -1); });
    EXPECT_EQ(out, "[DllSystem] Warning: Cannot open JSON /usr/local/R382/efx_data/../Evil.json\n");
    // Still the value from the earlier load: a refused load leaves the unit's information as it
    // was.
    EXPECT_EQ(DllSystem_GetUnitCategory(unit), 12u);
    out = EfxFixture_Capture([] { EXPECT_EQ(DllSystem_LoadUnitInfo(unit, "Nothing"), -1); });
    EXPECT_EQ(out, "[DllSystem] Warning: Cannot open JSON /usr/local/R382/efx_data/Nothing.json\n");
}

}  // namespace
