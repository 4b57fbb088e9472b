// The Bluetooth task's start-up as the simulated chip sees it, and stop and start.
#include "fxcore/chain/settings/global.h"
#include "fxcore/core/base/port.h"
#include "fxcore/link/api/net/api_net.h"
#include "fxcore/net/ble/ble_task.h"
#include "fxcore/net/ble/ble_task_state.h"
#include "fxcore/net/ble/ble_task_testing.h"

#include "support/board_fixture.h"
#include "support/child_process.h"
#include "support/stdout_of.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <dirent.h>
#include <filesystem>
#include <sstream>
#include <mutex>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// Paths are relative to the board's root: board.write and board.path resolve them, so a test must
// go through the board object and not open them directly.
constexpr char kBle[] = "/usr/local/R382/UserData/Ble/";
// Compared as hex text with the whole payload of the code 0x18 packet, so one changed, missing or
// reordered byte fails the start-up test.
const std::string kUuids =
    "3cf6e1e4f9f026b97745b03077dfb6f3eafc84d0f1527d88d64653ea8b5e9e0f2031912b381688a60b470f6f58782c8a"
    "c7973d342788379c314c63fa3712f6b39fd7fa87a03bd59753403a250c917dd86a502aeee35edfb2c846b0139222acac"
    "2ccef6a8026f29ba7b49f0f623273a12";

// -1 means that no callback has come yet; the tests wait until the value is 0 or more. Each test
// that waits again must first put it back to -1, or the wait ends at once on the earlier result.
std::atomic<int> g_Result{-1};
std::atomic<int> g_Pairing{-1};

// Walks this process's threads under /proc and compares each one's comm file with the name. The
// kernel ends that file with a newline, so the newline is added here and the match is on the whole
// name. It also cuts names to 15 characters, so a longer name would count as 0.
int TasksNamed(const char* name)
{
    int n = 0;
    DIR* d = opendir("/proc/self/task");
    // When opendir fails the loop sees a null entry at once, and the count stays 0.
    while (struct dirent* e = d ? readdir(d) : nullptr) {
        std::string comm = child_process::Slurp(std::string("/proc/self/task/") + e->d_name + "/comm");
        n += comm == std::string(name) + "\n";
    }
    if (d)
        closedir(d);
    return n;
}

// Reads the whole chip log anew on each call and keeps the lines with a "group" key, in log order.
// The log holds other kinds of line too, such as those for firmware records. json::parse throws on
// a line that is not JSON.
std::vector<json> AppPackets(const std::string& log)
{
    std::vector<json> out;
    std::istringstream in(child_process::Slurp(log));
    for (std::string line; std::getline(in, line);) {
        json r = json::parse(line);
        if (r.contains("group"))
            out.push_back(r);
    }
    return out;
}

// The simulated chip on the board, its port linked; its pid, or -1.
pid_t SpawnChip(const TestBoard& board, const std::string& log, const std::vector<std::string>& extra = {})
{
    std::vector<std::string> args = {"/usr/bin/python3", std::string(FX_SOURCE_DIR) + "/platform/sim/bt_chip/bt_chip_sim.py",
                                     "--board", board.root(), "--log", log, "--lifetime", "60"};
    args.insert(args.end(), extra.begin(), extra.end());
    pid_t chip = child_process::Spawn(args, board.root() + "/chip.out");
    // The link appearing is the sign that the simulated port exists. Callers check the pid before
    // Port_Init, so the port code does not run against a board without a chip.
    if (!child_process::WaitFor([&] { return fs::is_symlink(board.path("/dev/ttySTM2")); }, 120))
        return -1;
    return chip;
}

}  // namespace

