// The effect-list operations on a board with test modules: change, sync,
// reload of new_efx_list.json, the usage report, and their cells on "Main".
#include "efx_fixture.h"

#include "fxcore/chain/registry/efx_list.h"
#include "fxcore/chain/registry/efx_list_change.h"
#include "fxcore/chain/registry/efx_list_reload.h"
#include "fxcore/chain/registry/efx_list_sync.h"
#include "fxcore/chain/registry/efx_usage.h"
#include "fxcore/chain/abi/fx_edit_lock.h"
#include "fxcore/chain/settings/global.h"
#include "fxcore/chain/registry/make_effect_list.h"
#include "fxcore/chain/patch/patch_data.h"
#include "fxcore/core/base/event_loop.h"
#include "fxcore/core/base/json.h"

#include <chrono>
#include <cstring>
#include <filesystem>
#include <future>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// The top byte of each id equals the category that Lay writes into the effect's JSON: 1, 5 and 6.
constexpr uint32_t kBoost = 0x01000110;
constexpr uint32_t kTrem = 0x05000110;
constexpr uint32_t kChorus = 0x06000110;

using Bytes = std::vector<uint8_t>;

// Change records: flag byte, name, NUL.
Bytes ChangeBytes(const std::vector<std::pair<int, std::string>>& records)
{
    // {1, "Boost"} becomes 01, the five letters and 00, seven bytes in all. Nothing is checked
    // here, so tests can build bad flags and empty names too.
    Bytes b;
    for (const auto& [flag, name] : records) {
        b.push_back(uint8_t(flag));
        b.insert(b.end(), name.begin(), name.end());
        b.push_back(0);
    }
    return b;
}

// Sync records: Order in three 7-bit bytes, name, NUL.
Bytes SyncBytes(const std::vector<std::pair<uint32_t, std::string>>& records)
{
    // The low seven bits go first: 20000 is 1 * 16384 + 28 * 128 + 32 and is sent as 20 1C 01 in
    // hex. Bits above the 21st are dropped, so 2097151 is the largest Order that survives.
    Bytes b;
    for (const auto& [order, name] : records) {
        b.push_back(uint8_t(order & 0x7F));
        b.push_back(uint8_t(order >> 7 & 0x7F));
        b.push_back(uint8_t(order >> 14 & 0x7F));
        b.insert(b.end(), name.begin(), name.end());
        b.push_back(0);
    }
    return b;
}

// One entry of the master list as read back from disk. Favorite stands before loaded here, while
// EfxListItem has isLoaded before favorite, so the two brace lists must not be copied into each
// other.
struct ListRow {
    int order;
    std::string name;
    bool favorite;
    bool loaded;
    bool operator==(const ListRow&) const = default;
};

// Lets gtest print readable rows when a comparison fails; it has to sit in the namespace of
// ListRow to be found.
std::ostream& operator<<(std::ostream& o, const ListRow& r)
{
    return o << "{" << r.order << " " << r.name << (r.favorite ? " fav" : "") << (r.loaded ? " loaded" : "") << "}";
}

// Always released, even when the holder left it locked: a later lock here would hang.
bool RegistryFree()
{
    // The lock is tried from a second thread because the test thread may itself be the holder, and
    // a mutex that admits its owner again would then look free.
    auto f = std::async(std::launch::async, [] {
        EfxList_Lock();
        EfxList_Unlock();
    });
    return f.wait_for(std::chrono::seconds(2)) == std::future_status::ready;
}

class EfxListOpsTest : public EfxBoardTest {
protected:
    // The base class has already made the folders by now. Lay must come before MakeEffectList,
    // which builds the registry from those files.
    EfxListOpsTest()
    {
        Global_SetAutoSave(0);
        g_CurPatchNo = 0;
        Lay();
        MakeEffectList();
    }
    // The request buffer and the hooks outlive the fixture object. Some tests end with the buffer
    // still reserved or with hooks taken from a local struct, so both are reset before the next
    // test.
    ~EfxListOpsTest() override
    {
        EfxListChange_Release();
        EventHooks_Set(nullptr);
    }

