// The connectivity commands over the link: Bluetooth against a central on
// the host's port, Wi-Fi jobs on the Wi-Fi task against the simulated radio,
// the cloud consent, credential and update commands with the cloud link down
// (the update road with the link up is tests/fxcore/run/panel_network.py),
// and the factory reset.
#include "common/formats/ipc_message.h"
#include "fxcore/chain/patch/patch_data.h"
#include "fxcore/chain/patch/patch_file.h"
#include "fxcore/chain/patch/patch_store.h"
#include "fxcore/chain/settings/data_store.h"
#include "fxcore/chain/settings/global.h"
#include "fxcore/core/audio/thread/audio_process.h"
#include "fxcore/core/audio/engine/engine.h"
#include "fxcore/core/audio/engine/engine_master.h"
#include "fxcore/core/audio/engine/nominal_level.h"
#include "fxcore/core/audio/engine/smooth.h"
#include "fxcore/core/base/event_queue.h"
#include "fxcore/core/base/shared_word.h"
#include "fxcore/link/api/net/api_cloud.h"
#include "fxcore/link/api/settings/api_factory_reset.h"
#include "fxcore/link/api/net/api_net.h"
#include "fxcore/link/api/settings/api_settings.h"
#include "fxcore/link/api/net/ipc_cloud.h"
#include "fxcore/link/api/net/ipc_wifi.h"
#include "fxcore/link/ipc/api_ipc.h"
#include "fxcore/link/link_rig.h"
#include "fxcore/net/ble/ble_task.h"
#include "fxcore/net/ble/ble_task_testing.h"
#include "fxcore/net/wifi/wifi_cred_store.h"
#include "fxcore/net/wifi/wifi_task.h"
#include "fxcore/net/wifi/wifi_task_testing.h"
#include "support/ble_central.h"
#include "support/child_process.h"
#include "support/empty_chain.h"
#include "support/held_clock.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <functional>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

// --- over the link ------------------------------------------------------------------------

namespace {

LinkRig& Link()
{
    return ApiRig();
}

struct Msg {
    uint32_t cmd, kind;
    std::string payload;
    bool operator==(const Msg& o) const { return cmd == o.cmd && kind == o.kind && payload == o.payload; }
};

std::ostream& operator<<(std::ostream& os, const Msg& m)
{
    return os << "{" << m.cmd << "/" << m.kind << ", " << m.payload.size() << " bytes}";
}

using V = std::vector<Msg>;

std::string Padded(const std::string& text, std::size_t size)
{
    std::string s = text;
    s.resize(size, '\0');
    return s;
}

Msg Ntf(uint32_t cmd, std::string p) { return {cmd, NTF, std::move(p)}; }
Msg Res(uint32_t cmd, std::string p) { return {cmd, RES, std::move(p)}; }

// The load's own reports (22, 193, 204) are left out of what the tests read.
bool Kept(const PanelMsg& m)
{
    return !(m.kind == NTF && (m.cmd == 204 || m.cmd == 193)) && !(m.kind == RES && m.cmd == 22);
}

Msg MsgOf(const PanelMsg& m)
{
    return {m.cmd, m.kind, std::string(reinterpret_cast<const char*>(m.payload), m.length)};
}

// The messages but those of one command (the Bluetooth task's status reports
// come whenever its state moves).
V Without(uint32_t cmd, V v)
{
    V out;
    for (Msg& m : v)
        if (m.cmd != cmd)
            out.push_back(std::move(m));
    return out;
}

// Takes what channel 2 carried within ms, up to and including the first
// message last() accepts (the load's reports left out); true when it came.
// Messages after that one stay on the link for the next read.
bool Take(V* out, const std::function<bool(const Msg&)>& last, int ms)
{
    PanelMsg m = {};
    while (PanelLink_Receive(&Link().panel, 2, &m, ms) == 1) {
        if (!Kept(m))
            continue;
        out->push_back(MsgOf(m));
        if (last(out->back()))
            return true;
    }
    return false;
}

// Every message up to and including the first that last() accepts; what came
// when none does before the hang limit.
V Collect(const std::function<bool(const Msg&)>& last)
{
    V out;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kRigHangMs);
    while (std::chrono::steady_clock::now() < end && !Take(&out, last, 50)) {
    }
    return out;
}

V Until(const Msg& want)
{
    return Collect([&](const Msg& m) { return m == want; });
}

