// The cloud WebSocket link and the OTA download against the cloud peer.
#include "anon_memory.h"
#include "cloud_rig.h"

#include "common/kfwc_verify.h"
#include "fxcore/core/startup/system.h"
#include "fxcore/link/api/net/api_cloud.h"
#include "fxcore/net/cloud/cloud_request.h"
#include "fxcore/net/cloud/lu_cloud_api.h"
#include "fxcore/net/cloud/lu_cloud_api_testing.h"
#include "fxcore/net/cloud/lu_cloud_ota_testing.h"
#include "fxcore/net/cloud/ota_apply.h"
#include "platform/clock/clock.h"
#include "support/bank_board.h"
#include "support/kfwc_fixture.h"
#include "support/stdout_of.h"

#include <gtest/gtest.h>
#include <openssl/sha.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <mutex>
#include <regex>
#include <thread>
#include <unistd.h>

using nlohmann::json;
using namespace cloud_rig;

namespace {

// Standard output to a file for the whole test (the link prints on its own task).
class Output {
public:
    // Flushing first sends text already buffered to the old output, not into the file. saved_
    // keeps the old descriptor for the destructor.
    Output()
    {
        std::fflush(stdout);
        path_ = kfwc_dir_.path() + "/stdout";
        fd_ = open(path_.c_str(), O_CREAT | O_RDWR | O_TRUNC, 0600);
        saved_ = dup(STDOUT_FILENO);
        dup2(fd_, STDOUT_FILENO);
    }
    ~Output()
    {
        // The last buffered text must reach the file before descriptor 1 is switched back. The
        // captured text is shown only if the test has failed, on stderr.
        std::fflush(stdout);
        dup2(saved_, STDOUT_FILENO);
        close(saved_);
        close(fd_);
        if (::testing::Test::HasFailure())
            std::fprintf(stderr, "--- output ---\n%s--- end ---\n", kfwc::Slurp(path_).c_str());
    }
    std::string text() const
    {
        // The link prints through the same stdio buffer, so without the flush its latest lines
        // could be missing from the file.
        std::fflush(stdout);
        return kfwc::Slurp(path_);
    }
    bool Has(const std::string& line) const { return text().find(line) != std::string::npos; }

private:
    // Members are destroyed after the destructor's body, so the folder still exists when the body
    // reads path_.
    kfwc::Dir kfwc_dir_;
    std::string path_;
    int fd_ = -1, saved_ = -1;
};

bool WaitFor(const std::function<bool()>& ok, double seconds = 120)
{
    // Measures real time, since the rig puts the program's own clock into virtual mode. The
    // condition is tried once more after the deadline, so a change during the last sleep still
    // counts.
    auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < end) {
        if (ok())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return ok();
}

// What the device sent over the WebSocket, parsed with keys in order.
std::vector<nlohmann::ordered_json> Sent(const CloudPeer& peer, const std::string& type = "")
{
    // Reads the peer's log afresh on each call, so it can be polled with WaitFor. An empty type
    // selects messages of any type.
    std::vector<nlohmann::ordered_json> out;
    for (const json& r : peer.Log())
        if (r.value("ws", "") == "recv") {
            // The log entry holds the message as text. Parsing it as ordered_json keeps the key
            // order as sent; plain json would sort the keys and hide a wrong order.
            nlohmann::ordered_json m = nlohmann::ordered_json::parse(r["text"].get<std::string>());
            if (type.empty() || m.value("type", "") == type)
                out.push_back(m);
        }
    return out;
}

// Log entries of one WebSocket event kind, such as "close" with its code.
std::vector<json> WsEvents(const CloudPeer& peer, const std::string& kind)
{
    std::vector<json> out;
    for (const json& r : peer.Log())
        if (r.value("ws", "") == kind)
            out.push_back(r);
    return out;
}

// One call of the OTA callback. In these tests kind 0 carries a command's payload and kind 1 that
// of an ota_available message.
struct Message {
    int kind;
    std::string id, json;
};
// Guards s_Messages, which the callback fills while the test's thread reads it.
std::mutex s_MsgLock;
std::vector<Message> s_Messages;

// Stands in for the callback but passes the call on to System_OnOtaAvailable, so the normal
// handling and its output still take place. The strings are copied, so the list does not depend on
// the pointers after the call.
void s_Record(int kind, const char* id, const char* text)
{
    {
        // The inner block releases the lock before the handler runs, so the handler is never
        // called with it held.
        std::lock_guard<std::mutex> g(s_MsgLock);
        s_Messages.push_back({kind, id, text});
    }
    System_OnOtaAvailable(kind, id, text);
}

std::vector<Message> Messages()
{
    // Returns a copy, which the test can examine without the lock.
    std::lock_guard<std::mutex> g(s_MsgLock);
    return s_Messages;
}

// 48 bytes as a credential file needs: the first 16 become the device id that the status test
// expects.
const std::string kCred = Pattern(48, 7);

// Fixture for tests that run the link against a peer. StartOn() prepares everything but does not
// start the link, so a test can set its script first and then start. script_ mirrors what Out()
// and Append() sent to the peer; a direct peer_->Script() call replaces the peer's script without
// changing that mirror.
class LinkTest : public ::testing::Test {
protected:
    void StartOn(const TestBoard& board)
    {
        // The peer comes first because its constructor resets the cloud state and loads the
        // configuration. The recording callback is set last, after the link reset and with an
        // empty list.
        peer_ = std::make_unique<CloudPeer>(board);
        WriteCredentials(board, kCred);
        LuCloudApi_ResetLinkForTest();
        {
            std::lock_guard<std::mutex> g(s_MsgLock);
            s_Messages.clear();
        }
        LuCloudApi_SetOtaCallback(s_Record);
    }
    void TearDown() override
    {
        // The link and the download task both talk to the peer, so they are ended before it is
        // destroyed. A test may have stopped them or dropped peer_ itself already.
        LuCloudApi_Stop();
        LuCloudOta_Join();
        peer_.reset();
    }
    void Out(const json& entries)
    {
        // Replaces the whole list of outgoing messages; Append() keeps the earlier entries and
        // adds one.
        script_["ws_out"] = entries;
        peer_->Script(script_);
    }
    void Append(const json& entry)
    {
        if (!script_.contains("ws_out"))
            script_["ws_out"] = json::array();
        script_["ws_out"].push_back(entry);
        peer_->Script(script_);
    }
    // The device sends a status once connected, so its arrival at the peer proves that the link is
    // up and carrying messages.
    bool Connected() { return WaitFor([&] { return !Sent(*peer_, "status").empty(); }); }

