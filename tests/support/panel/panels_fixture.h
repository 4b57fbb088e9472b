// PanelSimTest with both panels' SPI buses wired to their interrupts and
// brought up, and a way to run one call as the Main task.
#pragma once

#include "panelfw/Core/port_pins.h"
#include "panelfw/Core/spi.h"
#include "platform/freertos/sim_kernel.h"
#include "support/panel_sim_fixture.h"

#include <gtest/gtest.h>

class PanelsTest : public PanelSimTest {
protected:
    void SetUp() override
    {
        PanelSimTest::SetUp();
        if (HasFatalFailure())
            return;
        SimKernel_SetIrqHandler(112, Spi0_IrqHandler);
        SimKernel_SetIrqHandler(139, Spi1_IrqHandler);
        Port_InitPins();
        ASSERT_EQ(Spi_InitPanels(), 0);
    }

    // Runs fn() in a task named "Main" (priority 13) and advances the
    // simulated clock, at most max_ms, until it returns.
    static void RunAsMain(void (*fn)(), int max_ms)
    {
        static void (*call)();
        static bool done;
        call = fn;
        done = false;
        xTaskCreate(
            [](void*) {
                call();
                done = true;
                vTaskSuspend(nullptr);
            },
            "Main", 4096, nullptr, 13, nullptr);
        for (int i = 0; i < max_ms && !done; i++)
            ASSERT_EQ(SimKernel_Advance(1), 0);
        ASSERT_TRUE(done);
    }
};
