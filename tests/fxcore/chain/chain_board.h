/*
 * Gives chain tests a simulated board of their own and access to its files under the paths the
 * instrument uses. The fixture creates the board first, then the unit contexts and the data store,
 * reloads the global settings and zeroes the patch globals. At the end it lets the data store
 * finish before the board goes away. The file helpers take instrument paths and map them through
 * the board.
 */
#pragma once
// A fresh simulated board with the data-store writer running, for the chain tests.
#include "fxcore/chain/settings/data_store.h"
#include "fxcore/chain/module/fx_host_table.h"
#include "fxcore/chain/abi/fx_unit_ctx.h"
#include "fxcore/chain/settings/global.h"
#include "fxcore/chain/patch/patch_data.h"
#include "support/board_fixture.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

constexpr const char* kUserPatchDir = "/usr/local/R382/UserData/Patch";
constexpr const char* kGlobalFilePath = "/usr/local/R382/UserData/Global/global_pram.json";

// Pads to three digits: 7 gives PATCH007.kptc. Larger numbers just get longer, and even ten digits
// fit the buffer.
inline std::string PatchFilePath(uint32_t n)
{
    char buf[64];
    std::snprintf(buf, sizeof buf, "%s/PATCH%03u.kptc", kUserPatchDir, n);
    return buf;
}

inline std::string CaptureOutput(const std::function<void()>& fn)
{
    testing::internal::CaptureStdout();
    fn();
    // Flushes buffered text while the capture is still active, so that it ends up in the returned
    // string.
    std::fflush(stdout);
    return testing::internal::GetCapturedStdout();
}

class ChainBoardTest : public testing::Test {
protected:
    void SetUp() override
    {
        board_ = std::make_unique<TestBoard>();
        // The unit contexts, as at start-up: a patch load installs into them.
        FxUnitCtx_Init();
        FxHostTable_Fill();
        // Needs the board to exist already, so it must stay behind its creation.
        ASSERT_EQ(DataStore_Init(), 0);
        Global_Reload();
        std::memset(&g_CurPatch, 0, sizeof g_CurPatch);
        std::memset(&g_StoredPatch, 0, sizeof g_StoredPatch);
        g_CurPatchNo = 0;
    }
    void TearDown() override
    {
        DataStore_WaitIdle();  // nothing of this test may land on the next board
        board_.reset();
    }

public:
    std::string Real(const std::string& instrument_path) const { return board_->path(instrument_path); }
    bool Exists(const std::string& instrument_path) const { return std::filesystem::exists(Real(instrument_path)); }
    std::string Read(const std::string& instrument_path) const { return board_->read(instrument_path); }
    void Write(const std::string& instrument_path, const std::string& content) const
    {
        board_->write(instrument_path, content);
    }
    void WriteBytes(const std::string& instrument_path, const std::vector<uint8_t>& bytes) const
    {
        board_->write(instrument_path, std::string(bytes.begin(), bytes.end()));
    }

protected:
    std::unique_ptr<TestBoard> board_;
};
