// The Wi-Fi task's jobs on a simulated board: the board's wpa_supplicant
// stand-in starts the simulated radio (platform/sim/wpa_peer) when a job loads
// the driver.
#include "fxcore/net/wifi/wifi_task.h"
#include "fxcore/net/wifi/wifi_task_testing.h"

#include "fxcore/chain/settings/global.h"
#include "fxcore/net/wifi/api_wifi.h"
#include "fxcore/net/cloud/lu_cloud_api_testing.h"
#include "fxcore/net/wifi/wifi_cred_store.h"
#include "platform/clock/clock.h"
#include "support/board_fixture.h"
#include "support/child_process.h"
#include "support/held_clock.h"
#include "support/stdout_of.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

namespace {

// What the listeners and callbacks were told, in order.
std::mutex s_Lock;
// Guarded by s_Lock, since the task's worker and monitor threads add to it while the test thread
// reads it.
std::vector<std::string> s_Calls;

void Record(const std::string& what)
{
    std::lock_guard<std::mutex> g(s_Lock);
    s_Calls.push_back(what);
}

// Swapping leaves the shared list empty, so each call returns what came in since the previous one.
// Tests also call it just to discard the calls of their preparation.
std::vector<std::string> TakeCalls()
{
    std::lock_guard<std::mutex> g(s_Lock);
    std::vector<std::string> out;
    out.swap(s_Calls);
    return out;
}

void OnOff(int on) { Record("onoff " + std::to_string(on)); }
// A null name is written as "(none)", so a failed connect reads "connect 1 (none)" and differs
// from an empty name.
void OnConnect(int status, const char* ssid) { Record("connect " + std::to_string(status) + " " + (ssid ? ssid : "(none)")); }
void OnEvent(int started) { Record("event " + std::to_string(started)); }
void OnMonitor(int status, const char* ssid) { Record("monitor " + std::to_string(status) + " " + (ssid ? ssid : "(none)")); }
void OnResult(uint32_t joined, const char* ssid) { Record("result " + std::to_string(joined) + " " + (ssid ? ssid : "(none)")); }
void OnScan(uint8_t count) { Record("scan " + std::to_string(count)); }
void OnRemove(uint32_t removed) { Record("remove " + std::to_string(removed)); }

// snprintf cuts over-long text and always terminates it, so a 32-byte name fits whole in the
// 33-byte field.
WifiCredRecord Cred(const std::string& ssid, const std::string& pass, const char* region = "JP")
{
    WifiCredRecord r = {};
    std::snprintf(r.ssid, sizeof r.ssid, "%s", ssid.c_str());
    std::snprintf(r.passphrase, sizeof r.passphrase, "%s", pass.c_str());
    r.secured = pass.empty() ? 0 : 1;
    std::snprintf(r.region, sizeof r.region, "%s", region);
    return r;
}

// Writes straight to the credential store. The daemon learns nothing of the network until a job
// adds it. The last one saved is the newest, and its region is the one a restore uses.
int Save(const std::string& ssid, const std::string& pass, const char* region = "JP")
{
    WifiCredRecord r = Cred(ssid, pass, region);
    return WifiCredStore_Upsert(&r);
}

// Stored order, oldest first. The count starts at 0, so a failed load gives an empty list.
std::vector<std::string> StoredNames()
{
    WifiCredRecord list[kWifiCredMax];
    std::size_t n = 0;
    WifiCredStore_Load(list, kWifiCredMax, &n);
    std::vector<std::string> out;
    for (std::size_t i = 0; i < n; ++i)
        out.push_back(list[i].ssid);
    return out;
}

std::size_t Count(const std::string& text, const std::string& what)
{
    std::size_t n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

const std::string kName32 = "abcdefghijklmnopqrstuvwxyz012345";  // 32 bytes

// The task's queue, callbacks and scan lists outlive a single test, so the fixture resets them on
// both sides. Jobs run on the task's own thread and tests must wait for idle before they read
// logs, callbacks or the store.
class WifiTaskTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Clock_UseReal();
        WifiTask_ResetForTest();
        // With Bluetooth on, a restore first waits for the Bluetooth chip, so tests that do not
        // cover that wait start with it off.
        Global_SetBluetoothOnf(0);
        WifiTask_SetOnOffCallback(OnOff);
        WifiTask_SetConnectCallback(OnConnect);
        WifiTask_SetEventCallback(OnEvent);
        // Comes last so that calls made during the reset are not charged to the test.
        TakeCalls();
    }
    void TearDown() override
    {
        // Must come first: a job still running would use the clock, the callbacks and the board
        // that the following lines and the fixture's destruction take away.
        EXPECT_TRUE(WifiTask_WaitIdleForTest(120000));
        Clock_UseReal();
        unsetenv("BOARD_FAIL");
        WifiTask_ResetForTest();
        std::string pid = board.read("/var/run/wpa_supplicant.pid");
        if (!pid.empty())
            child_process::Stop(pid_t(std::stol(pid)), SIGTERM, 2);
    }
    // Tests write this before the job that loads the driver, because loading it is what starts the
    // simulated radio.
    void Radio(const std::string& json) { board.write("/var/lib/wifi_radio.json", json); }
    // Output (stdout, then stderr) of fn and of every job it queued.
    std::string Run(const std::function<void()>& fn, int idle_ms = 120000)
    {
        ::testing::internal::CaptureStderr();
        // The wait for idle sits inside the stdout capture, otherwise the lines printed by the
        // worker after fn returns would be missed. Stdout comes before stderr in the result, so it
        // says nothing about the order between the two.
        std::string out = StdoutOf([&] {
            fn();
            EXPECT_TRUE(WifiTask_WaitIdleForTest(idle_ms));
        });
        return out + ::testing::internal::GetCapturedStderr();
    }
    std::string Peer() const { return board.read("/var/log/wpa_peer.log"); }
    // The board's tool log adds up over the test. To look at one phase alone, a test has to empty
    // the file first.
    std::string Tools() const { return board.read("/var/log/tools.log"); }
    TestBoard board;
};

