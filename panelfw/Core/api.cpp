/*
 * Brings up the link and tracks two start-up steps: the StartupDone notification and the answers
 * that make up the initial state. The first is a semaphore with two flags, so that a late arrival
 * can be told from one in time. The second is a mask in which the reply handlers set bits while
 * Api_WaitInitialState polls it.
 */
#include "panelfw/Core/api.h"

#include "panelfw/Core/ipc.h"
#include "panelfw/Core/os.h"
#include "panelfw/Core/ui_calls.h"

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
    // The handler is in the table before Ipc_Init, so a greeting that comes as soon as the link
    // runs finds it.
    g_IpcCh2Table[IPC_CMD_Handshake * kIpcKindCount + NTF] = ApiNtf_Handshake;
    Ipc_Init();
    Ipc_SetChannelHandler(IPC_CH_CONSOLE, Ipc_OnChannel0);
    Ipc_SetChannelHandler(IPC_CH_EVENT, Ipc_OnChannel1);
    Ipc_SetChannelHandler(IPC_CH_UI, Ipc_DispatchCh2);
    Ipc_SetChannelHandler(IPC_CH_MIDI, Ipc_DispatchCh4);
}

uint32_t Api_OnStartupDone(void)
{
    OS_SemGive(s_Api.startupSem);
    s_Api.startupDone = 1;
    if (!s_Api.startupTimedOut)
        return 0;
    // Cleared so that one timed-out wait makes the caller ask for the initial state once, not at
    // each further notification.
    s_Api.startupTimedOut = 0;
    Api_ClearInitialStateMask();
    return 1;
}

uint32_t Api_IsStartupDone(void)
{
    return s_Api.startupDone;
}

uint32_t Api_IsStartupTimedOut(void)
{
    return s_Api.startupTimedOut;
}

void Api_ClearInitialStateMask(void)
{
    __atomic_store_n(&s_Api.initialStateMask, 0u, __ATOMIC_RELAXED);
}

void Api_MarkInitialState(uint32_t bit)
{
    if (bit < 8)
        __atomic_fetch_or(&s_Api.initialStateMask, 1u << bit, __ATOMIC_RELAXED);
}

uint32_t Api_GetInitialStateMask(void)
{
    return __atomic_load_n(&s_Api.initialStateMask, __ATOMIC_RELAXED);
}

int32_t Api_WaitStartupDone(uint32_t timeoutMs)
{
    const int32_t rc = OS_SemTake(s_Api.startupSem, timeoutMs);
    s_Api.startupTimedOut = rc == kOsOk ? 0 : 1;
    return rc == kOsOk ? kOsOk : kOsTimeout;
}

int32_t Api_WaitInitialState(uint32_t timeoutMs, uint32_t retryMs)
{
    const uint32_t start = OS_GetTick();
    bool retried = false;
    for (;;) {
        const uint32_t waited = OS_GetTick() - start;
        if (waited >= timeoutMs)
            return kOsTimeout;
        if ((Api_GetInitialStateMask() & 0xFF) == 0xFF)
            return 0;
        // One retry per call. The mask is cleared first, so it has to fill again from zero after
        // the second request.
        if (!retried && waited >= retryMs) {
            retried = true;
            Api_ClearInitialStateMask();
            Ui_RequestInitialState();
        }
        OS_Sleep(10);
    }
}