    std::unique_ptr<CloudPeer> peer_;
    json script_ = json::object();
};

bool IsUuid4(const std::string& id)
{
    // The fixed 4 is the UUID version, and 8, 9, a or b in the fourth group marks the variant.
    return std::regex_match(id, std::regex("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}"));
}

}  // namespace

TEST_F(LinkTest, MessagesWithThePeer)
{
    TestBoard board;
    StartOn(board);
    Output out;
    // Not started yet: a request is refused with -1, as it is again after the stop at the end.
    EXPECT_EQ(LuCloudApi_SendOtaRequest("1.2.0"), -1);
    ASSERT_EQ(LuCloudApi_Start(nullptr), 0);
    ASSERT_TRUE(Connected()) << out.text();
    EXPECT_EQ(LuCloudApi_IsConnected(), 1);
    const std::vector<json> opened = peer_->Requests("GET", "/ws/device");
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0]["headers"]["authorization"], "Bearer peer-access-token");
    EXPECT_EQ(opened[0]["headers"]["origin"], "http://api.r382.test");
    EXPECT_EQ(opened[0]["headers"]["host"], "api.r382.test");

    // The status on connection: keys in order, the board's values.
    nlohmann::ordered_json st = Sent(*peer_, "status")[0];
    std::vector<std::string> keys, pkeys;
    for (auto& [k, v] : st.items())
        keys.push_back(k);
    for (auto& [k, v] : st["payload"].items())
        pkeys.push_back(k);
    EXPECT_EQ(keys, (std::vector<std::string>{"type", "id", "timestamp", "payload"}));
    EXPECT_EQ(pkeys, (std::vector<std::string>{"state", "firmware", "battery", "storage_free_mb", "device_id"}));
    EXPECT_EQ(st["payload"]["state"], "idle");
    const std::string fw = System_GetVersion(2);
    EXPECT_EQ(st["payload"]["firmware"], fw.empty() ? "v1.0.0" : fw);
    EXPECT_EQ(st["payload"]["battery"], 100);
    EXPECT_EQ(st["payload"]["device_id"], DeviceIdOf(kCred));
    EXPECT_GT(st["payload"]["storage_free_mb"].get<int64_t>(), 0);
    // Exact equality can hold because the clock is virtual and this test does not advance it.
    EXPECT_EQ(st["timestamp"].get<int64_t>(), LuCloudApi_Now());
    EXPECT_TRUE(IsUuid4(st["id"])) << st["id"];

    // The long notes make the message big enough to be split into four real fragments below.
    const json offer = {{"version", "1.4.0"}, {"release_notes", {{"en", std::string(300, 'n')}}}, {"size", 4096}};
    // Of these six, only c-1 and o-1 may reach the callback: the ping is answered by a pong, c-2
    // has no payload, x-1 has no type, and the url comes without consent.
    Out({{{"json", {{"type", "ping"}, {"id", "p-1"}}}},
         {{"json", {{"type", "command"}, {"id", "c-1"}, {"payload", {{"action", "apply_patch"}}}}}},
         {{"json", {{"type", "command"}, {"id", "c-2"}}}},
         {{"json", {{"id", "x-1"}, {"payload", {{"action", "apply_patch"}}}}}},
         {{"json", {{"type", "ota_available"}, {"id", "o-1"}, {"payload", offer}}}, {"fragments", 4}},
         {{"json", {{"type", "ota_url"}, {"id", "u-1"}, {"payload", {{"url", "https://x/"}, {"size", 500}}}}}}});
    // The url is last in the list, so its discard line shows that the messages before it were
    // handled and that the count of two below is final.
    ASSERT_TRUE(WaitFor([&] { return out.Has("ota_url discarded: no pending user consent."); })) << out.text();
    ASSERT_TRUE(WaitFor([&] { return !Sent(*peer_, "command_ack").empty(); }));
    const std::vector<Message> got = Messages();
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].kind, 0);
    EXPECT_EQ(got[0].id, "c-1");
    EXPECT_EQ(json::parse(got[0].json), json({{"action", "apply_patch"}}));
    EXPECT_EQ(got[1].kind, 1);  // four fragments, one message
    EXPECT_EQ(got[1].id, "o-1");
    EXPECT_EQ(json::parse(got[1].json), offer);
    EXPECT_TRUE(out.Has("[System] OTA available: 1.4.0 -> Requesting confirmation dialog"));

    const auto pongs = Sent(*peer_, "pong");
    ASSERT_EQ(pongs.size(), 1u);
    EXPECT_EQ(pongs[0]["payload"], nlohmann::ordered_json::object());
    EXPECT_TRUE(IsUuid4(pongs[0]["id"]));
    EXPECT_NE(pongs[0]["id"], st["id"]);
    const auto acks = Sent(*peer_, "command_ack");
    EXPECT_EQ(acks[0]["payload"], nlohmann::ordered_json({{"ref_id", "c-1"}, {"status", "ok"}}));
    EXPECT_TRUE(out.Has("[LuCloudApi] Sending ACK for ref_id: c-1"));

    // Requests: battery clamped, and several at once all reach the peer.
    for (auto [battery, expect] : {std::pair{150, 100}, std::pair{-5, 0}}) {
        LuCloudApi_SetBattery(battery);
        LuCloudApi_RequestStatus("busy");
        LuCloudApi_SendCommandAck("c-9", "done");
        // The init-capture is needed because C++17 lambdas can't capture a structured binding
        // directly.
        ASSERT_TRUE(WaitFor([&, expect = expect] {
            for (const auto& m : Sent(*peer_, "status"))
                if (m["payload"]["state"] == "busy" && m["payload"]["battery"] == expect)
                    return true;
            return false;
        })) << battery;
    }
    // One acknowledgement for c-1 and one c-9 from each of the two rounds make three.
    ASSERT_TRUE(WaitFor([&] { return Sent(*peer_, "command_ack").size() >= 3; }));
    EXPECT_EQ(LuCloudApi_SendOtaRequest("1.4.0"), 0);
    ASSERT_TRUE(WaitFor([&] { return !Sent(*peer_, "ota_request").empty(); }));
    EXPECT_EQ(Sent(*peer_, "ota_request")[0]["payload"], nlohmann::ordered_json({{"version", "1.4.0"}}));

    // A clean stop: close 1000, then the loop's line.
    LuCloudApi_Stop();
    EXPECT_TRUE(out.Has("[LuCloudApi] Stop requested. Initiating clean shutdown..."));
    EXPECT_TRUE(out.Has("[LuCloudApi] WS closed cleanly. Exiting loop.")) << out.text();
    const auto closes = WsEvents(*peer_, "close");
    ASSERT_EQ(closes.size(), 1u);
    EXPECT_EQ(closes[0]["code"], 1000);
    // Down: requests are dropped.
    EXPECT_EQ(LuCloudApi_SendOtaRequest("1.4.0"), -1);
    EXPECT_EQ(LuCloudApi_IsConnected(), 0);
}