// The same while a held clock (Clock_HoldSleeps) is moved on to each held sleep's end.
V UntilHeld(const Msg& want)
{
    V out;
    AdvanceHeldUntil([&] { return Take(&out, [&](const Msg& m) { return m == want; }, 0); });
    return out;
}

// Up to and including the first message of cmd/kind.
V Through(uint32_t cmd, uint32_t kind)
{
    return Collect([&](const Msg& m) { return m.cmd == cmd && m.kind == kind; });
}

// The next message cmd/kind (others kept out of the way).
bool WaitFor(uint32_t cmd, uint32_t kind, Msg* out)
{
    const V r = Through(cmd, kind);
    if (r.empty() || r.back().cmd != cmd || r.back().kind != kind)
        return false;
    *out = r.back();
    return true;
}

// Everything sent before the rig's marker (the board id, answered in order and
// reading no chain state the tests write) is answered: what came up to it.
V Sync()
{
    V r;
    for (const PanelMsg& m : RigSync())
        if (Kept(m))
            r.push_back(MsgOf(m));
    return r;
}

// A request, then what came up to the marker's answer.
V AskSync(uint32_t cmd, const std::string& payload = "")
{
    EXPECT_EQ(PanelLink_Send(&Link().panel, 2, cmd, REQ, 0, payload.data(), static_cast<uint32_t>(payload.size())), 0);
    return Sync();
}

// A request whose answer may come from another task: what came up to and
// including want, then up to a marker's answer (anything more that it caused
// by then).
V AskFor(uint32_t cmd, const std::string& payload, const Msg& want)
{
    EXPECT_EQ(PanelLink_Send(&Link().panel, 2, cmd, REQ, 0, payload.data(), static_cast<uint32_t>(payload.size())), 0);
    V r = Until(want);
    V more = Sync();
    r.insert(r.end(), more.begin(), more.end());
    return r;
}

// A request the Wi-Fi task answers: what came up to and including its reply.
V AskTask(uint32_t cmd, const std::string& payload = "")
{
    EXPECT_EQ(PanelLink_Send(&Link().panel, 2, cmd, REQ, 0, payload.data(), static_cast<uint32_t>(payload.size())), 0);
    return Through(cmd, RES);
}

}  // namespace

TEST(IpcBt, PairingNameAndStatusWithACentralOnThePort)
{
    LinkRig& rig = Link();
    Sync();
    BleCentral central;
    central.Connect();
    // (Connect waits 3 s at most for the host to take the connection.)
    ASSERT_TRUE(BleCentral::WaitUntil([] { return BleTask_Flags().le_conn_id != 0; }, kRigHangMs));
    // 225 before, 226, 225 during, 227.
    auto ask = [](uint32_t cmd, const std::string& p, const Msg& want) { return Without(237, AskFor(cmd, p, want)); };
    EXPECT_EQ(ask(225, "", Ntf(224, Words({0}))), (V{Ntf(224, Words({0}))}));
    EXPECT_EQ(ask(226, "", Ntf(224, Words({1}))), (V{Ntf(224, Words({1}))}));
    EXPECT_EQ(ask(225, "", Ntf(224, Words({1}))), (V{Ntf(224, Words({1}))}));
    EXPECT_EQ(ask(227, "", Ntf(224, Words({0}))), (V{Ntf(224, Words({0}))}));
    Sync();

    // 231: 31 characters are kept; the first four bytes zero: the default name.
    const std::string longName(31, 'n');
    struct Name {
        std::string request;
        std::string now;
    } names[] = {
        {longName + "X", longName},
        {"Stage" + std::string(27, '\0'), "Stage"},
        {std::string(4, '\0') + "ignored" + std::string(21, '\0'), kBleDefaultName},
    };
    for (const Name& n : names) {
        SCOPED_TRACE(n.now);
        EXPECT_EQ(ask(231, n.request, Ntf(233, Padded(n.now, 32))), (V{Ntf(233, Padded(n.now, 32))}));
        EXPECT_EQ(ask(232, "", Ntf(233, Padded(n.now, 32))), (V{Ntf(233, Padded(n.now, 32))}));
    }
    EXPECT_FALSE(fs::exists(rig.board.path("/usr/local/R382/UserData/Ble/local_name.txt")));
    EXPECT_EQ(AskSync(231, std::string(31, 'x')), V{}) << "short: ignored";

    unsigned st = 0, au = 0, co = 0;
    BleTask_StatusGet(&st, &au, &co);
    EXPECT_EQ(AskFor(236, "", Ntf(237, Words({st, au, co}))), (V{Ntf(237, Words({st, au, co}))}));

    // 209: the control app gets 21 01 for a yes; nothing for no or a short request.
    central.TakeNotifies();
    EXPECT_EQ(Without(237, AskSync(209, Words({0}))), V{});
    EXPECT_EQ(Without(237, AskSync(209, std::string(2, '\1'))), V{});
    EXPECT_TRUE(central.TakeNotifies().empty());
    EXPECT_EQ(Without(237, AskSync(209, Words({1}))), V{});
    std::vector<BleCentral::Notify> sent;
    child_process::WaitFor([&] {
        for (BleCentral::Notify& n : central.TakeNotifies())
            sent.push_back(n);
        return !sent.empty();
    }, 120);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].handle, 0x0018);
    EXPECT_EQ(sent[0].data, (std::vector<uint8_t>{0x21, 0x01}));
}

