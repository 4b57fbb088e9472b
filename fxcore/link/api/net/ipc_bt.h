#pragma once
// Bluetooth commands of channel 2, and the Bluetooth task's listeners.
#include "common/formats/ipc_message.h"

// 226, 227: pairing on and off; the state comes as NTF 224.
void IpcBt_PairingStart(const IpcMessage* message);
void IpcBt_PairingCancel(const IpcMessage* message);
// 225: NTF 224 with the pairing state.
void IpcBt_PairingStateGet(const IpcMessage* message);
// 231: char name[32]; saved, or the default again when its first four bytes
// are zero; NTF 233 with the name in force. 232: NTF 233.
void IpcBt_LocalNameSet(const IpcMessage* message);
void IpcBt_LocalNameGet(const IpcMessage* message);
// 236: NTF 237 {state, audio, control}.
void IpcBt_StatusGet(const IpcMessage* message);
// Registers the task's start-result (NTF 221), paired (223), pairing-state
// (224) and status (237) listeners.
void IpcBt_RegisterListeners(void);
