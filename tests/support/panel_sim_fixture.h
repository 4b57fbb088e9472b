#pragma once
// A panel firmware world for one test: a fresh board, the kernel in virtual
// time with the test as the task "Test" (priority 10), the board's models.
#include "platform/panel_board/panel_sim.h"
#include "support/board_fixture.h"

#include "platform/freertos/freertos.h"
#include "platform/freertos/sim_kernel.h"

#include <gtest/gtest.h>

#include <functional>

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

    // Runs fn in a task of Main's priority (13), letting virtual time pass
    // 1 ms a turn until it ends or maxMs have passed. Whether it ended.
    bool RunInTask(std::function<void()> fn, uint32_t maxMs = 5000)
    {
        static std::function<void()> s_Fn;
        static volatile bool s_Done;
        s_Fn = std::move(fn);
        s_Done = false;
        xTaskCreate(
            [](void*) {
                s_Fn();
                s_Done = true;
                vTaskSuspend(nullptr);
            },
            "Work", 8192, nullptr, 13, nullptr);
        for (uint32_t i = 0; i < maxMs && !s_Done; i++) {
            if (SimKernel_Advance(1) != 0)
                return false;
        }
        return s_Done;
    }

    std::unique_ptr<TestBoard> board_;
};
