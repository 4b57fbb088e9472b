// The setup service against a connected BLE central on a socket pair: the
// control app's messages on 0x0016, its reads of 0x0014 and notifications on
// 0x0018; the Wi-Fi jobs run against the board's wpa_supplicant stand-in.
#include "fxcore/net/ble/ble_connect.h"
#include "fxcore/net/ble/ble_connect_build.h"
#include "fxcore/net/ble/ble_connect_queue.h"
#include "fxcore/net/ble/ble_connect_testing.h"
#include "fxcore/net/ble/ble_task.h"

#include "fxcore/core/base/board.h"
#include "fxcore/core/base/system_state.h"
#include "fxcore/core/base/event_queue.h"
#include "fxcore/net/wifi/api_wifi.h"
#include "fxcore/net/ble/uid.h"
#include "fxcore/net/wifi/wifi_task.h"
#include "fxcore/net/wifi/wifi_task_testing.h"
#include "platform/clock/clock.h"
#include "support/ble_central.h"
#include "support/board_fixture.h"
#include "support/child_process.h"
#include "support/stdout_of.h"

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <memory>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<uint8_t>;

constexpr char kCred[] = "/usr/local/R382/UserData/Cloud/lu_credential.dat";
constexpr char kRefresh[] = "/usr/local/R382/UserData/Cloud/lu_refresh_token.dat";

Bytes Hmac(const Bytes& key, const Bytes& data)
{
    uint8_t out[32];
    unsigned n = 0;
    HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()), data.data(), data.size(), out, &n);
    return Bytes(out, out + n);
}

// What the app expects: HMAC(HMAC(master key as ASCII, device id), challenge).
Bytes AppSignature(const Bytes& id, const Bytes& challenge)
{
    const char* master = BleConnectBuild_MasterKey();
    return Hmac(Hmac(Bytes(master, master + std::strlen(master)), id), challenge);
}

Bytes Cat(Bytes a, const Bytes& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

Bytes Text(const std::string& s)
{
    return Bytes(s.begin(), s.end());
}

class BleConnectTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Clock_UseReal();
        WifiTask_ResetForTest();
        // A central of this test's own: its event loop (the Bluetooth task's
        // thread) ends with the test, OpenSSL's per-thread state with it.
        central_ = std::make_unique<BleCentral>();
        central_->Connect();
        central_->Mtu(247);
        ASSERT_TRUE(BleCentral::WaitUntil([] { return BleTask_MidiMaxPayloadGet() == 244; }));
        EXPECT_TRUE(WifiTask_WaitIdleForTest(BleCentral::kHangMs));  // the connection's reconnect pause
        central_->TakeNotifies();
        central_->TakeOthers();
        StdoutOf([] {
            BleConnect_LoadDeviceId();
            BleConnect_Reset();
        });
    }
    void TearDown() override
    {
        EXPECT_TRUE(WifiTask_WaitIdleForTest(BleCentral::kHangMs));
        std::string pid = board.read("/var/run/wpa_supplicant.pid");
        if (!pid.empty())
            child_process::Stop(pid_t(std::stol(pid)), SIGTERM, 2);
        central_.reset();  // its disconnect resumes reconnecting on a thread of its own
        EXPECT_TRUE(WifiTask_WaitIdleForTest(BleCentral::kHangMs));
    }
    BleCentral& central() { return *central_; }
    // The control app's notifications (0x0018) the central accepted, in order.
    std::vector<Bytes> LucNotifies()
    {
        std::vector<Bytes> out;
        for (auto& n : central_->TakeNotifies())
            if (n.handle == 0x0018 && n.status == 0)
                out.push_back(n.data);
        return out;
    }
    // Writes a message and waits until the host has handled it (a read
    // answered after it); what the host printed meanwhile.
    std::string Send(const Bytes& message)
    {
        return BleCentral::BeforeSync(StdoutOf([&] {
            central().Write(0x0016, message);
            EXPECT_TRUE(central().Sync());
        }));
    }
    // A read of 0x0014: the value the host answered with. The host logs its
    // answer after sending it: a sync read after it waits for that line too.
    Bytes Read(std::string* out = nullptr)
    {
        Bytes value;
        std::string o = StdoutOf([&] {
            central().Read(0x0014);
            BleCentral::WaitUntil([&] {
                for (auto& p : central().TakeOthers())
                    if (p.group == 0x02 && p.code == 0x05 && p.payload.size() >= 4) {
                        value.assign(p.payload.begin() + 4, p.payload.end());
                        return true;
                    }
                return false;
            });
            EXPECT_TRUE(central().Sync());
        });
        if (out)
            *out = BleCentral::BeforeSync(o);
        return value;
    }
    // The notifications sent once the Wi-Fi jobs are done (their answers are
    // sent on the job's thread) and a marker queued after them has come: the
    // queue sends in order, so every answer queued before it has been sent.
    std::vector<Bytes> AfterJobs()
    {
        EXPECT_TRUE(WifiTask_WaitIdleForTest(BleCentral::kHangMs));
        const Bytes marker = {0x00, 0xEE};
        EXPECT_TRUE(BleCentral::WaitUntil([&] { return BleConnect_QueueNotify(marker.data(), 2) == 0; }));  // room
        EXPECT_TRUE(BleCentral::WaitUntil([&] {
            auto sent = central_->Notifies();
            return !sent.empty() && sent.back().data == marker;
        }));
        std::vector<Bytes> out = LucNotifies();
        if (!out.empty() && out.back() == marker)
            out.pop_back();
        return out;
    }
    Bytes Id()
    {
        uint8_t id[12];
        EXPECT_EQ(UID_Get(id), 0);
        return Bytes(id, id + 12);
    }
    TestBoard board;
    std::unique_ptr<BleCentral> central_;
};