TEST_F(LinkTest, StopAgainstAPeerHoldingTheClose)
{
    TestBoard board;
    StartOn(board);
    Output out;
    // Sent before the start, so the peer already knows to leave the closing handshake unanswered.
    peer_->Script({{"ws_hold_close", true}});
    ASSERT_EQ(LuCloudApi_Start(nullptr), 0);
    ASSERT_TRUE(Connected()) << out.text();
    // Stop() is timed with the real clock: the link must give up by itself after at least two and
    // under three seconds, although no one advances the virtual clock.
    const auto t0 = std::chrono::steady_clock::now();
    LuCloudApi_Stop();
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    EXPECT_TRUE(out.Has("[LuCloudApi] Shutdown timeout (3s). Forcing exit.")) << out.text();
    EXPECT_LT(s, 3.0);
    EXPECT_GE(s, 2.0);
}

TEST_F(LinkTest, BackOffOnTheClock)
{
    TestBoard board;
    StartOn(board);
    Output out;
    const std::string auth = "/v1/hw/account/auth";
    json fail = json::array();
    // Twenty answers are more than this phase uses: one first attempt, seven timed ones and one
    // after the notice.
    for (int i = 0; i < 20; ++i)
        fail.push_back({{"code", 500}, {"body", "down"}});
    json drops = json::array();
    for (int i = 0; i < 20; ++i)
        drops.push_back({{"drop", true}});
    peer_->Script({{"rules", {{{"path", auth}, {"answers", fail}}}}});
    ASSERT_EQ(LuCloudApi_Start(nullptr), 0);
    auto count = [&] { return peer_->Requests("POST", auth).size(); };
    ASSERT_TRUE(WaitFor([&] { return count() == 1; }));
    // The wait doubles from 2 to 32 s and then stays at 60. Each round stops one second short,
    // gives a wrong early attempt 200 ms of real time to show up, then adds the last second and
    // expects exactly one more request.
    for (int delay : {2, 4, 8, 16, 32, 60, 60}) {
        const std::size_t n = count();
        Clock_Advance(delay * 1000 - 1000);
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        EXPECT_EQ(count(), n) << "early, delay " << delay;
        Clock_Advance(1000);
        EXPECT_TRUE(WaitFor([&] { return count() == n + 1; })) << "delay " << delay;
    }
    // A network-up notice: at once.
    LuCloudApi_NotifyNetworkUp();
    // One first attempt and seven from the loop make eight; the notice brings the ninth without
    // any clock advance.
    EXPECT_TRUE(WaitFor([&] { return count() == 9; }));
    EXPECT_TRUE(out.Has("[LuCloudApi] Network up. Retrying immediately."));
    // No answer at all: 2 s.
    peer_->Script({{"rules", {{{"path", auth}, {"answers", drops}}}}});
    // Lets the wait after the ninth attempt run out, so that the tenth is the first to meet a
    // dropped connection.
    Clock_Advance(4000);
    ASSERT_TRUE(WaitFor([&] { return count() == 10; }));
    Clock_Advance(1000);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    // After a drop, one second is still too early; the eleventh attempt comes with the second one.
    EXPECT_EQ(count(), 10u);
    Clock_Advance(1000);
    EXPECT_TRUE(WaitFor([&] { return count() == 11; }));
    // A connection resets it: after it drops, the next attempt comes 2 s later.
    peer_->Script(json::object());
    // The 2 s wait after the eleventh attempt ends here. With the rules gone, login succeeds and
    // the link connects.
    Clock_Advance(2000);
    ASSERT_TRUE(Connected()) << out.text();
}