    // Boost, Trem (with a picture), Chorus (unloaded, files present), Ghost
    // (unloaded, no files) and the routing type Mixer.
    void Lay()
    {
        // Applied requests delete files, and the tests call Lay again for each case. Clearing
        // first gives each case the same start; removing a file that isn't there is no error.
        for (const char* ext : {".kdl3", ".json", ".lz4"})
            for (const char* n : {"Boost", "Trem", "Chorus"})
                fs::remove(Real(std::string(kEfxDir) + n + ext));
        PutCounter("Boost", kBoost);
        PutCounter("Trem", kTrem);
        PutCounter("Chorus", kChorus);
        PutEffectJson("Boost", "Boost", 1);
        PutEffectJson("Trem", "Tremolo", 5);
        PutEffectJson("Chorus", "Chorus", 6);
        PutEffectJson("Mixer", "Mixer", 28);
        board_.write(std::string(kEfxDir) + "Trem.lz4", "picture");
        // The two flags are isLoaded, then favorite: Chorus is switched off but a favorite, which
        // lets tests see that loading it leaves the favorite mark alone.
        PutList({{10, "Boost", true, true}, {20, "Trem", true, false}, {30, "Chorus", false, true},
                 {40, "Ghost", false, false}, {50, "Mixer", true, false}});
    }

    // Reads the file and not the registry, so it shows what was really saved. Rows keep the array
    // order of the file, and an entry without Order shows up as -1.
    std::vector<ListRow> Rows() const
    {
        std::vector<ListRow> rows;
        cJSON* root = Json_Parse(ListText().c_str());
        const cJSON* effects = Json_GetItem(root, "effects");
        for (int i = 0; i < Json_GetArraySize(effects); ++i) {
            const cJSON* e = Json_GetArrayItem(effects, i);
            char name[64];
            Json_GetString(e, "FileName", name, sizeof name);
            rows.push_back({Json_GetInt(e, "Order", -1), name, Json_GetBool(e, "Favorite") != 0,
                            Json_GetBool(e, "IsLoaded") != 0});
        }
        Json_Delete(root);
        return rows;
    }

    bool Has(const std::string& file) const { return fs::exists(Real(std::string(kEfxDir) + file)); }

    // Runs fn with the output captured; checks that both locks are free afterwards.
    std::string Run(const std::function<void()>& fn)
    {
        // The lock checks come after fn returns, so they also cover the early exits of refused
        // requests.
        std::string out = EfxFixture_Capture(fn);
        EXPECT_EQ(FxEditLock_GetDepth(), 0u) << "FxEditLock left held";
        EXPECT_TRUE(RegistryFree()) << "registry mutex left held";
        return out;
    }

    // Marks the edit buffer so that a patch reload shows: it reloads the stored (empty) patch.
    void MarkEditBuffer() { g_CurPatch.name[0] = 'X'; }
    bool PatchReloaded() const { return g_CurPatch.name[0] != 'X'; }

    // An empty b skips the Put. That serves both the case where nothing was put and a buffer that
    // the test filled in place through EfxListChange_Get.
    int Change(const Bytes& b, int32_t* index, std::string* out = nullptr)
    {
        if (!b.empty()) {
            EXPECT_EQ(EfxListChange_Put(b.data(), uint32_t(b.size())), 1);
        }
        // A value that no case expects, so a result that was never assigned can't pass.
        int code = -9;
        std::string o = Run([&] { code = EfxListChange(index); });
        if (out)
            *out = o;
        return code;
    }
};