TEST(IpcBt, SwitchingOnTwiceStartsTheHostOnce)
{
    Link();
    Sync();
    const int starts = BleTask_StartsForTest();
    // Without a chip the start fails: its result comes from the task as NTF 221 {0}.
    const Msg failed = Ntf(221, Words({0}));
    V seen = Without(237, AskFor(75, Words({1}), failed));
    EXPECT_EQ(API_BleIsReady(), 1u);
    V again = Without(237, AskSync(75, Words({1})));
    EXPECT_EQ(BleTask_StartsForTest(), starts + 1);
    EXPECT_LE(ThreadsNamed("BleTsk"), 1);
    // Each switch-on is answered; the task's result comes once, on its own thread.
    EXPECT_EQ(std::count(seen.begin(), seen.end(), failed), 1);
    EXPECT_EQ(Without(221, seen), (V{Ntf(77, Words({1}))}));
    EXPECT_EQ(again, (V{Ntf(77, Words({1}))}));
    EXPECT_EQ(Without(237, AskSync(75, Words({0}))), (V{Ntf(222, ""), Ntf(77, Words({0}))}));
    EXPECT_EQ(API_BleIsReady(), 0u);
    EXPECT_EQ(ThreadsNamed("BleTsk"), 0);
}

TEST(IpcCloud, ConsentAndCredential)
{
    LinkRig& rig = Link();
    Sync();
    AppEvent ev;
    while (EventQueue_Poll(&ev) == 0) {
    }
    EXPECT_EQ(AskSync(207), V{});
    ASSERT_EQ(EventQueue_ReceiveT(kRigHangMs, &ev), 0);
    const AppEvent want = AppEvent_Make(EV_SYS_UIEV_CLOUDCONFIRM, 0, 0);
    EXPECT_TRUE(AppEvent_Equals(&ev, &want));

    const std::string dir = rig.board.path("/usr/local/R382/UserData/Cloud");
    fs::create_directories(dir);
    for (std::size_t bytes : {47u, 48u, 49u}) {
        std::ofstream(dir + "/lu_credential.dat", std::ios::binary) << std::string(bytes, 'c');
        EXPECT_EQ(AskSync(259), (V{Res(259, Words({bytes == 48 ? 1u : 0u}))})) << bytes;
    }
    std::ofstream(dir + "/lu_refresh_token.dat") << "token";
    testing::internal::CaptureStdout();
    EXPECT_EQ(API_LuCloud_ClearCredential(), 0);
    EXPECT_EQ(API_LuCloud_ClearCredential(), 0) << "neither file: no error";
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_FALSE(fs::exists(dir + "/lu_credential.dat"));
    EXPECT_FALSE(fs::exists(dir + "/lu_refresh_token.dat"));
    EXPECT_EQ(AskSync(259), (V{Res(259, Words({0}))}));
    // A credential that cannot be removed (a folder with a file in it).
    fs::create_directories(dir + "/lu_credential.dat/x");
    testing::internal::CaptureStdout();
    EXPECT_EQ(API_LuCloud_ClearCredential(), -1);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("[LuCloud] Failed to remove credential (errno="), std::string::npos) << out;
    EXPECT_EQ(out.find("refresh token"), std::string::npos) << out;
    fs::remove_all(dir + "/lu_credential.dat");
}