// ---------------------------------------------------------------------------
// The OTA download, with recording callbacks in place of the apply.

namespace {

// Record of one download, written by the callbacks and read by the test, both under the lock. The
// test clears it before each case.
struct Feeds {
    std::mutex lock;
    std::vector<std::size_t> blocks;
    std::vector<int> results;
    std::size_t next = 0;  // what the feed asks for next
} s_Feeds;

int s_StartRec(std::size_t, const char*, void*) { return 0; }
// Accepts each block, notes its length and asks for s_Feeds.next bytes more. With next at 1000, a
// 3000-byte body arrives as 128, 1000, 1000 and 872: the first size is set at registration and the
// last is what remains.
int s_FeedRec(const unsigned char*, std::size_t len, std::size_t, std::size_t, std::size_t* next, void*)
{
    std::lock_guard<std::mutex> g(s_Feeds.lock);
    s_Feeds.blocks.push_back(len);
    *next = s_Feeds.next;
    return 0;
}
// Keeps results in a list, so that a second finish call for the same download would show up.
void s_FinishRec(int result, const char*, void*)
{
    std::lock_guard<std::mutex> g(s_Feeds.lock);
    s_Feeds.results.push_back(result);
}

// SHA-256 as 64 lowercase hex digits, the form used in an offer's checksum. The buffer holds two
// digits and the null.
std::string Hex(const std::string& bytes)
{
    unsigned char d[32];
    SHA256(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), d);
    std::string h;
    char b[3];
    for (unsigned char c : d) {
        std::snprintf(b, sizeof b, "%02x", c);
        h += b;
    }
    return h;
}

}  // namespace

