/*
 * Brings the board's models and the kernel up and down in one process and passes command lines on.
 * PanelSim_Boot fixes the paths, resets the models, registers commands, starts the kernel and then
 * opens the socket if asked. PanelSim_Shutdown closes the socket first and runs the hooks last,
 * and s_Booted bars a second boot in between.
 */
#include "platform/panel_board/panel_sim.h"

#include "platform/board/board_path.h"
#include "platform/freertos/sim_kernel.h"
#include "platform/panel_board/board_adc.h"
#include "platform/panel_board/board_din.h"
#include "platform/panel_board/board_gpio.h"
#include "platform/panel_board/board_touch.h"
#include "platform/panel_board/board_ipcc.h"
#include "platform/panel_board/board_lcd.h"
#include "platform/panel_board/board_led.h"
#include "platform/panel_board/board_timers.h"
#include "platform/panel_board/panel_cmd.h"
#include "platform/panel_board/panel_ctl.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

bool s_Booted = false;
void (*s_Hooks[8])(void);
int s_HookCount = 0;

}  // namespace

int PanelSim_Boot(const PanelSimConfig* cfg)
{
    PanelSimConfig c = cfg ? *cfg : PanelSimConfig{};
    // Checked before the environment is changed, so a refused boot leaves the running board's
    // paths alone.
    if (s_Booted)
        return -1;
    if (c.boardRoot) {
        setenv("BOARD_ROOT", c.boardRoot, 1);
        BoardPath_Reset();
    }
    // The firmware runs no programs: any tools folder will do.
    if (!getenv("BOARD_TOOLS") && getenv("BOARD_ROOT")) {
        setenv("BOARD_TOOLS", getenv("BOARD_ROOT"), 1);
        BoardPath_Reset();
    }
    if (BoardPath_Init() != 0)
        return -1;
    PanelBoard_Init(&c.board);
    BoardGpio_Reset();
    BoardLcd_Reset();
    BoardLed_Reset();
    BoardIpcc_Reset();
    BoardTimers_Reset();
    BoardTouch_Reset();
    BoardAdc_Reset(c.board.panelIds);
    PanelCmd_RegisterBoard();
    SimKernelConfig k;
    k.virtualTime = c.virtualTime;
    k.callerPriority = c.callerPriority;
    if (SimKernel_Start(&k) != 0)
        return -1;
    PanelBoard_AddRegisters();
    s_Booted = true;
    // A failed socket is only reported, as PanelSim_Command still works without it.
    if (c.controlSocket && PanelCtl_Start() != 0)
        std::fprintf(stderr, "panelfw: cannot serve the control socket\n");
    return 0;
}

void PanelSim_Shutdown(void)
{
    if (!s_Booted)
        return;
    // The socket goes first, so its clients send no commands to a kernel that is shutting down.
    PanelCtl_Stop();
    BoardIpcc_StopWatching();
    SimKernel_Shutdown();
    BoardDin_Close();
    for (int i = 0; i < s_HookCount; i++)
        s_Hooks[i]();
    s_Booted = false;
}

void PanelSim_OnShutdown(void (*fn)(void))
{
    // Hooks stay registered after a shutdown, so a layer that registers at each boot must not be
    // entered twice.
    for (int i = 0; i < s_HookCount; i++) {
        if (s_Hooks[i] == fn)
            return;
    }
    if (s_HookCount < 8)
        s_Hooks[s_HookCount++] = fn;
}

int PanelSim_Command(const char* line, char* out, size_t size)
{
    std::string answer;
    const int rc = PanelCmd_Run(line ? line : "", &answer);
    if (out && size)
        std::snprintf(out, size, "%s", answer.c_str());
    return rc;
}

void PanelSim_Busy(uint32_t ms)
{
    SimKernel_Busy(ms);
}