// A board whose SoC id cannot be read, on a Bluetooth start that has never
// read one (an id once read stays for the later starts).
class BleConnectNoIdTest : public BleConnectTest {
protected:
    void SetUp() override
    {
        fs::remove(board.path("/sys/bus/nvmem/devices/stm32-romem0/nvmem"));
        BleConnect_ForgetDeviceIdForTest();
        BleConnectTest::SetUp();
    }
};

TEST_F(BleConnectNoIdTest, EveryMessageIsRefused)
{
    const uint8_t* ph = BleConnectBuild_PlaceholderId();
    EXPECT_EQ(Read(), Cat(Cat({0x11}, Bytes(ph, ph + 12)), {1, 0, 0, 0, static_cast<uint8_t>(System_GetPcbId()), 0, 0, 0}));
    for (const Bytes& m : {Cat({0x01}, Bytes(32, 1)), Bytes{0x04}, Bytes{0x07}}) {
        std::string out = Send(m);
        EXPECT_NE(out.find("[BleConnect] UID unavailable. LU Connect is disabled.\n"), std::string::npos) << out;
        EXPECT_EQ(out.find("Challenge received"), std::string::npos);
    }
    EXPECT_TRUE(AfterJobs().empty());
}

TEST_F(BleConnectTest, DeviceInfoAndChallenges)
{
    std::string out;
    Bytes info = Read(&out);
    Bytes want = Cat({0x11}, Id());
    want = Cat(want, {Board_GetModelId(), 0, 0, 0, static_cast<uint8_t>(System_GetPcbId()), 0, 0, 0});
    EXPECT_EQ(info, want);
    EXPECT_NE(out.find("[BleTask] Sent Read Response: Handle=0x0014, Len=21\n"), std::string::npos) << out;

    // 32 bytes in all: one short.
    out = Send(Cat({0x01}, Bytes(31, 7)));
    EXPECT_NE(out.find("[BleTask] Invalid Challenge message length: 32\n"), std::string::npos) << out;
    EXPECT_TRUE(AfterJobs().empty());

    Bytes first(32), second(32);
    for (int i = 0; i < 32; ++i) {
        first[i] = static_cast<uint8_t>(i);
        second[i] = static_cast<uint8_t>(0xA0 ^ i);
    }
    out = Send(Cat({0x01}, first));
    EXPECT_NE(out.find("\n[BleTask] Received LUC Message: 0x01\n[BleTask] Challenge received. Calculating signature...\n"),
              std::string::npos)
        << out;
    Send(Cat({0x01}, second));
    EXPECT_EQ(AfterJobs(), (std::vector<Bytes>{{0x22, 0x01}, {0x22, 0x01}}));
    EXPECT_EQ(Read(), Cat({0x12, 0x01}, AppSignature(Id(), second))) << "the second answer replaces the first";
    EXPECT_NE(AppSignature(Id(), second), AppSignature(Id(), first));

    // A new connection: device info again.
    StdoutOf([] { BleConnect_Reset(); });
    EXPECT_EQ(Read(), want);
}

