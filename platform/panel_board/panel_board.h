#pragma once
// The simulated panel board: its settings, its logs under the board's
// var/log, and the firmware's end (exit when the application cores see it
// "offline").
#include <cstdint>
#include <string>

struct PanelBoardConfig {
    uint32_t bootStatus = 0;     // the boot status word at 0x44230000
    uint32_t panelIds[2] = {0, 0};
    bool exitWhenOffline = true;  // false in tests: the board only records it
    // A resource-manager claim the board refuses (class, id); class 0: none.
    uint32_t refuseClass = 0;
    uint32_t refuseId = 0;
};

void PanelBoard_Init(const PanelBoardConfig* cfg);
const PanelBoardConfig* PanelBoard_Config(void);
bool PanelBoard_ClaimRefused(uint32_t resourceClass, uint32_t id);
// The board's register blocks: clock control words at 0x44200000 (readable
// by other models), the boot status word at 0x44230000.
void PanelBoard_AddRegisters(void);
// Appends "<µs> <text>" to the board's var/log/<name>.log.
void PanelBoard_Log(const char* name, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
// The application cores saw the firmware stop: remoteproc0 reads "offline";
// the program ends with 0 (unless the config says otherwise).
void PanelBoard_Offline(void);
bool PanelBoard_IsOffline(void);
