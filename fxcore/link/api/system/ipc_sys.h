#pragma once
// System and power commands of channel 2: power switch, versions, board
// identity and the start-up handshake.
#include "common/formats/ipc_message.h"

void IpcSys_PwrSwShutdownReq(const IpcMessage* message);  // REQ 1: power switch pressed
void IpcSys_PwrSwShutdownNtf(const IpcMessage* message);  // NTF 1: panel shutdown complete
void IpcSys_PortOutputSet(const IpcMessage* message);     // 2: u32, 1 mutes the outputs
void IpcSys_SystemVersionGet(const IpcMessage* message);  // 4
void IpcSys_FsblVersionGet(const IpcMessage* message);    // 5
void IpcSys_FipVersionGet(const IpcMessage* message);     // 6
void IpcSys_ContentsVersionGet(const IpcMessage* message);  // 7
void IpcSys_BoardIdGet(const IpcMessage* message);        // 8
void IpcSys_BoardRevGet(const IpcMessage* message);       // 9
void IpcSys_FwChecksum(const IpcMessage* message);        // 10: optional u32 restart
void IpcSys_ClockTimeGet(const IpcMessage* message);      // 56: "hh:mm:ss"
void IpcSys_FinishedOpening(const IpcMessage* message);   // 49
// 258: the USB host's playback volume (low 16 bits of a u32, signed, 1/256 dB).
void IpcSys_UsbPlayVolumeSet(const IpcMessage* message);

// 1 once the panel has reported its shutdown work done; never cleared.
int IpcSys_IsPanelShutdownDone(void);
// 57: prints that the NAND erase is disabled; no reply.
void IpcSys_NandErase(const IpcMessage* message);
// 58: posts the factory-reset event; the dispatcher ends it with NTF 189.
void IpcSys_FactoryReset(const IpcMessage* message);
// 256: the master gain to 1.0 over 768 samples; no reply.
void IpcSys_MasterGainUnity(const IpcMessage* message);
