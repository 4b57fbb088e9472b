// The host's side of the chip's GATT database: forwarded reads and writes, the
// shared client configuration, notifications confirmed by the chip's status,
// and the BLE MIDI transport on top of them.
#include "fxcore/net/ble/ble_connect.h"
#include "fxcore/net/ble/ble_task.h"
#include "fxcore/net/ble/ble_task_state.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>

namespace {

constexpr uint16_t kHandleSetupRead = 0x0014;
constexpr uint16_t kHandleSetupWrite = 0x0016;
constexpr uint16_t kHandleSetupNotify = 0x0018;
constexpr uint16_t kHandleSetupCccd = 0x0019;
constexpr uint16_t kHandleMidiWrite = 0x001C;
constexpr uint16_t kHandleMidiNotify = 0x001E;
constexpr uint16_t kHandleMidiCccd = 0x001F;

// The first transmission plus up to 50 repeats.
constexpr int kMaxTransmissions = 51;
constexpr int kStatusPolls = 20000;  // every 200 us: 4 s
constexpr std::size_t kMaxPacket = 384;

std::mutex s_NotifyLock;  // one notification waits for its status at a time
// Set by BleTask_GattEvent and cleared by BleTask_GattNotify before each transmission; together
// with s_LastStatus it hands one status from the receiving thread to the waiting one.
std::atomic<bool> s_StatusArrived{false};
std::atomic<int> s_LastStatus{0};
std::atomic<void (*)(const uint8_t*, uint16_t)> s_LucCallback{nullptr};

std::mutex s_CccdLock;
// One value serves both configuration handles: what is written to 0x0019 is also read back at
// 0x001F, and the other way round.
uint8_t s_Cccd[2] = {0, 0};

std::atomic<void (*)(const uint8_t*, uint16_t)> s_MidiRx{nullptr};
std::atomic<void (*)(int, unsigned)> s_MidiLink{nullptr};

// {u16 connection, u16 handle, value}: the payload of read replies and notifications.
std::size_t s_Payload(uint8_t* out, unsigned connection, uint16_t handle, const uint8_t* value, uint16_t length)
{
    // Both numbers go low byte first: connection 1 and handle 0x0018 give 01 00 18 00, followed by
    // the value. The caller's buffer must have room for 4 + length bytes.
    out[0] = static_cast<uint8_t>(connection & 0xFF);
    out[1] = static_cast<uint8_t>(connection >> 8);
    out[2] = static_cast<uint8_t>(handle & 0xFF);
    out[3] = static_cast<uint8_t>(handle >> 8);
    if (length)
        std::memcpy(out + 4, value, length);
    return 4u + length;
}

bool s_IsCccd(uint16_t handle)
{
    return handle == kHandleSetupCccd || handle == kHandleMidiCccd;
}

void s_SleepUs(long us)
{
    // us must stay below 1000000, since nanosleep refuses a nanosecond part of a full second or
    // more.
    struct timespec ts = {0, us * 1000};
    nanosleep(&ts, nullptr);
}

// Waits for the event loop's status; -1 without one.
int s_WaitStatus()
{
    // The status comes in through the thread that reads the chip's packets. If that same thread
    // waited here, nothing could set the flag and the wait would run to its end.
    for (int i = 0; i < kStatusPolls; ++i) {
        if (s_StatusArrived)
            return s_LastStatus;
        s_SleepUs(200);
    }
    return -1;
}

void s_ReadRequest(int fd, const uint8_t* p, std::size_t n)
{
    if (n < 4)
        return;
    unsigned conn = static_cast<unsigned>(p[0] | (p[1] << 8));
    uint16_t handle = static_cast<uint16_t>(p[2] | (p[3] << 8));
    // Each request renews the connection id, so a central is known from its first read or write.
    // BleTask_StatusUpdate then reports only if this changed something.
    BleTask_Flags().le_conn_id = conn;
    BleTask_StatusUpdate();
    std::printf("[BleTask] GATT Read Request: ConnID=%d, Handle=0x%04X\n", static_cast<int>(conn), handle);
    if (handle == kHandleSetupRead) {
        BleConnect_OnRead(fd, conn);
    } else if (s_IsCccd(handle)) {
        uint8_t v[2];
        {
            // The value is copied so that the lock is not held while the reply goes out on the
            // serial port.
            std::lock_guard<std::mutex> g(s_CccdLock);
            std::memcpy(v, s_Cccd, 2);
        }
        BleTask_GattReadReply(fd, conn, handle, v, 2);
        std::printf("[BleTask] Sent Read Response for CCCD (Handle:0x%04X): %02X %02X\n", handle, v[0], v[1]);
    } else {
        const uint8_t error = 0x0A;
        BleTask_GattReadReply(fd, conn, handle, &error, 1);
        std::printf("[BleTask] Sent Read Response Error for Unknown Handle: 0x%04X\n", handle);
    }
}

void s_WriteRequest(const uint8_t* p, std::size_t n)
{
    // The fixed part is 8 bytes: connection, handle, two bytes that are not used here, and the
    // value's length.
    if (n < 8)
        return;
    unsigned conn = static_cast<unsigned>(p[0] | (p[1] << 8));
    uint16_t handle = static_cast<uint16_t>(p[2] | (p[3] << 8));
    std::size_t length = static_cast<std::size_t>(p[6] | (p[7] << 8));
    // The length field is not allowed to reach past the packet: with n = 20 and a stated length of
    // 50, the value is cut to 12 bytes.
    if (length > n - 8)
        length = n - 8;
    const uint8_t* value = p + 8;
    BleTask_Flags().le_conn_id = conn;
    BleTask_StatusUpdate();
    if (handle == kHandleSetupWrite) {
        BleConnect_OnMessage(value, static_cast<uint16_t>(length));
    } else if (handle == kHandleMidiWrite) {
        // The pointer is loaded once, so clearing the callback from another thread cannot make it
        // null between test and call. The value points into the received packet, which is why the
        // receiver has to copy it.
        if (auto fn = s_MidiRx.load())
            fn(value, static_cast<uint16_t>(length));
    } else if (s_IsCccd(handle) && length >= 2) {
        {
            std::lock_guard<std::mutex> g(s_CccdLock);
            // Only the first two bytes count; a shorter write never gets here and leaves the value
            // as it was.
            std::memcpy(s_Cccd, value, 2);
        }
        std::printf("[BleTask] CCCD (Handle:0x%04X) Updated: %02X %02X\n", handle, value[0], value[1]);
    }
}

}  // namespace

