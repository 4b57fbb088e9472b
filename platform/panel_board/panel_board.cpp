/*
 * Keeps the board's settings for a run and serves them to the other models, along with two
 * register blocks, the logs and the record of the firmware's end. PanelBoard_Init copies the
 * settings, and claim checks and the boot status word read that copy at each call.
 * PanelBoard_Offline writes the state file, sets the flag behind PanelBoard_IsOffline, logs, and
 * may then end the process.
 */
#include "platform/panel_board/panel_board.h"

#include "platform/board/board_path.h"
#include "platform/freertos/cmsis.h"
#include "platform/freertos/sim_kernel.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <unistd.h>

namespace {

PanelBoardConfig s_Config;
std::atomic<bool> s_Offline{false};

}  // namespace

void PanelBoard_Init(const PanelBoardConfig* cfg)
{
    s_Config = cfg ? *cfg : PanelBoardConfig{};
    s_Offline.store(false);
}

const PanelBoardConfig* PanelBoard_Config(void)
{
    return &s_Config;
}

bool PanelBoard_ClaimRefused(uint32_t resourceClass, uint32_t id)
{
    // Class 0 turns refusal off, so a claim is refused only when a non-zero class and the id both
    // match.
    return s_Config.refuseClass != 0 && s_Config.refuseClass == resourceClass && s_Config.refuseId == id;
}

void PanelBoard_Log(const char* name, const char* fmt, ...)
{
    char path[128];
    std::snprintf(path, sizeof path, "/var/log/%s.log", name);
    BoardPath p(path);
    if (!p.ok())
        return;
    // Opened and closed for each line, so no log text is left in a stdio buffer when
    // PanelBoard_Offline leaves through _exit.
    FILE* f = std::fopen(p.c_str(), "a");
    if (!f)
        return;
    std::fprintf(f, "%llu ", static_cast<unsigned long long>(SimKernel_NowUs()));
    va_list ap;
    va_start(ap, fmt);
    std::vfprintf(f, fmt, ap);
    va_end(ap);
    std::fputc('\n', f);
    std::fclose(f);
}

namespace {

// Clock control words (other models read them, e.g. the USB controller's).
constexpr uint32_t kRccWords = 0x10000 / 4;
uint32_t s_Rcc[kRccWords];

uint32_t RccRead(void*, uintptr_t off)
{
    // off counts bytes: 0x10 reads word 4.
    return s_Rcc[off / 4];
}

void RccWrite(void*, uintptr_t off, uint32_t v)
{
    s_Rcc[off / 4] = v;
}

uint32_t BootStatusRead(void*, uintptr_t)
{
    return s_Config.bootStatus;
}

}  // namespace

void PanelBoard_AddRegisters(void)
{
    // The words are static, so a second boot in one process must clear what the last firmware
    // wrote.
    for (uint32_t& w : s_Rcc)
        w = 0;
    Reg_AddModel(0x44200000, 0x10000, RccRead, RccWrite, nullptr);
    Reg_AddModel(0x44230000, 4, BootStatusRead, nullptr, nullptr);
}

void PanelBoard_Offline(void)
{
    BoardPath state("/sys/class/remoteproc/remoteproc0/state");
    if (state.ok()) {
        if (FILE* f = std::fopen(state.c_str(), "w")) {
            std::fputs("offline\n", f);
            std::fclose(f);
        }
    }
    s_Offline.store(true);
    PanelBoard_Log("panel_board", "offline");
    if (s_Config.exitWhenOffline) {
        // _exit flushes no streams, so buffered stdout has to go out here.
        std::fflush(stdout);
        _exit(0);
    }
}

bool PanelBoard_IsOffline(void)
{
    return s_Offline.load();
}

// The UI stand-in's call log on the board (panelfw/ui_record).
void UiRecord_Sink(const char* line)
{
    PanelBoard_Log("panel_ui", "%s", line);
}