TEST(LuCloudOta, DownloadCasesAgainstThePeer)
{
    if (!kfwc::HaveKey())
        GTEST_SKIP() << "the build's key is not a test pair";
    TestBoard board;
    CloudPeer peer(board);
    kfwc::Dir dir;
    const std::string one = kfwc::Make(dir, "--bare " + dir.file("one", "x") + " --version-code 0x01040000");
    const std::string big = kfwc::Make(dir, "--bare " + dir.file("big", Pattern(3000, 4)) + " --version-code 0x01040000");
    const std::string badsig = kfwc::Make(dir, "--bare " + dir.file("bs", Pattern(3000, 4)) +
                                                   " --version-code 0x01040000 --set 200=0");
    WriteFile(peer.files() + "/one", one);
    WriteFile(peer.files() + "/big", big);
    WriteFile(peer.files() + "/badsig", badsig);
    const std::string base = "https://files.r382.test:" + std::to_string(peer.port()) + "/signed/";
    // The cases rely on this size: a 128-byte header and one body byte.
    ASSERT_EQ(one.size(), 129u);

    // Builds an offer by way of the JSON parser, as a message from the server would. A name
    // containing "://" is taken as a full URL, others are placed under /signed/. Without a sum the
    // checksum key is left out altogether.
    auto offer = [&](const std::string& name, uint64_t size, const std::string& sum = "") {
        json p = {{"url", name.find("://") == std::string::npos ? base + name : name}, {"size", size}, {"version", "1.4.0"}};
        if (!sum.empty())
            p["checksum"] = sum;
        OtaOffer o;
        EXPECT_EQ(LuCloudOta_ParseUrlPayload(p.dump().c_str(), &o), 0);
        return o;
    };
    // One answer for each of the five tries, each sending the whole file where a range was asked
    // for.
    json whole = json::array();
    for (int i = 0; i < 5; ++i)
        whole.push_back({{"whole", true}});
    // One download and what it must leave behind: the finish result, the body blocks fed, the
    // number of GET requests and a line of output. A full run of the 3128-byte file takes five
    // requests, one for the header and four for the body. Cases refused on the header stop after
    // one, and the file URL makes none.
    struct Case {
        const char* name;
        OtaOffer offer;
        json rules;
        uint32_t baseline;
        int result;
        std::vector<std::size_t> blocks;
        std::size_t requests;
        const char* line;
    } cases[] = {
        {"one-byte body", offer("one", 129), json::array(), 0x01000000, 0, {1}, 2, "Verify OK"},
        {"body size off by one", offer("one", 130), json::array(), 0x01000000, 2, {}, 1,
         "[LuCloudOta] body size mismatch: hdr=1 msg_body=2"},
        {"baseline 0", offer("one", 129), json::array(), 0, 5, {}, 1, "Rollback blocked (early)"},
        {"whole file for a range", offer("big", big.size()),
         json::array({{{"path", "/signed/big"}, {"answers", whole}}}), 0x01000000, 1, {}, 5, "retry 5/5"},
        {"63 digits: no checksum", offer("big", big.size(), Hex(big).substr(0, 63)), json::array(), 0x01000000, 0,
         {128, 1000, 1000, 872}, 5, "Verify OK"},
        {"sha256: prefix, right", offer("big", big.size(), "sha256:" + Hex(big)), json::array(), 0x01000000, 0,
         {128, 1000, 1000, 872}, 5, "Verify OK"},
        {"wrong checksum", offer("big", big.size(), Hex(one)), json::array(), 0x01000000, 3,
         {128, 1000, 1000, 872}, 5, "checksum mismatch (download corrupted)."},
        {"bad signature", offer("badsig", badsig.size()), json::array(), 0x01000000, 4, {128, 1000, 1000, 872}, 5,
         "[LuCloudOta] Signature verification failed."},
        {"401 on a range", offer("big", big.size()),
         json::array({{{"path", "/signed/big"}, {"answers", {{{"code", 401}, {"body", "no"}}}}}}), 0x01000000, 1, {}, 1,
         "Signed URL expired/forbidden (HTTP 401). Aborting."},
        {"file:// url", offer("file:///etc/passwd", 500), json::array(), 0x01000000, 1, {}, 0,
         "Signed URL refused: only https is fetched."},
    };
    LuCloudOta_SetApplyCallbacks(s_FeedRec, s_FinishRec, 128, nullptr);
    LuCloudOta_SetStartCallback(s_StartRec);
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Begin() empties the script and moves the log mark, so the case's rules are sent after it
        // and its request count starts at zero.
        peer.Begin();
        peer.Script({{"rules", c.rules}});
        LuCloudOta_SetBaseline(c.baseline);
        {
            std::lock_guard<std::mutex> g(s_Feeds.lock);
            s_Feeds.blocks.clear();
            s_Feeds.results.clear();
            s_Feeds.next = 1000;
        }
        // This and the next line discard progress and sleeps left from the previous case.
        LuCloudApi_TakeProgressLog();
        Sleeps();
        const std::string text = StdoutOf([&] {
            // Start only launches the task; Join waits for it, so the results, blocks and output
            // are complete when they are checked.
            ASSERT_EQ(LuCloudOta_Start(&c.offer), 0);
            LuCloudOta_Join();
        });
        std::lock_guard<std::mutex> g(s_Feeds.lock);
        EXPECT_EQ(s_Feeds.results, std::vector<int>{c.result}) << text;
        // Results 3 and 4 are found only once the whole body has been fed, so their blocks are
        // compared too. The other failures must not feed anything.
        if (c.result == 0 || c.result == 3 || c.result == 4) {
            EXPECT_EQ(s_Feeds.blocks, c.blocks);
        } else {
            EXPECT_TRUE(s_Feeds.blocks.empty());
        }
        EXPECT_EQ(peer.Requests("GET", c.offer.url[8] == '/' ? "" : "/signed/" + std::string(std::strrchr(c.offer.url, '/') + 1)).size(), c.requests);
        EXPECT_NE(text.find(c.line), std::string::npos) << text;
        const std::string progress = LuCloudApi_TakeProgressLog();
        // The final event must end the log: 13 and 8 are the lengths of the two texts.
        EXPECT_EQ(progress.rfind(c.result == 0 ? "100 completed" : "0 failed"), progress.size() - (c.result == 0 ? 13 : 8))
            << progress;
        // Five tries have four waits between them: 1, 2, 4 and 8 s, each plus up to 999 ms.
        if (std::string(c.name) == "whole file for a range")
            ExpectRetryWaits(Sleeps(), 4);
        if (std::string(c.name) == "sha256: prefix, right") {
            // Percentages are of the body, rounded down: 128 of 3000 bytes is 4, 1128 is 37 and
            // 2128 is 70.
            EXPECT_EQ(progress, "0 downloading\n4 downloading\n37 downloading\n70 downloading\n100 downloading\n"
                                "100 verifying\n100 completed");
            uint8_t d[32];
            EXPECT_EQ(LuCloudOta_VerifiedDigestGet(d), 0);
        }
    }
    // Refused before any task.
    OtaOffer small = offer("one", 128);
    EXPECT_NE(StdoutOf([&] { EXPECT_EQ(LuCloudOta_Start(&small), -1); }).find("[LuCloudOta] Invalid params."),
              std::string::npos);
    // Versions.
    EXPECT_EQ(LuCloudOta_ParseVersion("1.4.2"), 0x01040200u);
    // Major, minor and patch take one byte each from the top down, and missing parts are zero, so
    // "2" gives 0x02000000.
    EXPECT_EQ(LuCloudOta_ParseVersion("2"), 0x02000000u);
    EXPECT_EQ(StdoutOf([] { EXPECT_EQ(LuCloudOta_ParseVersion("v1.0.0"), 0u); }),
              "[LuCloudOta] cannot parse version \"v1.0.0\". Cloud OTA will be rejected.\n");
    // 256 does not fit in its byte, so the whole version is rejected as 0.
    EXPECT_EQ(LuCloudOta_ParseVersion("1.256.0"), 0u);
}