TEST(IpcCloud, UpdateCheckStartAndProgressWithTheLinkDown)
{
    Link();
    Sync();
    const std::string notes = "Faster amp models";
    const std::string none(476, '\0');
    API_Ipc_NotifyOtaInfo("1.4.0", notes.c_str(), 123456);
    EXPECT_EQ(Sync(), (V{Ntf(210, Padded("1.4.0", 8) + Padded(notes, 464) + Words({123456}))}));
    ASSERT_EQ(API_LuCloud_IsConnected(), 0u);
    // Not connected: status 2 even with an offer pending.
    EXPECT_EQ(AskSync(211), (V{Ntf(212, Words({2}) + none)}));

    // The request cannot be sent: NTF 214 {100, 4}; audio and Bluetooth stay.
    g_AudioRun.store(1);
    testing::internal::CaptureStdout();
    EXPECT_EQ(AskSync(213), (V{Ntf(214, Words({100, 4}))}));
    const std::string out = testing::internal::GetCapturedStdout();
    for (const char* line : {"[API_Ipc] OTA confirmed: 1.4.0", "[API_Ipc] OTA start requested: 1.4.0",
                             "[API_Ipc] API_LuCloud_RequestOta failed"})
        EXPECT_NE(out.find(line), std::string::npos) << line << out;
    EXPECT_EQ(g_AudioRun.load(), 1u) << "a refused request stops nothing";
    // The offer was taken: a second start finds none.
    EXPECT_EQ(AskSync(213), (V{Ntf(212, Words({0}) + none)}));
    uint8_t offer[kOtaOfferBytes];
    EXPECT_EQ(API_Ipc_GetPendingOta(offer), 0);

    // The apply's listeners: results without a sent request only report.
    IpcCloud_OtaResult(0, "1.4.0", nullptr);
    EXPECT_EQ(Sync(), (V{Ntf(214, Words({100, 4}))}));
    IpcCloud_OtaResult(1, "1.4.0", nullptr);
    EXPECT_EQ(Sync(), (V{Ntf(214, Words({100, 3}))}));
    g_AudioRun.store(0);
    struct Progress {
        std::size_t done, total;
        uint32_t percent;
    } progress[] = {{0, 0, 0}, {50, 200, 25}, {199, 200, 99}, {200, 200, 100}, {3000000000u, 4000000000u, 75}};
    for (const Progress& p : progress) {
        IpcCloud_OtaProgress(p.done, p.total, nullptr);
        EXPECT_EQ(Sync(), (V{Ntf(214, Words({p.percent, 0}))})) << p.done << "/" << p.total;
    }
}

namespace {

// 23 networks: 21 open ones, one named with 32 characters, one without DHCP.
std::string Radio()
{
    std::string s = R"({"assoc_ms": 100, "scan_ms": 400, "networks": [)";
    for (int i = 0; i < 21; ++i) {
        char b[200];
        std::snprintf(b, sizeof b,
                      R"({"ssid": "net%02d", "bssid": "02:00:00:00:01:%02x", "level": %d, "flags": "[ESS]"},)", i, i,
                      -40 - i);
        s += b;
    }
    s += R"({"ssid": "abcdefghijklmnopqrstuvwxyz012345", "bssid": "02:00:00:00:02:01", "level": -30,
             "flags": "[WPA2-PSK-CCMP][ESS]", "passphrase": "hunter22"},)";
    s += R"({"ssid": "nodhcp", "bssid": "02:00:00:00:02:02", "level": -90, "flags": "[WPA2-PSK-CCMP][ESS]",
             "passphrase": "12345678", "dhcp": false}]})";
    return s;
}

std::string ConnectRequest(const std::string& ssid33, const std::string& pass)
{
    return Padded(ssid33, 33).substr(0, 33) + Padded(pass, 64);
}

}  // namespace

