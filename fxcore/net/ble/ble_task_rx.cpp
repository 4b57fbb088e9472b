// The Bluetooth task's event loop: the chip's WICED packets, the A2DP link,
// AVRCP volume, the BLE link and its payload limit, GATT traffic, bond data, and paging the
// last device again on a back-off schedule while nothing arrives.
#include "fxcore/core/audio/thread/ble_fifo.h"
#include "fxcore/core/audio/engine/engine.h"
#include "fxcore/core/base/atomic_file.h"
#include "fxcore/core/base/system_state.h"
#include "fxcore/net/ble/ble_connect.h"
#include "fxcore/net/ble/ble_task.h"
#include "fxcore/net/ble/ble_task_state.h"
#include "fxcore/net/wifi/wifi_task.h"
#include "platform/clock/clock.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <poll.h>
#include <unistd.h>

namespace {

// Bound for the stack buffer in BleTask_RxStep; a header that announces more than this is refused
// before its payload is read.
constexpr std::size_t kMaxPayload = 1024;
// Added to the schedule clock when a page is sent, so the unit is whole seconds, not milliseconds.
constexpr int kPageTimeoutSec = 10;

bool s_Connected()
{
    BtLinkDevices& d = BleTask_Devices();
    std::lock_guard<std::mutex> g(d.lock);
    return d.a2dp_connected;
}

// Visibility open when nothing is connected, closed otherwise.
void s_VisibilityByLink(int fd)
{
    BleTask_SetVisibility(fd, s_Connected() ? 0 : 1);
}

// Does nothing unless a capture was started, so suspend, stop and disconnect events may arrive in
// any order or repeat. The event code is used for the log line alone. The running flag is cleared
// after the join has returned, so the next start event cannot launch a second capture beside one
// still ending.
void s_StopCapture(uint8_t evt)
{
    BtLinkFlags& f = BleTask_Flags();
    if (!f.audio_running)
        return;
    std::printf("[BleTask] A2DP STOPPED/SUSPEND/DISCONNECT (evt=0x%02X) -> stopping BLE audio capture\n", evt);
    BleFifo_Stop();
    BleTask_JoinAudioCapture();
    f.audio_running = false;
}

// Three bytes of the MTU are the ATT notification header, so the payload limit is mtu - 3, capped
// at 380. An MTU of 185 gives 182 and one of 517 gives 380. Values up to 3 are ignored, because
// the unsigned subtraction would give zero or wrap to a huge number.
void s_SetLimit(unsigned mtu)
{
    BtLinkFlags& f = BleTask_Flags();
    if (mtu <= 3)
        return;
    unsigned limit = std::min(mtu - 3, 380u);
    f.notify_max_payload = limit;
    std::printf("[BleTask] notify max payload = %u (mtu %u)\n", limit, mtu);
    BleTask_MidiLinkReport();
}

// Prints a chip log line and also takes the MTU from it: a line that reports the exchange sets the
// same payload limit as event 0x0108. The payload need not be terminated, so it is copied by
// length and then cut at the first NUL.
void s_Trace(const uint8_t* p, std::size_t n)
{
    std::string text(reinterpret_cast<const char*>(p), n);
    text = text.substr(0, text.find('\0'));
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
        text.pop_back();
    std::printf("[CHIP] %s\n", text.c_str());
    if (text.find("GATT MTU exchanged") == std::string::npos)
        return;
    std::size_t at = text.find("peer_mtu ");
    unsigned peer = 0, local = 0;
    if (at == std::string::npos || std::sscanf(text.c_str() + at, "peer_mtu %u", &peer) != 1)
        return;
    // The smaller side wins when the line names both. With "peer_mtu 517" and "local_rx_pdu 251"
    // the MTU is 251 and the limit 248; without a local value the peer's stands alone.
    unsigned mtu = peer;
    at = text.find("local_rx_pdu ");
    if (at != std::string::npos && std::sscanf(text.c_str() + at, "local_rx_pdu %u", &local) == 1)
        mtu = std::min(peer, local);
    s_SetLimit(mtu);
}

// Stores the whole packet, id bytes included, because BleTask_BondsPush later sends the file back
// as it was received and BleTask_BondFindByAddress relies on the same layout.
void s_BondData(int fd, const uint8_t* p, std::size_t n)
{
    if (n == 1 || n < 2)
        return;
    // The id is little-endian: bytes 1A 00 give 0x001A and the file ble_nvram_001A.dat.
    uint16_t id = static_cast<uint16_t>(p[0] | (p[1] << 8));
    char path[96];
    std::snprintf(path, sizeof path, "/usr/local/R382/UserData/Ble/ble_nvram_%04X.dat", id);
    // The chip's link keys: owner only, replaced whole.
    if (AtomicFile_Replace(path, p, n, nullptr, 0600) != kAtomicOk) {
        std::printf("[BleTask] Error: Failed to save NVRAM data.\n");
        return;
    }
    std::printf("[BleTask] Saved NVRAM Data for ID: 0x%04X (Len: %d) to %s\n", id, static_cast<int>(n), path);
    // Runs after the file is in place, so a failed save leaves the order list unchanged.
    BleTask_BondOrderTouch(id);
    BtLinkFlags& f = BleTask_Flags();
    // The exchange consumes the flag set by event 0x000E, so room is made once per report. Bonds
    // are deleted until fewer than five are listed, or until those left are all protected and the
    // delete returns 0. The bond just saved is passed as the one to keep.
    if (f.max_paired.exchange(false)) {
        uint16_t ids[kBleMaxBonds];
        while (BleTask_BondList(ids) >= 5 && BleTask_BondDeleteOldest(id) == 1) {
        }
        s_VisibilityByLink(fd);
    }
}

// Decides first whether to refuse the link, and changes the shared state only once it is accepted.
// The payload holds the address in bytes 0 to 5 and a little-endian handle in bytes 6 and 7; a
// shorter payload leaves the address unknown or the handle 0, and the link is still accepted.
void s_A2dpConnected(int fd, const uint8_t* p, std::size_t n)
{
    BtLinkFlags& f = BleTask_Flags();
    BtLinkDevices& d = BleTask_Devices();
    bool hasAddr = n >= 6;
    unsigned handle = n >= 8 ? static_cast<unsigned>(p[6] | (p[7] << 8)) : 0;
    uint8_t bda[6] = {};
    if (hasAddr)
        std::memcpy(bda, p, 6);
    // The comparisons are made under the lock and kept as local values, so no command, print or
    // file write happens while it is held. isLast must be taken here, before last_bda is
    // overwritten below.
    bool connected, sameAsConnected, isLast, hadLast;
    {
        std::lock_guard<std::mutex> g(d.lock);
        connected = d.a2dp_connected;
        sameAsConnected = std::memcmp(d.connected_bda, bda, 6) == 0;
        hadLast = d.has_last;
        isLast = hadLast && std::memcmp(d.last_bda, bda, 6) == 0;
    }
    // One audio link at a time: a different address is turned away while a device is connected,
    // and the state of the first link stays untouched. The same address passes and refreshes the
    // state.
    if (connected && hasAddr && !sameAsConnected) {
        std::printf("[BleTask] A2DP CONNECTED from 2nd device %02X:%02X:%02X:%02X:%02X:%02X -> reject (disconnect "
                    "handle=%u)\n",
                    bda[5], bda[4], bda[3], bda[2], bda[1], bda[0], handle);
        BleTask_A2dpDisconnect(fd, handle);
        return;
    }
    // While the user is pairing, an answer to our own earlier page would end pairing with the old
    // device. It is refused and pairing_requested stays set, so the idle step sends no further
    // page.
    if (f.pairing_requested && f.paging && hasAddr && isLast) {
        std::printf("[BleTask] CONNECTED from in-flight page while pairing -> reject (keep pairing)\n");
        f.paging = false;
        BleTask_A2dpDisconnect(fd, handle);
        return;
    }
    f.reconnect_stopped = true;
    f.user_disconnected = false;
    f.pairing_requested = false;
    f.paging = false;
    f.attempts = 0;
    f.a2dp_handle = handle;
    {
        std::lock_guard<std::mutex> g(d.lock);
        d.a2dp_connected = true;
        if (hasAddr) {
            std::memcpy(d.connected_bda, bda, 6);
            std::memcpy(d.last_bda, bda, 6);
            d.has_last = true;
        }
    }
    if (hasAddr) {
        if (uint16_t id = BleTask_BondFindByAddress(bda))
            BleTask_BondOrderTouch(id);
        std::printf("[BleTask] A2DP CONNECTED. Remembered device for auto-reconnect.\n");
        // The address file is rewritten only when the device differs from the remembered one,
        // which spares flash on ordinary reconnects.
        if (!isLast) {
            const char* path = "/usr/local/R382/UserData/Ble/last_device.bda";
            if (AtomicFile_Replace(path, bda, 6, nullptr, 0600) == kAtomicOk)
                std::printf("[BleTask] Saved last device BDA to %s\n", path);
        }
    }
    // Visibility may also be -1, meaning unknown, and then the command is sent as well.
    if (f.visibility != 0)
        BleTask_SetVisibility(fd, 0);
    if (f.pairing_state == 1)
        BleTask_SetPairingState(0);
    BleTask_StatusUpdate();
    BleTask_CallPaired();
}

void s_A2dpDisconnected(int fd, const uint8_t* p, std::size_t n)
{
    BtLinkFlags& f = BleTask_Flags();
    {
        BtLinkDevices& d = BleTask_Devices();
        std::lock_guard<std::mutex> g(d.lock);
        d.a2dp_connected = false;
        std::memset(d.connected_bda, 0, sizeof d.connected_bda);
    }
    // Starts a fresh back-off window: the epoch is now, and last_attempt 0 lets the first idle
    // step page without waiting for an interval.
    f.reconnect_stopped = false;
    f.attempts = 0;
    f.last_attempt = 0;
    f.a2dp_handle = 0;
    f.reconnect_epoch = BleTask_ScheduleSec();
    uint8_t reason = n > 3 ? p[3] : 0;
    std::printf("[BleTask] A2DP disconnected (reason=0x%02X)\n", reason);
    // These two reasons count as a wish to stay disconnected. The flag blocks paging in s_Idle
    // until an accepted connection clears it.
    if (reason == 0x13 || reason == 0x16) {
        f.user_disconnected = true;
        std::printf("[BleTask] Auto-reconnect suppressed (disconnect by user)\n");
    }
    Engine_SetLevelDb(51);
    BleTask_StatusUpdate();
    if (f.visibility != 1)
        BleTask_SetVisibility(fd, 1);
    s_StopCapture(0x05);
}

void s_Dispatch(int fd, uint8_t group, uint8_t code, const uint8_t* p, std::size_t n)
{
    BtLinkFlags& f = BleTask_Flags();
    // GATT traffic has its own handler, so group 0x02 never reaches the switch.
    if (group == 0x02) {
        BleTask_GattEvent(fd, code, p, n);
        return;
    }
    // Group and code are joined into one key, group in the high byte: group 0x14 with code 0x02 is
    // case 0x1402.
    switch ((group << 8) | code) {
    case 0x0001:
        if (n == 0) {
            std::printf("[BleTask] DEVICE EVT: COMMAND_STATUS status=%u\n", 255u);
        } else if (p[0] != 0) {
            std::printf("[BleTask] DEVICE EVT: COMMAND_STATUS status=%u\n", p[0]);
            // On this status the cached visibility is marked unknown and the oldest unprotected
            // bond is deleted. Visibility is sent again only if a bond went.
            if (p[0] == 11) {
                f.visibility = -1;
                if (BleTask_BondDeleteOldest(0) == 1)
                    s_VisibilityByLink(fd);
            }
        }
        break;
    case 0x0002:
        s_Trace(p, n);
        break;
    case 0x0004:
        s_BondData(fd, p, n);
        break;
    case 0x0005:
        std::printf("[BleTask] EVT: Device Started\n");
        break;
    case 0x000E:
        std::printf("[BleTask] DEVICE EVT: MAX_NUM_OF_PAIRED_DEVICES_REACHED (chip set pairable=0)\n");
        // The chip has changed its pairable setting by itself, so the cached value no longer
        // holds. The deletion waits for the next bond data, when s_BondData knows which id must be
        // kept.
        f.visibility = -1;
        f.max_paired = true;
        break;
    case 0x0104:
        if (n > 0 && p[0] == 0)
            std::printf("[BleTask] EVT: Advertisement Stopped\n");
        else
            std::printf("[BleTask] EVT: Advertisement State Changed (%d)\n", n > 0 ? p[0] : 0);
        break;
    case 0x0105:
        std::printf("[BleTask] EVT: BLE Connected!\n");
        BleConnect_Reset();
        WifiTask_SuspendReconnectAsync();
        BleTask_StatusUpdate();
        break;
    case 0x0106:
        std::printf("[BleTask] EVT: BLE Disconnected! reason=0x%02X Restarting Advertisement...\n",
                    n >= 3 ? p[2] : 0xFF);
        f.le_conn_id = 0;
        // Back to the value for the default ATT MTU, 23 - 3 = 20, so a limit agreed with the last
        // peer does not carry over to the next.
        f.notify_max_payload = 20;
        BleTask_StatusUpdate();
        WifiTask_ResumeReconnectAsync();
        BleTask_Advertise(fd, 1);
        break;
    case 0x0108: {
        // With four or more bytes the MTU is the second little-endian word, with two or three the
        // first. For example 40 00 B9 00 gives 185. Fewer than two bytes give 0, which takes the
        // error branch.
        unsigned mtu = n < 2 ? 0 : n < 4 ? static_cast<unsigned>(p[0] | (p[1] << 8)) : static_cast<unsigned>(p[2] | (p[3] << 8));
        if (n < 2 || mtu < 4)
            std::printf("[BleTask] EVT: PEER_MTU 解釈不可 len=%u\n", static_cast<unsigned>(n));
        else
            s_SetLimit(mtu);
        break;
    }
    case 0x1402:
        s_A2dpConnected(fd, p, n);
        break;
    case 0x1404:
        std::printf("[BleTask] A2DP page failed (attempt #%d).\n", f.attempts.load());
        // The attempt count and last_attempt stay as they are, so the next page still waits for
        // its interval.
        f.paging = false;
        break;
    case 0x1405:
        s_A2dpDisconnected(fd, p, n);
        break;
    case 0x1406:
        // A repeated start event while capture is running must not launch it again.
        if (!f.audio_running) {
            std::printf("[BleTask] A2DP STARTED -> launching BLE audio capture\n");
            BleTask_StartAudioCapture();
            f.audio_running = true;
        }
        break;
    case 0x1407:
    case 0x140B:
        s_StopCapture(code);
        break;
    case 0x070C:
    case 0x1111:
    case 0x110D:
        if (n > 2) {
            // The peer has given its own volume, so the pending sync in BleTask_RxStep is dropped;
            // otherwise it would overwrite that value on the chip.
            f.volume_sync_pending = false;
            Engine_SetLevelDb(p[2]);
        }
        break;
    case 0x1101:
        if (n > 8 && p[6] == 0) {
            // The connection is noted but no volume is sent yet. BleTask_RxStep sends ours once
            // 500 ms have passed without a volume event or a disconnect.
            f.avrcp_handle = static_cast<unsigned>(p[7] | (p[8] << 8));
            f.avrcp_time_ms = Clock_MonoMs();
            f.volume_sync_pending = true;
            std::printf("[BleTask] AVRCP connected (handle=%u). volume sync scheduled\n", f.avrcp_handle.load());
        }
        break;
    case 0x1102:
        f.volume_sync_pending = false;
        break;
    default:
        break;  // unknown events
    }
}

// Runs when a wait ends without data. It first expires an unanswered page, then pages the
// remembered device if nothing forbids it and the interval has passed.
void s_Idle(int fd)
{
    BtLinkFlags& f = BleTask_Flags();
    int64_t now = BleTask_ScheduleSec();
    // Checked before the conditions below, so a page that has just timed out can be followed by a
    // new attempt in the same pass.
    if (f.paging && now >= f.page_deadline) {
        std::printf("[BleTask] A2DP page: no response within %ds. treat as failed.\n", kPageTimeoutSec);
        f.paging = false;
    }
    uint8_t last[6];
    bool hasLast, connected;
    {
        BtLinkDevices& d = BleTask_Devices();
        std::lock_guard<std::mutex> g(d.lock);
        hasLast = d.has_last;
        connected = d.a2dp_connected;
        std::memcpy(last, d.last_bda, 6);
    }
    if (fd < 0 || connected || !hasLast || f.pairing_requested || f.reconnect_stopped || f.paging ||
        f.user_disconnected)
        return;
    int64_t elapsed = now - f.reconnect_epoch;
    // From 300 seconds after the epoch paging ends; reconnect_stopped holds until the next
    // disconnect opens a new window.
    if (elapsed > 299) {
        f.reconnect_stopped = true;
        std::printf("[BleTask] A2DP auto-reconnect: give up after %d attempt(s), %lds elapsed. waiting for the phone "
                    "to connect.\n",
                    f.attempts.load(), static_cast<long>(elapsed));
        BleTask_StatusUpdate();
        return;
    }
    // Pages are 3 s apart for the first 15 seconds and 30 s apart afterwards. If each page fails
    // at once, attempts fall at 0, 3, 6, 9 and 12 s; at 15 s the longer interval applies, so the
    // next comes at 42 s.
    int64_t interval = elapsed > 14 ? 30 : 3;
    if (f.last_attempt != 0 && now - f.last_attempt < interval)
        return;
    int attempt = ++f.attempts;
    f.last_attempt = now;
    std::printf("[BleTask] A2DP auto-reconnect: attempt #%d (elapsed=%lds, interval=%lds)\n", attempt,
                static_cast<long>(elapsed), static_cast<long>(interval));
    std::printf("[BleTask] A2DP reconnect: paging last device %02X:%02X:%02X:%02X:%02X:%02X\n", last[5], last[4],
                last[3], last[2], last[1], last[0]);
    BleTask_SendCommand(fd, 0x14, 0x01, last, 6);
    // Holds back further pages until a connect event, a page failure or the deadline clears it.
    f.paging = true;
    f.page_deadline = now + kPageTimeoutSec;
}

}  // namespace

