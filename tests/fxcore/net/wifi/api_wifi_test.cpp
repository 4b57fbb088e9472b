// The wpa_supplicant control client against the stand-in daemon
// (platform/sim/wpa_peer) on the board's control socket.
#include "fxcore/net/wifi/api_wifi.h"
#include "fxcore/net/wifi/wifi_cred_store.h"

#include "platform/clock/clock.h"
#include "support/board_fixture.h"
#include "support/child_process.h"
#include "support/wifi_peer.h"
#include "support/stdout_of.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Six access points shared by several tests. Two carry the name "home", to show whether duplicates
// survive a scan. The ssid_hex names hold bytes that plain JSON text would not show: 636166c3a9 is
// "caf" plus a two-byte UTF-8 letter, and 6100620a is "a", a zero byte, "b" and a newline. The raw
// literal leaves the JSON escapes in place, so the fifth name is q"b\s once parsed.
constexpr char kRadio[] = R"({"assoc_ms": 200, "scan_ms": 100, "networks": [
  {"ssid": "home", "bssid": "02:00:00:00:00:01", "level": -48, "flags": "[WPA2-PSK-CCMP][ESS]", "passphrase": "correct horse"},
  {"ssid": "home", "bssid": "02:00:00:00:00:02", "level": -70, "flags": "[WPA2-PSK-CCMP][ESS]", "passphrase": "correct horse"},
  {"ssid_hex": "636166c3a9", "bssid": "02:00:00:00:00:03", "level": -60, "flags": "[ESS]"},
  {"ssid_hex": "6100620a", "bssid": "02:00:00:00:00:04", "level": -61, "flags": "[ESS]"},
  {"ssid": "q\"b\\s", "bssid": "02:00:00:00:00:05", "level": -62, "flags": "[WEP][ESS]", "passphrase": "ab\"cd\\ef"},
  {"ssid": "nodhcp", "bssid": "02:00:00:00:00:06", "level": -63, "flags": "[RSN][ESS]", "passphrase": "12345678", "dhcp": false}
]})";

// Returns what fn wrote to stderr and drops its stdout. Calls must not be nested, since googletest
// allows one stderr capture at a time.
std::string Quiet(const std::function<void()>& fn)
{
    ::testing::internal::CaptureStderr();
    StdoutOf(fn);
    return ::testing::internal::GetCapturedStderr();
}