namespace {

std::atomic<bool> s_Release{false}, s_Held{false}, s_PassphraseWiped{false};
void HoldWorker(void*)
{
    s_Held = true;
    while (!s_Release.load())
        usleep(1000);
}
void Nothing(void*) {}
// The connect job as the worker runs it, then a look at its memory before the worker frees it.
void ConnectAndLook(void* arg)
{
    IpcWifi_ConnectJob(arg);
    const IpcWifiConnectJob* job = static_cast<IpcWifiConnectJob*>(arg);
    bool wiped = true;
    for (char b : job->passphrase)
        wiped = wiped && b == 0;
    s_PassphraseWiped = wiped;
}

void SaveNetwork(const char* ssid, const char* pass)
{
    WifiCredRecord rec = {};
    std::snprintf(rec.ssid, sizeof rec.ssid, "%s", ssid);
    std::snprintf(rec.passphrase, sizeof rec.passphrase, "%s", pass);
    rec.secured = pass[0] ? 1 : 0;
    std::strcpy(rec.region, "00");
    ASSERT_EQ(WifiCredStore_Upsert(&rec), 0);
}

std::string Entry(const std::string& ssid, int8_t signal, uint8_t secured)
{
    return Padded(ssid, 33) + std::string(1, static_cast<char>(signal)) + std::string(1, static_cast<char>(secured));
}

}  // namespace