TEST_F(EfxListOpsTest, ChangeRequests)
{
    std::string longName(64, 'n');
    std::vector<std::pair<int, std::string>> many;
    // The request is refused at zero-based index 158, so 158 records are still accepted and the
    // 159th is one too many.
    for (int i = 0; i < 159; ++i)
        many.push_back({1, "Boost"});
    // Without its last byte the Trem record has no NUL, while the Boost record before it stays
    // well formed; the expected index is therefore 1.
    Bytes noNul = ChangeBytes({{1, "Boost"}, {0, "Trem"}});
    noNul.pop_back();

    // The expected index is the zero-based record that caused the refusal, or -1 when no single
    // record is to blame. Code 2 stands for a malformed request, 3 for an effect that is unknown
    // or has no module file, and 4 for unloading a routing type. A request applies as a whole: in
    // the routing case the valid Chorus record at index 0 has no effect either.
    struct Case {
        const char* what;
        Bytes request;
        int code;
        int32_t index;
        std::vector<std::string> gone;  // files removed
        std::vector<uint32_t> registered, unregistered;
    } cases[] = {
        {"unload an effect", ChangeBytes({{1, "Boost"}, {0, "Trem"}}), 0, -1, {"Trem.kdl3", "Trem.json", "Trem.lz4"},
         {kBoost}, {kTrem}},
        {"load one that was off", ChangeBytes({{1, "Chorus"}, {1, "Mixer"}}), 0, -1, {}, {kChorus, kTrem, kTypeMixer}, {}},
        {"routing type unloaded", ChangeBytes({{0, "Chorus"}, {0, "Mixer"}}), 4, 1, {}, {kTrem, kTypeMixer}, {kChorus}},
        {"unknown effect", ChangeBytes({{1, "Boost"}, {0, "Nope"}}), 3, 1, {}, {kTrem}, {}},
        {"loading without a module file", ChangeBytes({{1, "Ghost"}}), 3, 0, {}, {}, {}},
        {"slash in the name", ChangeBytes({{0, "x/Trem"}}), 2, 0, {}, {kTrem}, {}},
        {"flag above 1", ChangeBytes({{1, "Boost"}, {2, "Trem"}}), 2, 1, {}, {kTrem}, {}},
        {"missing terminator", noNul, 2, 1, {}, {kTrem}, {}},
        {"empty name", ChangeBytes({{1, "Boost"}, {1, ""}}), 2, 1, {}, {kTrem}, {}},
        {"name of 64 characters", ChangeBytes({{1, longName}}), 2, 0, {}, {}, {}},
        {"159th record", ChangeBytes(many), 2, 158, {}, {}, {}},
        {"nothing put", {}, 2, -1, {}, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Fresh files and a fresh registry for each case, so the cases don't depend on their
        // order. That is why Trem is registered again in the case after the one that unloads it.
        Lay();
        MakeEffectList();
        const std::string before = ListText();
        MarkEditBuffer();
        // Starts at 99 so that an expected -1 or 0 must have been written by the call.
        int32_t index = 99;
        std::string out;
        EXPECT_EQ(Change(c.request, &index, &out), c.code);
        EXPECT_EQ(index, c.index);
        for (const std::string& f : c.gone) {
            EXPECT_FALSE(Has(f)) << f;
            EXPECT_NE(out.find("[DllSystem] Removed " + std::string(kEfxDir) + f + "\n"), std::string::npos) << out;
        }
        for (uint32_t t : c.registered)
            EXPECT_TRUE(DllSystem_IsRegistered(t)) << std::hex << t;
        for (uint32_t t : c.unregistered)
            EXPECT_FALSE(DllSystem_IsRegistered(t)) << std::hex << t;
        // Codes from 2 up are refusals, which must leave the list, the module files and the edit
        // buffer untouched. Code 1, a failed write, has a test of its own.
        if (c.code >= 2) {
            EXPECT_EQ(ListText(), before) << "a refused request changes nothing";
            EXPECT_TRUE(Has("Trem.kdl3") && Has("Trem.lz4") && Has("Chorus.kdl3"));
            EXPECT_FALSE(PatchReloaded());
        } else {
            EXPECT_TRUE(PatchReloaded());
        }
        // The buffer is free again.
        uint8_t one = 0;
        // A one-byte Put succeeds only on a free buffer. It reserves the buffer again, so it is
        // released at once or the next case could not put its request.
        EXPECT_EQ(EfxListChange_Put(&one, 1), 1);
        EfxListChange_Release();
    }
    // The last applied case left the list as written.
    Lay();
    MakeEffectList();
    int32_t index = 0;
    ASSERT_EQ(Change(ChangeBytes({{0, "Trem"}, {1, "Chorus"}}), &index), 0);
    // Unloading keeps Trem's entry and its Order and clears just the loaded flag. Chorus becomes
    // loaded and stays a favorite, and Boost, which the request doesn't name, keeps its state.
    EXPECT_EQ(Rows(), (std::vector<ListRow>{{10, "Boost", true, true},
                                           {20, "Trem", false, false},
                                           {30, "Chorus", true, true},
                                           {40, "Ghost", false, false},
                                           {50, "Mixer", false, true}}));
}

TEST_F(EfxListOpsTest, ChangeWhoseListWriteFailsDeletesNothing)
{
    // A folder where the writer's temporary file goes: the atomic write cannot start.
    fs::create_directories(Real(std::string(kEfxDir) + "efx_list.json.tmp"));
    const std::string before = ListText();
    int32_t index = 99;
    std::string out;
    // Both records are valid, so the failure belongs to no record and the index is -1.
    EXPECT_EQ(Change(ChangeBytes({{1, "Boost"}, {0, "Trem"}}), &index, &out), 1);
    EXPECT_EQ(index, -1);
    EXPECT_NE(out.find("[Json] Error: Failed to save synced list.\n"), std::string::npos) << out;
    // Files may go only once the new list is on disk. Deleted earlier, a failed write would leave
    // the old list naming Trem as loaded with no module behind it.
    EXPECT_EQ(out.find("[DllSystem] Removed"), std::string::npos) << out;
    EXPECT_TRUE(Has("Trem.kdl3") && Has("Trem.json") && Has("Trem.lz4"));
    EXPECT_EQ(ListText(), before);
    // Rebuilt from the old list: the effect is still there and still loads.
    EXPECT_TRUE(DllSystem_IsRegistered(kTrem));
    EXPECT_EQ(DllSystem_LoadModule(0, kTrem, "Trem"), 0);
}

TEST_F(EfxListOpsTest, BufferTakesOneRequestAtATime)
{
    const uint8_t bytes[4] = {1, 'A', 0, 0};
    // One byte over the limit; the same vector is used further down at exactly the limit, which is
    // accepted.
    std::vector<uint8_t> big(kEfxListBufferSize + 1, 0);
    EXPECT_EQ(EfxListChange_Put(nullptr, 3), 0);
    EXPECT_EQ(EfxListChange_Put(big.data(), uint32_t(big.size())), 0);
    // Refused calls must not reserve the buffer: the full-size Put that follows them still
    // succeeds.
    EXPECT_EQ(EfxListChange_Get(0), nullptr);
    EXPECT_EQ(EfxListChange_Get(kEfxListBufferSize + 1), nullptr);
    EXPECT_EQ(EfxListChange_Put(big.data(), kEfxListBufferSize), 1);
    EfxListChange_Release();
    ASSERT_EQ(EfxListChange_Put(bytes, 3), 1);
    EXPECT_EQ(EfxListChange_Put(bytes, 3), 0) << "a second request while busy";
    EXPECT_EQ(EfxListChange_Get(3), nullptr);
    int32_t index = 0;
    // The pending record asks to load "A", which the board doesn't have. Running it removes
    // nothing but frees the buffer, so the Get that follows can reserve it.
    EXPECT_EQ(Run([&] { EfxListChange(&index); }).find("Removed"), std::string::npos);
    // Filled in place.
    uint8_t* p = EfxListChange_Get(8);
    ASSERT_NE(p, nullptr);
    // The literal is split because \x01 followed directly by B would be read as the single hex
    // escape 1B. The eight bytes are a full Boost record of seven and one more 00, the flag of a
    // second record that has no name, hence index 1 below.
    std::memcpy(p, "\x01" "Boost\0\0", 8);
    // Get has already reserved the buffer, so Put is refused even though no request was run yet.
    EXPECT_EQ(EfxListChange_Put(bytes, 3), 0);
    EXPECT_EQ(Change({}, &index), 2) << "a trailing flag without a name";
    EXPECT_EQ(index, 1);
    EXPECT_NE(EfxListChange_Get(kEfxListBufferSize), nullptr);
}

TEST_F(EfxListOpsTest, SyncRequests)
{
    const Bytes order133 = SyncBytes({{133, "Mixer"}});
    // Checks the helper against bytes written by hand, 133 being 1 * 128 + 5, before the cases
    // below rely on it.
    ASSERT_EQ(Bytes(order133.begin(), order133.begin() + 3), (Bytes{0x05, 0x01, 0x00}));
    // Sync sets order and membership, while known names keep their loaded and favorite flags.
    // Names missing from the request are appended after the highest Order sent: with 133 the
    // highest, Chorus gets 134; with nothing sent, numbering starts at 1. A new name comes in
    // unloaded and not a favorite. The shortest valid record has five bytes: three for Order, one
    // letter and the NUL.
    struct Case {
        const char* what;
        Bytes request;
        int code;
        uint32_t changed;
        // For a duplicate this is the later occurrence: Boost at 0 and again at 2 gives 2.
        int32_t index;
        std::vector<ListRow> rows;  // empty: unchanged
        const char* line;
    } cases[] = {
        {"identical", SyncBytes({{10, "Boost"}, {20, "Trem"}, {30, "Chorus"}, {40, "Ghost"}, {50, "Mixer"}}), 0, 0, -1, {},
         nullptr},
        // Order 133 travels as the bytes 0x05 0x01 0x00.
        {"re-ordered, one left out",
         SyncBytes({{3, "Trem"}, {1, "Boost"}, {133, "Mixer"}, {2, "Ghost"}}), 0, 1, -1,
         {{3, "Trem", false, true}, {1, "Boost", true, true}, {133, "Mixer", false, true}, {2, "Ghost", false, false},
          {134, "Chorus", true, false}},
         "[DllSystem] Warning: Chorus is not in the master list. Kept at the end.\n"},
        {"a new name", SyncBytes({{10, "Boost"}, {20, "Trem"}, {30, "Chorus"}, {40, "Ghost"}, {50, "Mixer"}, {60, "New"}}),
         0, 1, -1,
         {{10, "Boost", true, true}, {20, "Trem", false, true}, {30, "Chorus", true, false},
          {40, "Ghost", false, false}, {50, "Mixer", false, true}, {60, "New", false, false}},
         "[Json] New Effect Detected: New\n"},
        {"empty request", {}, 0, 1, -1,
         {{1, "Boost", true, true}, {2, "Trem", false, true}, {3, "Chorus", true, false}, {4, "Ghost", false, false},
          {5, "Mixer", false, true}},
         nullptr},
        {"duplicate name", SyncBytes({{1, "Boost"}, {2, "Trem"}, {3, "Boost"}}), 2, 0, 2, {}, nullptr},
        {"slash in the name", SyncBytes({{1, "a/b"}}), 2, 0, 0, {}, nullptr},
        {"cut short", Bytes{5, 1}, 2, 0, 0, {}, nullptr},
        {"three bytes left", [] { Bytes b = SyncBytes({{1, "Boost"}}); b.insert(b.end(), {1, 'A', 0}); return b; }(), 2, 0,
         1, {}, nullptr},
        {"missing terminator", [] { Bytes b = SyncBytes({{1, "Boost"}}); b.pop_back(); return b; }(), 2, 0, 0, {}, nullptr},
        {"name of 64 characters", SyncBytes({{1, std::string(64, 'n')}}), 2, 0, 0, {}, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Lay();
        MakeEffectList();
        const std::string before = ListText();
        // Unlike a change, a sync with nothing put is a valid request, which renumbers the whole
        // list.
        if (!c.request.empty()) {
            ASSERT_EQ(EfxListChange_Put(c.request.data(), uint32_t(c.request.size())), 1);
        }
        MarkEditBuffer();
        uint32_t changed = 9;
        int32_t index = 99;
        int code = -9;
        std::string out = Run([&] { code = EfxListSync(&changed, &index); });
        EXPECT_EQ(code, c.code);
        EXPECT_EQ(changed, c.changed);
        EXPECT_EQ(index, c.index);
        // Empty rows cover both a refused request and one identical to the list. In both, the file
        // text stays the same and the patch isn't reloaded.
        if (c.rows.empty()) {
            EXPECT_EQ(ListText(), before);
            EXPECT_FALSE(PatchReloaded());
        } else {
            // The comparison includes the array order: the file keeps the order of the request,
            // here 3, 1, 133, 2, and isn't sorted by Order.
            EXPECT_EQ(Rows(), c.rows);
            EXPECT_TRUE(PatchReloaded());
        }
        if (c.line) {
            EXPECT_NE(out.find(c.line), std::string::npos) << out;
        }
        // A successful Get reserves the buffer, so the release after it is needed for the next
        // case.
        EXPECT_NE(EfxListChange_Get(1), nullptr) << "the buffer is free again";
        EfxListChange_Release();
    }
}

TEST_F(EfxListOpsTest, SyncLimitsAndFailedWrite)
{
    std::vector<std::pair<uint32_t, std::string>> many;
    // None of these names is in the master list, so all five master entries are appended to them.
    for (uint32_t i = 0; i < 596; ++i)
        many.push_back({i, "Fx" + std::to_string(i)});
    const std::string before = ListText();
    Bytes b = SyncBytes(many);  // with the five master entries appended: 601
    ASSERT_EQ(EfxListChange_Put(b.data(), uint32_t(b.size())), 1);
    uint32_t changed = 9;
    int32_t index = 99;
    int code = -9;
    Run([&] { code = EfxListSync(&changed, &index); });
    // Code 5 means that the merged list is too long, here by one entry, and nothing is written.
    EXPECT_EQ(code, 5);
    EXPECT_EQ(ListText(), before);

    // 595 new names and the five master entries make exactly 600.
    many.pop_back();  // 600 fit
    b = SyncBytes(many);
    ASSERT_EQ(EfxListChange_Put(b.data(), uint32_t(b.size())), 1);
    Run([&] { code = EfxListSync(&changed, &index); });
    EXPECT_EQ(code, 0);
    EXPECT_EQ(Rows().size(), 600u);

    fs::create_directories(Real(std::string(kEfxDir) + "efx_list.json.tmp"));
    const std::string written = ListText();
    b = SyncBytes({{1, "Boost"}});
    ASSERT_EQ(EfxListChange_Put(b.data(), uint32_t(b.size())), 1);
    Run([&] { code = EfxListSync(&changed, &index); });
    EXPECT_EQ(code, 1);
    // The flag tells that the request differs from the list, not that the new list was saved: it
    // is 1 although the write failed.
    EXPECT_EQ(changed, 1u);
    EXPECT_EQ(ListText(), written);
}

TEST_F(EfxListOpsTest, ReloadOfTheNewList)
{
    const std::string newList = std::string(kEfxDir) + "new_efx_list.json";
    // Result 1 covers both an applied list and no new list at all; 0 means the new list was
    // unusable. An unusable file is deleted, so it isn't tried again.
    struct Case {
        const char* what;
        const char* text;  // null: no new list
        int result;
        bool kept;
        const char* line;
    } cases[] = {
        {"no new list", nullptr, 1, false, nullptr},
        {"not JSON", "{\"effects\": [", 0, false,
         "[Json] Error: /usr/local/R382/efx_data/new_efx_list.json を解釈できません。削除します\n"},
        {"no effects array", "{\"effect\": []}", 0, false,
         "[Json] Error: Invalid JSON format (No Effects array). /usr/local/R382/efx_data/new_efx_list.json を削除します\n"},
        {"empty array", "{\"effects\": []}", 0, false,
         "[Json] Error: Effect list is empty. /usr/local/R382/efx_data/new_efx_list.json を削除します\n"},
        {"applied",
         "{\"effects\": [{\"Order\": 7, \"FileName\": \"Chorus\", \"IsLoaded\": true},"
         " {\"Order\": 2, \"FileName\": \"Trem\", \"IsLoaded\": false, \"Favorite\": false},"
         " {\"Order\": 5, \"FileName\": \"Boost\", \"IsLoaded\": true}]}",
         1, false, "[Json] Update from new_efx_list.json completed.\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Lay();
        MakeEffectList();
        const std::string before = ListText();
        // Lay doesn't touch the new list, so a copy left by an earlier case is removed here.
        fs::remove(Real(newList));
        if (c.text)
            board_.write(newList, c.text);
        MarkEditBuffer();
        int result = -9;
        std::string out = Run([&] { result = EfxListReload(); });
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(fs::exists(Real(newList)), c.kept);
        // The patch is reloaded in each case, even when the new list is missing or rejected; a
        // refused change or sync leaves it alone.
        EXPECT_TRUE(PatchReloaded());
        if (c.line) {
            EXPECT_NE(out.find(c.line), std::string::npos) << out;
        }
        // Converted to a string because comparing two const char pointers would compare addresses
        // and not text.
        if (std::string(c.what) == "applied") {
            // Sorted by Order; Favorite from the old list, not from the new one.
            EXPECT_EQ(Rows(), (std::vector<ListRow>{
                                  {2, "Trem", false, false}, {5, "Boost", true, true}, {7, "Chorus", true, true}}));
            EXPECT_FALSE(DllSystem_IsRegistered(kTrem));
            EXPECT_TRUE(DllSystem_IsRegistered(kChorus));
        } else if (c.result == 0) {
            // A rejected list costs the new file, while the master list keeps its exact text.
            EXPECT_EQ(ListText(), before);
        }
    }
    // A write that fails keeps the new list for the next attempt.
    Lay();
    board_.write(newList, "{\"effects\": [{\"Order\": 1, \"FileName\": \"Boost\", \"IsLoaded\": true}]}");
    // The new list is valid this time, so the failure can come only from the write.
    fs::create_directories(Real(std::string(kEfxDir) + "efx_list.json.tmp"));
    int result = -9;
    std::string out = Run([&] { result = EfxListReload(); });
    EXPECT_EQ(result, 0);
    EXPECT_TRUE(fs::exists(Real(newList)));
    EXPECT_NE(out.find("[Json] Update failed. /usr/local/R382/efx_data/new_efx_list.json は残します(次のFlushで再試行)\n"),
              std::string::npos)
        << out;
}

TEST_F(EfxListOpsTest, UsageReport)
{
    // Asks for far more than these reports need and cuts the string to the count returned, so the
    // result is the whole report.
    auto Text = [] {
        std::string s(70000, '\0');
        s.resize(EfxUsage_Read(0, uint32_t(s.size()), reinterpret_cast<uint8_t*>(s.data())));
        return s;
    };
    // Word 1 of a unit holds its effect type. With zero in all units the report is the bare frame
    // of 12 characters.
    for (uint32_t u = 0; u < kUnitCount; ++u)
        g_CurPatch.unit[0][u].word[1] = 0;
    uint32_t length = 0;
    std::string out = EfxFixture_Capture([&] { EXPECT_EQ(EfxUsage_Build(&length), 0); });
    EXPECT_EQ(Text(), "{\"usage\":{}}");
    EXPECT_EQ(length, 12u);
    EXPECT_EQ(out, "[EfxUsage] built 12 bytes (0 types)\n");

    // Entries past the seven given are zero, and zero types aren't counted. Trem occurs three
    // times, Boost and the mixer once each.
    const uint32_t types[kUnitCount] = {kTrem, kBoost, 0, kTrem, 0, kTrem, kTypeMixer};
    for (uint32_t u = 0; u < kUnitCount; ++u)
        g_CurPatch.unit[0][u].word[1] = types[u];
    ASSERT_EQ(EfxUsage_Build(&length), 0);
    const std::string want = "{\"usage\":{\"0x05000110\":3,\"0x01000110\":1,\"0x1C000040\":1}}";
    EXPECT_EQ(Text(), want);
    EXPECT_EQ(length, want.size());
    uint8_t buf[8];
    // A read near the end returns just the bytes that are left: starting three before the end and
    // asking for eight gives 3. Starting at the end gives 0.
    EXPECT_EQ(EfxUsage_Read(uint32_t(want.size()) - 3, 8, buf), 3u);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), 3), "1}}");
    EXPECT_EQ(EfxUsage_Read(uint32_t(want.size()), 8, buf), 0u);
    EXPECT_EQ(EfxUsage_Read(2, 5, buf), 5u);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), 5), "usage");
}