// The table covers each accepted escape, then input that must be refused: a zero byte, a lone
// trailing backslash, an unknown escape, and hex escapes with a digit missing or invalid. The last
// two rows pin the length limit, 32 bytes accepted and 33 refused.
TEST(ApiWifiUnescape, DecodesTheDaemonsEscapes)
{
    struct Case {
        const char* text;
        int ret;
        std::string out;
    } cases[] = {
        {"caf\\xc3\\xa9", 0, "caf\xc3\xa9"},
        {"\\\"\\\\\\e\\n\\r\\t", 0, "\"\\\x1b\n\r\t"},
        {"\\xAb", 0, "\xab"},
        {"", 0, ""},
        {"a\\x00b", -1, ""},
        {"abc\\", -1, ""},
        {"\\q", -1, ""},
        {"\\x4", -1, ""},
        {"\\x4g", -1, ""},
        {"12345678901234567890123456789012", 0, "12345678901234567890123456789012"},
        {"123456789012345678901234567890123", -1, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        char out[33];
        std::size_t n = 99;
        EXPECT_EQ(API_Wifi_UnescapeSsid(c.text, out, &n), c.ret);
        // Compared by the reported length, not up to a terminator, so a wrong n fails the row too.
        // After a refusal, neither out nor n is checked.
        if (c.ret == 0)
            EXPECT_EQ(std::string(out, n), c.out);
    }
}

// The clock mode outlives a single test, so it is set back to real on both sides: a test that
// leaves early on a fatal assertion while on virtual time cannot affect the next one. Peers are
// locals of the test bodies and so are gone before board is destroyed.
class ApiWifiTest : public ::testing::Test {
protected:
    void SetUp() override { Clock_UseReal(); }
    void TearDown() override { Clock_UseReal(); }
    TestBoard board;
};

TEST_F(ApiWifiTest, ScanDecodesNamesKeepsDuplicatesAndSkipsBadOnes)
{
    WifiPeer peer(board, kRadio);
    WifiScanEntry e[8];
    std::size_t n = 0;
    int r = 0;
    // Room for three entries, yet both the return value and n must be 5: they count the usable
    // networks found, not the entries written. Only e[0] to e[2] may be read after this call.
    std::string err = Quiet([&] { r = API_Wifi_Scan(e, 3, &n); });
    EXPECT_EQ(r, 5) << err;  // "a\x00b" skipped
    EXPECT_EQ(n, 5u);
    EXPECT_STREQ(e[0].ssid, "home");
    EXPECT_EQ(e[0].signal, -48);
    EXPECT_EQ(e[0].secured, 1);
    // The second "home", at -70, comes ahead of the stronger -60 network, so entries are neither
    // merged by name nor sorted by signal.
    EXPECT_STREQ(e[1].ssid, "home");
    EXPECT_STREQ(e[2].ssid, "caf\xc3\xa9");
    EXPECT_EQ(e[2].secured, 0);
    // Scanned again with enough room, to reach the two entries that did not fit before.
    r = API_Wifi_Scan(e, 8, &n);
    EXPECT_STREQ(e[3].ssid, "q\"b\\s");
    EXPECT_EQ(e[4].secured, 1);
}

// A scan line over 511 characters is cut there: its name loses its end, and
// the rest of the line is not taken for the next one.
TEST_F(ApiWifiTest, LongScanLinesAreCutAt511Characters)
{
    // bssid 17 + tab + "2437" + tab + "-40" + tab = 27, flags 472, tab: the name starts at 500.
    const std::string flags = "[" + std::string(470, 'X') + "]";
    WifiPeer peer(board, R"({"scan_ms": 100, "networks": [
      {"ssid": "abcdefghijklmnopqrstuvwxyz", "bssid": "02:00:00:00:00:01", "level": -40, "flags": ")" + flags + R"("},
      {"ssid": "next", "bssid": "02:00:00:00:00:02", "level": -50, "flags": "[ESS]"}]})");
    WifiScanEntry e[4];
    std::size_t n = 0;
    int r = 0;
    std::string err = Quiet([&] { r = API_Wifi_Scan(e, 4, &n); });
    // A count of 2 also shows that the cut-off tail of the first line, "lmnop" and onwards, did
    // not become an entry. It is fatal because the checks below read both entries.
    ASSERT_EQ(r, 2) << err;
    EXPECT_STREQ(e[0].ssid, "abcdefghijk") << "511 - 500 characters of the name";
    EXPECT_STREQ(e[1].ssid, "next");
    EXPECT_EQ(e[1].signal, -50);
}