TEST(IpcWifi, CommandsRunTheirJobsOnTheWifiTask)
{
    LinkRig& rig = Link();
    Sync();
    Global_SetBluetoothOnf(0);
    ASSERT_TRUE(WifiTask_WaitIdleForTest(120000));
    // The jobs' and the monitor's sleeps (the stop, DHCP, the 5 s rounds) are held
    // on a virtual clock that settle() and UntilHeld() move on; the daemon runs in real time.
    struct RealAgain {
        ~RealAgain() { Clock_UseReal(); }
    } real_again;
    Clock_UseVirtual(1700000000000);
    Clock_HoldSleeps(true);
    const auto settle = [] { return AdvanceHeldUntil([] { return WifiTask_WaitIdleForTest(0); }); };
    // The board's wpa_supplicant starts the simulated radio when the driver comes up.
    rig.board.write("/var/lib/wifi_radio.json", Radio());
    auto board_log = [&] { return rig.board.read("/var/log/wpa_peer.log"); };
    struct StopRadio {
        TestBoard& board;
        ~StopRadio()
        {
            const std::string pid = board.read("/var/run/wpa_supplicant.pid");
            if (!pid.empty())
                child_process::Stop(pid_t(std::stol(pid)), SIGTERM, 2);
        }
    } stop_radio{rig.board};

    // 51 answers as 50 with 0 and queues the stop; 50 answers 1 at once and queues
    // the restore, whose driver start the on/off listener reports.
    V r = AskSync(51);
    EXPECT_EQ(r, (V{Res(50, Words({0}))})) << "WifiOff answers as WifiOn";
    EXPECT_EQ(Global_GetWifiOnf(), 0u);
    ASSERT_TRUE(settle());
    r = AskSync(50);
    EXPECT_EQ(Global_GetWifiOnf(), 1u);
    ASSERT_TRUE(settle());
    V more = Sync();
    r.insert(r.end(), more.begin(), more.end());
    EXPECT_EQ(r, (V{Res(50, Words({1})), Res(50, Words({1}))})) << "the answer, then the driver came up";
    ASSERT_TRUE(API_Wifi_DriverLoaded());

    // 52 from 0 scans; a request right after it is answered first.
    ASSERT_EQ(PanelLink_Send(&rig.panel, 2, 52, REQ, 0, Words({0}).data(), 4), 0);
    ASSERT_EQ(PanelLink_Send(&rig.panel, 2, 34, REQ, 0, nullptr, 0), 0);
    r = Through(52, RES);
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(r[0].cmd, 34u);
    EXPECT_EQ(r[1].cmd, 52u);
    ASSERT_EQ(r[1].payload.size(), 12u + 35u * 10u);
    EXPECT_EQ(r[1].payload.substr(0, 12), Words({0, 10, 23}));
    const std::string scans = board_log();
    // From 20: n 3, no new scan.
    r = AskTask(52, Words({20}));
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].payload.size(), 12u + 35u * 3u);
    EXPECT_EQ(r[0].payload.substr(0, 12), Words({20, 3, 23}));
    EXPECT_EQ(board_log(), scans) << "paging does not scan";
    EXPECT_EQ(AskTask(52, Words({23})), (V{Res(52, Words({23, 0, 23}))}));

    // 53: a 33-byte name field uses its first 32 characters.
    const std::string name32 = "abcdefghijklmnopqrstuvwxyz012345";
    testing::internal::CaptureStdout();
    ASSERT_EQ(PanelLink_Send(&rig.panel, 2, 53, REQ, 0, ConnectRequest(name32 + "!", "hunter22").data(), 97), 0);
    Msg m;
    ASSERT_TRUE(WaitFor(54, NTF, &m));
    EXPECT_EQ(m.payload, Words({0}) + Padded(name32, 33));
    char notified[33];
    WifiTask_NotifiedSsidGet(notified, sizeof notified);
    EXPECT_EQ(std::string(notified), name32);

    // 55: the connected network and its signal. (While connected, the monitor's
    // round may report the network at any time: its NTF 54 is left out.)
    r = Without(54, AskTask(55));
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].payload.substr(0, 37), Words({1}) + Padded(name32, 33));
    EXPECT_EQ(static_cast<int8_t>(r[0].payload[37]), -30);

    // Associated without an address (the first lease gone): state 0 and the IP watcher.
    fs::remove(rig.board.path("/sys/class/net/wlan0/ipv4"));
    ASSERT_FALSE(WifiTask_IpWatchRunningForTest());
    // (The marker's answer: the request was taken and its job queued.)
    r = AskSync(53, ConnectRequest("nodhcp", "12345678"));
    // The DHCP wait runs out on the held clock until the IP watcher starts; the
    // job then ends without a sleep, and the watcher's own seconds stay still.
    ASSERT_TRUE(AdvanceHeldUntil([] { return WifiTask_IpWatchRunningForTest(); }))
        << "the DHCP wait runs out on the held clock";
    ASSERT_TRUE(WifiTask_WaitIdleForTest(120000));
    const bool watching = WifiTask_IpWatchRunningForTest();
    more = Sync();
    r.insert(r.end(), more.begin(), more.end());
    // (The monitor may report the network too while the DHCP wait runs.)
    EXPECT_GE(std::count(r.begin(), r.end(), Ntf(54, Words({0}) + Padded("nodhcp", 33))), 1) << "the job's report";
    // The job wipes the passphrase in its memory (run through the task's queue).
    IpcWifiConnectJob* job = static_cast<IpcWifiConnectJob*>(std::calloc(1, sizeof(IpcWifiConnectJob)));
    std::memcpy(job->ssid, name32.data(), name32.size());
    std::strcpy(job->passphrase, "hunter22");
    ASSERT_EQ(WifiTask_QueueJob(ConnectAndLook, job), 0);
    r = Until(Ntf(54, Words({0}) + Padded(name32, 33)));
    const bool idle = settle();
    const std::string out = testing::internal::GetCapturedStdout();
    ASSERT_FALSE(r.empty());
    EXPECT_EQ(r.back(), Ntf(54, Words({0}) + Padded(name32, 33)));
    ASSERT_TRUE(idle);
    EXPECT_TRUE(s_PassphraseWiped.load()) << "the job's passphrase is wiped";
    // The watcher runs, or has already seen the address come.
    EXPECT_TRUE(watching) << out;
    EXPECT_NE(out.find("[API_Ipc] Wi-Fi接続は成立(IPは未取得)。取得を待って通知する"), std::string::npos);
    for (const char* secret : {"hunter22", "12345678"}) {
        EXPECT_EQ(out.find(secret), std::string::npos) << secret;
        EXPECT_EQ(board_log().find(secret), std::string::npos) << secret;
    }

    // The queue full (one job held, sixteen waiting): NTF 54 state 1 at once; scans,
    // status and history only print. (The monitor tells the panel of the network
    // again once the failure was reported: its NTF 54 is left out here.)
    s_Release = false;
    s_Held = false;
    ASSERT_EQ(WifiTask_QueueJob(HoldWorker, nullptr), 0);
    ASSERT_TRUE(RigWaitUntil([] { return s_Held.load(); }));
    for (int i = 0; i < 16; ++i)
        ASSERT_EQ(WifiTask_QueueJob(Nothing, nullptr), 0) << i;
    const Msg still_on = Ntf(54, Words({0}) + Padded(name32, 33));
    bool reported = false;  // the monitor's report may come while the refusals are read
    const auto others = [&](V v) {
        reported = reported || std::count(v.begin(), v.end(), still_on) > 0;
        return Without(54, std::move(v));
    };
    testing::internal::CaptureStdout();
    r = AskSync(53, ConnectRequest("net01", ""));
    EXPECT_EQ(std::count(r.begin(), r.end(), Ntf(54, Words({1}) + std::string(33, '\0'))), 1);
    others(r);
    EXPECT_EQ(others(AskSync(52, Words({0}))), V{});
    EXPECT_EQ(others(AskSync(55)), V{});
    EXPECT_EQ(others(AskSync(239, Words({0}))), V{});
    const std::string refused = testing::internal::GetCapturedStdout();
    s_Release = true;
    ASSERT_TRUE(settle());
    for (const char* line : {"[API_Ipc] Wi-Fiスキャン要求を積めなかった", "[API_Ipc] Wi-Fi状態取得要求を積めなかった",
                             "[API_Ipc] Wi-Fi接続履歴要求を積めなかった"})
        EXPECT_NE(refused.find(line), std::string::npos) << line;
    // Within its 5 s round the monitor reports the network it is still on.
    if (!reported) {
        r = UntilHeld(still_on);
        ASSERT_FALSE(r.empty());
        EXPECT_EQ(r.back(), still_on);
    }

    // 239 pages the saved networks, strongest first, unseen last; 240 joins a saved
    // one (NTF 238 around it, NTF 54 from the connect listener) or refuses at once.
    SaveNetwork("gone", "password1");
    SaveNetwork("net03", "");
    SaveNetwork(name32.c_str(), "hunter22");
    r = Without(54, AskTask(239, Words({0})));
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].payload, Words({0, 3, 3}) + Entry(name32, -30, 1) + Entry("net03", -43, 0) + Entry("gone", -128, 1));
    EXPECT_EQ(Without(54, AskTask(239, Words({2}))), (V{Res(239, Words({2, 1, 3}) + Entry("gone", -128, 1))}));
    ASSERT_EQ(PanelLink_Send(&rig.panel, 2, 240, REQ, 0, Padded("net03", 33).data(), 33), 0);
    EXPECT_EQ(Until(Ntf(238, Words({0}))), (V{Ntf(238, Words({1})), Ntf(54, Words({0}) + Padded("net03", 33)), Ntf(238, Words({0}))}));
    r = AskSync(240, Padded("unknown", 33));
    EXPECT_EQ(std::count(r.begin(), r.end(), Ntf(54, Words({1}) + std::string(33, '\0'))), 1);

    // 55: a failing query gives the name last reported; the driver unloaded an empty name.
    const std::string pid = rig.board.read("/var/run/wpa_supplicant.pid");
    ASSERT_FALSE(pid.empty());
    child_process::Stop(pid_t(std::stol(pid)), SIGTERM, 2);
    WifiTask_SetNotifiedSsid("earlier");
    ASSERT_EQ(PanelLink_Send(&rig.panel, 2, 55, REQ, 0, nullptr, 0), 0);
    ASSERT_TRUE(WaitFor(55, RES, &m));
    EXPECT_EQ(m.payload, Words({1}) + Padded("earlier", 33) + std::string(1, '\x80'));
    fs::remove_all(rig.board.path("/sys/module/brcmfmac"));
    ASSERT_EQ(PanelLink_Send(&rig.panel, 2, 55, REQ, 0, nullptr, 0), 0);
    ASSERT_TRUE(WaitFor(55, RES, &m));
    EXPECT_EQ(m.payload, Words({0}) + std::string(33, '\0') + std::string(1, '\x80'));
    WifiCredStore_Clear();
    Global_SetWifiOnf(0);
}