std::atomic<bool> s_Release{false}, s_Held{false};
// Occupies the worker until s_Release is set, so jobs queued meanwhile pile up in the ring. s_Held
// tells the test that the job has left the ring and is running.
void HoldWorker(void*)
{
    s_Held = true;
    while (!s_Release.load())
        usleep(1000);
}
void Nothing(void*) {}

TEST_F(WifiTaskTest, SeventeenthJobIsRefusedAndGivesItsConnectBack)
{
    // Both flags are globals and may hold values from an earlier run of the test.
    s_Release = false;
    s_Held = false;
    // Lets the worker go however the lambda ends, including the early return of a failed ASSERT.
    // Without it, Run would wait for idle on a worker that never finishes.
    struct Release {
        ~Release() { s_Release = true; }
    };
    std::string out = Run([&] {
        Release release;
        ASSERT_EQ(WifiTask_QueueJob(HoldWorker, nullptr), 0);
        // The worker takes the first job; sixteen more fill the ring.
        ASSERT_TRUE(child_process::WaitFor([] { return s_Held.load(); }, 120));
        // Starting this before the worker has taken the first job would leave 15 free places, and
        // the sixteenth add would fail.
        for (int i = 0; i < 16; ++i)
            ASSERT_EQ(WifiTask_QueueJob(Nothing, nullptr), 0) << i;
        EXPECT_EQ(WifiTask_QueueConnectCredentials("JP", "home", "secret99", 1, OnResult), -1);
        EXPECT_FALSE(API_Wifi_IsConnecting()) << "the connect counter is given back";
        EXPECT_EQ(WifiTask_QueueJob(nullptr, nullptr), -1);
    });
    EXPECT_NE(out.find("[WifiTask] ジョブキューが満杯(16件)。要求を破棄する\n"), std::string::npos) << out;
    EXPECT_TRUE(TakeCalls().empty()) << "the refused connect calls nothing back";
}