TEST_F(ApiWifiTest, EmptyScansRetryTwiceAndFailuresAreLogged)
{
    // Each attempt ends on the daemon's event; the pauses between them run virtually.
    Clock_UseVirtual(1700000000000);
    {
        // The radio does have a network, but the scan stays empty through all three attempts, so
        // the call has to give up with 0 rather than find "x" on a retry.
        WifiPeer peer(board, R"({"scan_ms": 100, "scan_empty": 5, "networks": [{"ssid": "x", "bssid": "02:00:00:00:00:01", "level": -40}]})");
        WifiScanEntry e[2];
        // Starts at 9 so that the 0 checked below must have been written by the scan.
        std::size_t n = 9;
        const int64_t t0 = Clock_MonoMs();
        std::string err = Quiet([&] { EXPECT_EQ(API_Wifi_Scan(e, 2, &n), 0); });
        int64_t sleeps[8];
        const int slept = Clock_TakeSleeps(sleeps, 8);
        // Three attempts leave two gaps, hence two pauses and the two log lines numbered 2/3 and
        // 3/3.
        EXPECT_EQ(std::vector<int64_t>(sleeps, sleeps + slept), (std::vector<int64_t>{1000, 1000})) << "a second between attempts";
        EXPECT_LT(Clock_MonoMs() - t0, 12000) << "within the scan's budget";
        EXPECT_EQ(n, 0u);
        EXPECT_NE(err.find("[API_Wifi] スキャン結果が0件。再試行する (2/3)\n"), std::string::npos) << err;
        EXPECT_NE(err.find("[API_Wifi] スキャン結果が0件。再試行する (3/3)\n"), std::string::npos) << err;
    }
    WifiPeer peer(board, R"({"scan_ms": 100, "scan_fail": true, "networks": []})");
    WifiScanEntry e[2];
    std::size_t n = 0;
    // Only the log matters here: it must carry the daemon's failure event with its ret value, not
    // just report an empty result.
    std::string err = Quiet([&] { API_Wifi_Scan(e, 2, &n); });
    EXPECT_NE(err.find("[API_Wifi] スキャン失敗イベント: CTRL-EVENT-SCAN-FAILED ret=-16\n"), std::string::npos) << err;
}

TEST_F(ApiWifiTest, AddsFindsAndRemovesNetworksByDecodedName)
{
    WifiPeer peer(board, kRadio);
    // AddNetwork returns the daemon's network id, so the first two calls give 0 and 1. No
    // passphrase means an open network, seen below as key_mgmt NONE.
    EXPECT_EQ(API_Wifi_AddNetwork("caf\xc3\xa9", nullptr), 0);
    EXPECT_EQ(API_Wifi_AddNetwork("q\"b\\s", "ab\"cd\\ef"), 1);
    // This variant returns 0 for success, not an id: the log below shows that the network itself
    // got id 2.
    EXPECT_EQ(API_Wifi_AddNetworkWithPriority("home", "correct horse", 4), 0);
    // The literal is split because the hex escape would otherwise swallow the "def" that follows.
    // The passphrase has 9 characters, within WPA's 8 to 63, so it is the 0x7f byte that gets it
    // refused.
    EXPECT_EQ(API_Wifi_AddNetwork("bad", "abc\x7f" "defgh"), -1);
    EXPECT_EQ(API_Wifi_AddNetwork("", nullptr), -1);
    std::string log = peer.log();
    // The name travels as hex, which spares it any quoting in the control command.
    EXPECT_NE(log.find("SET_NETWORK 0 ssid 636166c3a9"), std::string::npos);
    EXPECT_NE(log.find("SET_NETWORK 0 key_mgmt NONE"), std::string::npos);
    EXPECT_NE(log.find("SET_NETWORK 2 priority 4"), std::string::npos);
    // Looks only past the last successful add. Had the priority line been absent, this search
    // would find nothing and pass, so it relies on the check just above.
    EXPECT_EQ(log.find("ADD_NETWORK", log.find("SET_NETWORK 2 priority")), std::string::npos) << "127 refused first";
    EXPECT_EQ(log.find("correct horse"), std::string::npos) << "passphrase in the daemon's log";
    EXPECT_EQ(log.find("ab\"cd"), std::string::npos);

    char names[4][33];
    std::size_t n = 0;
    EXPECT_EQ(API_Wifi_ListNetworks(names, 4, &n), 3);
    EXPECT_STREQ(names[0], "caf\xc3\xa9");
    EXPECT_STREQ(names[1], "q\"b\\s");
    EXPECT_EQ(API_Wifi_FindNetworkId("q\"b\\s"), 1);
    // The same name in the daemon's escaped spelling must not match, as lookup compares decoded
    // names.
    EXPECT_EQ(API_Wifi_FindNetworkId("q\\\"b\\\\s"), -1);
    EXPECT_EQ(API_Wifi_RemoveNetwork("caf\xc3\xa9"), 0);
    // Removing a name that is already gone is an error, and the other two networks stay listed.
    EXPECT_EQ(API_Wifi_RemoveNetwork("caf\xc3\xa9"), -1);
    EXPECT_EQ(API_Wifi_ListNetworks(names, 4, &n), 2);
}