TEST_F(BleConnectTest, CredentialsAreWrittenWholeOrNotAtAll)
{
    Bytes record(48);
    for (int i = 0; i < 48; ++i)
        record[i] = static_cast<uint8_t>(0x30 + i);
    board.write(kRefresh, "refresh-1");
    std::string out = Send(Cat({0x02}, Bytes(47, 1)));
    EXPECT_NE(out.find("[BleTask] Invalid Credentials message length: 48\n"), std::string::npos) << out;

    out = Send(Cat({0x02}, record));
    EXPECT_NE(out.find("[BleTask] Credentials received. Saving to /usr/local/R382/UserData/Cloud/lu_credential.dat ...\n"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("[BleTask] Removed stale refresh token (credentials replaced).\n"), std::string::npos) << out;
    EXPECT_EQ(AfterJobs(), (std::vector<Bytes>{{0x23, 0x01}}));
    EXPECT_EQ(board.read(kCred), std::string(record.begin(), record.end()));
    struct stat st = {};
    ASSERT_EQ(stat(board.path(kCred).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_FALSE(fs::exists(board.path(kRefresh)));
    EXPECT_EQ(out.find("0123456789"), std::string::npos) << "the secret is not logged";

    // No file can be made (its temporary name is taken by a folder): 0xFF, old file and token kept.
    board.write(kRefresh, "refresh-2");
    fs::create_directories(board.path(std::string(kCred) + ".tmp"));
    Send(Cat({0x02}, Bytes(48, 0x55)));
    EXPECT_EQ(AfterJobs(), (std::vector<Bytes>{{0x23, 0xFF}}));
    fs::remove(board.path(std::string(kCred) + ".tmp"));
    EXPECT_EQ(board.read(kCred), std::string(record.begin(), record.end()));
    EXPECT_EQ(board.read(kRefresh), "refresh-2");

    // A write cut short (the file size limit): 0x02, the old file whole, the token kept.
    struct rlimit old = {};
    getrlimit(RLIMIT_FSIZE, &old);
    signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = {20, old.rlim_max};
    setrlimit(RLIMIT_FSIZE, &small);
    central().Write(0x0016, Cat({0x02}, Bytes(48, 0x66)));
    bool got = BleCentral::WaitUntil([&] { return !central().Notifies().empty(); });
    setrlimit(RLIMIT_FSIZE, &old);
    EXPECT_TRUE(got);
    EXPECT_EQ(AfterJobs(), (std::vector<Bytes>{{0x23, 0x02}}));
    EXPECT_EQ(board.read(kCred), std::string(record.begin(), record.end()));
    EXPECT_EQ(board.read(kRefresh), "refresh-2");
}

constexpr char kRadio[] = R"({"assoc_ms": 200, "scan_ms": 100, "networks": [
  {"ssid": "studio", "bssid": "02:00:00:00:00:01", "level": -41, "flags": "[WPA2-PSK-CCMP][ESS]", "passphrase": "password1"},
  {"ssid": "cafe", "bssid": "02:00:00:00:00:02", "level": -62, "flags": "[ESS]"},
  {"ssid": "street", "bssid": "02:00:00:00:00:03", "level": -80, "flags": "[WEP][ESS]", "passphrase": "password3"}]})";

// Wi-Fi config: region (2), secured, L, SSID, P, passphrase.
Bytes Config(const std::string& region, uint8_t secured, const std::string& ssid, const std::string& pass)
{
    Bytes m = {0x03, static_cast<uint8_t>(region[0]), static_cast<uint8_t>(region[1]), secured,
               static_cast<uint8_t>(ssid.size())};
    m = Cat(m, Text(ssid));
    m.push_back(static_cast<uint8_t>(pass.size()));
    return Cat(m, Text(pass));
}