TEST_F(WifiTaskTest, RestoreAddsTheSavedNetworksOldestFirstAndJoins)
{
    // Just one of the eight saved networks is on the air, and it is neither the oldest nor the
    // newest. A join shows that the restore offers the whole list to the daemon.
    Radio(R"({"assoc_ms": 200, "scan_ms": 100, "networks": [
      {"ssid": "net3", "bssid": "02:00:00:00:00:03", "level": -50, "flags": "[WPA2-PSK-CCMP][ESS]", "passphrase": "password3"}]})");
    for (int i = 1; i <= 8; ++i)
        ASSERT_EQ(Save("net" + std::to_string(i), "password" + std::to_string(i), i == 8 ? "DE" : "JP"), 0);
    // The counter is not reset between tests, so checks compare it with its value at the start.
    const int ups = LuCloudApi_NetworkUpCallsForTest();
    std::string out = Run([] { EXPECT_EQ(WifiTask_QueueRestore(), 0); });
    EXPECT_NE(out.find("[WifiTask] Restore 8 saved Wi-Fi network(s) from encrypted store\n"), std::string::npos) << out;
    EXPECT_NE(out.find("[WifiTask] 自動接続に成功: net3\n"), std::string::npos) << out;
    std::string peer = Peer();
    EXPECT_NE(peer.find("cmd SET country DE"), std::string::npos) << "the newest record's region";
    // Newer networks get a higher priority, so the daemon prefers them: net1 is id 0 with priority
    // 1, net8 is id 7 with priority 8. The closing line break keeps a longer number from matching.
    for (int i = 1; i <= 8; ++i) {
        // Network ids follow the adds: net1 is id 0, ... net8 id 7.
        EXPECT_NE(peer.find("cmd SET_NETWORK " + std::to_string(i - 1) + " priority " + std::to_string(i) + "\n"),
                  std::string::npos)
            << i << peer;
    }
    EXPECT_NE(peer.find("psk [masked]"), std::string::npos) << "the daemon's log masks passphrases";
    for (int i = 1; i <= 8; ++i)
        EXPECT_EQ(out.find("password" + std::to_string(i)), std::string::npos) << "no passphrase in any log";
    // The event pair encloses the job. Switching on is reported before the connect result, and 0
    // is success.
    EXPECT_EQ(TakeCalls(), (std::vector<std::string>{"event 1", "onoff 1", "connect 0 net3", "event 0"}));
    EXPECT_TRUE(API_Wifi_HasIpv4());
    EXPECT_GT(LuCloudApi_NetworkUpCallsForTest(), ups) << "the cloud client is told";
    EXPECT_FALSE(API_Wifi_IsConnecting());
}

TEST_F(WifiTaskTest, StartAtBootOnlyWithWifiOn)
{
    Radio(R"({"networks": []})");
    // Saved but not on the air, so the restore has something to try and must give up.
    ASSERT_EQ(Save("gone", "password1"), 0);
    Global_SetWifiOnf(0);
    std::string out = Run([] { API_Wifi_Restore(); });
    EXPECT_EQ(Tools().find("modprobe brcmfmac"), std::string::npos) << "Wi-Fi off: nothing";
    Global_SetWifiOnf(1);
    Clock_UseVirtual(1700000000000);  // the 45 s association wait passes at once
    out = Run([] { API_Wifi_Restore(); });
    // Put back by hand, since SetUp resets the Bluetooth setting but not this one.
    Global_SetWifiOnf(0);
    EXPECT_NE(Tools().find("modprobe brcmfmac"), std::string::npos) << out;
    EXPECT_NE(out.find("[WifiTask] 自動接続に失敗。再接続試行を停止する\n"), std::string::npos) << out;
    EXPECT_NE(Peer().find("cmd DISABLE_NETWORK all"), std::string::npos) << "the daemon stops trying";
    // The list covers both restores: the first, with Wi-Fi off, added nothing. The second started
    // the driver but joined nothing, and no connect call reports that.
    EXPECT_EQ(TakeCalls(), (std::vector<std::string>{"event 1", "onoff 1", "event 0"}));
}

TEST_F(WifiTaskTest, DriverThatNeverAnswersIsReportedOnlyWhenAsked)
{
    // Names the board tools that are to fail, separated by spaces. TearDown removes the variable
    // again.
    setenv("BOARD_FAIL", "wpa_supplicant", 1);
    Clock_UseVirtual(1700000000000);
    std::string out = Run([] { EXPECT_EQ(WifiTask_QueueRestoreStart(), 0); });
    EXPECT_EQ(out.find("[WifiTask] Wi-Fiの起動に失敗"), std::string::npos) << out;
    EXPECT_EQ(TakeCalls(), std::vector<std::string>{}) << "no report: the daemon never answered";
    // A driver that does not load: the restore with the failure report says so.
    std::filesystem::remove_all(board.path("/sys/module/brcmfmac"));
    setenv("BOARD_FAIL", "wpa_supplicant modprobe", 1);
    // QueueRestore reports a failed start as "onoff 0".
    out = Run([] { EXPECT_EQ(WifiTask_QueueRestore(), 0); });
    EXPECT_NE(out.find("[WifiTask] Wi-Fiの起動に失敗\n"), std::string::npos) << out;
    EXPECT_EQ(TakeCalls(), std::vector<std::string>{"onoff 0"});
}