int BleTask_RxStep(int fd, int wait_ms)
{
    BtLinkFlags& f = BleTask_Flags();
    // The time was stamped on the AVRCP connect event; clearing the flag first makes this a single
    // send per connection.
    if (f.volume_sync_pending && Clock_MonoMs() - f.avrcp_time_ms >= 500) {
        f.volume_sync_pending = false;
        unsigned level = Engine_GetLevelIndex();
        std::printf("[BleTask] AVRCP volume sync: no volume from peer -> set chip to %u\n", level);
        unsigned h = f.avrcp_handle;
        uint8_t payload[3] = {static_cast<uint8_t>(h & 0xFF), static_cast<uint8_t>(h >> 8), static_cast<uint8_t>(level)};
        BleTask_SendCommand(fd, 0x11, 0x13, payload, sizeof payload);
    }
    struct pollfd pfd = {fd, POLLIN, 0};
    int ready = poll(&pfd, 1, wait_ms);
    // An interrupted wait is no port failure; it falls through to the idle branch like a timeout.
    if (ready < 0 && errno != EINTR) {
        std::printf("select error\n");
        return -1;
    }
    if (ready <= 0) {
        s_Idle(fd);
        BleTask_StatusUpdate();
        return 0;
    }
    uint8_t type = 0;
    // One byte is read at a time until the packet type appears, so after a broken packet the
    // stream is searched for the next start.
    if (read(fd, &type, 1) != 1 || type != 0x19)
        return 0;
    uint8_t head[4];
    if (!BleTask_ReadAll(fd, head, sizeof head, 500))
        return 0;
    // The header is code, group and a little-endian length: 02 14 08 00 is group 0x14, code 0x02,
    // with 8 payload bytes.
    std::size_t n = head[2] | (head[3] << 8);
    if (n > kMaxPayload) {
        std::printf("[BleTask] Error: Payload len too large (%d)\n", static_cast<int>(n));
        return 0;
    }
    uint8_t payload[kMaxPayload];
    if (n > 0 && !BleTask_ReadAll(fd, payload, n, 500))
        return 0;
    s_Dispatch(fd, head[1], head[0], payload, n);
    return 0;
}

void BleTask_RxLoop(int fd)
{
    std::printf("[BleTask] Starting WICED HCI RX Loop (A2DP + BLE)...\n");
    // A sync left pending by an earlier run would carry an old handle.
    BleTask_Flags().volume_sync_pending = false;
    // Both stop conditions are tested between steps, so the 100 ms wait bounds how long a quiet
    // port delays the exit.
    while (BleTask_RunFlag() && System_IsRunning())
        if (BleTask_RxStep(fd, 100) != 0)
            break;
    std::printf("[BleTask] WICED HCI RX Loop exited.\n");
}
