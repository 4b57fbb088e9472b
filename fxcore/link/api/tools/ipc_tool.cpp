// Audio-tool commands of channel 2.
#include "fxcore/link/api/tools/ipc_tool.h"

#include "fxcore/chain/footswitch/exp_pedal.h"
#include "fxcore/core/audio/engine/mute.h"
#include "fxcore/core/audio/tuner/system_tuner.h"
#include "fxcore/link/ipc/api_ipc.h"
#include "fxcore/link/api/tools/api_tools.h"
#include "fxcore/models/rhy_lp.h"

// Turns the audio-tool commands into calls on the tuner, looper, expression pedal, tap tempo and
// mute. Only the tuner command sends a reply; the looper query answers with notifications. A
// payload must hold the words its handler reads, and the minimum length in the command table is
// where the dispatcher tests that.
void IpcTool_TunerModeSet(const IpcMessage* message)
{
    System_SetTunerMode(IpcMessage_ReadU32(message->data));
    API_Ipc_SendRes(message->cmd, 0, nullptr, 0);
}

void IpcTool_LooperControl(const IpcMessage* message)
{
    switch (IpcMessage_ReadU32(message->data)) {
    case 0:
        API_LooperSwitch();
        break;
    case 1:
        API_LooperStop();
        break;
    case 2:
        API_LooperClear();
        break;
    case 3:
        API_LooperUndoSwitch();
        break;
    case 4:
        // The mode notice goes ahead of the stop, which here is the if-busy request and not the
        // plain one of operation 1.
        RhyLp_NotifyMode(3);
        API_LooperStopIfBusy();
        break;
    default:
        break;
    }
}

static void s_NtfWord(uint32_t cmd, uint32_t value)
{
    API_Ipc_SendNtf(cmd, &value, sizeof value);
}

// Each value is read just before its own notification, so the three are not one snapshot.
void IpcTool_LooperStateGet(const IpcMessage*)
{
    s_NtfWord(IPC_CMD_LooperStateChanged, API_LooperStatusGet());
    s_NtfWord(IPC_CMD_LooperFlagChanged, API_LooperUndoneGet());
    s_NtfWord(IPC_CMD_LooperProgressChanged, API_LooperProgressGet());
}

void IpcTool_ExpPedalValue(const IpcMessage* message)
{
    const uint32_t value = IpcMessage_ReadU32(message->data + 4);
    // Limited before the cast to 8 bits: 300 gives 127, where the cast alone would give 44. The
    // payload's first word goes along as the second argument.
    ExpPedal_Apply(static_cast<uint8_t>(value > 127 ? 127 : value), IpcMessage_ReadU32(message->data));
}

void IpcTool_TapTempoTap(const IpcMessage*)
{
    API_TapTempoTap();
}

void IpcTool_TapTempoReset(const IpcMessage*)
{
    API_TapTempoCancel();
}

void IpcTool_AllBypassSet(const IpcMessage* message)
{
    // Any word other than 0 counts as on, so 5 is passed as 1.
    Mute_Set(IpcMessage_ReadU32(message->data) ? 1u : 0u);
}