TEST_F(WifiTaskTest, BluetoothChipWaitTimesOutAndWifiOffEndsIt)
{
    Radio(R"({"networks": []})");
    ASSERT_EQ(Save("home", "password1"), 0);
    Global_SetBluetoothOnf(1);
    // The 60 s wait for the chip passes on virtual time, so the timeout is reached without a real
    // minute going by.
    Clock_UseVirtual(1700000000000);
    std::string out = Run([] { EXPECT_EQ(WifiTask_QueueRestoreStart(), 0); });
    EXPECT_NE(out.find("[WifiTask] BLEチップFWの完了待ちがタイムアウト(60000 ms)。復元を続行する\n"), std::string::npos) << out;
    EXPECT_NE(out.find("[WifiTask] Restore 1 saved"), std::string::npos) << "the restore goes on";
    EXPECT_NE(Tools().find("modprobe brcmfmac\n"), std::string::npos);
    TakeCalls();

    // Switched off during the wait: the restore ends without loading the driver.
    // The chip's polls and the stop's waits are held on the test's clock.
    Clock_UseVirtual(1700000000000);
    out = Run([&] {
        // Stops what the first half started. The tool log is emptied after this, so the "modprobe
        // -r" found below belongs to the queued stop and not to this call.
        API_Wifi_Stop();
        board.write("/var/log/tools.log", "");
        Clock_HoldSleeps(true);
        EXPECT_EQ(WifiTask_QueueRestoreStart(), 0);
        // Three polls of the chip, then the stop.
        const int64_t polls = Clock_HeldSleepsEnded() + 3;
        EXPECT_TRUE(AdvanceHeldUntil([&] { return Clock_HeldSleepsEnded() >= polls; }));
        // The restore still holds the worker, so the stop job cannot run yet. The request itself
        // has to end the wait, well before the 60 s timeout line would appear.
        EXPECT_EQ(WifiTask_QueueStop(), 0);
        // The stop sleeps on the held clock too, so time must keep moving until the queue is
        // empty. A wait of 0 ms just asks and does not block.
        EXPECT_TRUE(AdvanceHeldUntil([] { return WifiTask_WaitIdleForTest(0); }));
    });
    EXPECT_EQ(out.find("タイムアウト"), std::string::npos) << out;
    EXPECT_EQ(Tools().find("modprobe brcmfmac"), std::string::npos) << Tools();
    EXPECT_NE(Tools().find("modprobe -r brcmfmac"), std::string::npos) << "the stop job ran";
    // There is no "onoff 1", since the driver was never brought up.
    EXPECT_EQ(TakeCalls(), (std::vector<std::string>{"event 1", "event 0"}));
}

