#pragma once
// The panel firmware's world on this computer, in one process: the kernel,
// the board's models and its control commands.
#include "platform/panel_board/panel_board.h"

#include <cstddef>
#include <cstdint>

struct PanelSimConfig {
    const char* boardRoot = nullptr;  // null: BOARD_ROOT as it is
    bool virtualTime = false;
    // >= 0: the caller becomes the task "Test" of this priority (tests);
    // < 0: the firmware's vTaskStartScheduler starts the kernel.
    int callerPriority = -1;
    bool controlSocket = false;  // serve run/panelfw.ctl
    PanelBoardConfig board;
};

// 0, or -1 (no board root, already booted).
int PanelSim_Boot(const PanelSimConfig* cfg);
// Ends every task and the socket; the models are reset at the next boot.
void PanelSim_Shutdown(void);
// Called by PanelSim_Shutdown after the kernel has stopped (layers with host
// threads of their own register their stop here).
void PanelSim_OnShutdown(void (*fn)(void));
// One control command ("press fsw1"); the answer line ("ok ..."/"err ...")
// goes to out. 0 for ok, -1 for err.
int PanelSim_Command(const char* line, char* out, size_t size);
// Keeps the calling task running while ms pass (virtual time moves).
void PanelSim_Busy(uint32_t ms);
