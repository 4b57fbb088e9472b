// The simulated board's model libraries: what the generator makes is what is
// committed, the lists pass their checks, the registry lists their types and
// the factory DAZ source serves a restore.
#include "board_models.h"

#include "fxcore/chain/module/dll_system.h"
#include "fxcore/chain/registry/efx_reset.h"
#include "fxcore/chain/registry/efx_reset_testing.h"
#include "fxcore/chain/registry/make_effect_list.h"
#include "fxcore/models/daz/daz_slot_list.h"
#include "fxcore/models/ir_slot_list.h"
#include "fxcore/models/nam_slot_list.h"
#include "support/board_fixture.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

namespace fs = std::filesystem;

// A missing file gives an empty string, so the comparison fails with its hint instead of throwing.
std::string ReadReal(const std::string& path)
{
    std::ifstream f(path, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

TEST(BoardModels, CommittedFilesAreWhatTheGeneratorMakes)
{
    const std::string dir = std::string(FX_SOURCE_DIR) + "/platform/tools/board/models/";
    // A plain bool comparison keeps a mismatch from printing whole binary files into the test log.
    for (const auto& [rel, content] : BoardModels_Build())
        EXPECT_TRUE(ReadReal(dir + rel) == std::string(content.begin(), content.end()))
            << rel << " differs: run fx_make_board_models platform/tools/board/models";
}

TEST(BoardModels, FreshBoardChecksRegistersAndRestores)
{
    TestBoard board;
    // Each list passes the check a delivered list gets.
    struct Lib {
        const char* list;
        int (*validate)(SlotListResult*);
    } libs[] = {{"/usr/local/R382/ir_data/ir_list.json", IrSlotList_Validate},
                {"/usr/local/R382/nam_data/nam_list.json", NamSlotList_Validate},
                {"/usr/local/R382/daz_data/daz_list.json", DazSlotList_Validate}};
    for (const Lib& l : libs) {
        // The check reads a candidate beside the installed list, named with .new. The copy is
        // removed after each round, so the steps further down meet only the installed lists.
        fs::copy_file(board.path(l.list), board.path(std::string(l.list) + ".new"));
        // None of the start values is 2, so the expected count below can only come from the check
        // itself.
        SlotListResult r = {-1, -1, 0};
        EXPECT_EQ(l.validate(&r), 0) << l.list << " code " << r.code << " slot " << r.slot;
        EXPECT_EQ(r.expected, 2u) << l.list;
        fs::remove(board.path(std::string(l.list) + ".new"));
    }
    EXPECT_EQ(DazSlotList_CheckVersion(), 0);

    // Has to run before the lookups below, which query the registry by type id.
    MakeEffectList();
    struct Types {
        const std::vector<uint32_t>* ids;
        uint32_t category;
    } types[] = {{&kBoardIrTypes, kCatIr}, {&kBoardNamTypes, kCatNam}, {&kBoardDazTypes, kCatDaz}};
    for (const Types& t : types)
        for (uint32_t id : *t.ids) {
            // Goes from id to file name to index, so the entry checked below is the one the file
            // name leads to. A null name becomes an empty string, which lets an unknown id reach
            // the assertion that reports it.
            const int idx = DllSystem_FindFileName(DllSystem_GetFileName(id) ? DllSystem_GetFileName(id) : "");
            ASSERT_TRUE(DllSystem_IsRegistered(id)) << std::hex << id;
            EXPECT_EQ(DllSystem_GetEntry(uint32_t(idx))->category, t.category) << std::hex << id;
        }
    // The NAM and DAZ lists carry no type name, so these names come from the model files; the IR
    // name stands in the list itself.
    EXPECT_STREQ(DllSystem_GetTypeName(0x17000000), "Demo Crunch");
    EXPECT_STREQ(DllSystem_GetTypeName(0x14000010), "Demo Head");
    EXPECT_STREQ(DllSystem_GetTypeName(0x1B000010), "Demo Cab 1x12");

    // The factory source restores the DAZ folder.
    fs::remove(board.path("/usr/local/R382/daz_data/demo_rig.kdna"));
    // Only one model was deleted, but the expected line counts three files put back, the list and
    // both models, with none skipped.
    testing::internal::CaptureStdout();
    EXPECT_EQ(EfxReset_RestoreDaz(), 0);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("[EfxReset] DAZ を出荷状態へ戻した (3 ファイル / 飛ばした 0)\n"), std::string::npos) << out;
    EXPECT_TRUE(fs::exists(board.path("/usr/local/R382/daz_data/demo_rig.kdna")));
}

}  // namespace
