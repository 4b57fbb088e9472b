// fxcore's Wi-Fi and cloud-credential answers, the saved-network rows and
// the Wi-Fi state rule.
#include "panelfw/Core/reply/reply.h"

#include "panelfw/Core/ipc_req.h"
#include "panelfw/Core/power.h"
#include "panelfw/Core/reply/api_reply.h"

#include <cstdio>
#include <cstring>

namespace {

constexpr uint32_t kWifiRows = 30;

// Each row holds 33 name bytes and a terminator. An empty first byte marks an unused row.
char s_WifiRow[kWifiRows][34];
// -128 stands for a strength that is not known.
int8_t s_WifiRssi = -128;
char s_WifiSsid[34];

// The Wi-Fi state rule: wifi_state from on, name and strength; then power
// and the menu.
void WifiState()
{
    const int32_t on = static_cast<int32_t>(Ui_WifiOnShown());
    int32_t state = 0;
    if (on) {
        // State 0 is off and 1 is on without a network name. A level of 1 with a name becomes 4,
        // so that 1 keeps its single meaning.
        state = s_WifiSsid[0] == 0 ? 1 : static_cast<int32_t>(Ui_WifiRssiToLevel(s_WifiRssi));
        if (state == 1 && s_WifiSsid[0])
            state = 4;
    }
    Ui_WifiStateAnswer(state);
    Power_SetWifiActive(on != 0);
    Ui_WifiMenuRefresh();
}

// Keeps the name for WifiState and shows it. Callers run it inside GuiLock_Call and call WifiState
// afterwards, since this does not recompute the state.
void WifiSsid(const char* name)
{
    std::snprintf(s_WifiSsid, sizeof s_WifiSsid, "%s", name);
    Ui_WifiSsidAnswer(name);
}

}  // namespace

// Takes one page of the saved networks, then asks for the next page or reports the list as
// finished.
void ApiRes_WifiHistory(const IpcMsgRef* r)
{
    if (!Reply_Ok(r, 12))
        return;
    const uint32_t offset = Reply_Word(r, 0);
    uint32_t count = Reply_Word(r, 1);
    const uint32_t total = Reply_Word(r, 2);
    // After the 12-byte header each row takes 35 bytes: 33 of name, then the strength at byte 33.
    // A length of 187 has room for 5 rows, so a larger count is cut to 5. The length check keeps
    // the subtraction from wrapping.
    const uint32_t room = (r->length - 12) / 35;
    if (count > room)
        count = room;
    // Offset 0 starts a new list, so rows of the previous one are wiped; later pages add to it.
    if (offset == 0) {
        GuiLock_Call([total] { Ui_WifiListCountAnswer(total); });
        std::memset(s_WifiRow, 0, sizeof s_WifiRow);
    }
    for (uint32_t i = 0; i < count && offset + i < kWifiRows; i++) {
        Reply_Text(r, 12 + 35 * i, 33, s_WifiRow[offset + i], sizeof s_WifiRow[0], false);
        const int8_t dbm = static_cast<int8_t>(r->payload[12 + 35 * i + 33]);
        const char* name = s_WifiRow[offset + i];
        GuiLock_Call([&] {
            Ui_WifiListClearRow(offset + i, name);
            WifiList_SetRssi(offset + i, dbm);
        });
        // The row that matches the current network also renews its strength, and with it the
        // state.
        if (s_WifiRow[offset + i][0] && s_WifiSsid[0] &&
            std::strcmp(s_WifiRow[offset + i], s_WifiSsid) == 0) {
            s_WifiRssi = static_cast<int8_t>(r->payload[12 + 35 * i + 33]);
            GuiLock_Call([] { WifiState(); });
        }
    }
    // Ends at a count of 0, at the total or at the 30 rows.
    const uint32_t next = offset + count;
    // With pages of 5 and a total of 12, requests follow at 5 and 10, and the list ends at 12. A
    // count of 0 must stop it, or the same offset would be asked for again.
    if (count > 0 && next < total && next < kWifiRows)
        IpcReq_WifiHistoryGet(next);
    else
        Wifi_OnList(total);
}

// An error answer means Wi-Fi did not come on: it ends the switching as an
// answer of 0 does, rather than leaving it to the guard.
void ApiRes_WifiPower(const IpcMsgRef* r)
{
    const bool failed = r && r->kind == RES && Reply_Status(r) != 0;
    if (!failed && !Reply_Ok(r, 4))
        return;
    const uint32_t on = failed ? 0 : Reply_Word(r, 0);
    GuiLock_Call([on] {
        Ui_WifiOnAnswer(on);
        // Name, strength and rows are cleared before WifiState runs, so the state is not worked
        // out from the old network.
        if (!on) {
            Ui_WifiListCountAnswer(0);
            WifiSsid("");
            s_WifiRssi = -128;
            for (uint32_t row = 0; row < kWifiRows; row++)
                Ui_WifiListClearRow(row, "");
        }
        WifiState();
        Wifi_OnPowerResult(on);
    });
}

void ApiNtf_WifiConnectResult(const IpcMsgRef* r)
{
    // 37 bytes are the result word and the 33-byte name.
    if (!Reply_Ok(r, 37))
        return;
    char name[34];
    Reply_Text(r, 4, 33, name, sizeof name, false);
    const uint32_t result = Reply_Word(r, 0);
    GuiLock_Call([&] {
        Ui_WifiConnectAnswer(result);
        // Result 0 means connected; any other result drops the name. The strength is unknown at
        // this point in both cases.
        WifiSsid(result == 0 ? name : "");
        s_WifiRssi = -128;
        WifiState();
        Wifi_OnConnectResult(result);
    });
}

void ApiRes_WifiStatus(const IpcMsgRef* r)
{
    // 38 bytes: the on word, 33 bytes of name and the strength in byte 37.
    if (!Reply_Ok(r, 38))
        return;
    const uint32_t on = Reply_Word(r, 0);
    char name[34];
    Reply_Text(r, 4, 33, name, sizeof name, false);
    // With Wi-Fi off a name in the answer is ignored, which also sets the strength to -128 below.
    if (!on)
        name[0] = 0;
    const bool atStart = Api_IsWifiStartupQuery();
    GuiLock_Call([&] {
        Ui_WifiOnAnswer(on);
        WifiSsid(name);
        s_WifiRssi = name[0] ? static_cast<int8_t>(r->payload[37]) : -128;
        WifiState();
        if (!atStart)
            Wifi_OnStatus();
    });
}

void ApiNtf_WifiEvent(const IpcMsgRef* r)
{
    Wifi_OnConnecting(r && r->payload && r->length >= 4 ? Reply_Word(r, 0) : 0);
}

void ApiRes_CloudCredential(const IpcMsgRef* r)
{
    if (Reply_Ok(r, 4))
        Wifi_OnCloudCredentials(Reply_Word(r, 0));
}

// The pointer leads into the row table, so its text changes when a new list arrives. Rows from 30
// on give an empty string.
const char* ApiReply_WifiRowName(uint32_t row)
{
    return row < kWifiRows ? s_WifiRow[row] : "";
}
