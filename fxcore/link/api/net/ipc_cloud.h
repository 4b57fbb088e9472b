#pragma once
// Cloud consent, credential and update commands of channel 2, and the OTA
// apply's listeners.
#include "common/formats/ipc_message.h"

#include <cstddef>

// 207: the dispatcher asks the panel for the user's consent (NTF 208).
void IpcCloud_ConfirmRequest(const IpcMessage* message);
// 209: u32 answer; 0 or short: cancelled; else 0x21 0x01 to the control app.
void IpcCloud_ConnectAnswer(const IpcMessage* message);
// 259: RES 259 {credential present}.
void IpcCloud_CredentialGet(const IpcMessage* message);
// 211: NTF 212 {status, the pending offer when status is 1}.
void IpcCloud_OtaCheck(const IpcMessage* message);
// 213: the update request for the pending offer; audio and Bluetooth stop
// once it was sent.
void IpcCloud_OtaStart(const IpcMessage* message);
// NTF 214: {done * 100 / total, 0}; the result {100, 3} or {100, 4}. A failed
// update brings audio and Bluetooth back when the start had stopped them.
void IpcCloud_OtaProgress(std::size_t done, std::size_t total, void* cookie);
void IpcCloud_OtaResult(int ok, const char* version, void* cookie);
void IpcCloud_RegisterListeners(void);
