#pragma once
// A panel firmware world for one test: a fresh board, the kernel in virtual
// time with the test as the task "Test" (priority 10), the board's models.
#include "platform/panel_board/panel_sim.h"
#include "support/board_fixture.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

class PanelSimTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        board_ = std::make_unique<TestBoard>();
        PanelSimConfig cfg;
        cfg.boardRoot = board_->root().c_str();
        cfg.virtualTime = true;
        cfg.callerPriority = 10;
        cfg.board.exitWhenOffline = false;
        ASSERT_EQ(PanelSim_Boot(&cfg), 0);
    }
    void TearDown() override { PanelSim_Shutdown(); }

    // One control command's answer line.
    std::string Cmd(const std::string& line)
    {
        char out[512];
        PanelSim_Command(line.c_str(), out, sizeof out);
        return out;
    }

    std::unique_ptr<TestBoard> board_;
};