TEST_F(WifiTaskTest, CredentialsWithALateAddressAreStoredAndTheCloudToldWhenItComes)
{
    // "late": no lease within the connect's wait; the address comes when the test gives it.
    Radio(R"({"assoc_ms": 200, "scan_ms": 100, "networks": [
      {"ssid": "late", "bssid": "02:00:00:00:00:01", "level": -40, "flags": "[WPA2-PSK-CCMP][ESS]", "passphrase": "password1",
       "dhcp": false},
      {"ssid": "bare", "bssid": "02:00:00:00:00:02", "level": -45, "flags": "[WPA2-PSK-CCMP][ESS]", "passphrase": "password2",
       "dhcp": false}]})");
    // Saved before "late", so it comes first in the stored order. The last part of the test uses
    // it as the saved network.
    ASSERT_EQ(Save("bare", "password2"), 0);
    const int ups = LuCloudApi_NetworkUpCallsForTest();
    // The DHCP wait and the IP watcher sleep on the test's clock; the association is the daemon's, in real time.
    Clock_UseVirtual(1700000000000);
    // Sleeps now end only when the test advances the clock, which lets it stop between the DHCP
    // wait and the first round of the IP watcher.
    Clock_HoldSleeps(true);
    const auto idle = [] { return WifiTask_WaitIdleForTest(0); };
    std::string out = Run([&] {
        // A region of one character is too short to use and is stored as "00".
        EXPECT_EQ(WifiTask_QueueConnectCredentials("j", "late", "password1", 1, OnResult), 0);
        // The DHCP wait's seconds pass until the IP watcher starts; then the job
        // ends without a sleep, and the watcher's own seconds stay still.
        EXPECT_TRUE(AdvanceHeldUntil([] { return WifiTask_IpWatchRunningForTest(); }));
        EXPECT_TRUE(WifiTask_WaitIdleForTest(120000));
    });
    EXPECT_NE(out.find("[WifiTask] late へ接続(IPは未取得)。取得を待って通知する\n"), std::string::npos) << out;
    // Joining without an address still counts as success for a connect with credentials, and that
    // is why the network is stored. The missing address only delays telling the cloud client.
    EXPECT_EQ(TakeCalls(), (std::vector<std::string>{"onoff 1", "result 1 late"}));
    EXPECT_EQ(StoredNames(), (std::vector<std::string>{"bare", "late"}));
    WifiCredRecord list[kWifiCredMax];
    std::size_t n = 0;
    WifiCredStore_Load(list, kWifiCredMax, &n);
    EXPECT_STREQ(list[1].region, "00") << "one region character: none";
    EXPECT_EQ(LuCloudApi_NetworkUpCallsForTest(), ups) << "no address yet";
    EXPECT_EQ(Peer().find("cmd SET country"), std::string::npos) << "\"00\" sets no country";
    ASSERT_TRUE(WifiTask_IpWatchRunningForTest());
    // The name server is written before the address, so the watcher cannot find an address while
    // name lookup is still unset.
    board.write("/etc/resolv.conf", "nameserver 192.168.4.1\n");
    board.write("/sys/class/net/wlan0/ipv4", "192.168.4.20\n");
    out = StdoutOf([] { EXPECT_TRUE(AdvanceHeldUntil([] { return !WifiTask_IpWatchRunningForTest(); })); });
    EXPECT_NE(out.find("[WifiTask] IPv4アドレスの取得を確認("), std::string::npos) << out;
    // Exactly one call more: the watcher tells the cloud client once and then ends.
    EXPECT_EQ(LuCloudApi_NetworkUpCallsForTest(), ups + 1);

    // A saved network whose DHCP times out counts as failed.
    std::remove(board.path("/sys/class/net/wlan0/ipv4").c_str());
    out = Run([&] {
        EXPECT_EQ(WifiTask_QueueConnectSaved("bare"), 0);
        EXPECT_TRUE(AdvanceHeldUntil(idle));
    });
    EXPECT_NE(out.find("DHCP timeout: no IPv4 address on wlan0 after 15 s"), std::string::npos) << out;
    // A connect to a saved network needs an address, unlike the one with credentials: after 15 s
    // without one it reports status 1 and no name.
    EXPECT_EQ(TakeCalls(), (std::vector<std::string>{"event 1", "connect 1 (none)", "event 0"})) << out;
    EXPECT_FALSE(API_Wifi_IsConnecting());
    // Names that are not saved, and the empty name, are refused when queued. No job runs, so no
    // callback follows.
    EXPECT_EQ(WifiTask_QueueConnectSaved("unknown"), -1);
    EXPECT_EQ(WifiTask_QueueConnectSaved(""), -1);
    EXPECT_TRUE(TakeCalls().empty());
    for (const char* secret : {"password1", "password2"})
        EXPECT_EQ(out.find(secret), std::string::npos);
}