TEST_F(BleConnectTest, WifiProvisioning)
{
    board.write("/var/lib/wifi_radio.json", kRadio);
    // Lower-case region: "00"; no SSID: nothing joined, {0x24, 0x02, 0}.
    std::string out = Send(Config("jp", 1, "", "password1"));
    EXPECT_NE(out.find("[BleConnect] Wi-Fi Config - region:00 SSID len:0\n"), std::string::npos) << out;
    EXPECT_EQ(AfterJobs(), (std::vector<Bytes>{{0x24, 0x02, 0x00}}));
    EXPECT_NE(Send({0x03, 'J', 'P', 1}).find("[BleTask] Invalid Wi-Fi Config message length: 4\n"), std::string::npos);

    // Join "studio".
    out = Send(Config("JP", 1, "studio", "password1"));
    EXPECT_NE(out.find("region:JP SSID len:6"), std::string::npos) << out;
    EXPECT_EQ(AfterJobs(), (std::vector<Bytes>{Cat({0x24, 0x01, 6}, Text("studio"))}));
    EXPECT_NE(board.read("/var/log/wpa_peer.log").find("cmd SET country JP"), std::string::npos);

    // Scan: three networks; four reads give 0, 1, 2, 0 with their states.
    out = Send({0x04});
    EXPECT_NE(out.find("[BleTask] Wi-Fi Scan Requested.\n"), std::string::npos) << out;
    EXPECT_EQ(AfterJobs(), (std::vector<Bytes>{{0x25, 0x01, 3}}));
    const Bytes reads[] = {Cat({0x13, 0, 3, 3, 1, static_cast<uint8_t>(-41), 6}, Text("studio")),
                           Cat({0x13, 1, 3, 0, 0, static_cast<uint8_t>(-62), 4}, Text("cafe")),
                           Cat({0x13, 2, 3, 0, 1, static_cast<uint8_t>(-80), 6}, Text("street")),
                           Cat({0x13, 0, 3, 3, 1, static_cast<uint8_t>(-41), 6}, Text("studio"))};
    for (const Bytes& want : reads) {
        Bytes got = Read(&out);
        EXPECT_EQ(got, want) << out;
    }
    EXPECT_NE(out.find("[BleConnect] -> Returned Wi-Fi Info: [1/3] studio\n"), std::string::npos) << out;

    // While a connect runs: the old count at once, no scan.
    const std::string scans = board.read("/var/log/wpa_peer.log");
    API_Wifi_ConnectBegin();
    out = Send({0x04});
    API_Wifi_ConnectEnd(true);
    EXPECT_NE(out.find("[BleTask] connect in progress, reply with the previous scan result (3)\n"), std::string::npos) << out;
    EXPECT_EQ(AfterJobs(), (std::vector<Bytes>{{0x25, 0x01, 3}}));
    EXPECT_EQ(board.read("/var/log/wpa_peer.log").substr(scans.size()).find("cmd SCAN\n"), std::string::npos);

    // Listed connect and removal; an index outside the list and short messages answer nothing.
    Send({0x05, 0});
    EXPECT_EQ(AfterJobs(), (std::vector<Bytes>{Cat({0x24, 0x01, 6}, Text("studio"))}));
    for (const Bytes& m : {Bytes{0x05, 3}, Bytes{0x06, 9}, Bytes{0x05}, Bytes{0x06}})
        Send(m);
    EXPECT_TRUE(AfterJobs().empty());
    out = Send({0x06, 0});
    EXPECT_NE(out.find("[BleTask] Request to remove saved network index: 0\n"), std::string::npos) << out;
    Send({0x06, 1});  // "cafe" was never held
    EXPECT_EQ(AfterJobs(), (std::vector<Bytes>{{0x26, 0x01}, {0x26, 0x02}}));
    EXPECT_FALSE(API_Wifi_IsConnecting());
}

