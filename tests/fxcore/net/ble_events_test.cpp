// The Bluetooth event loop, one packet at a time over a socket pair: A2DP and
// AVRCP, the BLE link's payload limit, bond data, and the reconnect schedule on
// the virtual clock.
#include "fxcore/core/audio/engine/engine.h"
#include "fxcore/net/ble/ble_task.h"
#include "fxcore/net/ble/ble_task_state.h"
#include "platform/clock/clock.h"

#include "support/board_fixture.h"
#include "support/stdout_of.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Plays the Bluetooth chip on one end of a socket pair and steps the receive loop by hand on the
// test's own thread. Link puts shared host state back to known values and registers its end as the
// port; Event frames one packet and runs one pass, Idle runs passes without input while the
// virtual clock moves on, and Sent splits what the host wrote back. A test selects the virtual
// clock before it builds Link and returns to the real one at its end. Sent empties the socket, so
// calling it and ignoring the result clears earlier commands.
constexpr char kBle[] = "/usr/local/R382/UserData/Ble/";
const std::vector<uint8_t> kPhoneA = {0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6};  // least significant byte first
const std::vector<uint8_t> kPhoneB = {0xB1, 0xB2, 0xB3, 0xB4, 0xB5, 0xB6};

// The host's end of the port and the chip's end.
struct Link {
    int host = -1, chip = -1;
    Link()
    {
        int p[2];
        // Non-blocking, so that the read loop in Sent ends on an empty socket instead of hanging.
        // A stream keeps no packet borders, so packets have to be split by their length field.
        socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0, p);
        host = p[0];
        chip = p[1];
        BleTask_SetPortFd(host);
        // Flags and device record outlive a Link, so values from an earlier test are overwritten
        // here. reconnect_epoch is not among them; KnowLastDevice sets it.
        BtLinkFlags& f = BleTask_Flags();
        f.pairing_state = 0;
        f.pairing_requested = false;
        f.paging = false;
        f.user_disconnected = false;
        f.reconnect_stopped = false;
        f.attempts = 0;
        f.last_attempt = 0;
        f.visibility = -1;
        f.max_paired = false;
        f.notify_max_payload = 20;
        f.volume_sync_pending = false;
        BtLinkDevices& d = BleTask_Devices();
        std::lock_guard<std::mutex> g(d.lock);
        d.a2dp_connected = false;
        d.has_last = false;
    }
    ~Link()
    {
        // Unregister the port before closing, so that no later send goes to a descriptor number
        // the system has handed out again.
        BleTask_SetPortFd(-1);
        close(host);
        close(chip);
    }
    // The chip sends one event; the loop takes it.
    std::string Event(uint8_t group, uint8_t code, const std::vector<uint8_t>& payload = {})
    {
        // Code comes before group on the wire, the reverse of the argument order, and the length
        // has its low byte first. Group 0x14, code 0x02 with 8 payload bytes starts 19 02 14 08
        // 00.
        std::vector<uint8_t> b = {0x19, code, group, static_cast<uint8_t>(payload.size() & 0xFF),
                                  static_cast<uint8_t>(payload.size() >> 8)};
        b.insert(b.end(), payload.begin(), payload.end());
        EXPECT_EQ(write(chip, b.data(), b.size()), static_cast<ssize_t>(b.size()));
        return StdoutOf([&] { BleTask_RxStep(host, 100); });
    }
    // Idle passes (nothing arrives), one per virtual second.
    std::string Idle(int seconds)
    {
        return StdoutOf([&] {
            for (int i = 0; i < seconds; ++i) {
                BleTask_RxStep(host, 0);
                // The clock moves after the pass, so Idle(3) runs passes at 0, 1 and 2 seconds
                // from now and leaves the clock at 3.
                Clock_Advance(1000);
            }
        });
    }
    // What the host sent since the last call, as {group, code, payload} triples.
    std::vector<std::vector<uint8_t>> Sent()
    {
        std::vector<uint8_t> bytes;
        uint8_t buf[4096];
        for (ssize_t n; (n = read(chip, buf, sizeof buf)) > 0;)
            bytes.insert(bytes.end(), buf, buf + n);
        std::vector<std::vector<uint8_t>> out;
        for (std::size_t i = 0; i + 5 <= bytes.size();) {
            std::size_t n = bytes[i + 3] | (bytes[i + 4] << 8);
            // Back to group first: 19 02 14 02 00 41 00 becomes {14, 02, 41, 00}.
            std::vector<uint8_t> p = {bytes[i + 2], bytes[i + 1]};
            p.insert(p.end(), bytes.begin() + i + 5, bytes.begin() + i + 5 + n);
            out.push_back(p);
            i += 5 + n;
        }
        return out;
    }
};