TEST_F(WifiTaskTest, ScanListCutsLongNamesYetTheJobsUseTheWholeName)
{
    Radio(R"({"assoc_ms": 200, "scan_ms": 100, "networks": [
      {"ssid": "abcdefghijklmnopqrstuvwxyz012345", "bssid": "02:00:00:00:00:01", "level": -40, "flags": "[ESS]"},
      {"ssid": "held", "bssid": "02:00:00:00:00:02", "level": -55, "flags": "[WPA2-PSK-CCMP][ESS]", "passphrase": "password2"},
      {"ssid": "stranger", "bssid": "02:00:00:00:00:03", "level": -70, "flags": "[WEP][ESS]", "passphrase": "password3"}]})");
    std::string out = Run([] {
        // An open network takes a null passphrase with secured 0. The scan is queued right behind
        // it and runs after the join, so it already sees the network as connected.
        EXPECT_EQ(WifiTask_QueueConnectCredentials("JP", kName32.c_str(), nullptr, 0, OnResult), 0);
        EXPECT_EQ(WifiTask_QueueScanList(OnScan), 0);
    });
    // "held" is known to the daemon but not joined.
    API_Wifi_AddNetwork("held", "wrong-password");
    out += Run([] { EXPECT_EQ(WifiTask_QueueScanList(OnScan), 0); });
    EXPECT_EQ(TakeCalls(), (std::vector<std::string>{"onoff 1", "result 1 " + kName32, "scan 3", "scan 3"})) << out;
    ASSERT_EQ(WifiTask_ScanCount(), 3u);
    // A listed name is cut to 31 characters, so the 32-byte name loses its final 5. State 3 is the
    // joined network, 1 one the daemon knows, 0 one it does not. WEP counts as secured just as
    // WPA2 does.
    struct Want {
        const char* name;
        uint8_t state, secured;
        int8_t signal;
    } want[] = {{"abcdefghijklmnopqrstuvwxyz01234", 3, 0, -40}, {"held", 1, 1, -55}, {"stranger", 0, 1, -70}};
    for (unsigned i = 0; i < 3; ++i) {
        WifiListEntry e;
        ASSERT_EQ(WifiTask_ScanEntryGet(i, &e), 0);
        EXPECT_STREQ(e.name, want[i].name) << i;
        EXPECT_EQ(e.state, want[i].state) << i;
        EXPECT_EQ(e.secured, want[i].secured) << i;
        EXPECT_EQ(e.signal, want[i].signal) << i;
    }
    WifiListEntry e;
    // Three entries have indexes 0 to 2, so 3 is the first one past the end. The two queue calls
    // refuse it before any job exists.
    EXPECT_EQ(WifiTask_ScanEntryGet(3, &e), -1);
    EXPECT_EQ(WifiTask_QueueConnectListed(3, OnResult), -1);
    EXPECT_EQ(WifiTask_QueueRemoveListed(3, OnRemove), -1);

    // Listed connect and removal of the 32-byte name.
    out = Run([] { EXPECT_EQ(WifiTask_QueueConnectListed(0, OnResult), 0); });
    EXPECT_EQ(TakeCalls(), std::vector<std::string>{"result 1 " + kName32}) << out;
    // "held" is missing because it was added to the daemon directly, not through a connect that
    // stores credentials.
    EXPECT_EQ(StoredNames(), std::vector<std::string>{kName32});
    out = Run([] {
        EXPECT_EQ(WifiTask_QueueRemoveListed(0, OnRemove), 0);
        // Removal does not rebuild the scan list, so index 0 still names the same network. The
        // second job finds nothing left to remove and reports 0.
        EXPECT_EQ(WifiTask_QueueRemoveListed(0, OnRemove), 0);
    });
    EXPECT_EQ(TakeCalls(), (std::vector<std::string>{"remove 1", "remove 0"})) << out;
    EXPECT_TRUE(StoredNames().empty());
    // A listed connect of a network the daemon does not hold fails.
    out = Run([] { EXPECT_EQ(WifiTask_QueueConnectListed(2, OnResult), 0); });
    // The callback comes even on failure, with 0 and the name that was tried.
    EXPECT_EQ(TakeCalls(), std::vector<std::string>{"result 0 stranger"});
    EXPECT_FALSE(API_Wifi_IsConnecting());
}

