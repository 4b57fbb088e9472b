#pragma once
// The send side of the command API on the link: the senders that the command
// handlers answer with and the notifications that other modules call. The
// receive side (channel handlers, dispatch, start) is dispatch/api_ipc_dispatch.h.
#include "common/formats/ipc_cmd.h"
#include "common/formats/ipc_message.h"

#include <cstdint>

// NTF StartupDone (61): application init has finished.
void API_Ipc_NotifyStartupDone(void);

// The notifications other modules send; none reports a result.
// NTF PatchEditedChanged (204): u32 edited (0 or 1).
void API_Ipc_NotifyPatchEdited(uint32_t edited);
// NTF WifiConnectResult (54), 37 bytes: u32 state (0 joined, 1 failed), then a
// 33-byte SSID field: the SSID (at most 32 characters, NUL-padded) when state
// is 0 and ssid is not null, all zero otherwise. The field is also recorded as
// the Wi-Fi task's name last reported to the panel.
void API_Ipc_NotifyWifiConnect(int32_t state, const char* ssid);
// The cloud's update offer: kept as the pending offer (476 bytes: version[8]
// of at most 7 characters, notes[464] of at most 463, u32 size at 472), then
// sent as NTF OtaInfo (210). A null or empty version clears the pending offer.
void API_Ipc_NotifyOtaInfo(const char* version, const char* notes, uint64_t size);
constexpr uint32_t kOtaOfferBytes = 476;
// Copies the pending offer to out; 1 when there is one, 0 (out zeroed) otherwise.
int API_Ipc_GetPendingOta(uint8_t out[kOtaOfferBytes]);
// Forgets the pending offer (OtaStart took it).
void API_Ipc_ClearPendingOta(void);
// NTF BtLocalName (233): char name[32], at most 31 characters of name (null: empty).
void API_Ipc_NotifyBtLocalName(const char* name);
// NTF CloudCredentialChanged (260): u32 present.
void API_Ipc_NotifyCloudCredential(uint32_t present);
// NTF RoutingChanged (193), 28 bytes: u32 routing mode (0..4), i32 splitter
// and mixer positions (-1 when none), then u32 (mode = 2), (mode = 2),
// (mode = 3), (mode = 4). Sent by the routing module's change hook.
void API_Ipc_NotifyRouting(void);
// RES EffectOnOffToggle (22): u32 unit, u32 live on/off (0 for a unit above
// 13). Sent by the engine's unit refresh hook, and after on/off changes.
void API_Ipc_NotifyUnitState(uint32_t unit);
// The same UnitStateRec as RES cmd (the footswitch press and release answers).
void API_Ipc_SendUnitState(uint32_t cmd, uint32_t unit);
// NTF FactoryResetDone (189) and BluetoothOffDone (222): no payload.
void API_Ipc_NotifyFactoryResetDone(void);
void API_Ipc_NotifyBluetoothOffDone(void);

// Channel-2 senders for command handlers; the result is not reported.
void API_Ipc_SendRes(uint32_t cmd, uint32_t status, const void* data, uint32_t length);
void API_Ipc_SendNtf(uint32_t cmd, const void* data, uint32_t length);
// The notification TunerResultNotify (cmd 48) with the 16-byte reading.
void API_Ipc_NotifyTunerResult(const void* reading);