TEST(BleTaskStart, ConfiguresTheChipAndStops)
{
    TestBoard board;
    board.write(std::string(kBle) + "local_name.txt", "Stage Rig");
    for (int id = 1; id <= 6; ++id) {
        char name[64];
        std::snprintf(name, sizeof name, "%sble_nvram_%04X.dat", kBle, id);
        // Bond 1 gets 600 bytes so that it must go out in chunks; the others, at 40 bytes, go out
        // whole. The first two bytes hold the id, low byte first: bond 3 begins 03 00, matching
        // its file name ble_nvram_0003.dat.
        std::string bond(id == 1 ? 600 : 40, static_cast<char>(id));
        bond[0] = static_cast<char>(id);
        bond[1] = 0;
        board.write(name, bond);
    }
    // Leaves out 5 and 6, although their files exist. The start must drop those two files and push
    // only the four listed bonds.
    board.write(std::string(kBle) + "bond_order.txt", "0001\n0002\n0003\n0004\n");
    const std::string log = board.root() + "/chip.jsonl";
    pid_t chip = SpawnChip(board, log);
    ASSERT_GT(chip, 0);
    Port_Init();
    // The callbacks are set before the start, so that the first result and the PAIRING state are
    // not missed.
    BleTask_SetOnResultCallback([](int r) { g_Result = r; });
    BleTask_SetPairingStateCallback([](int p) { g_Pairing = p; });
    BleTask_LocalNameLoad();
    // An ASSERT that fails in this lambda leaves the lambda only, not the test. The port is still
    // closed and the chip still stopped below.
    std::string out = StdoutOf([&] {
        ASSERT_EQ(BleTask_Start(), 0);
        ASSERT_TRUE(child_process::WaitFor([] { return g_Result >= 0; }, 120));
        // A stop and a start at once: one task.
        BleTask_Stop();
        // No join comes between the stop and this start, so the start has to cope with a task that
        // may still be ending. The thread count then shows that two do not run side by side.
        ASSERT_EQ(BleTask_Start(), 0);
        EXPECT_EQ(TasksNamed("BleTsk"), 1);
        BleTask_Stop();
        BleTask_JoinForTest();
    });
    Port_Close();
    // The text says that waiting for something to end timed out. It must not be printed, so the
    // restart has to see the old task end in time.
    EXPECT_EQ(out.find("の終了待ちがタイムアウトしました"), std::string::npos) << out;
    child_process::Stop(chip, SIGTERM);
    EXPECT_EQ(g_Result, 1) << out;
    EXPECT_EQ(g_Pairing, 0);  // PAIRING at start (no last device), IDLE after the stop
    EXPECT_NE(out.find("[BleTask] Pairing state -> PAIRING"), std::string::npos) << out;
    EXPECT_NE(out.find("[BleTask] Sent Local Name: Stage Rig"), std::string::npos) << out;
    EXPECT_NE(out.find("[BleTask] BLE Task has been successfully stopped."), std::string::npos);
    // The enable line's file must read 0 once the task has stopped, so the chip is left powered
    // off.
    EXPECT_EQ(board.read("/dev/gpiochip4/9").substr(0, 1), "0");

    // The first run's configuration, in order.
    std::vector<json> packets = AppPackets(log);
    ASSERT_GE(packets.size(), 8u) << out;
    // Checks one packet by its index. An empty payload means the payload is not compared, while
    // group, code and the 3000000 speed are.
    auto is = [&](std::size_t i, int group, int code, const std::string& payload) {
        SCOPED_TRACE(i);
        EXPECT_EQ(packets[i]["group"], group);
        EXPECT_EQ(packets[i]["code"], code);
        if (!payload.empty()) {
            EXPECT_EQ(packets[i]["payload"], payload);
        }
        EXPECT_EQ(packets[i]["speed"], 3000000);
    };
    // The hex is the text of local_name.txt: 53 is S, 74 is t, and so on through the nine
    // characters of Stage Rig, with no ending zero.
    is(0, 0x00, 0x12, "537461676520526967");
    is(1, 0x00, 0x18, kUuids);
    is(2, 0x00, 0x0F, "");
    // Six bonds: the two missing from the order (5 and 6) deleted without a chip
    // command, the rest pushed (bond 1 in five chunks).
    std::size_t i = 3;
    // Bonds 2, 3 and 4 give three whole packets of code 0x05, and bond 1 gives five chunks of code
    // 0x17. With nothing else between them, i goes from 3 to 11.
    int whole = 0, chunks = 0;
    // Stops at the first 0x08 packet, or at the end of the list if there is none; the ASSERT_LT
    // below catches that second case before packets[i + 2] is read.
    for (; i < packets.size() && packets[i]["code"] != 0x08; ++i) {
        EXPECT_NE(packets[i]["code"], 0x06);
        whole += packets[i]["code"] == 0x05;
        chunks += packets[i]["code"] == 0x17;
    }
    EXPECT_EQ(whole, 3);
    EXPECT_EQ(chunks, 5);
    EXPECT_FALSE(fs::exists(board.path(std::string(kBle) + "ble_nvram_0005.dat")));
    EXPECT_FALSE(fs::exists(board.path(std::string(kBle) + "ble_nvram_0006.dat")));
    ASSERT_LT(i + 2, packets.size());
    is(i, 0x00, 0x08, "0101");
    is(i + 1, 0x00, 0x09, "01");
    is(i + 2, 0x01, 0x02, "01");
}