TEST(FactoryReset, StepsInOrderThenEverythingAtTheFactoryState)
{
    LinkRig& rig = Link();
    EmptyChain_Setup();
    NominalLevel_SetSleepHook([](unsigned) {});
    Sync();
    // Things the reset must undo.
    Global_SetExtPedal(0);
    Global_SetDisplayBrightness(0);
    g_CurPatchNo = 7;
    const std::string ble = rig.board.path("/usr/local/R382/UserData/Ble");
    fs::create_directories(ble);
    std::ofstream(ble + "/ble_nvram_0001.dat") << "bond";
    std::ofstream(ble + "/local_name.txt") << "Mine";
    fs::create_directories(rig.board.path("/usr/local/R382/UserData/Cloud"));
    std::ofstream(rig.board.path("/usr/local/R382/UserData/Cloud/lu_credential.dat")) << std::string(48, 'c');
    WifiCredRecord rec = {};
    std::strcpy(rec.ssid, "home");
    std::strcpy(rec.passphrase, "secret99");
    std::strcpy(rec.region, "00");
    ASSERT_EQ(WifiCredStore_Upsert(&rec), 0);
    char path[64];
    PatchStore_FilePath(3, path, sizeof path);
    std::ofstream(rig.board.path(path), std::ios::binary) << "not a patch";

    static std::vector<std::string> steps;
    steps.clear();
    API_FactoryReset_SetStepHook([](const char* s) { steps.push_back(s); });
    testing::internal::CaptureStdout();
    API_FactoryReset();
    testing::internal::GetCapturedStdout();
    API_FactoryReset_SetStepHook(nullptr);
    EXPECT_EQ(steps, (std::vector<std::string>{"settings", "player", "bluetooth", "wifi", "cloud", "levels", "patch 0",
                                               "wait", "done"}));

    // All its messages were queued before the marker.
    V r = Sync();
    auto at = [&](const Msg& want) {
        for (std::size_t i = 0; i < r.size(); ++i)
            if (r[i] == want)
                return static_cast<int>(i);
        return -1;
    };
    const int name = at(Ntf(233, Padded(kBleDefaultName, 32)));
    const int wifi = at(Res(50, Words({0})));
    const int cloud = at(Ntf(260, Words({0})));
    const int selected = at(Res(26, Words({0})));
    ASSERT_FALSE(r.empty());
    EXPECT_TRUE(name >= 0 && wifi > name && cloud > wifi && selected > cloud) << testing::PrintToString(r);
    EXPECT_EQ(r.back(), Ntf(189, "")) << "FactoryResetDone last";

    EXPECT_EQ(Global_GetExtPedal(), 1u);
    EXPECT_EQ(Global_GetDisplayBrightness(), 2u);
    EXPECT_EQ(g_CurPatchNo, 0u);
    EXPECT_EQ(std::memcmp(&g_CurPatch, &g_StoredPatch, sizeof g_CurPatch), 0) << "stored copy = edit buffer";
    for (uint32_t n = 0; n < 200; ++n) {
        char user[64];
        PatchStore_FilePath(n, user, sizeof user);
        char preset[80];
        std::snprintf(preset, sizeof preset, "/usr/share/R382/preset_data/patch/PATCH%03u.kptc", n);
        std::ifstream a(rig.board.path(user), std::ios::binary), b(rig.board.path(preset), std::ios::binary);
        std::stringstream sa, sb;
        sa << a.rdbuf();
        sb << b.rdbuf();
        ASSERT_EQ(sa.str(), sb.str()) << "patch " << n;
    }
    EXPECT_FALSE(fs::exists(ble + "/ble_nvram_0001.dat"));
    EXPECT_FALSE(fs::exists(ble + "/local_name.txt"));
    EXPECT_FALSE(fs::exists(rig.board.path("/usr/local/R382/UserData/Cloud/lu_credential.dat")));
    EXPECT_FALSE(WifiCredStore_HasAny());
    NominalLevel_SetSleepHook(nullptr);
}

TEST(IpcSys, NandEraseFactoryResetRequestAndMasterGain)
{
    Link();
    Sync();
    testing::internal::CaptureStdout();
    EXPECT_EQ(AskSync(57), V{});
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "NAND Erase is disabled.\n");
    AppEvent ev;
    while (EventQueue_Poll(&ev) == 0) {
    }
    EXPECT_EQ(AskSync(58), V{});
    ASSERT_EQ(EventQueue_ReceiveT(kRigHangMs, &ev), 0);
    const AppEvent want = AppEvent_Make(EV_SYS_UIEV_FACTORYRESET, 0, 0);
    EXPECT_TRUE(AppEvent_Equals(&ev, &want));
    // 256: the master gain to 1.0 over the master level (direct while smoothing is off).
    // The link thread writes the gain word; it is read as the audio thread reads it.
    Smooth_Disable();
    API_MasterLvlSet(0);
    EXPECT_EQ(SharedWord_Load(Engine_GetMasterGainPtr()), 0.0f);
    EXPECT_EQ(AskSync(256), V{});
    EXPECT_EQ(SharedWord_Load(Engine_GetMasterGainPtr()), 1.0f);
    EXPECT_EQ(Global_GetMasterLvl(), 0u) << "the stored level stays";
}
