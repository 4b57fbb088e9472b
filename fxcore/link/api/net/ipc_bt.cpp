// Bluetooth commands of channel 2.
#include "fxcore/link/api/net/ipc_bt.h"

#include "fxcore/link/ipc/api_ipc.h"
#include "fxcore/link/api/net/api_net.h"
#include "fxcore/net/ble/ble_task.h"

#include <cstring>

namespace {

// Carries Bluetooth requests to the facade and the task's events back as notifications. Pairing
// state and status go out in the same form whether they were asked for or reported by a listener.
// Listeners must be registered before the task's own events can reach channel 2.
void s_NtfWord(uint32_t cmd, uint32_t value)
{
    uint8_t p[4];
    IpcMessage_WriteU32(p, value);
    API_Ipc_SendNtf(cmd, p, sizeof p);
}

// Used both as the task's listener and for IpcBt_StatusGet, so the three words keep one layout.
void s_Status(unsigned state, unsigned audio, unsigned control)
{
    uint8_t p[12];
    IpcMessage_WriteU32(p, state);
    IpcMessage_WriteU32(p + 4, audio);
    IpcMessage_WriteU32(p + 8, control);
    API_Ipc_SendNtf(IPC_CMD_BtStatus, p, sizeof p);
}

void s_OnResult(int started) { s_NtfWord(IPC_CMD_BluetoothOnResult, started ? 1u : 0u); }
void s_OnPaired(void) { API_Ipc_SendNtf(IPC_CMD_BtPaired, nullptr, 0); }
void s_OnPairingState(int pairing) { s_NtfWord(IPC_CMD_BtPairingState, pairing ? 1u : 0u); }

}  // namespace

void IpcBt_PairingStart(const IpcMessage*) { API_BlePairingStart(); }
void IpcBt_PairingCancel(const IpcMessage*) { API_BlePairingCancel(); }

void IpcBt_PairingStateGet(const IpcMessage*)
{
    s_NtfWord(IPC_CMD_BtPairingState, API_BlePairingStateGet());
}

void IpcBt_LocalNameSet(const IpcMessage* message)
{
    char name[32] = {};
    // Copies 31 bytes into 32 zeroed ones, which leaves the name terminated.
    std::memcpy(name, message->data, 31);
    // One non-zero byte among the first four is enough to save: "A" is saved, four zeros bring the
    // default back.
    if (message->data[0] || message->data[1] || message->data[2] || message->data[3])
        API_BleLocalNameSave(name);
    else
        API_BleLocalNameReset();
    // Read back afterwards, so a name that was not accepted is answered with the one in force.
    API_Ipc_NotifyBtLocalName(API_BleLocalNameGet());
}

void IpcBt_LocalNameGet(const IpcMessage*)
{
    API_Ipc_NotifyBtLocalName(API_BleLocalNameGet());
}

void IpcBt_StatusGet(const IpcMessage*)
{
    unsigned state = 0, audio = 0, control = 0;
    BleTask_StatusGet(&state, &audio, &control);
    s_Status(state, audio, control);
}

void IpcBt_RegisterListeners(void)
{
    BleTask_SetOnResultCallback(s_OnResult);
    BleTask_SetPairedCallback(s_OnPaired);
    BleTask_SetPairingStateCallback(s_OnPairingState);
    BleTask_SetStatusCallback(s_Status);
}