TEST(BlePairing, StartAndCancel)
{
    TestBoard board;
    int pair[2];
    // A socket pair takes the place of the serial port: what the pairing calls write to pair[0] is
    // read back from pair[1], with no task or chip running. Non-blocking mode lets the read loop
    // end when nothing is left.
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0, pair), 0);
    // Drains the far end, so each call returns only the bytes written since the call before it. An
    // empty string means nothing was sent.
    auto sent = [&] {
        std::string bytes;
        char buf[256];
        for (ssize_t n; (n = read(pair[1], buf, sizeof buf)) > 0;)
            bytes.append(buf, static_cast<std::size_t>(n));
        return bytes;
    };
    g_Pairing = -1;
    BleTask_SetPairingStateCallback([](int p) { g_Pairing = p; });
    std::string out = StdoutOf([] {
        // No port has been set yet, so both calls must be refused with -1 and a log line.
        EXPECT_EQ(BleTask_PairingStart(), -1);
        EXPECT_EQ(BleTask_PairingCancel(), -1);
    });
    EXPECT_NE(out.find("[BleTask] StartPairing ignored (BT is not running)"), std::string::npos);
    EXPECT_NE(out.find("[BleTask] CancelPairing ignored (BT is not running)"), std::string::npos);

    BleTask_SetPortFd(pair[0]);
    BleTask_SetVisibility(-1, 0);
    out = StdoutOf([] { EXPECT_EQ(BleTask_PairingStart(), 0); });
    // Two packets, each made of 0x19, the code, the group, a two-byte length with the low byte
    // first, and the payload. The first is code 08, group 00, length 2, payload 01 01; the second
    // is code 09, group 00, length 1, payload 01. That makes 7 + 6 = 13 bytes, and the count is
    // given because the text contains zero bytes.
    EXPECT_EQ(sent(), std::string("\x19\x08\x00\x02\x00\x01\x01\x19\x09\x00\x01\x00\x01", 13));
    EXPECT_EQ(BleTask_PairingStateGet(), 1u);
    EXPECT_EQ(g_Pairing, 1);
    // Already visible and pairing: nothing sent, no second PAIRING line.
    out = StdoutOf([] { EXPECT_EQ(BleTask_PairingStart(), 0); });
    EXPECT_EQ(sent(), "");
    EXPECT_EQ(out.find("Pairing state"), std::string::npos) << out;

    // A connected phone is let go.
    {
        BtLinkDevices& d = BleTask_Devices();
        // The inner braces release the lock before the next pairing call. If it were still held, a
        // call taking the same lock on this thread would hang.
        std::lock_guard<std::mutex> g(d.lock);
        d.a2dp_connected = true;
    }
    // 0x0141 is 321 in the log line, and goes out low byte first as 41 01 at the end of the
    // seven-byte packet of code 02, group 0x14.
    BleTask_Flags().a2dp_handle = 0x0141;
    out = StdoutOf([] { EXPECT_EQ(BleTask_PairingStart(), 0); });
    EXPECT_NE(out.find("[BleTask] StartPairing: disconnecting current device (handle=321)"), std::string::npos);
    EXPECT_EQ(sent(), std::string("\x19\x02\x14\x02\x00\x41\x01", 7));
    out = StdoutOf([] { EXPECT_EQ(BleTask_PairingCancel(), 0); });
    EXPECT_NE(out.find("[BleTask] CancelPairing: already connected"), std::string::npos) << out;
    EXPECT_EQ(g_Pairing, 0);
    {
        BtLinkDevices& d = BleTask_Devices();
        std::lock_guard<std::mutex> g(d.lock);
        d.a2dp_connected = false;
        d.has_last = true;
        // Stored last byte first: 66 55 44 33 22 11 here is printed as 11:22:33:44:55:66 in the
        // line checked below.
        const uint8_t bda[6] = {0x66, 0x55, 0x44, 0x33, 0x22, 0x11};
        std::memcpy(d.last_bda, bda, 6);
    }
    // A last device with no connection already counts as reconnecting. Starting pairing interrupts
    // that, and cancelling must bring it back.
    EXPECT_EQ(BleTask_IsAutoReconnecting(), 1);
    out = StdoutOf([] {
        EXPECT_EQ(BleTask_PairingStart(), 0);
        EXPECT_EQ(BleTask_PairingCancel(), 0);
    });
    EXPECT_NE(out.find("[BleTask] StartPairing: stop auto-connect and start pairing"), std::string::npos) << out;
    EXPECT_NE(out.find("[BleTask] CancelPairing: resume auto-reconnect to last device 11:22:33:44:55:66"),
              std::string::npos)
        << out;
    EXPECT_EQ(BleTask_IsAutoReconnecting(), 1);
    {
        BtLinkDevices& d = BleTask_Devices();
        std::lock_guard<std::mutex> g(d.lock);
        d.has_last = false;
    }
    out = StdoutOf([] { EXPECT_EQ(BleTask_PairingCancel(), 0); });
    EXPECT_NE(out.find("[BleTask] CancelPairing: no last device to reconnect"), std::string::npos) << out;
    // Cleared before the descriptors are closed, since the system may give the same number to a
    // file opened later.
    BleTask_SetPortFd(-1);
    close(pair[0]);
    close(pair[1]);
}

