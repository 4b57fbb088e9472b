// The patch store: files, bad files, names, moves, presets, empty patches, saving.
#include "fxcore/chain/chain_board.h"
#include "fxcore/chain/patch/auto_save.h"
#include "fxcore/chain/patch/empty_patch.h"
#include "fxcore/chain/patch/patch_file.h"
#include "fxcore/chain/patch/patch_change.h"
#include "fxcore/chain/patch/patch_store.h"
#include "fxcore/chain/patch/preset_patch.h"
#include "fxcore/chain/patch/save_swap.h"
#include "fxcore/chain/patch_fixtures.h"

namespace {

// Runs the patch store against files of a test board: each test lays out patch files or fills
// g_CurPatch, calls one operation and compares files, printed lines and the current patch. Two
// globals carry the state, g_CurPatch for the edited record and g_StoredPatch for the saved one,
// beside the current number in g_CurPatchNo. Loading cleans a record up, so loaded patches are
// compared with Fixture_AsLoaded and files with the plain packed bytes. Stores that may still be
// pending need DataStore_WaitIdle before their file is read.
constexpr const char* kPresetDir = "/usr/share/R382/preset_data/patch";

// The number is padded to three digits, so preset 7 is PATCH007.kptc.
std::string PresetPath(uint32_t n)
{
    char buf[96];
    std::snprintf(buf, sizeof buf, "%s/PATCH%03u.kptc", kPresetDir, n);
    return buf;
}

// What a patch change makes of a stored patch: the patch packed, read back and
// applied (with the load clean-up) as the current patch would be.
PatchData Fixture_AsLoaded(const PatchData& p)
{
    // The buffers are static, so nothing large goes on the stack and the lambda below can use
    // image without capturing it. The function must therefore not be entered twice at once.
    static uint8_t file[kPatchFileMax];
    static PatchImage image;
    static PatchData saved, savedStored;
    // PatchChange works on the global records, so both are set aside here and put back before
    // returning; a test can call this in the middle of its own comparison.
    saved = g_CurPatch;
    savedStored = g_StoredPatch;
    const int32_t n = Pack(file, &p);
    // A failed conversion clears the image, so that the patch change does not see what an earlier
    // call left in the static buffer.
    if (n <= 0 || ConvertPatch(&image, file, static_cast<uint32_t>(n)) != 0)
        std::memset(&image, 0, sizeof image);
    // The current number is passed unchanged, since only the two records are restored afterwards.
    // The capture keeps the lines of this extra patch change out of the test's output.
    CaptureOutput([] { PatchChange(&image, g_CurPatchNo, 0xFFFFFFFFu, 1, 0); });
    PatchData out = g_CurPatch;
    g_CurPatch = saved;
    g_StoredPatch = savedStored;
    return out;
}

class PatchStoreTest : public ChainBoardTest {
protected:
    void SetUp() override
    {
        // The board comes first, because the empty patch below is already sent through a patch
        // change.
        ChainBoardTest::SetUp();
        patch_ = std::make_unique<PatchData>();
        image_ = std::make_unique<PatchImage>();
        empty_ = std::make_unique<PatchData>();
        // empty_ ends up as the empty patch after the load clean-up, which is what g_CurPatch must
        // equal once an unusable file has been loaded.
        EmptyPatch_Fill(empty_.get());
        *empty_ = Fixture_AsLoaded(*empty_);
    }

public:
    // Patch n's file holds a patch made from the seed; returns its bytes.
    std::vector<uint8_t> StorePatch(uint32_t n, uint32_t seed)
    {
        // The seed also sets the comment length: seed 55 gives 55 characters, seed 300 would give
        // none.
        Fixture_FillPatch(patch_.get(), seed, seed % 300);
        std::vector<uint8_t> file = Fixture_Pack(*patch_);
        // Written straight to the file and not through the patch store, so a test starts from
        // known bytes whatever the store does.
        WriteBytes(PatchFilePath(n), file);
        return file;
    }
    std::string File(uint32_t n) const { return Read(PatchFilePath(n)); }
    // Puts packed bytes into the type File returns, so that the two can be compared directly.
    static std::string Str(const std::vector<uint8_t>& v) { return std::string(v.begin(), v.end()); }
    // Makes the writer fail for patch n: a folder where its temporary file goes.
    void BlockWrites(uint32_t n) const { std::filesystem::create_directories(Real(PatchFilePath(n) + ".tmp")); }

protected:
    // patch_ is scratch space that StorePatch overwrites; a test that needs the stored record
    // later has to keep its own copy.
    std::unique_ptr<PatchData> patch_, empty_;
    std::unique_ptr<PatchImage> image_;
};

TEST_F(PatchStoreTest, PackedPatchesRoundTripThroughTheirFiles)
{
    auto back = std::make_unique<PatchData>();
    const uint32_t seeds[] = {1, 2, 3};
    // The lengths cover no comment, a comment that spills one character into the second part, and
    // both parts full.
    const std::size_t comments[] = {0, 201, 400};
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        Fixture_FillPatch(patch_.get(), seeds[i], comments[i]);
        ASSERT_EQ(PatchStoreFrom(40 + i, patch_.get()), 0);
        // The store has to be finished before PatchLoad reads the same file.
        ASSERT_EQ(DataStore_WaitIdle(), 0);
        ASSERT_EQ(PatchLoad(40 + i, image_.get()), 0);
        ASSERT_EQ(Unpack(back.get(), image_.get()), 0);
        EXPECT_TRUE(Fixture_SamePatch(*back, Fixture_AsStored(*patch_)));
    }
}

