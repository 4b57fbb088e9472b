// The send side of the command API: the channel-2 senders and notifications.
#include "fxcore/link/ipc/api_ipc.h"

#include "fxcore/link/ipc/ipc_link.h"
#include "fxcore/chain/patch/patch_data.h"
#include "fxcore/core/audio/engine/engine_units.h"
#include "fxcore/core/audio/engine/routing.h"
#include "fxcore/core/audio/tuner/tuner_mode.h"
#include "fxcore/net/wifi/wifi_task.h"

#include <cstring>
#include <mutex>

// Packs application state into fixed little payloads and sends them to the panel on channel 2.
// Replies go out as RES with the caller's status, notifications as NTF with status 0. Most
// payloads are built in a local buffer from 32-bit words and bounded text. The update offer is
// also kept in a buffer under s_OtaLock, so it can be fetched or cleared after its notification
// has gone out.
void API_Ipc_SendRes(uint32_t cmd, uint32_t status, const void* data, uint32_t length)
{
    const IpcMessage m = {cmd, RES, status, length, static_cast<const uint8_t*>(data)};
    IpcLink_Send(IPC_CH_UI, &m);
}

void API_Ipc_SendNtf(uint32_t cmd, const void* data, uint32_t length)
{
    const IpcMessage m = {cmd, NTF, 0, length, static_cast<const uint8_t*>(data)};
    IpcLink_Send(IPC_CH_UI, &m);
}

void API_Ipc_NotifyStartupDone(void)
{
    API_Ipc_SendNtf(IPC_CMD_StartupDone, nullptr, 0);
}

void API_Ipc_NotifyTunerResult(const void* reading)
{
    // reading must point to at least kTunerResultBytes bytes.
    API_Ipc_SendNtf(IPC_CMD_TunerResultNotify, reading, kTunerResultBytes);
}

void API_Ipc_NotifyPatchEdited(uint32_t edited)
{
    uint8_t p[4];
    IpcMessage_WriteU32(p, edited);
    API_Ipc_SendNtf(IPC_CMD_PatchEditedChanged, p, sizeof p);
}

// Copies at most max characters of text (null: none) into a zeroed field.
static void s_PutText(uint8_t* field, std::size_t max, const char* text)
{
    // Writes no NUL itself. The field must be zeroed and hold at least max + 1 bytes.
    if (text)
        std::memcpy(field, text, strnlen(text, max));
}

void API_Ipc_NotifyWifiConnect(int32_t state, const char* ssid)
{
    // A state word, then 32 characters and a NUL. Any state but 0 leaves the name empty, and the
    // Wi-Fi task is then given that empty name too.
    uint8_t p[4 + 33] = {};
    IpcMessage_WriteU32(p, static_cast<uint32_t>(state));
    if (state == 0)
        s_PutText(p + 4, 32, ssid);
    WifiTask_SetNotifiedSsid(reinterpret_cast<const char*>(p + 4));
    API_Ipc_SendNtf(IPC_CMD_WifiConnectResult, p, sizeof p);
}

static std::mutex s_OtaLock;
static uint8_t s_PendingOta[kOtaOfferBytes];  // version empty: none

void API_Ipc_NotifyOtaInfo(const char* version, const char* notes, uint64_t size)
{
    // The version takes bytes 0 to 7 and the notes 8 to 471, each with its closing NUL; the size
    // word follows at 472.
    uint8_t offer[kOtaOfferBytes] = {};
    s_PutText(offer, 7, version);
    s_PutText(offer + 8, 463, notes);
    // A size the word cannot hold is sent as its largest value.
    IpcMessage_WriteU32(offer + 472, size > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(size));
    {
        // Stored before the notification, so a panel that asks on receiving it finds the offer.
        // The lock is released before the send.
        std::lock_guard<std::mutex> g(s_OtaLock);
        std::memcpy(s_PendingOta, offer, sizeof offer);
    }
    API_Ipc_SendNtf(IPC_CMD_OtaInfo, offer, sizeof offer);
}

int API_Ipc_GetPendingOta(uint8_t out[kOtaOfferBytes])
{
    std::lock_guard<std::mutex> g(s_OtaLock);
    // The first version character marks a pending offer, so one with an empty version reads as
    // none. out is filled in both cases.
    if (s_PendingOta[0] == 0) {
        std::memset(out, 0, kOtaOfferBytes);
        return 0;
    }
    std::memcpy(out, s_PendingOta, kOtaOfferBytes);
    return 1;
}

void API_Ipc_ClearPendingOta(void)
{
    std::lock_guard<std::mutex> g(s_OtaLock);
    std::memset(s_PendingOta, 0, sizeof s_PendingOta);
}

void API_Ipc_NotifyBtLocalName(const char* name)
{
    uint8_t p[32] = {};
    s_PutText(p, 31, name);
    API_Ipc_SendNtf(IPC_CMD_BtLocalName, p, sizeof p);
}

void API_Ipc_NotifyCloudCredential(uint32_t present)
{
    uint8_t p[4];
    IpcMessage_WriteU32(p, present);
    API_Ipc_SendNtf(IPC_CMD_CloudCredentialChanged, p, sizeof p);
}

void API_Ipc_NotifyFactoryResetDone(void)
{
    API_Ipc_SendNtf(IPC_CMD_FactoryResetDone, nullptr, 0);
}

void API_Ipc_NotifyBluetoothOffDone(void)
{
    API_Ipc_SendNtf(IPC_CMD_BluetoothOffDone, nullptr, 0);
}

void API_Ipc_NotifyRouting(void)
{
    const uint32_t mode = Routing_GetModeRaw();
    const int32_t splitter = Routing_GetSplitterPos(), mixer = Routing_GetMixerPos();
    uint8_t p[28];
    IpcMessage_WriteU32(p, mode);
    // Any negative position is sent as 0xFFFFFFFF. Mode 2 with splitter -5 and mixer 3 gives 2,
    // 0xFFFFFFFF, 3, 1, 1, 0, 0.
    IpcMessage_WriteU32(p + 4, static_cast<uint32_t>(splitter < 0 ? -1 : splitter));
    IpcMessage_WriteU32(p + 8, static_cast<uint32_t>(mixer < 0 ? -1 : mixer));
    IpcMessage_WriteU32(p + 12, mode == 2);
    IpcMessage_WriteU32(p + 16, mode == 2);
    IpcMessage_WriteU32(p + 20, mode == 3);
    IpcMessage_WriteU32(p + 24, mode == 4);
    API_Ipc_SendNtf(IPC_CMD_RoutingChanged, p, sizeof p);
}

void API_Ipc_SendUnitState(uint32_t cmd, uint32_t unit)
{
    uint8_t p[8];
    IpcMessage_WriteU32(p, unit);
    // The range test comes before the lookup. An unknown unit is reported as off, with its number
    // returned unchanged.
    IpcMessage_WriteU32(p + 4, unit < kUnitCount ? (UnitPrm_GetLiveOnOff(unit) ? 1u : 0u) : 0u);
    API_Ipc_SendRes(cmd, 0, p, sizeof p);
}

void API_Ipc_NotifyUnitState(uint32_t unit)
{
    // Sent as a RES of the toggle command, not as an NTF, so the panel gets the same message as
    // after its own request.
    API_Ipc_SendUnitState(IPC_CMD_EffectOnOffToggle, unit);
}