TEST_F(WifiTaskTest, HistorySortsBySignalWithUnseenNetworksLast)
{
    Radio(R"({"scan_ms": 100, "networks": [
      {"ssid": "b", "bssid": "02:00:00:00:00:01", "level": -60, "flags": "[ESS]"},
      {"ssid": "c", "bssid": "02:00:00:00:00:02", "level": -40, "flags": "[WPA2-PSK-CCMP][ESS]", "passphrase": "password3"},
      {"ssid": "c", "bssid": "02:00:00:00:00:03", "level": -30, "flags": "[WPA2-PSK-CCMP][ESS]", "passphrase": "password3"}]})");
    // The saved passphrases contradict the radio on purpose: "b" is saved with one but open on the
    // air, "c" is the reverse. The expected flags then show that the scan decides.
    for (const char* name : {"a", "b", "c", "d"})
        ASSERT_EQ(Save(name, std::string(name) == "b" ? "password2" : ""), 0);
    std::string out = Run([] { WifiTask_QueueDriverUp(); });
    // The history is built on the calling thread, not as a job, so capturing stdout without a wait
    // for idle is enough.
    out = StdoutOf([] { EXPECT_EQ(WifiTask_BuildHistory(), 4); });
    EXPECT_NE(out.find("[WifiTask] 接続履歴 4件(スキャン検出 3件)\n"), std::string::npos) << out;
    // "c" is on the air twice, at -40 and -30, and the first match wins, not the strongest.
    // Networks not seen get -128, the lowest 8-bit value, which sorts them last; "a" and "d" tie
    // there and keep their saved order.
    struct Want {
        const char* ssid;
        int8_t signal;
        uint8_t secured;
    } want[] = {{"c", -40, 1}, {"b", -60, 0}, {"a", -128, 0}, {"d", -128, 0}};
    ASSERT_EQ(WifiTask_HistoryCount(), 4u);
    for (unsigned i = 0; i < 4; ++i) {
        WifiScanEntry e;
        ASSERT_EQ(WifiTask_HistoryEntryGet(i, &e), 0);
        EXPECT_STREQ(e.ssid, want[i].ssid) << i;
        EXPECT_EQ(e.signal, want[i].signal) << i << " first scan match";
        EXPECT_EQ(e.secured, want[i].secured) << i << " the scan's flags";
    }
    WifiScanEntry e;
    EXPECT_EQ(WifiTask_HistoryEntryGet(4, &e), -1);
}

TEST_F(WifiTaskTest, MonitorReportsAConnectionTheDaemonMadeByItself)
{
    Radio(R"({"assoc_ms": 200, "networks": [
      {"ssid": "auto", "bssid": "02:00:00:00:00:01", "level": -40, "flags": "[WPA2-PSK-CCMP][ESS]", "passphrase": "password1"}]})");
    // Brings the driver up on the real clock, before sleeps are held, since nothing here would
    // advance the clock for it.
    Run([] { WifiTask_QueueDriverUp(); });
    // The monitor's 5 s rounds run on the test's clock.
    Clock_UseVirtual(1700000000000);
    // Set before the monitor starts, so its first sleep is already held and no round can slip by
    // uncounted.
    Clock_HoldSleeps(true);
    WifiTask_StartMonitor(OnMonitor);
    // Drops the calls from bringing the driver up. Doing this before the network is added means
    // the monitor's report cannot be thrown away with them.
    TakeCalls();
    API_Wifi_AddNetwork("auto", "password1");  // enabled: the daemon joins it by itself
    // Waits in real time, because the association is made by the daemon process, which the test's
    // clock does not drive.
    ASSERT_TRUE(child_process::WaitFor([] { return API_Wifi_IsCompleted(); }, 120));
    std::string out = StdoutOf([] {
        EXPECT_TRUE(AdvanceHeldUntil([] {
            // The monitor's thread may be adding a call at this moment. The lock is released
            // before time advances again, so Record is not blocked.
            std::lock_guard<std::mutex> g(s_Lock);
            return !s_Calls.empty();
        }));
    });
    EXPECT_EQ(TakeCalls(), std::vector<std::string>{"monitor 0 auto"});
    EXPECT_NE(out.find("[WifiTask] 接続中(auto)をMコアへ通知し直す\n"), std::string::npos) << out;
    // Once recorded as notified, it is not told again: two more whole rounds.
    WifiTask_SetNotifiedSsid("auto");
    const int64_t rounds = Clock_HeldSleepsEnded() + 2;
    // Two ended sleeps alone would not do, as the second round could still be working. One held
    // sleep means the monitor is asleep again, so a repeated report would already be in the list.
    EXPECT_TRUE(AdvanceHeldUntil([&] { return Clock_HeldSleepsEnded() >= rounds && Clock_HeldSleeps() == 1; }));
    int64_t slept[256];
    const int n = Clock_TakeSleeps(slept, 256);
    // One round led to the report and two more followed, so at least three sleeps were recorded.
    // Any other length among them would fail the comparison below.
    EXPECT_GE(n, 3);
    EXPECT_EQ(std::vector<int64_t>(slept, slept + n), std::vector<int64_t>(n, 5000)) << "rounds of 5 s";
    EXPECT_TRUE(TakeCalls().empty());
    // Room for a name of 32 bytes and its terminator.
    char notified[33];
    WifiTask_NotifiedSsidGet(notified, sizeof notified);
    EXPECT_STREQ(notified, "auto");
    WifiTask_StartMonitor(nullptr);
}

}  // namespace