std::vector<uint8_t> Connect(const std::vector<uint8_t>& bda, uint16_t handle)
{
    std::vector<uint8_t> p = bda;
    p.push_back(static_cast<uint8_t>(handle & 0xFF));
    p.push_back(static_cast<uint8_t>(handle >> 8));
    return p;
}

// A last device is known and its reconnect schedule starts now.
void KnowLastDevice(const std::vector<uint8_t>& bda)
{
    {
        BtLinkDevices& d = BleTask_Devices();
        std::lock_guard<std::mutex> g(d.lock);
        d.has_last = true;
        std::memcpy(d.last_bda, bda.data(), 6);
    }
    // The schedule counts whole seconds of the monotonic clock. The virtual clock must already be
    // selected, or the epoch would belong to another time base.
    BleTask_Flags().reconnect_epoch = Clock_MonoMs() / 1000;
}

bool Has(const std::string& out, const std::string& line)
{
    return out.find(line) != std::string::npos;
}

}  // namespace

TEST(BleEvents, A2dpConnectionsAndPairing)
{
    TestBoard board;
    Clock_UseVirtual(0);
    Link link;
    // Gives the connection below a pairing to end. The commands this causes are discarded by the
    // next line.
    BleTask_SetPairingState(1);
    link.Sent();

    std::string out = link.Event(0x14, 0x02, Connect(kPhoneA, 0x0040));
    EXPECT_TRUE(Has(out, "[BleTask] A2DP CONNECTED. Remembered device for auto-reconnect.")) << out;
    EXPECT_TRUE(Has(out, "[BleTask] Saved last device BDA to /usr/local/R382/UserData/Ble/last_device.bda"));
    EXPECT_TRUE(Has(out, "[BleTask] Pairing state -> IDLE"));
    EXPECT_TRUE(Has(out, "[BleTask] Status -> state=3 audio=1 control=0")) << out;
    EXPECT_EQ(board.read(std::string(kBle) + "last_device.bda"), std::string(kPhoneA.begin(), kPhoneA.end()));
    struct stat st = {};
    ASSERT_EQ(stat(board.path(std::string(kBle) + "last_device.bda").c_str(), &st), 0);
    // The mask drops the file type and keeps the permission bits: the owner alone may read and
    // write.
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    EXPECT_EQ(link.Sent(), (std::vector<std::vector<uint8_t>>{{0x00, 0x08, 0, 0}, {0x00, 0x09, 0}}));

    // A second device is let go at once; the first stays.
    out = link.Event(0x14, 0x02, Connect(kPhoneB, 0x0041));
    // The log has the handle in decimal, 65 for 0x0041, while the command carries it as 41 00.
    EXPECT_TRUE(Has(out, "A2DP CONNECTED from 2nd device B6:B5:B4:B3:B2:B1 -> reject (disconnect handle=65)")) << out;
    EXPECT_EQ(link.Sent(), (std::vector<std::vector<uint8_t>>{{0x14, 0x02, 0x41, 0x00}}));
    EXPECT_EQ(BleTask_Flags().a2dp_handle, 0x40u);

    // Disconnect by the user (0x13): level 51, visible again, no paging until cancel.
    Engine_SetLevelDb(80);
    out = link.Event(0x14, 0x05, {0, 0, 0, 0x13});
    EXPECT_TRUE(Has(out, "[BleTask] A2DP disconnected (reason=0x13)")) << out;
    EXPECT_TRUE(Has(out, "[BleTask] Auto-reconnect suppressed (disconnect by user)"));
    EXPECT_EQ(Engine_GetLevelIndex(), 51u);
    EXPECT_EQ(link.Sent(), (std::vector<std::vector<uint8_t>>{{0x00, 0x08, 1, 1}, {0x00, 0x09, 1}}));
    // The schedule would page at 0, 3, 6, 9 and 12 seconds, so 20 silent seconds mean suppression
    // and not a gap between tries.
    out = link.Idle(20);
    EXPECT_FALSE(Has(out, "paging last device")) << out;
    StdoutOf([] { BleTask_PairingCancel(); });
    out = link.Idle(1);
    EXPECT_TRUE(Has(out, "[BleTask] A2DP reconnect: paging last device A6:A5:A4:A3:A2:A1")) << out;
    link.Sent();

    // Pairing with the page to the old phone in flight: the old phone is
    // refused, a new one ends pairing.
    StdoutOf([] { BleTask_PairingStart(); });
    // Set directly, so the case holds whatever starting pairing does to the page begun above.
    BleTask_Flags().paging = true;
    link.Sent();
    out = link.Event(0x14, 0x02, Connect(kPhoneA, 0x0050));
    EXPECT_TRUE(Has(out, "[BleTask] CONNECTED from in-flight page while pairing -> reject (keep pairing)")) << out;
    // Refusing the old phone must not cost the user the pairing in progress. Phone B then ends it
    // and replaces phone A in last_device.bda.
    EXPECT_EQ(BleTask_PairingStateGet(), 1u);
    EXPECT_EQ(link.Sent(), (std::vector<std::vector<uint8_t>>{{0x14, 0x02, 0x50, 0x00}}));
    out = link.Event(0x14, 0x02, Connect(kPhoneB, 0x0051));
    EXPECT_TRUE(Has(out, "[BleTask] Pairing state -> IDLE")) << out;
    EXPECT_EQ(board.read(std::string(kBle) + "last_device.bda"), std::string(kPhoneB.begin(), kPhoneB.end()));
    Clock_UseReal();
}