TEST_F(ApiWifiTest, ConnectsJoinWithDhcpOrReportTheFailure)
{
    WifiPeer peer(board, kRadio);
    // The daemon's events end the association waits, and the DHCP wait's
    // seconds pass on the virtual clock.
    Clock_UseVirtual(1700000000000);
    std::string err;
    // One peer serves the whole sequence below, so each step starts from the connection and the
    // stored networks the previous one left.
    int r = 0;
    // A quote and a backslash in the passphrase join (sent unchanged between quotes).
    err = Quiet([&] { r = API_Wifi_ConnectNetwork("q\"b\\s", "ab\"cd\\ef"); });
    EXPECT_EQ(r, 0) << err;
    EXPECT_EQ(board.read("/sys/class/net/wlan0/ipv4"), "192.168.4.20\n");
    EXPECT_EQ(err.find("WARN"), std::string::npos) << err;
    char ssid[33];
    EXPECT_EQ(API_Wifi_CurrentSsid(ssid, sizeof ssid), 0);
    EXPECT_STREQ(ssid, "q\"b\\s");
    // The level kRadio gives this access point, so the reading comes from the network just joined.
    EXPECT_EQ(API_Wifi_SignalPoll(), -62);

    // Wrong key: -3 at once; the stored network comes back.
    WifiCredRecord rec = {};
    std::strcpy(rec.ssid, "home");
    std::strcpy(rec.passphrase, "correct horse");
    rec.secured = 1;
    std::strcpy(rec.region, "00");
    // "home" is placed both in the credential store and in the daemon, so the failed attempt below
    // has something to restore. A fatal assertion in here leaves the lambda only, not the test.
    Quiet([&] {
        ASSERT_EQ(WifiCredStore_Upsert(&rec), 0);
        ASSERT_GE(API_Wifi_AddNetwork("home", "correct horse"), 0);
    });
    // The daemon's event ends the wait: no time passes on the virtual clock.
    const int64_t t0 = Clock_MonoMs();
    // The key has a valid length, so the refusal must come from the daemon and not from a check on
    // the argument.
    err = Quiet([&] { r = API_Wifi_ConnectNetwork("home", "wrong-pass"); });
    EXPECT_EQ(r, -3);
    EXPECT_LT(Clock_MonoMs() - t0, 5000) << "the association wait did not run its course";
    EXPECT_NE(err.find("[API_Wifi] authentication failed: CTRL-EVENT-SSID-TEMP-DISABLED"), std::string::npos) << err;
    EXPECT_NE(err.find("[API_Wifi] connect to home failed (authentication failed)\n"), std::string::npos) << err;
    EXPECT_GE(API_Wifi_FindNetworkId("home"), 0) << "stored network added back";

    // Same connection skipped.
    err = Quiet([&] { EXPECT_EQ(API_Wifi_ConnectNetwork("home", "correct horse"), 0); });
    err = Quiet([&] { EXPECT_EQ(API_Wifi_ConnectNetwork("home", "correct horse"), 0); });
    EXPECT_NE(err.find("[API_Wifi] Already connected to home with the same credentials. Skipping reconnect.\n"),
              std::string::npos)
        << err;

    // Associated without DHCP: -2 with udhcpc's lines; no passphrase anywhere.
    fs::remove(board.path("/sys/class/net/wlan0/ipv4"));
    int64_t sleeps[32];
    // Empties the record of pauses from the earlier connects, so that the 15 counted below belong
    // to this one.
    Clock_TakeSleeps(sleeps, 32);
    err = Quiet([&] { r = API_Wifi_ConnectNetwork("nodhcp", "12345678"); });
    EXPECT_EQ(r, -2);
    // Clock_TakeSleeps fills the array while the arguments are evaluated, before the vector copies
    // from it.
    EXPECT_EQ(std::vector<int64_t>(sleeps, sleeps + Clock_TakeSleeps(sleeps, 32)), std::vector<int64_t>(15, 1000))
        << "15 looks a second apart";
    EXPECT_NE(err.find("[API_Wifi] DHCP timeout: no IPv4 address on wlan0 after 15 s"), std::string::npos) << err;
    EXPECT_NE(err.find("[API_Wifi][udhcpc] udhcpc: no lease, forking to background\n"), std::string::npos) << err;
    // Part of a passphrase is enough to search for, as with ab"cd. err holds the last connect
    // only, while the peer has been there for all of them.
    for (const char* secret : {"correct horse", "12345678", "ab\"cd"}) {
        EXPECT_EQ(err.find(secret), std::string::npos) << secret;
        EXPECT_EQ(peer.log().find(secret), std::string::npos) << secret;
        EXPECT_EQ(peer.tools().find(secret), std::string::npos) << secret;
    }
}