TEST_F(BleConnectTest, ConfirmRequestPostsTheDialogEventAndOtherIdsAreOnlyLogged)
{
    EventQueue_Init();
    EventQueue_Flush();
    std::string out = Send({0x07});
    EXPECT_NE(out.find("[BleConnect] Connection confirm requested (0x07) -> show dialog\n"), std::string::npos) << out;
    AppEvent ev;
    ASSERT_EQ(EventQueue_Poll(&ev), 0);
    const AppEvent want = AppEvent_Make(1, 4, 18, 0, 0);
    EXPECT_TRUE(AppEvent_Equals(&ev, &want));
    out = Send({0x5A, 1, 2});
    EXPECT_EQ(out, "\n[BleTask] Received LUC Message: 0x5A\n");
    static std::atomic<int> extension;
    extension = 0;
    BleTask_SetLucCallback([](const uint8_t* m, uint16_t n) { extension += m[0] + n; });
    Send({0x5A, 1, 2});
    BleTask_SetLucCallback(nullptr);
    EXPECT_EQ(extension, 0x5A + 3);
    EXPECT_TRUE(AfterJobs().empty());
    EXPECT_NE(EventQueue_Poll(&ev), 0) << "nothing more was posted";
}

}  // namespace

namespace {

// Answers raised on the event loop go through the queue: with the chip holding
// every notification status, the loop still answers a read at once.
TEST_F(BleConnectTest, TheEventLoopNeverWaitsForANotification)
{
    central().Hold();
    Send(Cat({0x01}, Bytes(32, 9)));
    // The queue's worker has sent the answer, whose status is held meanwhile.
    ASSERT_TRUE(BleCentral::WaitUntil([&] { return central().Notifies().size() == 1; }));
    Bytes got = Read();
    central().Release();
    EXPECT_EQ(got, Cat({0x12, 0x01}, AppSignature(Id(), Bytes(32, 9))));
    auto sent = central().TakeNotifies();  // the held one counts as unanswered
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].handle, 0x0018);
    EXPECT_EQ(sent[0].data, (Bytes{0x22, 0x01}));
}

std::string PeerLogAfter(const TestBoard& board, std::size_t from)
{
    std::string log = board.read("/var/log/wpa_peer.log");
    return from < log.size() ? log.substr(from) : "";
}

// wpa_supplicant's own reconnecting pauses while a central is connected.
TEST_F(BleConnectTest, ReconnectingPausesWhileACentralIsConnected)
{
    board.write("/var/lib/wifi_radio.json", R"({"networks": []})");
    ASSERT_TRUE(WifiTask_QueueDriverUp() == 0 && WifiTask_WaitIdleForTest(BleCentral::kHangMs));
    auto wait_for = [&](std::size_t from, const std::string& what) {
        return BleCentral::WaitUntil([&] { return PeerLogAfter(board, from).find(what) != std::string::npos; });
    };
    std::size_t at = board.read("/var/log/wpa_peer.log").size();
    std::string err;
    ::testing::internal::CaptureStderr();
    StdoutOf([&] {
        central().Disconnect();
        EXPECT_TRUE(wait_for(at, "cmd ENABLE_NETWORK all\n"));
        EXPECT_TRUE(wait_for(at, "cmd REASSOCIATE\n"));
        at = board.read("/var/log/wpa_peer.log").size();
        central().Connect();
        EXPECT_TRUE(wait_for(at, "cmd DISABLE_NETWORK all\n"));
        // During a join the suspend is deferred, and dropped when the join succeeds.
        API_Wifi_ConnectBegin();
        central().TakeOthers();
        central().Disconnect();
        // The host advertises again once it has started the resume; then the
        // resume's thread (deferred too) ends.
        EXPECT_TRUE(BleCentral::WaitUntil([&] {
            for (auto& p : central().TakeOthers())
                if (p.group == 0x01 && p.code == 0x02 && p.payload == Bytes{1})
                    return true;
            return false;
        }));
        EXPECT_TRUE(WifiTask_WaitIdleForTest(BleCentral::kHangMs));
        at = board.read("/var/log/wpa_peer.log").size();
        central().Connect();  // the host has started the suspend once it has the connection id
        EXPECT_TRUE(WifiTask_WaitIdleForTest(BleCentral::kHangMs));
        API_Wifi_ConnectEnd(true);
        central().Mtu(247);
    });
    err = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("[API_Wifi] Suspend reconnect deferred (connect in progress)\n"), std::string::npos) << err;
    EXPECT_EQ(PeerLogAfter(board, at).find("DISABLE_NETWORK all"), std::string::npos);
    ASSERT_TRUE(BleCentral::WaitUntil([] { return BleTask_MidiMaxPayloadGet() == 244; }));
    LucNotifies();
}

}  // namespace
