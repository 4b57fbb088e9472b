/*
 * Makes a temporary folder stand in for the instrument's root file system for the lifetime of one
 * object. The constructor creates it, optionally fills it through make_board, then publishes it in
 * the environment; the destructor undoes the folder and BOARD_ROOT. Both call BoardPath_Reset only
 * after BOARD_ROOT has changed.
 */
#include "support/board_fixture.h"

#include "platform/board/board_path.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#ifndef FX_SOURCE_DIR
#error "tests using the board fixture define FX_SOURCE_DIR"
#endif

TestBoard::TestBoard(const std::string& options, bool lay)
{
    const char* tmp = std::getenv("TMPDIR");
    std::string tmpl = std::string(tmp && *tmp ? tmp : "/tmp") + "/fxboard.XXXXXX";
    // mkdtemp overwrites the six X's in place, so tmpl holds the real folder name afterwards.
    if (!mkdtemp(tmpl.data()))
        throw std::runtime_error("mkdtemp failed");
    root_ = tmpl;
    if (lay) {
        std::string cmd = std::string("'") + FX_SOURCE_DIR + "/platform/tools/board/make_board' '" + root_ +
                          "' " + options + " >/dev/null";
        if (std::system(cmd.c_str()) != 0)
            throw std::runtime_error("make_board failed");
    }
    setenv("BOARD_ROOT", root_.c_str(), 1);
    setenv("BOARD_TOOLS", (std::string(FX_SOURCE_DIR) + "/platform/sim/board_tools").c_str(), 1);
    BoardPath_Reset();
}

TestBoard::~TestBoard()
{
    // With an error code, remove_all reports failure without throwing out of the destructor.
    std::error_code ec;
    std::filesystem::remove_all(root_, ec);
    unsetenv("BOARD_ROOT");
    BoardPath_Reset();
}

void TestBoard::write(const std::string& instrument_path, const std::string& content) const
{
    std::filesystem::path p = path(instrument_path);
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << content;
}

std::string TestBoard::read(const std::string& instrument_path) const
{
    // A file that cannot be opened reads as "".
    std::ifstream f(path(instrument_path), std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}
