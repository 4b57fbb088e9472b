// The BLE setup service's Wi-Fi replies.
#include "fxcore/net/ble/luc_reply.h"
#include "fxcore/core/base/notify.h"

#include "fxcore/chain/settings/global.h"
#include "fxcore/net/ble/ble_task.h"

#include <cstring>

namespace {
constexpr uint32_t kMaxSsidBytes = 61;  // 64 bytes in all
}  // namespace

void LucReply_WifiConnect(uint32_t joined, const char* ssid)
{
    // The panel and the setting first: they stand whether the reply is sent or not.
    if (joined) {
        Global_SetWifiOnf(1);
        Notify_WifiConnect(0, ssid);
    } else {
        Notify_WifiConnect(1, ssid);
    }
    uint8_t reply[3 + kMaxSsidBytes];
    const uint32_t n = ssid ? static_cast<uint32_t>(strnlen(ssid, kMaxSsidBytes)) : 0;
    reply[0] = 0x24;
    reply[1] = joined ? 1 : 2;
    reply[2] = static_cast<uint8_t>(n);
    if (n)
        std::memcpy(reply + 3, ssid, n);
    BleTask_LucNotify(reply, static_cast<uint16_t>(3 + n));
}

void LucReply_WifiScan(uint8_t count)
{
    const uint8_t reply[3] = {0x25, 0x01, count};
    BleTask_LucNotify(reply, sizeof reply);
}

void LucReply_WifiRemove(uint32_t removed)
{
    const uint8_t reply[2] = {0x26, static_cast<uint8_t>(removed ? 1 : 2)};
    BleTask_LucNotify(reply, sizeof reply);
}
