// Audio-tool commands of channel 2.
#include "fxcore/link/ipc_tool.h"

#include "fxcore/core/tuner_mode.h"
#include "fxcore/link/api_ipc.h"

void IpcTool_TunerModeSet(const IpcMessage* message)
{
    System_SetTunerMode(IpcMessage_ReadU32(message->data));
    API_Ipc_SendRes(message->cmd, 0, nullptr, 0);
}