TEST_F(ApiWifiTest, AnAddressWithoutNameserverIsWarnedAbout)
{
    WifiPeer peer(board, R"({"assoc_ms": 100, "networks": [
      {"ssid": "cafe", "bssid": "02:00:00:00:00:09", "level": -50, "flags": "[ESS]", "nameserver": false}]})");
    // Starts at 1 so that the 0 must come from the call. A missing nameserver only warns; the
    // connect still counts as successful.
    int r = 1;
    std::string err = Quiet([&] { r = API_Wifi_ConnectNetwork("cafe", ""); });
    EXPECT_EQ(r, 0) << err;
    EXPECT_NE(err.find("[API_Wifi][WARN] IP acquired but /etc/resolv.conf has no nameserver. Name resolution will fail.\n"),
              std::string::npos)
        << err;
    // An empty passphrase selects an open network, just as a null one does in AddNetwork.
    EXPECT_NE(peer.log().find("SET_NETWORK 0 key_mgmt NONE"), std::string::npos);
}

TEST_F(ApiWifiTest, CountryAndDeferredSuspend)
{
    WifiPeer peer(board, kRadio);
    // The code is upper-cased before it is sent, so "jp" and "JP" are the same country.
    EXPECT_EQ(API_Wifi_SetCountry("jp"), 0);
    EXPECT_EQ(API_Wifi_SetCountry("JP"), 0);
    EXPECT_EQ(peer.log().find("SET country jp"), std::string::npos);
    EXPECT_NE(peer.log().find("SET country JP"), std::string::npos);
    // An exact match, so the second call must not have run the tool again.
    EXPECT_EQ(peer.tools(), "iw reg set JP\n");

    // While a connect is in progress, suspend returns 0 but only leaves a request.
    // ConnectEnd(false) then carries it out, which the daemon sees as DISABLE_NETWORK all.
    std::string err = Quiet([] {
        API_Wifi_ConnectBegin();
        EXPECT_TRUE(API_Wifi_IsConnecting());
        EXPECT_EQ(API_Wifi_SuspendReconnect(), 0);
        API_Wifi_ConnectEnd(false);
    });
    EXPECT_NE(err.find("[API_Wifi] Suspend reconnect deferred (connect in progress)\n"), std::string::npos) << err;
    EXPECT_NE(err.find("[API_Wifi] Applying deferred suspend (connect failed)\n"), std::string::npos) << err;
    EXPECT_NE(peer.log().find("DISABLE_NETWORK all"), std::string::npos);

    // The counterpart: a resume left during a connect that succeeds is dropped, with no "Applying"
    // line.
    err = Quiet([] {
        API_Wifi_ConnectBegin();
        EXPECT_EQ(API_Wifi_ResumeReconnect(), 0);
        API_Wifi_ConnectEnd(true);
    });
    EXPECT_NE(err.find("[API_Wifi] Resume reconnect deferred (connect in progress)\n"), std::string::npos) << err;
    EXPECT_EQ(err.find("Applying"), std::string::npos) << err;
    EXPECT_FALSE(API_Wifi_IsConnecting());
}

}  // namespace