// ---------------------------------------------------------------------------
// The whole road on a fixture board: offer, consent, request, url, apply.

TEST_F(LinkTest, UpdateRoadOnAFixtureBoard)
{
    if (!kfwc::HaveKey())
        GTEST_SKIP() << "the build's key is not a test pair";
    kfwc::Dir dir;
    const std::string root = Pattern(70000, 9);
    const std::string c = kfwc::Make(dir, "--entry rootfs=" + dir.file("root", root) +
                                              " --version-code 0x01040000 --version-text 105_206_1.4.0");
    std::string broken = c;
    // Flips one bit near the end of the body and leaves the header intact, so the fault shows only
    // when the signature is checked after the download.
    broken[c.size() - 10] ^= 1;
    for (const bool good : {true, false}) {
        SCOPED_TRACE(good ? "signed" : "one body byte changed");
        BankBoard board("--fsbl 1.0.3 --fip 2.0.5");
        bank::SetEnv("main_boot_bank", "A");
        System_ResetVersionCache();
        StartOn(board);
        // The fixture object lives through both rounds, so the messages of the first must be
        // cleared for the second.
        script_ = json::object();
        WriteFile(peer_->files() + "/fw", good ? c : broken);
        Output out;
        // Written by the OTA task, read here.
        std::atomic<int> ok{-1};
        // The baseline lies below the offered 1.4.0, so the rollback check lets the update
        // through.
        API_LuCloud_SetRollbackBaseline("1.0.0");
        ASSERT_EQ(API_LuCloud_Init(nullptr), 0);
        // The callback is a plain function pointer and can't capture, so ok travels as the user
        // pointer. It stays -1 until a result arrives.
        OtaApply_SetResultCallback([](int r, const char*, void* p) { static_cast<std::atomic<int>*>(p)->store(r); }, &ok);
        ASSERT_TRUE(Connected()) << out.text();
        Append({{"json", {{"type", "ota_available"}, {"id", "o-1"}, {"payload", {{"version", "1.4.0"}, {"size", c.size()}}}}}});
        ASSERT_TRUE(WaitFor([&] { return !Messages().empty(); }));
        // Consent has to be given before the url arrives; otherwise the url is discarded, as the
        // first link test shows.
        LuCloudApi_ConsentGiven();
        ASSERT_EQ(LuCloudApi_SendOtaRequest("1.4.0"), 0);
        ASSERT_TRUE(WaitFor([&] { return !Sent(*peer_, "ota_request").empty(); }));
        const std::string url = "https://files.r382.test:" + std::to_string(peer_->port()) + "/signed/fw";
        Append({{"json", {{"type", "ota_url"}, {"id", "u-1"},
                          {"payload", {{"url", url}, {"size", c.size()}, {"version", "1.4.0"}}}}}});
        ASSERT_TRUE(WaitFor([&] { return ok.load() != -1; }, 120)) << out.text();
        LuCloudOta_Join();
        const std::vector<json> ranges = peer_->Requests("GET", "/signed/fw");
        ASSERT_GE(ranges.size(), 3u);
        // The first range is the 128-byte header, the second the first 128 bytes of the body.
        EXPECT_EQ(ranges[0]["headers"]["range"], "bytes=0-127");
        EXPECT_EQ(ranges[1]["headers"]["range"], "bytes=128-255");
        if (good) {
            EXPECT_EQ(ok.load(), 1) << out.text();
            EXPECT_EQ(bank::GetEnv("main_boot_bank"), "B");
            EXPECT_EQ(board.read("/dev/ubi0_5"), root);
            EXPECT_TRUE(WaitFor([&] {
                for (const auto& m : Sent(*peer_, "ota_progress"))
                    if (m["payload"]["status"] == "applying")
                        return true;
                return false;
            })) << out.text();
        } else {
            // The failed check must leave the boot bank at A, so the board still starts its old
            // system.
            EXPECT_EQ(ok.load(), 0);
            EXPECT_TRUE(out.Has("[LuCloudOta] OTA failed: result=4")) << out.text();
            EXPECT_EQ(bank::GetEnv("main_boot_bank"), "A");
            EXPECT_TRUE(WaitFor([&] {
                for (const auto& m : Sent(*peer_, "ota_progress"))
                    if (m["payload"]["status"] == "failed")
                        return true;
                return false;
            }));
        }
        // A second url while none runs starts again; here the consent stays recorded.
        LuCloudApi_Stop();
        // The callback holds a pointer to ok, which goes out of scope at the end of this round.
        OtaApply_SetResultCallback(nullptr, nullptr);
        OtaApply_Reset();
        peer_.reset();
    }
}