// Events 7 to 10 as "Main" dispatches them, with their notifications.
std::vector<std::string> g_Sent;

// Turns a notification into text: the command, then the payload as signed 32-bit words, so an
// index of -1 reads as -1. Without a payload just the command remains, as in "267".
void Capture(uint16_t cmd, const void* payload, uint32_t size)
{
    std::string s = std::to_string(cmd);
    const auto* w = static_cast<const int32_t*>(payload);
    for (uint32_t i = 0; i < size / 4; ++i)
        s += " " + std::to_string(w[i]);
    g_Sent.push_back(s);
}

TEST_F(EfxListOpsTest, MainCellsSendTheResults)
{
    EventLoopHooks hooks = {};
    hooks.efx_list_reload = EfxListReload;
    hooks.efx_list_change = EfxListChange;
    hooks.efx_list_sync = EfxListSync;
    hooks.efx_usage_build = EfxUsage_Build;
    // Fixed numbers that are easy to spot in the sent text; 0x2001 appears there as 8193.
    hooks.registry_state = [](uint32_t* count, uint32_t* missing) {
        *count = 77;
        *missing = 0x2001;
    };
    hooks.notify = Capture;
    EventHooks_Set(&hooks);
    // Puts the request, if there is one, and runs one event. The record of sent notifications is
    // cleared first, so the returned list belongs to this event alone.
    auto Dispatch = [](uint32_t id, const Bytes& put) {
        if (!put.empty()) {
            EXPECT_EQ(EfxListChange_Put(put.data(), uint32_t(put.size())), 1);
        }
        g_Sent.clear();
        const AppEvent e = AppEvent_Make(2, 2, id, 0, 0);
        EfxFixture_Capture([&] { EventLoop_DispatchOne(&e); });
        return g_Sent;
    };
    using V = std::vector<std::string>;
    // The second notification, 267, follows the reload, an applied change and a sync that altered
    // the list; refused requests and an identical sync send just their result.
    EXPECT_EQ(Dispatch(7, {}), (V{"270 0 -1 77 8193", "267"}));
    EXPECT_EQ(Dispatch(8, ChangeBytes({{0, "Trem"}})), (V{"276 0 -1 77 8193", "267"}));
    EXPECT_EQ(Dispatch(8, ChangeBytes({{0, "Mixer"}})), (V{"276 4 0 77 8193"}));
    EXPECT_EQ(Dispatch(8, ChangeBytes({{1, "Nope"}})), (V{"276 3 0 77 8193"}));
    // The dispatches share one board, so Trem is unloaded by now. Its entry is still in the list
    // with Order 20, and sync compares names and Orders, so this request counts as identical.
    EXPECT_EQ(Dispatch(9, SyncBytes({{10, "Boost"}, {20, "Trem"}, {30, "Chorus"}, {40, "Ghost"}, {50, "Mixer"}})),
              (V{"277 0 0 -1"}));
    EXPECT_EQ(Dispatch(9, SyncBytes({{1, "Trem"}})), (V{"277 0 1 -1", "267"}));
    EXPECT_EQ(Dispatch(9, Bytes{1, 2}), (V{"277 2 0 0"}));
    // The report depends on the patch loaded at this point, so its length is read back and not
    // written as a fixed number.
    const V usage = Dispatch(10, {});
    uint8_t text[1024];
    const uint32_t length = EfxUsage_Read(0, sizeof text, text);
    EXPECT_EQ(usage, (V{"272 0 " + std::to_string(length)}));
    EXPECT_GE(length, 12u);
}

}  // namespace