TEST_F(PatchStoreTest, BadFilesLoadAsTheEmptyPatch)
{
    struct Case {
        const char* name;
        // Lays the bad file at patch 3, whose path is cleared before each case.
        std::function<void(PatchStoreTest&)> lay;
        const char* message;
    };
    // The first four cases fail while the raw bytes are read, the others when those bytes are
    // converted, and the printed line tells the two apart. 40961 bytes is 40 * 1024 + 1.
    const Case cases[] = {
        {"no file", [](PatchStoreTest& t) { std::filesystem::remove(t.Real(PatchFilePath(3))); }, "s_PatchLoadRaw failed (PatchNo: 3)"},
        {"0 bytes", [](PatchStoreTest& t) { t.Write(PatchFilePath(3), ""); }, "s_PatchLoadRaw failed (PatchNo: 3)"},
        {"40961 bytes", [](PatchStoreTest& t) { t.Write(PatchFilePath(3), std::string(40961, 'P')); }, "s_PatchLoadRaw failed"},
        {"a folder", [](PatchStoreTest& t) { std::filesystem::create_directories(t.Real(PatchFilePath(3))); }, "s_PatchLoadRaw failed"},
        {"100 bytes", [](PatchStoreTest& t) { t.Write(PatchFilePath(3), std::string(100, 'P')); }, "Chunk conversion failed."},
        {"not a patch", [](PatchStoreTest& t) { t.Write(PatchFilePath(3), std::string(9188, 'P')); }, "Chunk conversion failed."},
        {"cut short", [](PatchStoreTest& t) {
             auto f = t.StorePatch(3, 5);
             // The comment of 5 characters is padded to 8, so the full file has 9196 bytes. Cut to
             // 5000, it is shorter than its own ckSize promises.
             f.resize(5000);
             t.WriteBytes(PatchFilePath(3), f);
         }, "Chunk conversion failed."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // One case leaves a folder at this path, which would stop the next case from writing its
        // file there.
        std::filesystem::remove_all(Real(PatchFilePath(3)));
        c.lay(*this);
        int32_t r = 0;
        std::string out = CaptureOutput([&] { r = PatchLoad(3, image_.get()); });
        EXPECT_EQ(r, -1);
        EXPECT_NE(out.find(c.message), std::string::npos) << out;
        // A failed load still fills the image, with the template of the empty patch, so a caller
        // that ignores the result has a usable patch.
        EXPECT_EQ(std::memcmp(image_.get(), EmptyPatch_GetTemplate(), sizeof(PatchImage)), 0);
        // Other content goes in first; otherwise the empty patch of the previous case could pass
        // for the result of this one.
        Fixture_FillPatch(&g_CurPatch, 77, 10);
        CaptureOutput([] { PatchChange_Load(3, 0xFFFFFFFFu, 1, 0); });
        EXPECT_TRUE(Fixture_SamePatch(g_CurPatch, *empty_));
        EXPECT_EQ(IsPatchEdited(), 0u);
    }
}

TEST_F(PatchStoreTest, AFileThatConvertsButDoesNotUnpackComesUpEmpty)
{
    // Word 12 is the unit count. Ten is within ConvertPatch's limit of 32, so PatchLoad returns 0,
    // and the refusal comes only when the patch change unpacks the image.
    WriteBytes(PatchFilePath(4), PatchFileBuilder().Word(12, 10).Standard().Bytes());  // 10 units
    EXPECT_EQ(PatchLoad(4, image_.get()), 0);
    CaptureOutput([] { PatchChange_Load(4, 0xFFFFFFFFu, 1, 0); });
    EXPECT_TRUE(Fixture_SamePatch(g_CurPatch, *empty_));
}

TEST_F(PatchStoreTest, PatchNumberAbove199)
{
    // Filled with 0x55 so that the zeros counted below must come from PatchLoad. A number out of
    // range clears the image, unlike a bad file, which yields the empty template.
    std::memset(image_.get(), 0x55, sizeof(PatchImage));
    std::string out = CaptureOutput([&] { EXPECT_EQ(PatchLoad(200, image_.get()), -1); });
    EXPECT_NE(out.find("[PatchLoad] Error: Invalid PatchNumber (PatchNo: 200)"), std::string::npos);
    const auto* b = reinterpret_cast<const uint8_t*>(image_.get());
    EXPECT_EQ(std::count(b, b + sizeof(PatchImage), 0), static_cast<long>(sizeof(PatchImage)));
    RawPatchFile* raw = new RawPatchFile;
    // A size other than zero shows that the failed read resets it, so the caller cannot take old
    // bytes for a file.
    raw->size = 5;
    EXPECT_EQ(s_PatchLoadRaw(200, raw), -1);
    EXPECT_EQ(raw->size, 0u);
    delete raw;
}

TEST_F(PatchStoreTest, PatchStoreTakesItsLengthFromTheHeaderWithinTheBytesGiven)
{
    std::vector<uint8_t> file = StorePatch(9, 3);  // 9188 + comment
    std::vector<uint8_t> big(9600, 0);
    std::memcpy(big.data(), file.data(), file.size());
    // The size word sits at offset 4, behind the id. Only it changes between the cases, while the
    // other bytes stay as they are.
    auto setCk = [&big](uint32_t ck) { std::memcpy(big.data() + 4, &ck, 4); };
    struct Case {
        const char* name;
        uint32_t ckSize;
        uint32_t avail;
        int32_t result;
    };
    // The length written is ckSize + 8 and may be at most 9588 and at most the bytes given. 9581 +
    // 8 = 9589 is one too many, and 9000 + 8 = 9008 needs more than 8999. 0xFFFFFFFF + 8 would
    // wrap to 7 in 32 bits and look small, so the sum must not be trusted at that width. With 7
    // bytes the size word itself is incomplete.
    const Case cases[] = {
        {"9589 bytes", 9581, 9600, -1},
        {"9588 bytes", 9580, 9600, 0},
        {"more than given", 9000, 8999, -1},
        {"exactly what was given", 9000, 9008, 0},
        {"length that wraps in 32 bits", 0xFFFFFFFFu, 9600, -1},
        {"no room for the header word", 100, 7, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        setCk(c.ckSize);
        EXPECT_EQ(PatchStore(11, big.data(), c.avail, 1), c.result);
        if (c.result == 0) {
            // The file has the length from the header, not the number of bytes given: 9588 of the
            // 9600 are written.
            EXPECT_EQ(File(11).size(), static_cast<std::size_t>(c.ckSize) + 8);
        }
    }
    EXPECT_EQ(PatchStore(11, nullptr, 9600, 1), -1);
}

TEST_F(PatchStoreTest, NamesAndTypesOfStoredPatches)
{
    std::vector<uint8_t> file = StorePatch(20, 4);
    // The name starts at offset 32 of the file. '#', '/' and the byte 0x81 must each come back as
    // a space.
    std::memcpy(file.data() + 32, "Name#With/Bad\x81", 14);
    WriteBytes(PatchFilePath(20), file);
    Write(PatchFilePath(21), std::string(100, 'A'));
    // Patch 22 has no file here, so its names and types can only come from g_CurPatch, where they
    // are set next.
    g_CurPatchNo = 22;
    std::memcpy(g_CurPatch.name, "Current                     ", 28);
    std::memcpy(g_CurPatch.sceneName[1], "Verse                       ", 28);
    g_CurPatch.unit[0][13].word[1] = 0x1C000026;

    // 33 bytes are needed: a patch name ends at index 28, but a scene name fills 32 bytes and gets
    // its zero at index 32.
    char name[33];
    PatchGetName(20, name);
    EXPECT_EQ(std::string(name, 14), "Name With Bad ");
    EXPECT_EQ(name[28], 0);
    PatchGetName(21, name);  // shorter than the header
    EXPECT_EQ(std::string(name), std::string(28, ' '));
    PatchGetName(22, name);
    EXPECT_EQ(std::string(name), "Current                     ");
    PatchGetName(250, name);
    // A number out of range gives 28 spaces, the same as a file too short for its header, so a
    // caller always has a name of full width.
    EXPECT_EQ(std::string(name), std::string(28, ' '));

    SceneGetName(20, 2, name);
    PatchFileFixedHdr h;
    std::memcpy(&h, file.data(), sizeof h);
    EXPECT_EQ(std::memcmp(name, h.sceneName[2], 32), 0);
    EXPECT_EQ(name[32], 0);
    SceneGetName(22, 1, name);
    EXPECT_EQ(std::string(name), "Verse                       ");
    SceneGetName(20, 4, name);
    // Scene names fail differently from patch names: a scene number out of range or a short file
    // gives an empty string and not spaces.
    EXPECT_EQ(name[0], 0);
    SceneGetName(21, 0, name);
    EXPECT_EQ(name[0], 0);

    uint32_t types[20];
    EXPECT_EQ(PatchGetUnitTypes(20, types, 0), 0);
    EXPECT_EQ(PatchGetUnitTypes(20, types, -3), 0);
    // The third argument is the room in the array. Asking for 20 still returns the 14 units of a
    // record, and zero or a negative number returns 0.
    EXPECT_EQ(PatchGetUnitTypes(20, types, 20), 14);
    for (int u = 0; u < 14; ++u)
        EXPECT_EQ(types[u], h.typeId[u]);
    EXPECT_EQ(PatchGetUnitTypes(20, types, 3), 3);
    EXPECT_EQ(PatchGetUnitTypes(21, types, 14), 0);
    EXPECT_EQ(PatchGetUnitTypes(22, types, 14), 14);
    // The last unit's type was set in g_CurPatch alone, which proves that the current patch is
    // read from memory.
    EXPECT_EQ(types[13], 0x1C000026u);
    EXPECT_EQ(PatchGetUnitTypes(200, types, 14), 0);
}

TEST_F(PatchStoreTest, SaveSwapMovesAndShifts)
{
    struct Case {
        uint32_t src, dst;
        std::vector<uint32_t> from;  // which old patch each of 2..5 holds afterwards
    };
    // The patch moves to its new place and those between close the gap. Moving 5 to 2 shifts the
    // old 2, 3 and 4 up by one; moving 2 to 5 shifts 3, 4 and 5 down. For neighbours this amounts
    // to an exchange.
    const Case cases[] = {
        {5, 2, {5, 2, 3, 4}},
        {2, 5, {3, 4, 5, 2}},
        {3, 4, {2, 4, 3, 5}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.src) + " -> " + std::to_string(c.dst));
        // Seven entries, so that patches 1 to 6 can be indexed by their number; entry 0 stays
        // empty.
        std::vector<std::vector<uint8_t>> old(7);
        for (uint32_t n = 1; n <= 6; ++n)
            old[n] = StorePatch(n, 100 + n);
        std::string out = CaptureOutput([&] { EXPECT_EQ(SaveSwap(c.src, c.dst), 0); });
        for (uint32_t i = 0; i < 4; ++i)
            EXPECT_EQ(File(2 + i), Str(old[c.from[i]])) << "patch " << 2 + i;
        // Patches 1 and 6 lie just outside the range and must keep their bytes.
        EXPECT_EQ(File(1), Str(old[1]));
        EXPECT_EQ(File(6), Str(old[6]));
        // The ".moving" entry in the patch folder must be gone after a completed move.
        EXPECT_FALSE(Exists(std::string(kUserPatchDir) + "/.moving"));
        EXPECT_EQ(out, "");
    }
    // Moving a patch onto itself succeeds, though neither file of patch 7 was laid out in this
    // test.
    EXPECT_EQ(SaveSwap(7, 7), 0);
}

TEST_F(PatchStoreTest, SaveSwapWithAnUnreadablePatchChangesNothing)
{
    std::vector<std::string> old;
    for (uint32_t n = 2; n <= 5; ++n)
        old.push_back(Str(StorePatch(n, n)));
    // Patch 3 is neither source nor target, but moving 5 to 2 has to shift it. The move must find
    // it unreadable before it writes anything.
    Write(PatchFilePath(3), "");
    // The list starts at patch 2, so entry 1 is patch 3, whose expected content is now the empty
    // file.
    old[1] = "";
    std::string out = CaptureOutput([] { EXPECT_EQ(SaveSwap(5, 2), -1); });
    EXPECT_NE(out.find("[SaveSwap] Move aborted: patch 3 is unreadable (Src=5 Dst=2)"), std::string::npos) << out;
    for (uint32_t n = 2; n <= 5; ++n)
        EXPECT_EQ(File(n), old[n - 2]);
    EXPECT_FALSE(Exists(std::string(kUserPatchDir) + "/.moving"));
    StorePatch(199, 9);
    // 200 is one past the last patch and is reported as unreadable, like a bad file.
    out = CaptureOutput([] { EXPECT_EQ(SaveSwap(199, 200), -1); });
    EXPECT_NE(out.find("patch 200 is unreadable"), std::string::npos) << out;
}

TEST_F(PatchStoreTest, SaveSwapReloadsTheCurrentPatchWhenRewritten)
{
    for (uint32_t n = 2; n <= 5; ++n)
        StorePatch(n, 50 + n);
    auto want = std::make_unique<PatchData>();
    // Built with the seed and comment length StorePatch used for patch 5, so it is the same record
    // without reading the file.
    Fixture_FillPatch(want.get(), 55, 55 % 300);  // old patch 5
    g_CurPatchNo = 2;  // the command API makes dst current before the move
    ASSERT_EQ(SaveSwap(5, 2), 0);
    // The file of the current patch was rewritten, so g_CurPatch must follow it; otherwise a later
    // save would bring back the old content.
    EXPECT_TRUE(Fixture_SamePatch(g_CurPatch, Fixture_AsLoaded(*want)));
    EXPECT_EQ(IsPatchEdited(), 0u);
}

TEST_F(PatchStoreTest, PresetRestoreFillsOnlyMissingPatches)
{
    // PresetPatch_Restore returns the number of patches it wrote. The user folder starts without
    // patches, so that is 200.
    std::string out = CaptureOutput([] { EXPECT_EQ(PresetPatch_Restore(), 200); });
    EXPECT_NE(out.find("[PresetPatch] Restore missing: 200 restored, 0 failed, 0 kept"), std::string::npos) << out;
    for (uint32_t n : {0u, 3u, 4u, 199u})
        EXPECT_EQ(File(n), Read(PresetPath(n))) << n;

    // All present: no preset is read, even when they are gone.
    std::filesystem::remove_all(Real(kPresetDir));
    out = CaptureOutput([] { EXPECT_EQ(PresetPatch_Restore(), 0); });
    EXPECT_NE(out.find("[PresetPatch] Restore missing: 0 restored, 0 failed, 200 kept"), std::string::npos) << out;
}

TEST_F(PatchStoreTest, PresetRestoreCountsFailures)
{
    CaptureOutput([] { PresetPatch_Restore(); });
    std::filesystem::remove(Real(PatchFilePath(7)));
    std::filesystem::remove(Real(PatchFilePath(8)));
    std::filesystem::remove(Real(PatchFilePath(9)));
    Write(PresetPath(7), "");  // unreadable
    // The three missing patches end differently: 7 has no readable preset, 8 cannot be written and
    // 9 succeeds. That gives 1 restored, 2 failed and 200 - 3 = 197 kept, and a failure must not
    // stop the slots behind it.
    BlockWrites(8);
    std::string out = CaptureOutput([] { EXPECT_EQ(PresetPatch_Restore(), 1); });
    EXPECT_NE(out.find("[PresetPatch] WARN: preset unreadable for slot 7 (/usr/share/R382/preset_data/patch/PATCH007.kptc). Skipped."),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("[PresetPatch] WARN: store failed for slot 8. Skipped."), std::string::npos) << out;
    EXPECT_NE(out.find("[PresetPatch] Restore missing: 1 restored, 2 failed, 197 kept"), std::string::npos) << out;
    EXPECT_TRUE(Exists(PatchFilePath(9)));
    // The result is not checked, since a store was made to fail in this test.
    DataStore_WaitIdle();
}

TEST_F(PatchStoreTest, PresetLoadAllOverwrites)
{
    StorePatch(2, 9);
    // The return value counts skipped slots, so 0 means complete success, unlike
    // PresetPatch_Restore, which returns what it wrote.
    std::string out = CaptureOutput([] { EXPECT_EQ(PresetPatch_LoadAll(), 0); });
    EXPECT_NE(out.find("[PresetPatch] All 200 presets loaded."), std::string::npos) << out;
    EXPECT_EQ(File(2), Read(PresetPath(2)));
    std::filesystem::remove(Real(PresetPath(150)));
    out = CaptureOutput([] { EXPECT_EQ(PresetPatch_LoadAll(), 1); });
    EXPECT_NE(out.find("[PresetPatch] Loaded with 1 skipped slot(s)."), std::string::npos) << out;
}

TEST_F(PatchStoreTest, EmptyPatches)
{
    const std::string emptyFile = Read(PresetPath(150));  // the board's empty preset, made by Pack
    g_CurPatchNo = 10;
    Fixture_FillPatch(&g_CurPatch, 3, 3);
    // Patch 12 is not the current one, so only its file changes and the edits in g_CurPatch stay.
    ASSERT_EQ(EmptyPatch_Make(12), 0);
    EXPECT_EQ(File(12), emptyFile);
    EXPECT_FALSE(Fixture_SamePatch(g_CurPatch, *empty_));  // not the current patch
    ASSERT_EQ(EmptyPatch_Make(10), 0);
    // Emptying the current patch must also replace the record in memory, and it counts as stored.
    EXPECT_TRUE(Fixture_SamePatch(g_CurPatch, *empty_));
    EXPECT_EQ(IsPatchEdited(), 0u);

    BlockWrites(13);
    std::string out = CaptureOutput([] { EXPECT_EQ(EmptyPatch_Make(13), -1); });
    EXPECT_NE(out.find("[Make Empty Patch] Save FAILED (ret=-1)"), std::string::npos) << out;

    Fixture_FillPatch(&g_CurPatch, 4, 4);
    // Makes the filled record the stored one, so the patch counts as unedited and the edit seen
    // below must come from EmptyPatch_Apply.
    PatchCommitStored();
    EmptyPatch_Apply();
    EXPECT_TRUE(Fixture_SamePatch(g_CurPatch, *empty_));
    EXPECT_EQ(IsPatchEdited(), 1u);  // applied, not stored
    EXPECT_FALSE(Exists(PatchFilePath(10) + ".tmp"));
}

TEST_F(PatchStoreTest, EmptyTemplateContent)
{
    const PatchImage* t = EmptyPatch_GetTemplate();
    EXPECT_EQ(t->hdr.ckSize, 9180u);
    // 5 letters, 23 spaces and 4 zeros make up the 32 bytes: the text is 28 wide and the rest
    // stays zero.
    EXPECT_EQ(std::string(t->hdr.name, 32), std::string("Empty") + std::string(23, ' ') + std::string(4, '\0'));
    EXPECT_EQ(std::string(t->hdr.sceneName[3], 28), "D" + std::string(27, ' '));
    EXPECT_EQ(t->edtbHdr.ckSize, 4032u);
    EXPECT_EQ(t->prm2Hdr.ckSize, 116u);
    EXPECT_EQ(t->prm3Hdr.ckSize, 4552u);
    // The template has to pass the checks of Unpack itself, as it stands in for files that cannot
    // be loaded.
    ASSERT_EQ(Unpack(patch_.get(), t), 0);
    const PatchData& p = *patch_;
    for (uint32_t s = 0; s < 4; ++s)
        for (uint32_t u = 0; u < 14; ++u) {
            EXPECT_EQ(p.unit[s][u].word[0], 1u);
            EXPECT_EQ(p.unit[s][u].word[1], 0u);
        }
    EXPECT_EQ(p.totalSetting.word[kTsPatchLevel], 100u);
    EXPECT_EQ(p.totalSetting.word[kTsTempo], 120u);
    const FunctionSetting& fn = p.functionSetting;
    EXPECT_EQ(fn.sceneUnit[13].stompVariant, 3u);
    EXPECT_EQ(fn.stompVariant[13].word[0], 1u);
    EXPECT_EQ(fn.outLevel[4], 100u);
    EXPECT_EQ(fn.word4372, 4u);
    EXPECT_EQ(fn.pedalMode, 1u);
    EXPECT_EQ(fn.pedal[0].heel, 0u);
    EXPECT_EQ(fn.pedal[1].toe, 100u);
    EXPECT_EQ(fn.mode2, 1u);
}

TEST_F(PatchStoreTest, AutoSaveStoresOnlyAnEditedPatchAndOnlyMarksItSavedWhenWritten)
{
    g_CurPatchNo = 30;
    Fixture_FillPatch(&g_CurPatch, 8, 8);
    PatchCommitStored();
    Global_SetAutoSave(1);
    // 0 covers the case where nothing had to be stored, so the missing file is what shows that no
    // write took place.
    EXPECT_EQ(AutoSave(), 0);  // not edited: nothing written
    EXPECT_FALSE(Exists(PatchFilePath(30)));

    g_CurPatch.name[0] = 'Z';
    Global_SetAutoSave(0);
    // With auto save off, an edited patch stays unsaved and both calls still return 0.
    EXPECT_EQ(AutoSave(), 0);
    EXPECT_EQ(AutoSave_Request(0), 0);
    EXPECT_FALSE(Exists(PatchFilePath(30)));
    EXPECT_EQ(IsPatchEdited(), 1u);

    Global_SetAutoSave(1);
    BlockWrites(30);
    std::string out = CaptureOutput([] { EXPECT_EQ(AutoSave(), -1); });
    // The edited state may be cleared only after the file is written; otherwise a failed write
    // would lose the edits without notice.
    EXPECT_EQ(IsPatchEdited(), 1u) << "a failed store marked the patch saved";
    // Returns 0 although the temporary path is still blocked, so this result does not prove that a
    // file was written.
    EXPECT_EQ(AutoSave_Request(1), 0);
    std::filesystem::remove(Real(PatchFilePath(30) + ".tmp"));
    DataStore_WaitIdle();

    EXPECT_EQ(AutoSave_Request(0), 0);
    EXPECT_EQ(IsPatchEdited(), 0u);
    EXPECT_EQ(File(30), Str(Fixture_Pack(g_CurPatch)));
}

TEST_F(PatchStoreTest, SaveAsStoresThenLoads)
{
    g_CurPatchNo = 40;
    Fixture_FillPatch(&g_CurPatch, 12, 250);
    // Kept because the load that follows the store replaces g_CurPatch with its cleaned-up form.
    // The file must hold these edits as they were, the current patch their loaded form.
    auto edits = std::make_unique<PatchData>(g_CurPatch);
    ASSERT_EQ(PatchSaveAs(41), 0);
    EXPECT_EQ(g_CurPatchNo, 41u);
    EXPECT_EQ(File(41), Str(Fixture_Pack(*edits)));
    EXPECT_TRUE(Fixture_SamePatch(g_CurPatch, Fixture_AsLoaded(*edits)));
    EXPECT_EQ(IsPatchEdited(), 0u);
    EXPECT_EQ(Global_GetLastPatch(), 41u);
}

TEST_F(PatchStoreTest, FailedSaveAsKeepsTheEdits)
{
    // Gives the target readable content, so that a wrong load after the failed store would show in
    // g_CurPatch.
    StorePatch(43, 1);  // the old content of the target
    g_CurPatchNo = 42;
    Fixture_FillPatch(&g_CurPatch, 13, 13);
    auto edits = std::make_unique<PatchData>(g_CurPatch);
    BlockWrites(43);
    std::string out = CaptureOutput([] { EXPECT_EQ(PatchSaveAs(43), -1); });
    // The number must not move to 43 either, or a later save would write the edits over another
    // patch.
    EXPECT_EQ(g_CurPatchNo, 42u);
    EXPECT_TRUE(Fixture_SamePatch(g_CurPatch, *edits)) << "the old file replaced the edits";
    EXPECT_EQ(PatchSaveAs(200), -1);
    DataStore_WaitIdle();
}

TEST_F(PatchStoreTest, CurrentPatchStoresAndRawCopies)
{
    g_CurPatchNo = 50;
    Fixture_FillPatch(&g_CurPatch, 21, 0);
    ASSERT_EQ(PatchStoreCurrent(), 0);
    // PatchStoreCurrent needs this wait before the file is compared; PatchStoreCurrentSync below
    // is checked without one.
    ASSERT_EQ(DataStore_WaitIdle(), 0);
    EXPECT_EQ(File(50), Str(Fixture_Pack(g_CurPatch)));
    // Changes one byte, so that the second store must write a file that differs from the first.
    g_CurPatch.comment[0] = 'q';
    ASSERT_EQ(PatchStoreCurrentSync(), 0);
    EXPECT_EQ(File(50), Str(Fixture_Pack(g_CurPatch)));
    BlockWrites(50);
    CaptureOutput([] { EXPECT_EQ(PatchStoreCurrentSync(), -1); });
    DataStore_WaitIdle();

    // Patch 50 is still blocked for writing, but the copy only reads it and writes patch 51.
    EXPECT_EQ(PatchRawCopy(50, 51), 0);
    EXPECT_EQ(File(51), File(50));
    std::string out = CaptureOutput([] { EXPECT_EQ(PatchRawCopy(52, 53), -1); });
    EXPECT_NE(out.find("[PatchLoadRawFile] Error: s_PatchLoadRaw failed (PatchNo: 52)"), std::string::npos);
    auto raw = std::make_unique<RawPatchFile>();
    // A raw patch without bytes is refused, so a failed read, which leaves size 0, cannot be
    // stored as an empty file.
    raw->size = 0;
    EXPECT_EQ(PatchStoreRaw(54, raw.get()), -1);
}

}  // namespace
