// Fuzzes the module-file check and the effect JSON reader.
#include "fxcore/chain/module/dll_system.h"
#include "fxcore/chain/module/kdl3_verify.h"
#include "fxcore/chain/registry/make_effect_list.h"
#include "platform/board/board_path.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

namespace {

// Rows 2 and 3 carry the two sync kinds, rows 4 to 16 are all zero, and row 17 has the last flag,
// which matches the count of 18 that Getter reports.
const FxPrmDesc kTable[18] = {
    {1, 0, 0, 0, nullptr, nullptr, nullptr, 0, 0},
    {0xFFFFFFFF, 0, 1, 0, nullptr, nullptr, nullptr, 0, 0},
    {100, 1, 0, 50, nullptr, nullptr, nullptr, kPrmFlagSync3Way, 0},
    {100, 1, 0, 50, nullptr, nullptr, nullptr, kPrmFlagSyncRange, 0},
    {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {},
    {1, 0, 0, 0, nullptr, nullptr, nullptr, kPrmFlagLast, 0},
};

void Getter(FxPackage* pkg)
{
    pkg->count = 18;
    pkg->table = kTable;
}

std::string s_Board;  // a board folder of our own, for the master list

std::string TempPath()
{
    return s_Board + "/received.kdl3";
}

void RemoveBoard()
{
    // The error_code overload reports failure without throwing, which matters in an exit handler.
    std::error_code ec;
    std::filesystem::remove_all(s_Board, ec);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    const char* tmp = std::getenv("TMPDIR");
    // mkdtemp replaces the six X characters in place, so the template has to be a writable string.
    // An unset or empty TMPDIR falls back to /tmp.
    std::string t = std::string(tmp && *tmp ? tmp : "/tmp") + "/efx_fuzz.XXXXXX";
    if (!mkdtemp(t.data()))
        std::abort();
    s_Board = t;
    // Registered after s_Board was constructed, so at exit it runs before that string is
    // destroyed.
    std::atexit(RemoveBoard);
    std::filesystem::create_directories(s_Board + "/usr/local/R382/efx_data");
    std::ofstream(s_Board + "/usr/local/R382/efx_data/FxLoop.json") << R"({"type_name": "FX Loop", "category": 28})";
    setenv("BOARD_ROOT", s_Board.c_str(), 1);
    BoardPath_Reset();
    if (!std::freopen("/dev/null", "w", stdout))
        std::abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string path = TempPath();
    if (FILE* f = std::fopen(path.c_str(), "wb")) {
        std::fwrite(data, 1, size, f);
        std::fclose(f);
        Kdl3Verify(path.c_str(), "Fuzz.kdl3");
        Kdl3Verify(path.c_str(), "Fuzz.kdna");
        std::remove(path.c_str());
    }
    // The input has no terminator of its own. The copy adds one, and the JSON reader sees the
    // bytes up to the first NUL.
    std::string text(reinterpret_cast<const char*>(data), size);
    DllSystem_SetUnitGetter(0, Getter);
    DllSystem_ApplyUnitInfo(0, text.c_str());
    for (uint32_t r = 0; r < 18; ++r) {
        DllSystem_GetPrmInit(0, r);
        DllSystem_GetPrmMax(0, r);
    }
    // The same bytes as the master list.
    std::ofstream(s_Board + "/usr/local/R382/efx_data/efx_list.json", std::ios::binary)
        .write(reinterpret_cast<const char*>(data), std::streamsize(size));
    // The temporary stream above is closed at the end of its statement, so the list is completely
    // on disk before it is read here.
    MakeEffectList();
    return 0;
}