namespace {

// The daemon the board's wpa_supplicant stand-in started, stopped at the end.
struct BoardDaemonGuard {
    TestBoard& board;
    // The pid is read here rather than at construction, because the daemon starts only during the
    // test. An empty read means there is nothing to stop.
    ~BoardDaemonGuard()
    {
        std::string pid = board.read("/var/run/wpa_supplicant.pid");
        if (!pid.empty())
            child_process::Stop(pid_t(std::stol(pid)), SIGTERM, 2);
    }
};

TEST_F(ApiWifiTest, StartLoadsTheDriverStartsTheDaemonOnceAndStopUndoesIt)
{
    BoardDaemonGuard guard{board};
    std::string err;
    err = Quiet([] { EXPECT_EQ(API_Wifi_Start(), 0); });
    EXPECT_TRUE(API_Wifi_DriverLoaded()) << err;
    EXPECT_EQ(board.read("/sys/class/net/wlan0/flags"), "0x1003\n");
    EXPECT_EQ(board.read("/usr/local/R382/wpa_supplicant.conf"), "ctrl_interface=/var/run/wpa_supplicant\nupdate_config=0\n");
    // The second start must find the daemon running: the log is searched past the first launch
    // line for another one.
    err = Quiet([] { EXPECT_EQ(API_Wifi_Start(), 0); });
    std::string tools = board.read("/var/log/tools.log");
    EXPECT_NE(tools.find("modprobe brcmfmac\n"), std::string::npos) << tools;
    std::size_t first = tools.find("wpa_supplicant -B -i wlan0 -c /usr/local/R382/wpa_supplicant.conf\n");
    EXPECT_NE(first, std::string::npos) << tools;
    EXPECT_EQ(tools.find("wpa_supplicant -B", first + 1), std::string::npos) << "a running daemon is reused";

    // The stop's two seconds (the daemon's exit, then the driver) on the virtual clock.
    Clock_UseVirtual(1700000000000);
    // Runs on virtual time so that both pauses can be counted without being waited for.
    Quiet([] { EXPECT_EQ(API_Wifi_Stop(), 0); });
    int64_t sleeps[8];
    EXPECT_EQ(std::vector<int64_t>(sleeps, sleeps + Clock_TakeSleeps(sleeps, 8)), (std::vector<int64_t>{1000, 1000}));
    Clock_UseReal();
    EXPECT_FALSE(API_Wifi_DriverLoaded());
    // The daemon is a separate process that removes its socket in its own time, so this polls
    // instead of looking once.
    EXPECT_TRUE(child_process::WaitFor([&] { return !fs::exists(board.path("/var/run/wpa_supplicant/wlan0")); }, 120));
    tools = board.read("/var/log/tools.log");
    EXPECT_NE(tools.find("modprobe -r brcmfmac\n"), std::string::npos) << tools;
    EXPECT_EQ(tools.find("sleep"), std::string::npos) << "the waits are the process's own";
}

TEST_F(ApiWifiTest, StartReportsADaemonThatNeverAnswers)
{
    // The environment belongs to the whole process, so it must be cleared again before other tests
    // start a daemon. The checks in between are non-fatal, which guarantees that unsetenv is
    // reached.
    setenv("BOARD_FAIL", "wpa_supplicant", 1);
    Clock_UseVirtual(1700000000000);
    Quiet([] { EXPECT_EQ(API_Wifi_Start(), -1); });
    int64_t sleeps[32];
    EXPECT_EQ(Clock_TakeSleeps(sleeps, 32), 10) << "ten pings, 1 s apart";
    Clock_UseReal();
    unsetenv("BOARD_FAIL");
    // A failed start does not undo its first step: the driver stays loaded.
    EXPECT_TRUE(API_Wifi_DriverLoaded());
}

}  // namespace
