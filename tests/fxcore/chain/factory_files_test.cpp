// The board's factory files and the start-up steps that use them.
#include "chain_board.h"
#include "factory_files.h"
#include "fxcore/chain/patch/empty_patch.h"
#include "fxcore/chain/patch/patch_change.h"
#include "fxcore/chain/patch/patch_store.h"
#include "fxcore/chain/patch/preset_patch.h"
#include "fxcore/chain/patch/save_swap.h"
#include "fxcore/chain/settings/unique_data.h"
#include "fxcore/link/api/settings/api_settings.h"

namespace {

// A file that cannot be opened reads as an empty string, so it fails the comparison below instead
// of stopping the test. Binary mode keeps the packed patches byte for byte.
std::string ReadReal(const std::string& path)
{
    std::ifstream f(path, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

TEST(FactoryFiles, CommittedFilesAreWhatTheGeneratorMakes)
{
    const std::string dir = std::string(FX_SOURCE_DIR) + "/platform/tools/board/factory/";
    // Comparing inside EXPECT_TRUE keeps the packed bytes out of the failure message, which names
    // just the path.
    for (const auto& [rel, content] : FactoryFiles_Build())
        EXPECT_TRUE(ReadReal(dir + rel) == content) << rel << " differs: run fx_make_factory platform/tools/board/factory";
}

class FactoryBoardTest : public ChainBoardTest {};

TEST_F(FactoryBoardTest, FreshBoardCarriesIdentitySettingsAndPresets)
{
    std::map<std::string, std::string> built;
    for (const auto& [rel, content] : FactoryFiles_Build())
        built[rel] = content;
    EXPECT_EQ(Read("/usr/local/R382/unique_data/unique_data.json"), built["unique_data.json"]);
    EXPECT_EQ(Read(kGlobalFilePath), built["global_pram.json"]);
    for (uint32_t n = 0; n < kPatchCount; ++n) {
        char rel[32];
        std::snprintf(rel, sizeof rel, "patch/PATCH%03u.kptc", n);
        // Numbers without a generated preset hold the empty patch: 0 to 3 have their own file, 4
        // and up compare with EMPTY.kptc.
        const std::string want = built.count(rel) ? built[rel] : built["patch/EMPTY.kptc"];
        std::snprintf(rel, sizeof rel, "PATCH%03u.kptc", n);
        EXPECT_TRUE(Read(std::string("/usr/share/R382/preset_data/patch/") + rel) == want) << rel;
    }
}

TEST_F(FactoryBoardTest, StartUpStepsOnAFreshBoard)
{
    // The steps report through their printed output, so it is captured here and searched
    // afterwards. On a fresh board the restore has to fill all 200 patches and find none to keep.
    std::string out = CaptureOutput([] {
        EXPECT_EQ(UniqueData_Load(), 0);
        API_GlobalReload();
        EmptyPatch_Init();
        EXPECT_EQ(SaveSwap_Resume(), 0);
        EXPECT_EQ(PresetPatch_Restore(), 200);
    });
    EXPECT_NE(out.find("[UniqueData] state=0 model=MARVIT sysExID=002E006E machineType=0 pcbModelID=0"), std::string::npos);
    EXPECT_NE(out.find("[PresetPatch] Restore missing: 200 restored, 0 failed, 0 kept"), std::string::npos);
    EXPECT_EQ(Global_GetLastPatch(), 0u);
    EXPECT_EQ(Global_GetTunerCalib(), 440u);
    // The default settings name patch 0 as the last one, so this loads the first preset. A patch
    // just loaded must not count as edited.
    g_CurPatchNo = Global_GetLastPatch();
    PatchChange_Load(g_CurPatchNo, 0xFFFFFFFFu, 1, 0);
    EXPECT_EQ(std::string(g_CurPatch.name), "Clean Sparkle               ");
    EXPECT_EQ(IsPatchEdited(), 0u);
    char name[33];
    PatchGetName(2, name);
    EXPECT_EQ(std::string(name), "Lead Boost                  ");
    // Patch 4 is the first number after the four presets, so it carries the empty patch's name,
    // padded like the others.
    PatchGetName(4, name);
    EXPECT_EQ(std::string(name), "Empty                       ");
}

}  // namespace