TEST(BleEvents, VolumeAndPayloadLimit)
{
    TestBoard board;
    Clock_UseVirtual(0);
    Link link;
    // AVRCP connected, no volume within 500 ms: the host's level once.
    Engine_SetLevelDb(64);
    std::vector<uint8_t> avrcp = {0, 0, 0, 0, 0, 0, 0x00, 0x07, 0x00};
    std::string out = link.Event(0x11, 0x01, avrcp);
    EXPECT_TRUE(Has(out, "[BleTask] AVRCP connected (handle=7). volume sync scheduled")) << out;
    // This pass runs at 0 ms and moves the clock to 1000, so the passes of the next call are the
    // first ones beyond the 500 ms wait.
    link.Idle(1);
    out = link.Idle(2);
    EXPECT_TRUE(Has(out, "[BleTask] AVRCP volume sync: no volume from peer -> set chip to 64")) << out;
    auto sent = link.Sent();
    // Two passes ran after the wait was over, so a single command shows that the pending sync is
    // cleared once done.
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0], (std::vector<uint8_t>{0x11, 0x13, 0x07, 0x00, 64}));
    // A volume from the peer in time: nothing sent, its level taken.
    link.Event(0x11, 0x01, avrcp);
    // The volume is the third byte. The clock has not moved since the connection, so it arrives
    // inside the 500 ms.
    link.Event(0x11, 0x11, {0, 0, 30});
    link.Idle(3);
    EXPECT_TRUE(link.Sent().empty());
    EXPECT_EQ(Engine_GetLevelIndex(), 30u);

    // The limit is the MTU less 3, capped at 380: {05, 02} is 0x0205 = 517, and 514 is cut to 380.
    // In the four-byte form the MTU sits in the last two bytes, so 23 gives 20. An MTU of 3 or a
    // single byte is refused, and the limit stays at 20.
    struct {
        std::vector<uint8_t> payload;
        unsigned limit;
        const char* line;
    } mtus[] = {
        {{0x05, 0x02}, 380, "notify max payload = 380 (mtu 517)"},
        {{0x00, 0x00, 23, 0}, 20, "notify max payload = 20 (mtu 23)"},
        {{3, 0}, 20, "[BleTask] EVT: PEER_MTU 解釈不可 len=2"},
        {{0x01}, 20, "解釈不可 len=1"},
    };
    for (auto& m : mtus) {
        // Without this the 380 of the first row would carry over into the next ones.
        BleTask_Flags().notify_max_payload = 20;
        out = link.Event(0x01, 0x08, m.payload);
        EXPECT_EQ(BleTask_Flags().notify_max_payload, m.limit) << out;
        EXPECT_TRUE(Has(out, m.line)) << out;
    }
    // The limit can also come from a text trace. Here the 100 counts and not the 247: 100 - 3 =
    // 97.
    std::string trace = "GATT MTU exchanged: peer_mtu 247 local_rx_pdu 100";
    out = link.Event(0x00, 0x02, std::vector<uint8_t>(trace.begin(), trace.end()));
    EXPECT_TRUE(Has(out, "[CHIP] " + trace));
    EXPECT_EQ(BleTask_Flags().notify_max_payload, 97u) << out;
    // The reason is the third byte here, not the fourth as in the A2DP event. The next central
    // starts from the default MTU of 23, hence 20 again.
    out = link.Event(0x01, 0x06, {0, 0, 0x13});
    EXPECT_TRUE(Has(out, "BLE Disconnected! reason=0x13 Restarting Advertisement...")) << out;
    EXPECT_EQ(BleTask_Flags().notify_max_payload, 20u);
    // A header over 1024 bytes is dropped, the loop goes on.
    std::vector<uint8_t> big = {0x19, 0x05, 0x00, 0x01, 0x08};
    ASSERT_EQ(write(link.chip, big.data(), big.size()), 5);
    out = StdoutOf([&] { EXPECT_EQ(BleTask_RxStep(link.host, 100), 0); });
    EXPECT_TRUE(Has(out, "[BleTask] Error: Payload len too large (2049)")) << out;
    Clock_UseReal();
}

