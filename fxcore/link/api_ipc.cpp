// The command API on the link: handlers of the five channels and the senders.
#include "fxcore/link/api_ipc.h"

#include "fxcore/link/ipc_link.h"
#include "fxcore/link/ipc_sys.h"
#include "fxcore/core/tuner_mode.h"

#include <cerrno>
#include <cstdio>
#include <time.h>

// Connects the link's channels to the command tables and sends the answers. Registration installs
// a handler per channel; those for UI and MIDI pass their messages to this dispatcher, which picks
// a cell by command and kind. It silently drops a message outside the table, without a handler or
// shorter than the cell's minimum. Replies and notifications go out on the UI channel. The
// shutdown wait polls a flag that an incoming notification sets, so it needs the link still
// running.
void API_Ipc_Dispatch(const IpcCmdRow* table, uint32_t rows, const IpcMessage* message)
{
    if (!table || !message || message->cmd >= rows || message->kind >= kIpcKindCount)
        return;
    std::fflush(stdout);
    const IpcCmdCell& cell = table[message->cmd].cell[message->kind];
    if (!cell.handler)
        return;
    // A minimum of 0 skips the test, so such a handler has to check length and data itself before
    // reading.
    if (cell.min_length > 0 && (message->length < cell.min_length || !message->data))
        return;
    cell.handler(message);
}

static void s_OnConsole(const IpcMessage* message)
{
    if (message->length == 0 || !message->data)
        return;
    // Written by length, because the data need not end in a NUL.
    std::fwrite(message->data, 1, message->length, stdout);
    std::fflush(stdout);
}

static void s_OnEvent(const IpcMessage*) {}

static void s_OnUi(const IpcMessage* message)
{
    API_Ipc_Dispatch(g_IpcCmdTable, kIpcCmdCount, message);
}

static void s_OnMidi(const IpcMessage* message)
{
    API_Ipc_Dispatch(g_IpcMidiTable, kIpcMidiCmdCount, message);
}

// Routing, global mute, tap tempo, unit refresh, Bluetooth, OTA and Wi-Fi
// register their notification senders here as those modules land.
static void s_RegisterModuleCallbacks(void) {}

void API_Ipc_Register(void)
{
    // The handlers are set before the link is initialised, so the first message already finds its
    // handler.
    IpcLink_SetHandler(IPC_CH_CONSOLE, s_OnConsole);
    IpcLink_SetHandler(IPC_CH_EVENT, s_OnEvent);
    IpcLink_SetHandler(IPC_CH_UI, s_OnUi);
    IpcLink_SetHandler(IPC_CH_MIDI, s_OnMidi);
    s_RegisterModuleCallbacks();
    IpcLink_Init();
}

void API_Ipc_Stop(void)
{
    IpcLink_Stop();
}

// In nanoseconds: whole milliseconds would let a wait end up to 1 ms short.
static uint64_t s_NowNs(void)
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<uint64_t>(ts.tv_sec) * 1000000000u + static_cast<uint64_t>(ts.tv_nsec);
}

void API_Ipc_WaitPanelShutdown(int ms)
{
    if (IpcSys_IsPanelShutdownDone())
        return;
    const uint64_t start = s_NowNs();
    // Widened before multiplying, since 5000 ms is 5,000,000,000 ns and exceeds 32 bits. With ms
    // at 0 or below there is no wait, only the line at the end.
    while (ms > 0 && s_NowNs() - start < static_cast<uint64_t>(ms) * 1000000u) {
        // Polls every 10 ms and tests the time between sleeps, so a wait of 25 ms ends after about
        // 30.
        struct timespec ts = {0, 10 * 1000000L};
        // nanosleep puts the time left back into ts, so an interrupted sleep goes on for the rest
        // only.
        while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
        }
        if (IpcSys_IsPanelShutdownDone())
            return;
    }
    std::printf("[IPC] Mコアの後始末完了通知が来ませんでした。続行します\n");
}

void API_Ipc_SendRes(uint32_t cmd, uint32_t status, const void* data, uint32_t length)
{
    const IpcMessage m = {cmd, RES, status, length, static_cast<const uint8_t*>(data)};
    IpcLink_Send(IPC_CH_UI, &m);
}

void API_Ipc_SendNtf(uint32_t cmd, const void* data, uint32_t length)
{
    const IpcMessage m = {cmd, NTF, 0, length, static_cast<const uint8_t*>(data)};
    IpcLink_Send(IPC_CH_UI, &m);
}

void API_Ipc_NotifyStartupDone(void)
{
    API_Ipc_SendNtf(IPC_CMD_StartupDone, nullptr, 0);
}

void API_Ipc_NotifyTunerResult(const void* reading)
{
    // The size is fixed, so reading must point to at least kTunerResultBytes bytes.
    API_Ipc_SendNtf(IPC_CMD_TunerResultNotify, reading, kTunerResultBytes);
}
