// Cloud service access: configuration, login against the cloud peer, the
// relaxed certificate check, failure-log suppression and the response buffer.
#include "fxcore/net/cloud_rig.h"

#include "fxcore/net/cloud/cloud_build.h"
#include "fxcore/net/cloud/lu_cloud_api.h"
#include "fxcore/net/cloud/lu_cloud_api_testing.h"
#include "platform/clock/clock.h"
#include "support/stdout_of.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sys/stat.h>

namespace fs = std::filesystem;
using nlohmann::json;
using namespace cloud_rig;

namespace {

// Drives the cloud API on a test board's file tree against a scripted peer and judges it by return
// codes, by the requests that reached the peer and by the lines captured from stdout. A test that
// logs in builds the board, then a CloudPeer on it, scripts the answers and makes the call inside
// StdoutOf. Tokens, clock state and the failure count outlive a call, so the steps within a test
// build on each other and can't be reordered freely.
constexpr char kRefresh[] = "/usr/local/R382/UserData/Cloud/lu_refresh_token.dat";

// The search resumes one character after each hit, so overlapping matches count too: "aa" is found
// twice in "aaa".
int CountOf(const std::string& text, const std::string& what)
{
    int n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

// 48 bytes is the length the login accepts; the login test cuts it to 47 to get a refusal and
// takes bytes 16 to 47 as the device secret.
std::string Credential()
{
    return Pattern(48, 7);
}

int ModeOf(const std::string& path)
{
    // The mask drops the file type bits, so a regular file's 0100600 compares as 0600. A missing
    // file gives -1, which equals no mode.
    struct stat st = {};
    return stat(path.c_str(), &st) == 0 ? static_cast<int>(st.st_mode & 07777) : -1;
}

}  // namespace

TEST(LuCloudApi, ServerConfigTable)
{
    // Hosts come from the build's own table, so the rows hold whatever names it contains.
    const std::string prod = CloudBuild_Host(0);
    const std::string staging = CloudBuild_Host(1);
    const std::string dev = CloudBuild_Host(2);
    // In the first row the scheme, the port 8443 and the path are cut from the host, and
    // rest_port=0 is not accepted, so both ports stay 443. A refused host does not void the rest
    // of the file: that row falls back to prod but still takes rest_port 8443.
    struct Case {
        const char* name;
        // False leaves the file out altogether, which is what selects the built-in default line.
        bool file;
        std::string text;
        std::string host;
        int rest, ws;
        // Parts that must occur in the output; an empty list only means that no line is required.
        std::vector<std::string> lines;
    } cases[] = {
        {"comment, bare host line with scheme, port and path, rest_port 0", true,
         "# our staging box\n   https://" + staging + ":8443/api/v1  \nrest_port=0\n", staging, 443, 443, {}},
        {"host key with blanks around it", true, "  host =  wss://" + dev + ":9000/x \t\r\nws_port = 9443\n", dev,
         443, 9443, {}},
        {"tls 0 is ignored", true, "host=" + staging + "\ntls=0\nrest_port=8443\n", staging, 8443, 443,
         {"[LuCloudApi][WARN] tls=0 is ignored (mock build only).",
          "Server config (/usr/local/R382/cloud_server.txt): https/wss://" + staging + " REST:8443 WS:443"}},
        {"host not allowed", true, "host=evil.example.com\nrest_port=8443\n", prod, 8443, 443,
         {"[LuCloudApi][WARN] host \"evil.example.com\" is not allowed. Using default."}},
        {"negative ports and unknown keys", true, "host=" + dev + "\nrest_port=-5\nws_port=abc\ncolour=blue\n", dev,
         443, 443, {}},
        {"no file", false, "", prod, 443, 443,
         {"[LuCloudApi] Server config (built-in default): https/wss://" + prod + " REST:443 WS:443"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestBoard board("", false);
        if (c.file)
            board.write("/usr/local/R382/cloud_server.txt", c.text);
        LuCloudApi_ResetForTest();
        // After a reset the API points at a local plain http server, so the values checked after
        // the load can only come from the load.
        EXPECT_STREQ(LuCloudApi_GetHost(), "127.0.0.1");
        EXPECT_EQ(LuCloudApi_GetRestPort(), 28080);
        EXPECT_STREQ(LuCloudApi_Scheme(), "http");
        std::string out = StdoutOf([] { LuCloudApi_LoadServerConfig(); });
        EXPECT_EQ(LuCloudApi_GetHost(), c.host);
        EXPECT_EQ(LuCloudApi_GetRestPort(), c.rest);
        EXPECT_EQ(LuCloudApi_GetWsPort(), c.ws);
        EXPECT_STREQ(LuCloudApi_Scheme(), "https");
        for (const std::string& line : c.lines)
            EXPECT_NE(out.find(line), std::string::npos) << out;
        // Checks both directions: the warning appears when the text has tls=0 and is absent when
        // it hasn't.
        EXPECT_EQ(out.find("tls=0") != std::string::npos, c.text.find("tls=0") != std::string::npos) << out;
    }
}

TEST(LuCloudApi, TrimCutsBlanksAndLineEnds)
{
    const char* cases[][2] = {
        {"  host = x \t\r\n", "host = x"}, {"\t\tvalue", "value"}, {"\r\n", ""}, {"", ""}, {"a b", "a b"},
        {"\n lead", "\n lead"},  // only spaces and tabs lead
    };
    for (auto& c : cases) {
        // Trim works in place, so each literal is first copied to a writable buffer.
        char buf[64];
        std::snprintf(buf, sizeof buf, "%s", c[0]);
        LuCloudApi_Trim(buf);
        EXPECT_STREQ(buf, c[1]) << "[" << c[0] << "]";
    }
}

TEST(ResponseSink, KeepsWholeBlocksAndMarksOverflow)
{
    ResponseSink sink;
    ResponseSink_Clear(&sink);
    std::string big(10000, 'x');
    // The sink has the form of a libcurl write callback, where returning less than was offered
    // aborts the transfer. A block that doesn't fit is therefore dropped whole but still reported
    // as taken, and only the flag tells.
    EXPECT_EQ(ResponseSink_Append(big.data(), 1, big.size(), &sink), big.size());
    EXPECT_EQ(sink.len, 0u);
    EXPECT_STREQ(sink.text, "");
    EXPECT_TRUE(sink.overflow);

    ResponseSink_Clear(&sink);
    std::string block(2000, 'y');
    // Four blocks make 8000 characters; the fifth would need 10000 and is dropped without touching
    // the first four. The return value is in bytes, 2 * 1000.
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(ResponseSink_Append(block.data(), 2, 1000, &sink), 2000u);
    EXPECT_EQ(sink.len, 8000u);
    EXPECT_EQ(std::string(sink.text), std::string(8000, 'y'));
    EXPECT_TRUE(sink.overflow);

    // 8190 characters fit exactly.
    ResponseSink_Clear(&sink);
    std::string fit(kResponseSinkSize - 2, 'z');
    ResponseSink_Append(fit.data(), 1, fit.size(), &sink);
    EXPECT_EQ(sink.len, fit.size());
    // The step before left the flag set, so this also shows that Clear resets it.
    EXPECT_FALSE(sink.overflow);
}

// Login: refresh token first, device login after a rejection, the credential
// file, the stored token's mode; no secret ever printed.
TEST(LuCloudApi, LoginAgainstThePeer)
{
    TestBoard board;
    CloudPeer peer(board);
    const std::string raw = Credential();
    // The secret is the 32 bytes after the first 16; Base64 turns them into 11 groups of 4, the 44
    // characters checked below.
    const std::string secret64 = Base64Of(raw.substr(16));
    // Different fill letters keep the two tokens apart in the comparisons and in the search for
    // printed secrets. Together they are 4094 characters, so an answer with both still fits the
    // 8190 of the response buffer.
    const std::string access(2047, 'A');
    const std::string refresh2(2047, 'R');
    std::string all;  // every line these runs print

    // Refresh answered 200: no device login.
    board.write(kRefresh, "old-refresh-token");
    peer.Script({{"access_token", "tok-1"}});
    all += StdoutOf([] { EXPECT_EQ(LuCloudApi_Authenticate(), 0); });
    EXPECT_EQ(std::string(LuCloudApi_GetAccessToken()), "tok-1");
    auto refreshes = peer.Requests("POST", "/v1/hw/account/auth/refresh");
    ASSERT_EQ(refreshes.size(), 1u);
    // Comparing the whole object also fails on an extra field in the request body.
    EXPECT_EQ(refreshes[0]["json"], json({{"refresh_token", "old-refresh-token"}}));
    EXPECT_EQ(refreshes[0]["headers"]["content-type"], "application/json");
    // Requests has to match the full path here, because the login path is a prefix of the refresh
    // path just used.
    EXPECT_TRUE(peer.Requests("POST", "/v1/hw/account/auth").empty());

    // No answer: -1 and the token kept; no device login.
    peer.Script({{"rules", {{{"path", "/v1/hw/account/auth/refresh"}, {"answers", {{{"drop", true}}}}}}}});
    all += StdoutOf([] { EXPECT_EQ(LuCloudApi_Authenticate(), -1); });
    // A dropped connection says nothing about the token, so only an explicit rejection may remove
    // the file.
    EXPECT_EQ(board.read(kRefresh), "old-refresh-token");
    EXPECT_TRUE(peer.Requests("POST", "/v1/hw/account/auth").empty());

    // Refresh 401 without credentials: the file goes, "Not provisioned" once per run.
    peer.Script({{"rules", {{{"path", "/v1/hw/account/auth/refresh"}, {"answers", {{{"code", 401}}}}}}}});
    std::string out = StdoutOf([] { EXPECT_EQ(LuCloudApi_Authenticate(), -1); });
    // The first call has removed the token, so this one has nothing to refresh with; the counts of
    // 1 below span both calls.
    out += StdoutOf([] { EXPECT_EQ(LuCloudApi_Authenticate(), -1); });
    all += out;
    EXPECT_FALSE(fs::exists(board.path(kRefresh)));
    EXPECT_EQ(CountOf(out, "[LuCloudApi] Refresh token rejected (http=401). Removed stored token."), 1) << out;
    EXPECT_EQ(CountOf(out, "[LuCloudApi] Not provisioned (no valid credentials). Skipping cloud auth."), 1) << out;

    // A 47-byte credential file: its size, still no login.
    WriteCredentials(board, raw.substr(0, 47));
    // No refresh token is left by now, so the credential file alone decides the result.
    out = StdoutOf([] { EXPECT_EQ(LuCloudApi_Authenticate(), -1); });
    all += out;
    EXPECT_NE(out.find("[LuCloudApi] credential size invalid (47)."), std::string::npos) << out;
    EXPECT_EQ(out.find("Not provisioned"), std::string::npos) << out;
    EXPECT_TRUE(peer.Requests("POST", "/v1/hw/account/auth").empty());

    // Refresh 401 with credentials: device login in the same call; the new
    // refresh token replaces a 0644 file with 0600; two 2047-character tokens.
    WriteCredentials(board, raw);
    board.write(kRefresh, "stale");
    chmod(board.path(kRefresh).c_str(), 0644);
    // The rule touches only the refresh path, so the device login still gets the two tokens. A 403
    // counts as a rejection just as the 401 above did.
    peer.Script({{"access_token", access},
                 {"refresh_token", refresh2},
                 {"rules", {{{"path", "/v1/hw/account/auth/refresh"}, {"answers", {{{"code", 403}}}}}}}});
    out = StdoutOf([] { EXPECT_EQ(LuCloudApi_Authenticate(), 0); });
    all += out;
    EXPECT_NE(out.find("Refresh token rejected (http=403)"), std::string::npos) << out;
    EXPECT_NE(out.find("[LuCloudApi] Loaded provisioned credentials (device_id=" + DeviceIdOf(raw) + ")"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("[LuCloudApi] Access Token (JWT) successfully obtained."), std::string::npos);
    EXPECT_NE(out.find("[LuCloudApi] New Refresh Token saved to storage."), std::string::npos);
    auto logins = peer.Requests("POST", "/v1/hw/account/auth");
    ASSERT_EQ(logins.size(), 1u);
    EXPECT_EQ(logins[0]["json"], json({{"device_id", DeviceIdOf(raw)}, {"device_secret", secret64}}));
    EXPECT_EQ(secret64.size(), 44u);
    EXPECT_EQ(std::string(LuCloudApi_GetAccessToken()), access);
    EXPECT_EQ(board.read(kRefresh), refresh2);
    EXPECT_EQ(ModeOf(board.path(kRefresh)), 0600);
    // A leftover side file would hold a second copy of the token.
    EXPECT_FALSE(fs::exists(board.path(std::string(kRefresh) + ".tmp")));

    // The next login refreshes with it and sends the bearer token.
    peer.Script({{"access_token", "tok-3"}});
    all += StdoutOf([] { EXPECT_EQ(LuCloudApi_Authenticate(), 0); });
    refreshes = peer.Requests("POST", "/v1/hw/account/auth/refresh");
    EXPECT_EQ(refreshes.back()["json"]["refresh_token"], refresh2);
    // The header carries the access token of the previous login, since tok-3 arrives only with
    // this answer.
    EXPECT_EQ(refreshes.back()["headers"]["authorization"], "Bearer " + access);
    // The loaded id is not announced again.
    EXPECT_EQ(CountOf(all, "Loaded provisioned credentials"), 1);

    // An answer over the buffer fails and is not parsed.
    peer.Script({{"access_token", std::string(9000, 'B')}});
    out = StdoutOf([] { EXPECT_EQ(LuCloudApi_Authenticate(), -1); });
    all += out;
    // The earlier token still being there shows that a failed login neither clears nor replaces
    // it.
    EXPECT_EQ(std::string(LuCloudApi_GetAccessToken()), "tok-3");
    EXPECT_NE(out.find("answer over 8190 bytes"), std::string::npos) << out;

    // The two header words catch a dump of the request headers, even one that masks the token
    // itself.
    for (const std::string& s : {secret64, access, refresh2, std::string("old-refresh-token"),
                                 std::string("Authorization"), std::string("Bearer")})
        EXPECT_EQ(all.find(s), std::string::npos) << "printed: " << s.substr(0, 20);
    // The secret must not appear as raw bytes either, only its Base64 form was searched above.
    EXPECT_EQ(all.find(raw.substr(16)), std::string::npos);
}

TEST(LuCloudApi, ServerTimeSetsTheBoardClock)
{
    const int64_t serverTime = static_cast<int64_t>(std::time(nullptr));
    for (bool refuse : {false, true}) {
        SCOPED_TRACE(refuse ? "set refused" : "set works");
        TestBoard board;
        // This setting makes the board's clock refuse to be set, which forces the path through the
        // offset.
        if (refuse)
            board.write("/etc/board_clock", "set=refuse\n");
        CloudPeer peer(board);
        WriteCredentials(board, Credential());
        peer.Script({{"server_time", serverTime}});
        // Both runs must start with an unset clock, or the change to the enforced check would
        // prove nothing.
        ASSERT_EQ(LuCloudApi_IsRelaxed(), 1);
        // Read before the login because the expected offset is serverTime - before; the exact
        // comparisons rely on the wall clock standing still during the call.
        const int64_t before = Clock_WallSec();
        std::string out = StdoutOf([] { EXPECT_EQ(LuCloudApi_Authenticate(), 0); });
        if (!refuse) {
            EXPECT_EQ(Clock_WallSec(), serverTime);
            // With the clock itself corrected, a remaining offset would be added a second time.
            EXPECT_EQ(LuCloudApi_ClockOffset(), 0);
            EXPECT_EQ(LuCloudApi_IsRelaxed(), 0);
            EXPECT_NE(out.find("[BoardClock] Clock set to " + std::to_string(serverTime)), std::string::npos) << out;
            EXPECT_NE(out.find("[LuCloudApi] System time set to server_time=" + std::to_string(serverTime)),
                      std::string::npos)
                << out;
            EXPECT_NE(out.find("[LuCloudApi] Clock synchronized. Certificate validity check is now enforced."),
                      std::string::npos);
        } else {
            EXPECT_EQ(Clock_WallSec(), before);
            EXPECT_EQ(LuCloudApi_ClockOffset(), serverTime - before);
            EXPECT_EQ(LuCloudApi_Now(), serverTime);
            // The offset corrects LuCloudApi_Now but not the wall clock, which is still wrong, so
            // validity periods can't be enforced yet.
            EXPECT_EQ(LuCloudApi_IsRelaxed(), 1);
            EXPECT_NE(out.find("[LuCloudApi] Using server_time offset=" + std::to_string(serverTime - before) +
                               " (settimeofday failed). Certificate validity check stays relaxed."),
                      std::string::npos)
                << out;
            EXPECT_EQ(out.find("Clock synchronized"), std::string::npos);
        }
    }
}

// Certificates x clock: the relaxed check clears only validity-period errors,
// only while the clock is unset and before the build time.
TEST(LuCloudApi, CertificateTable)
{
    // 9 and 10 are OpenSSL's codes for a certificate that is not yet valid and one that has
    // expired.
    const std::string warn9 = "[LuCloudApi][WARN] Ignoring certificate validity period (err=9).";
    const std::string warn10 = "[LuCloudApi][WARN] Ignoring certificate validity period (err=10).";
    const std::string expiredLine = "[LuCloudApi][ERR] Certificate expired before firmware build time.";
    // The expired_after row is excused while the clock is unset, as the clock may be what is
    // wrong, and refused once it is synchronised. The expired_before row is refused either way,
    // since no correct clock can lie before the build. A wrong name or an unknown issuer has
    // nothing to do with time and is never excused.
    struct Case {
        const char* cert;
        bool unsetOk;
        std::string unsetLine;
        bool syncedOk;
    } cases[] = {
        {"valid", true, "", true},
        {"expired_after", true, warn10, false},
        {"expired_before", false, expiredLine, false},
        {"notyet", true, warn9, false},
        {"othername", false, "", false},
        {"unknownca", false, "", false},
    };
    TestBoard board;
    for (const Case& c : cases) {
        CloudPeer peer(board, c.cert);
        for (bool synced : {false, true}) {
            SCOPED_TRACE(std::string(c.cert) + (synced ? " synchronised" : " unset"));
            // The request counts below are per pass, so each pass needs a fresh record at the
            // peer.
            peer.Begin();
            if (synced) {
                // Feeding the time straight to the parser synchronises the clock without a
                // connection, which the bad certificates would refuse.
                std::string text = json({{"access_token", "t"}, {"server_time", std::time(nullptr)}}).dump();
                StdoutOf([&] { ASSERT_EQ(LuCloudApi_ParseTokens(text.c_str()), 0); });
                ASSERT_EQ(LuCloudApi_IsRelaxed(), 0);
            }
            ResponseSink sink;
            // -2 is neither success nor failure, so a call that never ran can't pass for one.
            int rc = -2;
            std::string out = StdoutOf([&] { rc = LuCloudApi_RestPost("/v1/hw/account/auth", "{}", &sink); });
            bool ok = synced ? c.syncedOk : c.unsetOk;
            EXPECT_EQ(rc, ok ? 0 : -1) << out;
            // A refused certificate must end the handshake before the request, and with it any
            // credential, is sent.
            EXPECT_EQ(peer.Requests("POST", "/v1/hw/account/auth").size(), ok ? 1u : 0u);
            if (!synced && !c.unsetLine.empty())
                EXPECT_NE(out.find(c.unsetLine), std::string::npos) << out;
            if (synced || c.unsetLine.empty())
                EXPECT_EQ(out.find("Ignoring certificate"), std::string::npos) << out;
        }
    }
}

TEST(LuCloudApi, VerifyCertClearsOnlyValidityErrors)
{
    // The reset returns to the unset clock, the state in which the relaxed check applies.
    LuCloudApi_ResetForTest();
    // A bare context holds no certificate, so an expiry date can't be compared with the build
    // time; that is why the expired case is refused here.
    X509_STORE_CTX* ctx = X509_STORE_CTX_new();
    ASSERT_NE(ctx, nullptr);
    // A certificate that OpenSSL already accepted passes straight through.
    EXPECT_EQ(LuCloudApi_VerifyCert(1, ctx), 1);
    struct {
        int err;
        int accept;
    } cases[] = {{X509_V_ERR_CERT_NOT_YET_VALID, 1},
                 {X509_V_ERR_CRL_NOT_YET_VALID, 1},
                 {X509_V_ERR_CRL_HAS_EXPIRED, 1},
                 {X509_V_ERR_CERT_HAS_EXPIRED, 0},  // no current certificate
                 {X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY, 0},
                 {X509_V_ERR_HOSTNAME_MISMATCH, 0},
                 {X509_V_ERR_CERT_SIGNATURE_FAILURE, 0}};
    for (auto& c : cases) {
        X509_STORE_CTX_set_error(ctx, c.err);
        StdoutOf([&] { EXPECT_EQ(LuCloudApi_VerifyCert(0, ctx), c.accept) << c.err; });
        // Accepting must also clear the stored error, because it is what OpenSSL reports later as
        // the verify result. On refusal it stays, so the cause can still be read.
        EXPECT_EQ(X509_STORE_CTX_get_error(ctx), c.accept ? X509_V_OK : c.err);
    }
    X509_STORE_CTX_free(ctx);
}

// Ten identical failures within 30 s: one line; a success or another failure
// then first prints the count of 9.
TEST(LuCloudApi, IdenticalFailuresAreCounted)
{
    TestBoard board;
    CloudPeer peer(board);
    // The Japanese text says that 9 failures identical to the one just before were suppressed.
    const std::string counted = "[LuCloudApi] (直前と同じ失敗を 9 回抑制)";
    // Ends at resp= so that it matches with any body. curl=0 means that the transfer itself worked
    // and the status 500 alone made it a failure.
    const std::string failed = "[LuCloudApi] REST POST /v1/hw/x failed: curl=0(No error) http=500 resp=";
    ResponseSink sink;
    // Each post is followed by 2 s, so ten failures fall at 0 to 18 s and the eleventh call at 20
    // s, all inside the 30 s window.
    auto post = [&](int times) {
        return StdoutOf([&] {
            for (int i = 0; i < times; ++i) {
                LuCloudApi_RestPost("/v1/hw/x", "{}", &sink);
                Clock_Advance(2000);
            }
        });
    };
    json five00 = {{"code", 500}, {"body", "busy"}};
    peer.Script({{"rules", {{{"path", "/v1/hw/x"}, {"answers", json::array({five00, five00, five00, five00, five00,
                                                                            five00, five00, five00, five00, five00,
                                                                            {{"code", 200}}})}}}}});
    // The first 500 is logged, the next nine are only counted, and the closing 200 prints the
    // count.
    std::string out = post(11);
    EXPECT_EQ(CountOf(out, failed + "busy"), 1) << out;
    EXPECT_EQ(CountOf(out, counted), 1) << out;
    EXPECT_LT(out.find(failed), out.find(counted));

    // Then a different failure: the count first, then its own line.
    json five03 = {{"code", 503}};
    peer.Script({{"rules", {{{"path", "/v1/hw/x"}, {"answers", json::array({five00, five00, five00, five00, five00,
                                                                            five00, five00, five00, five00, five00,
                                                                            five03})}}}}});
    // This round starts 22 s after the first logged 500, still within 30 s, yet its first failure
    // is logged again and nine are counted: the success in between ended the old series.
    out = post(11);
    EXPECT_EQ(CountOf(out, failed), 1) << out;
    ASSERT_EQ(CountOf(out, counted), 1) << out;
    EXPECT_LT(out.find(counted), out.find("http=503"));

    // The same failure again is counted; 30 s after the logged one it is logged anew.
    peer.Script({{"rules", {{{"path", "/v1/hw/x"}, {"answers", json::array({five03, five03})}}}}});
    // The 503 was logged 2 s before the first post, so that one is only counted. The second comes
    // 32 s after the logged line and prints the count of 1, then its own line.
    out = StdoutOf([&] {
        LuCloudApi_RestPost("/v1/hw/x", "{}", &sink);
        Clock_Advance(30000);
        LuCloudApi_RestPost("/v1/hw/x", "{}", &sink);
    });
    EXPECT_EQ(CountOf(out, "http=503"), 1) << out;
    EXPECT_LT(out.find("[LuCloudApi] (直前と同じ失敗を 1 回抑制)"), out.find("http=503")) << out;
}
