#include "panelfw/Core/api.h"

#include "panelfw/Core/ipc.h"
#include "panelfw/Core/os.h"

namespace {

struct ApiState {
    SemaphoreHandle_t startupSem;
    uint32_t startupTimedOut;
    uint32_t startupDone;
    uint32_t initialStateMask;
};

ApiState s_Api;

}  // namespace

void ApiNtf_Handshake(const IpcMsgRef*)
{
    Ipc_SetHandshakeDone();
}

void Api_Init(void)
{
    OS_SemCreate(&s_Api.startupSem, 0);
    g_IpcCh2Table[IPC_CMD_Handshake * kIpcKindCount + NTF] = ApiNtf_Handshake;
    Ipc_Init();
    Ipc_SetChannelHandler(IPC_CH_CONSOLE, Ipc_OnChannel0);
    Ipc_SetChannelHandler(IPC_CH_EVENT, Ipc_OnChannel1);
    Ipc_SetChannelHandler(IPC_CH_UI, Ipc_DispatchCh2);
    Ipc_SetChannelHandler(IPC_CH_MIDI, Ipc_DispatchCh4);
}

int32_t Api_WaitStartupDone(uint32_t timeoutMs)
{
    const int32_t rc = OS_SemTake(s_Api.startupSem, timeoutMs);
    s_Api.startupTimedOut = rc == kOsOk ? 0 : 1;
    return rc == kOsOk ? kOsOk : kOsTimeout;
}
