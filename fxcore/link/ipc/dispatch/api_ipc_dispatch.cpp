// The receive side of the command API: channel handlers, dispatch and start.
#include "fxcore/link/ipc/dispatch/api_ipc_dispatch.h"

#include "fxcore/chain/footswitch/tap_tempo.h"
#include "fxcore/core/audio/engine/engine_units.h"
#include "fxcore/core/audio/engine/mute.h"
#include "fxcore/core/audio/engine/routing.h"
#include "fxcore/link/api/net/ipc_bt.h"
#include "fxcore/link/api/net/ipc_cloud.h"
#include "fxcore/link/api/net/ipc_wifi.h"
#include "fxcore/link/api/system/ipc_sys.h"
#include "fxcore/link/ipc/api_ipc.h"
#include "fxcore/link/ipc/ipc_link.h"
#include "platform/clock/clock.h"

#include <cstdio>

// Connects the link's channels to the command handlers, and the modules' change hooks to the
// panel. API_Ipc_Register installs everything and then starts the link, whose threads call the
// channel handlers: console bytes go to standard output, events are discarded, and channels 2 and
// 4 go through API_Ipc_Dispatch with their own table. Command and kind are bounds-checked before
// the cell is read, so an unknown command is dropped silently. In the other direction, the static
// callbacks turn a module's change into a notification on channel 2.
void API_Ipc_Dispatch(const IpcCmdRow* table, uint32_t rows, const IpcMessage* message)
{
    if (!table || !message || message->cmd >= rows || message->kind >= kIpcKindCount)
        return;
    std::fflush(stdout);
    const IpcCmdCell& cell = table[message->cmd].cell[message->kind];
    if (!cell.handler)
        return;
    // A cell with min_length 0 is called even without payload, so its handler must not assume
    // data.
    if (cell.min_length > 0 && (message->length < cell.min_length || !message->data))
        return;
    cell.handler(message);
}

static void s_OnConsole(const IpcMessage* message)
{
    if (message->length == 0 || !message->data)
        return;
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

static void s_OnUnitRefresh(uint32_t unit)
{
    API_Ipc_NotifyUnitState(unit);
}

static void s_NtfWord(uint32_t cmd, uint32_t value)
{
    uint8_t p[4];
    IpcMessage_WriteU32(p, value);
    API_Ipc_SendNtf(cmd, p, sizeof p);
}

static void s_OnAllBypass(uint32_t on)
{
    s_NtfWord(IPC_CMD_AllBypassChanged, on);
}

static void s_OnTapTempo(uint32_t bpm)
{
    s_NtfWord(IPC_CMD_BpmChanged, bpm);
}

// The modules' notification senders.
static void s_RegisterModuleCallbacks(void)
{
    Routing_SetChangeHook(API_Ipc_NotifyRouting);
    Mute_SetChangeCallback(s_OnAllBypass);
    TapTempo_SetCallback(s_OnTapTempo);
    Engine_SetUnitRefreshHook(s_OnUnitRefresh);
    IpcBt_RegisterListeners();
    IpcCloud_RegisterListeners();
    IpcWifi_RegisterListeners();
}

void API_Ipc_Register(void)
{
    IpcLink_SetHandler(IPC_CH_CONSOLE, s_OnConsole);
    IpcLink_SetHandler(IPC_CH_EVENT, s_OnEvent);
    IpcLink_SetHandler(IPC_CH_UI, s_OnUi);
    IpcLink_SetHandler(IPC_CH_MIDI, s_OnMidi);
    s_RegisterModuleCallbacks();
    // Started last: a message processed while its channel has no handler is only counted and lost.
    IpcLink_Init();
}

void API_Ipc_Stop(void)
{
    IpcLink_Stop();
}

// On the instrument's monotonic clock (a test's virtual one): the wait ends
// once more than ms have passed, since the first millisecond may have begun
// just before it started.
void API_Ipc_WaitPanelShutdown(int ms)
{
    if (IpcSys_IsPanelShutdownDone())
        return;
    const int64_t start = Clock_MonoMs();
    for (int64_t left = ms; ms > 0 && left >= 0; left = ms - (Clock_MonoMs() - start)) {
        // Sleeps in 10 ms steps, then one past the remainder: for ms = 25 the sleeps are 10, 10
        // and 6, after which left is -1 and the loop ends. With ms of 0 or less only the first
        // check is made.
        Clock_SleepMs(left < 10 ? left + 1 : 10);
        if (IpcSys_IsPanelShutdownDone())
            return;
    }
    std::printf("[IPC] Mコアの後始末完了通知が来ませんでした。続行します\n");
}