void BleTask_GattEvent(int fd, uint8_t code, const uint8_t* p, std::size_t n)
{
    switch (code) {
    case 0x01:
        if (n > 0) {
            // The status is stored before the flag is raised, so a waiter that sees the flag also
            // reads this status.
            s_LastStatus = p[0];
            s_StatusArrived = true;
        }
        break;
    case 0x06:
        s_ReadRequest(fd, p, n);
        break;
    case 0x08:
        s_WriteRequest(p, n);
        break;
    default:
        break;
    }
}

int BleTask_GattReadReply(int fd, unsigned connection, uint16_t handle, const uint8_t* value, uint16_t length)
{
    uint8_t payload[4 + kMaxPacket];
    if (length > kMaxPacket || (!value && length > 0))
        return -1;
    return BleTask_SendCommand(fd, 0x02, 0x05, payload, s_Payload(payload, connection, handle, value, length));
}

int BleTask_GattNotify(uint16_t handle, const uint8_t* data, uint16_t length)
{
    BtLinkFlags& f = BleTask_Flags();
    if (f.le_conn_id == 0 || BleTask_PortFd() < 0 || (!data && length > 0))
        return -1;
    // Held over all repeats, because there is only one status flag: a second sender would
    // otherwise take the answer meant for the first. Other senders wait here.
    std::lock_guard<std::mutex> g(s_NotifyLock);
    // Two limits apply: the connection's own and the packet buffer's 384 bytes, which include the
    // 4 address bytes and so leave 380 for the value.
    unsigned limit = f.notify_max_payload;
    if (length > limit || length + 4u > kMaxPacket) {
        std::printf("[BleTask] notify payload too long %u (max %u)\n", static_cast<unsigned>(length), limit);
        return -1;
    }
    uint8_t payload[kMaxPacket];
    const std::size_t size = s_Payload(payload, f.le_conn_id, handle, data, length);
    for (int sent = 1;; ++sent) {
        // The port is fetched anew for each transmission, since the Bluetooth task may have closed
        // it during the wait or the pause.
        int fd = BleTask_PortFd();
        if (fd < 0)
            return -1;
        // Must come before the send: the status can arrive at once, and clearing the flag
        // afterwards would lose it. This also discards a late status of an earlier notification.
        s_StatusArrived = false;
        if (BleTask_SendCommand(fd, 0x02, 0x09, payload, size) != 0)
            return -1;
        int status = s_WaitStatus();
        if (status < 0) {
            std::printf("[BleTask] notify status timeout\n");
            return -1;
        }
        if (status == 0)
            return 0;
        if (status == 7) {
            std::printf("[BleTask] notify tx timeout on chip\n");
            return 7;
        }
        // Status 1 is the only one that is sent again, after a 2 ms pause; other refusals go
        // straight back to the caller.
        if (status != 1) {
            std::printf("[BleTask] notify rejected status=%d\n", status);
            return status;
        }
        // sent counts the transmissions made so far, so the 51st answer of 1 ends the loop without
        // another pause.
        if (sent == kMaxTransmissions) {
            std::printf("[BleTask] notify retry exceeded\n");
            return 1;
        }
        BleTask_SleepMs(2);
    }
}

void BleTask_ClientConfigClear(void)
{
    std::lock_guard<std::mutex> g(s_CccdLock);
    s_Cccd[0] = s_Cccd[1] = 0;
}

int BleTask_LucNotify(const uint8_t* data, uint16_t length)
{
    return BleTask_GattNotify(kHandleSetupNotify, data, length);
}

void BleTask_SetLucCallback(void (*handler)(const uint8_t* message, uint16_t length))
{
    s_LucCallback = handler;
}

void (*BleTask_LucCallback(void))(const uint8_t* message, uint16_t length)
{
    return s_LucCallback.load();
}

int BleTask_MidiSend(const uint8_t* data, uint16_t length)
{
    return BleTask_GattNotify(kHandleMidiNotify, data, length);
}

unsigned BleTask_MidiMaxPayloadGet(void)
{
    BtLinkFlags& f = BleTask_Flags();
    return f.le_conn_id != 0 ? f.notify_max_payload.load() : 0;
}

void BleTask_SetMidiRxCallback(void (*fn)(const uint8_t* data, uint16_t length))
{
    s_MidiRx = fn;
}

void BleTask_SetMidiLinkCallback(void (*fn)(int connected, unsigned max_payload))
{
    s_MidiLink = fn;
}

void BleTask_MidiLinkReport(void)
{
    auto fn = s_MidiLink.load();
    if (!fn)
        return;
    // The connected value is derived from the limit itself, so the callback gets (1, limit) or (0,
    // 0) and never a mixture, even if the central leaves meanwhile.
    unsigned limit = BleTask_MidiMaxPayloadGet();
    fn(limit != 0 ? 1 : 0, limit);
}