// ---------------------------------------------------------------------------
// Measured run: the container is never stored whole. 8 and 64 MiB root file
// systems are downloaded and applied; the anonymous memory the run adds is
// sampled at every apply step (printed), and the throughput is printed as a
// share of one plain fetch of the same file over the same loopback TLS.

namespace {

// Highest sample of the current run; the test sets it to the starting figure before each download.
std::atomic<long> s_PeakKiB{0};
void s_Sample()
{
    long now = AnonMemoryKiB();
    long peak = s_PeakKiB.load();
    // Raises the peak without a lock. A failed exchange reloads peak with the stored value, so the
    // loop ends once this sample is stored or a larger one is already there.
    while (now > peak && !s_PeakKiB.compare_exchange_weak(peak, now)) {
    }
}

}  // namespace

TEST(LuCloudOta, DownloadAndApplyMemory)
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "memory figures of plain builds only";
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
    GTEST_SKIP() << "memory figures of plain builds only";
#endif
#endif
    if (!kfwc::HaveKey())
        GTEST_SKIP() << "the build's key is not a test pair";
    kfwc::Dir dir;
    // Two sizes under one fixed limit: if memory grew with the container, the larger run would
    // exceed it.
    for (int mib : {8, 64}) {
        SCOPED_TRACE(mib);
        BankBoard board("--fsbl 1.0.3 --fip 2.0.5");
        bank::SetEnv("main_boot_bank", "A");
        System_ResetVersionCache();
        CloudPeer peer(board);
        // The test itself holds the container in memory, but it is built before the starting
        // figure is taken and so does not count as growth.
        const std::string c = kfwc::Make(dir, "--entry rootfs=" + dir.file("root", Pattern(mib << 20, 5)) +
                                                  " --version-code 0x01040000 --version-text 105_206_1.4.0");
        WriteFile(peer.files() + "/fw", c);
        const std::string url = "https://files.r382.test:" + std::to_string(peer.port()) + "/signed/fw";

        // A plain fetch of the whole file, for the comparison.
        auto t0 = std::chrono::steady_clock::now();
        {
            CloudRequest req;
            ASSERT_EQ(req.Open(url.c_str(), 120, 0), CloudRequest::kOpened);
            // Returning s * n tells curl that the data was consumed; another count would abort the
            // transfer. The plus turns the lambda into a function pointer, which the variadic
            // curl_easy_setopt needs.
            curl_easy_setopt(req.handle(), CURLOPT_WRITEFUNCTION,
                             +[](void*, std::size_t s, std::size_t n, void*) { return s * n; });
            long http = 0;
            ASSERT_EQ(req.Perform(&http), CURLE_OK);
            ASSERT_EQ(http, 200);
        }
        const double plain = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();

        // A plain int is enough, as it is read only after Join has returned.
        int ok = -1;
        std::string text = StdoutOf([&] {
            OtaApply_Init();
            OtaApply_SetResultCallback([](int r, const char*, void* p) { *static_cast<int*>(p) = r; }, &ok);
            OtaApply_SetProgressCallback([](std::size_t, std::size_t, void*) { s_Sample(); }, nullptr);
            LuCloudOta_SetBaseline(0x01000000);
            OtaOffer offer;
            const json p = {{"url", url}, {"size", c.size()}, {"version", "1.4.0"}};
            ASSERT_EQ(LuCloudOta_ParseUrlPayload(p.dump().c_str(), &offer), 0);
            // Taken after the offer is parsed and just before the start, so the growth covers the
            // download and apply alone.
            const long before = AnonMemoryKiB();
            s_PeakKiB = before;
            t0 = std::chrono::steady_clock::now();
            ASSERT_EQ(LuCloudOta_Start(&offer), 0);
            LuCloudOta_Join();
            const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
            const long growth = s_PeakKiB - before;
            // Goes to stderr because StdoutOf captures standard output. A plain fetch of 2 s
            // against a run of 4 s prints as 50%.
            std::fprintf(stderr,
                         "download and apply of %d MiB: peak memory growth %ld KiB; %.1f MiB/s, %.0f%% of a plain "
                         "fetch (%.2f s against %.2f s)\n",
                         mib, growth, c.size() / took / (1 << 20), 100.0 * plain / took, took, plain);
            // 2048 KiB is a quarter of the smaller file system and 1/32 of the larger.
            EXPECT_LE(growth, 2048);
        });
        EXPECT_EQ(ok, 1) << text;
        // The volume must hold the full image: for 8 MiB that is 8388608 bytes.
        EXPECT_EQ(board.read("/dev/ubi0_5").size(), static_cast<std::size_t>(mib) << 20);
        // Clears the apply state and progress log, which are global, before the next size or test.
        OtaApply_Reset();
        OtaApply_SetProgressCallback(nullptr, nullptr);
        LuCloudApi_TakeProgressLog();
    }
}
