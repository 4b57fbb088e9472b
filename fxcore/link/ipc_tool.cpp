// Audio-tool commands of channel 2.
#include "fxcore/link/ipc_tool.h"

#include "fxcore/chain/exp_pedal.h"
#include "fxcore/chain/tap_tempo.h"
#include "fxcore/core/mute.h"
#include "fxcore/core/tuner_mode.h"
#include "fxcore/link/api_ipc.h"
#include "fxcore/models/rhy_lp.h"

// Carries out requests for the tuner, looper, pedal, tap tempo and all-bypass by passing the
// payload's words to the modules. The handlers read the payload without checking its length, so
// the caller must have done so. Only the tuner command sends a reply; the looper state query
// answers with three notifications.
void IpcTool_TunerModeSet(const IpcMessage* message)
{
    System_SetTunerMode(IpcMessage_ReadU32(message->data));
    API_Ipc_SendRes(message->cmd, 0, nullptr, 0);
}

// The single looper switch: the state word decides what one press asks for.
static void s_LooperSwitch(void)
{
    // Loaded once, so that every test sees the same state. Unless kLpArmed is set, 0x1D counts as
    // 5 and closes the loop, 6 starts an overdub, and 0x46 only plays, because bit 6 survives the
    // mask 0xC7.
    const uint32_t w = g_LooperState.load(std::memory_order_acquire);
    if ((w & 0x27u) == 7)
        RhyLp_ReqEndOverdub();
    else if ((w & ~0x18u) == 5 || w == 1 || (w & kLpArmed))
        RhyLp_ReqCloseLoop();
    else if ((w & 0xC7u) == 6)
        RhyLp_ReqOverdub();
    else if (w != 0)
        RhyLp_ReqPlay();
    else
        RhyLp_ReqRec();
}

void IpcTool_LooperControl(const IpcMessage* message)
{
    switch (IpcMessage_ReadU32(message->data)) {
    case 0:
        s_LooperSwitch();
        break;
    case 1:
        RhyLp_ReqStop();
        break;
    case 2:
        RhyLp_ReqClear();
        break;
    case 3:
        if (Looper_IsUndone())
            RhyLp_ReqRedo();
        else
            RhyLp_ReqUndo();
        break;
    case 4:
        RhyLp_NotifyMode(3);
        RhyLp_ReqStopIfBusy();
        break;
    default:
        break;
    }
}

static void s_NtfWord(uint32_t cmd, uint32_t value)
{
    API_Ipc_SendNtf(cmd, &value, sizeof value);
}

void IpcTool_LooperStateGet(const IpcMessage*)
{
    s_NtfWord(IPC_CMD_LooperStateChanged, RhyLp_GetStatus());
    s_NtfWord(IPC_CMD_LooperFlagChanged, Looper_IsUndone());
    s_NtfWord(IPC_CMD_LooperProgressChanged, Looper_GetProgress());
}

void IpcTool_ExpPedalValue(const IpcMessage* message)
{
    const uint32_t value = IpcMessage_ReadU32(message->data + 4);
    // Clamped before the cast: 300 becomes 127, where the cast alone would give 44.
    ExpPedal_Apply(static_cast<uint8_t>(value > 127 ? 127 : value), IpcMessage_ReadU32(message->data));
}

void IpcTool_TapTempoTap(const IpcMessage*)
{
    TapTempo();
}

void IpcTool_TapTempoReset(const IpcMessage*)
{
    TapTempo_Cancel();
}

void IpcTool_AllBypassSet(const IpcMessage* message)
{
    Mute_Set(IpcMessage_ReadU32(message->data) ? 1u : 0u);
}