namespace {

// One line to the simulated chip's control socket; its answer.
std::string Control(const std::string& board, const std::string& line)
{
    int s = socket(AF_UNIX, SOCK_STREAM, 0);
    struct sockaddr_un addr = {};
    addr.sun_family = AF_UNIX;
    std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s/run/bt_chip.ctl", board.c_str());
    // This answer differs from the "ok" the callers expect, so a missing control socket shows up
    // as such in the failure text.
    if (connect(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        close(s);
        return "no socket";
    }
    std::string msg = line + "\n", answer;
    (void)!write(s, msg.data(), msg.size());
    char c;
    // Takes one byte at a time up to the newline, which is left out of the answer, and also ends
    // if the chip closes the connection. The socket is blocking, so a chip that keeps silent holds
    // the test here.
    while (read(s, &c, 1) == 1 && c != '\n')
        answer += c;
    close(s);
    return answer;
}

// Guards the two lists below, shared by the callbacks and the waiting test. The last check of
// g_MidiIn reads without it, after the task has been joined.
std::mutex g_MidiLock;
std::vector<uint8_t> g_MidiIn;
std::vector<std::pair<int, unsigned>> g_Links;

}  // namespace

// The simulated chip as a BLE central: a write, notifications with busy
// answers, a read of an unknown handle, BLE MIDI both ways and the link state.
TEST(BleTaskCentral, GattAndMidiThroughTheChip)
{
    TestBoard board;
    const std::string log = board.root() + "/chip.jsonl";
    // One status for each notification in turn: 1 three times, then 0, 0 and 7. The MIDI message
    // uses up 1, 1, 1, 0, the 30-byte notification gets 0, and the two-byte one gets 7, which
    // comes back as refusedRc.
    pid_t chip = SpawnChip(board, log, {"--notify-statuses", "1*3,0,0,7"});
    ASSERT_GT(chip, 0);
    Port_Init();
    g_Result = -1;
    BleTask_SetOnResultCallback([](int r) { g_Result = r; });
    BleTask_SetMidiRxCallback([](const uint8_t* d, uint16_t n) {
        std::lock_guard<std::mutex> g(g_MidiLock);
        g_MidiIn.assign(d, d + n);
    });
    BleTask_SetMidiLinkCallback([](int connected, unsigned limit) {
        std::lock_guard<std::mutex> g(g_MidiLock);
        // Reports that repeat the last state are dropped, so the list holds changes only.
        if (g_Links.empty() || g_Links.back() != std::make_pair(connected, limit))
            g_Links.emplace_back(connected, limit);
    });
    auto lastLink = [] {
        std::lock_guard<std::mutex> g(g_MidiLock);
        return g_Links.empty() ? std::make_pair(-1, 0u) : g_Links.back();
    };
    const std::vector<uint8_t> midiOut = {0x81, 0x82, 0xB0, 0x07, 0x7F};
    const std::vector<uint8_t> setup(30, 0x24);
    // -2 is none of the expected results, so a call that was never reached shows up in the checks
    // after the lambda.
    int midiRc = -2, lucRc = -2, refusedRc = -2;
    std::string out = StdoutOf([&] {
        ASSERT_EQ(BleTask_Start(), 0);
        ASSERT_TRUE(child_process::WaitFor([] { return g_Result >= 0; }, 120));
        EXPECT_EQ(Control(board.root(), "le connect"), "ok");
        EXPECT_EQ(Control(board.root(), "gatt write 0x40 0x001C 8080903c64"), "ok");
        ASSERT_TRUE(child_process::WaitFor([] {
            std::lock_guard<std::mutex> g(g_MidiLock);
            return !g_MidiIn.empty();
        }, 5));
        // The limit is the ATT MTU less 3 bytes of header: 23 - 3 = 20 at first, and 247 - 3 = 244
        // after the exchange. The 30-byte notification is sent only after the limit has grown.
        EXPECT_EQ(lastLink(), std::make_pair(1, 20u));
        EXPECT_EQ(Control(board.root(), "le mtu 247"), "ok");
        ASSERT_TRUE(child_process::WaitFor([&] { return lastLink() == std::make_pair(1, 244u); }, 120));
        midiRc = BleTask_MidiSend(midiOut.data(), 5);
        lucRc = BleTask_LucNotify(setup.data(), 30);
        refusedRc = BleTask_LucNotify(setup.data(), 2);
        EXPECT_EQ(Control(board.root(), "gatt read 0x40 0x0030"), "ok");
        // the error reply reaches the chip before the link goes
        EXPECT_TRUE(child_process::WaitFor([&] {
            for (const json& p : AppPackets(log))
                if (p["group"] == 0x02 && p["code"] == 0x05)
                    return true;
            return false;
        }, 10));
        EXPECT_EQ(Control(board.root(), "le disconnect"), "ok");
        ASSERT_TRUE(child_process::WaitFor([&] { return lastLink() == std::make_pair(0, 0u); }, 120));
        BleTask_Stop();
        BleTask_JoinForTest();
    });
    Port_Close();
    child_process::Stop(chip, SIGTERM);
    // Cleared once the task has ended, so that later tests do not write into these lists.
    BleTask_SetMidiRxCallback(nullptr);
    BleTask_SetMidiLinkCallback(nullptr);
    EXPECT_EQ(g_MidiIn, (std::vector<uint8_t>{0x80, 0x80, 0x90, 0x3C, 0x64}));
    EXPECT_EQ(midiRc, 0) << out;
    EXPECT_EQ(lucRc, 0);
    EXPECT_EQ(refusedRc, 7);
    EXPECT_NE(out.find("[BleTask] notify tx timeout on chip"), std::string::npos) << out;
    EXPECT_NE(out.find("[BleTask] Sent Read Response Error for Unknown Handle: 0x0030"), std::string::npos);

    // What the chip got: the MIDI notification four times (busy three times), then
    // the setup one and the refused one, and the error reply.
    std::vector<std::string> notifies;
    std::vector<json> statuses;
    std::string reply;
    for (const json& p : AppPackets(log)) {
        if (p["group"] == 0x02 && p["code"] == 0x09) {
            notifies.push_back(p["payload"]);
            statuses.push_back(p["status"]);
        }
        if (p["group"] == 0x02 && p["code"] == 0x05)
            reply = p["payload"];
    }
    // Both strings start with the connection and the attribute handle, low byte first: 4000 is
    // 0x0040, and 1e00 or 1800 is 0x001E or 0x0018. The data follows as hex.
    std::string m = "40001e008182b0077f", l = "40001800" + std::string(60, '0');
    // Skips the eight digits of the two handles and writes 24 over each pair of zeros. The last
    // round, i = 29, fills positions 66 and 67, the end of the 68-character string.
    for (std::size_t i = 0; i < 30; ++i)
        l[8 + 2 * i] = '2', l[9 + 2 * i] = '4';
    EXPECT_EQ(notifies, (std::vector<std::string>{m, m, m, m, l, "400018002424"}));
    EXPECT_EQ(statuses, (std::vector<json>{1, 1, 1, 0, 0, 7}));
    EXPECT_EQ(reply, "400030000a");
}

// The facade starts the host once for the setting on, and stops only what it started.
TEST(BleFacade, SetEnableFollowsTheSetting)
{
    TestBoard board;
    const std::string log = board.root() + "/chip.jsonl";
    pid_t chip = SpawnChip(board, log);
    ASSERT_GT(chip, 0);
    Port_Init();
    std::string out = StdoutOf([&] {
        Global_SetBluetoothOnf(0);
        API_BleSetEnable();  // off and not started: nothing
        Global_SetBluetoothOnf(1);
        API_BleSetEnable();
        // The setting has not changed, so this second call must not start another task; the count
        // of starting lines at the end must be 1.
        API_BleSetEnable();
        EXPECT_EQ(TasksNamed("BleTsk"), 1);
        // Nothing waits for the start to finish, so the stop may arrive while the chip is still
        // being brought up. The second call with the setting off must stop nothing more.
        Global_SetBluetoothOnf(0);
        API_BleSetEnable();
        API_BleSetEnable();
        // The stopped line is printed by the ending task, so the join has to come before the
        // capture of the output ends.
        BleTask_JoinForTest();
    });
    Port_Close();
    child_process::Stop(chip, SIGTERM);
    auto count = [&](const std::string& line) {
        int n = 0;
        for (std::size_t at = out.find(line); at != std::string::npos; at = out.find(line, at + 1))
            ++n;
        return n;
    };
    EXPECT_EQ(count("[BleTask] Starting BT Task (A2DP + BLE)..."), 1) << out;
    EXPECT_EQ(count("[BleTask] BLE Task has been successfully stopped."), 1) << out;
    EXPECT_EQ(board.read("/dev/gpiochip4/9").substr(0, 1), "0");
}