TEST(BleEvents, BondDataAndAFullTable)
{
    TestBoard board;
    Clock_UseVirtual(0);
    Link link;
    // Reads the order anew, so ids an earlier test left in memory do not turn up in the lists
    // below.
    BleTask_BondOrderLoad();
    auto bond = [](uint16_t id, uint8_t fill) {
        std::vector<uint8_t> b(60, fill);
        b[0] = static_cast<uint8_t>(id);
        b[1] = static_cast<uint8_t>(id >> 8);
        return b;
    };
    // Each save moves its id to the front, so the last line of the order file is the least recent
    // bond.
    for (uint16_t id = 1; id <= 4; ++id)
        link.Event(0x00, 0x04, bond(id, static_cast<uint8_t>(id)));
    const std::string order = std::string(kBle) + "bond_order.txt";
    EXPECT_EQ(board.read(order), "0004\n0003\n0002\n0001\n");
    struct stat st = {};
    ASSERT_EQ(stat(board.path(std::string(kBle) + "ble_nvram_0004.dat").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    // Already first: the order file is left alone.
    fs::remove(board.path(order));
    std::string out = link.Event(0x00, 0x04, bond(4, 9));
    EXPECT_TRUE(Has(out, "[BleTask] Saved NVRAM Data for ID: 0x0004 (Len: 60) to "
                         "/usr/local/R382/UserData/Ble/ble_nvram_0004.dat"))
        << out;
    EXPECT_FALSE(fs::exists(board.path(order)));
    link.Event(0x00, 0x04, {0x07});  // one byte: ignored
    EXPECT_FALSE(fs::exists(board.path(std::string(kBle) + "ble_nvram_0007.dat")));

    // The table is full: the new bond is kept, the oldest go until four remain.
    out = link.Event(0x00, 0x0E);
    EXPECT_TRUE(Has(out, "MAX_NUM_OF_PAIRED_DEVICES_REACHED")) << out;
    link.Sent();
    out = link.Event(0x00, 0x04, bond(5, 5));
    // Five stored before means that bond 5 was saved first and the deletion came after it, not
    // with the full-table event.
    EXPECT_TRUE(Has(out, "[BleTask] Deleted oldest bond ID: 0x0001 (5 stored before)")) << out;
    EXPECT_TRUE(fs::exists(board.path(std::string(kBle) + "ble_nvram_0005.dat")));
    EXPECT_FALSE(fs::exists(board.path(std::string(kBle) + "ble_nvram_0001.dat")));
    auto sent = link.Sent();
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(sent[0], (std::vector<uint8_t>{0x00, 0x06, 0x01, 0x00}));
    EXPECT_EQ(sent[1], (std::vector<uint8_t>{0x00, 0x08, 1, 1}));

    // Command status 11: the oldest bond goes, visibility follows.
    out = link.Event(0x00, 0x01, {11});
    EXPECT_TRUE(Has(out, "[BleTask] DEVICE EVT: COMMAND_STATUS status=11")) << out;
    EXPECT_TRUE(Has(out, "Deleted oldest bond ID: 0x0002")) << out;
    out = link.Event(0x00, 0x01, {});
    EXPECT_TRUE(Has(out, "COMMAND_STATUS status=255")) << out;
    Clock_UseReal();
}

TEST(BleEvents, ReconnectSchedule)
{
    TestBoard board;
    Clock_UseVirtual(0);
    Link link;
    KnowLastDevice(kPhoneA);
    const int64_t start = Clock_MonoMs() / 1000;
    std::vector<int64_t> pages;
    std::string all;
    for (int s = 0; s <= 305; ++s) {
        std::string out = link.Idle(1);
        all += out;
        for (auto& p : link.Sent())
            if (p[0] == 0x14 && p[1] == 0x01)
                pages.push_back(s);
        // Every page fails at once.
        if (BleTask_Flags().paging)
            all += link.Event(0x14, 0x04);
    }
    (void)start;
    // Five tries 3 s apart, then one every 30 s: 12 + 30 = 42 up to 282 are nine more, 14 in all.
    // The next would fall at 312, past the 300 s limit.
    std::vector<int64_t> expect = {0, 3, 6, 9, 12};
    for (int64_t t = 42; t <= 282; t += 30)
        expect.push_back(t);
    EXPECT_EQ(pages, expect);
    EXPECT_TRUE(Has(all, "[BleTask] A2DP auto-reconnect: give up after 14 attempt(s), 300s elapsed.")) << all;
    EXPECT_TRUE(Has(all, "[BleTask] A2DP page failed (attempt #1)."));

    // A page without an answer is failed after 10 s.
    Link again;
    // Must follow the new Link, whose constructor clears has_last. It also restarts the epoch,
    // since more than 300 s have already gone by.
    KnowLastDevice(kPhoneA);
    // Passes at 0 to 9 s: the page goes out in the first and is 9 s old in the last. The two
    // passes after them reach the 10 s limit.
    std::string out = again.Idle(10);
    EXPECT_FALSE(Has(out, "no response within")) << out;
    out = again.Idle(2);
    EXPECT_TRUE(Has(out, "[BleTask] A2DP page: no response within 10s. treat as failed.")) << out;
    Clock_UseReal();
}
