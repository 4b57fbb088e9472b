// Cloud file download against the cloud peer: resume, re-issued URLs, result
// codes, https only, the retry waits and the task.
#include "fxcore/net/cloud_rig.h"

#include "fxcore/net/cloud/lu_cloud_api.h"
#include "fxcore/net/cloud/lu_cloud_download.h"
#include "fxcore/net/cloud/lu_cloud_download_testing.h"
#include "support/stdout_of.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>

namespace fs = std::filesystem;
using nlohmann::json;
using namespace cloud_rig;

namespace {

// This is a path as the board sees it; board.path() turns it into the real file, while the code
// under test is given it unchanged.
constexpr char kDest[] = "/usr/local/R382/nam_data/model.knam";
const std::string kUrlPath = "/v1/hw/sound/files/f-1/download";
const std::string kBodyPath = "/signed/f-1";

// One scripted answer serves one request to the path, in order. After the last one the peer
// answers normally, so a single "cut" or 403 spoils the first attempt and lets the second succeed.
json Rule(const std::string& path, const json& answers)
{
    return {{"path", path}, {"answers", answers}};
}

// Five copies of a failure cover all five attempts of a run, so none of them reaches the peer's
// normal answer.
json Times(int n, const json& answer)
{
    json a = json::array();
    for (int i = 0; i < n; ++i)
        a.push_back(answer);
    return a;
}

}  // namespace

TEST(LuCloudDownload, CasesAgainstThePeer)
{
    // The file is 300000 bytes and half is 150000, so a resume asks for "bytes=150000-" and a
    // complete file for "bytes=300000-".
    const std::string file = Pattern(300000, 3);
    const std::string half = file.substr(0, file.size() / 2);
    const json fail500 = {{"code", 500}, {"body", "oops"}};
    struct Case {
        const char* name;
        const char* before;  // destination before: "", "half" or "whole"
        json rules;
        // The result is 0 when the file is complete, 2 when a body request failed along the way,
        // and 1 when no body was ever requested.
        int result;
        bool complete;  // the destination then holds the file
        // The length of this list is also the expected number of body requests; a case that never
        // gets a usable URL has an empty list.
        std::vector<std::string> ranges;  // Range headers of the body requests ("" none)
        // Each attempt asks for a URL of its own, even when it resumes, so this is also the number
        // of attempts. Five is the limit.
        int urlRequests;
        std::vector<std::string> lines;
    } cases[] = {
        {"fresh file", "", json::array(), 0, true, {""}, 1, {}},
        {"complete file: 416 and nothing new", "whole", json::array(), 0, true,
         {"bytes=" + std::to_string(file.size()) + "-"}, 1, {}},
        {"cut after half, resumed", "",
         json::array({Rule(kBodyPath, json::array({{{"cut", half.size()}}}))}), 0, true,
         {"", "bytes=" + std::to_string(half.size()) + "-"}, 2, {"[LuCloudDownload] download_body failed (res=18"}},
        {"200 on a resume starts anew", "half", json::array({Rule(kBodyPath, json::array({{{"whole", true}}}))}), 0,
         true, {"bytes=" + std::to_string(half.size()) + "-"}, 1, {}},
        {"expired signed URL is asked for anew", "",
         json::array({Rule(kBodyPath, json::array({{{"code", 403}, {"body", "expired"}}}))}), 0, true, {"", ""}, 2,
         {"[LuCloudDownload] Signed URL expired (HTTP 403). Will re-issue."}},
        {"five URL failures", "", json::array({Rule(kUrlPath, Times(5, fail500))}), 1, false, {}, 5,
         {"[LuCloudDownload] get_signed_url failed (res=0, http=500)"}},
        {"no answer to the URL", "", json::array({Rule(kUrlPath, Times(5, {{"drop", true}}))}), 1, false, {}, 5,
         {"[LuCloudDownload] get_signed_url failed (res=52, http=0)"}},
        {"a body failure, then URL failures", "",
         json::array({Rule(kUrlPath, json::array({{{"default", true}}, fail500, fail500, fail500, fail500})),
                      Rule(kBodyPath, json::array({fail500}))}),
         2, false, {""}, 5, {"[LuCloudDownload] download_body failed (res=0, http=500)"}},
        {"file:// URL refused", "", json::array(), 1, false, {}, 5,
         {"[LuCloudDownload] Signed URL refused: only https is fetched."}},
    };
    TestBoard board;
    CloudPeer peer(board);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        peer.Begin();
        // A file left by the previous case would be taken as a download to resume and would add a
        // Range header to the "fresh file" case.
        std::remove(board.path(kDest).c_str());
        WriteFile(peer.files() + "/f-1", file);
        json script = {{"rules", c.rules}};
        // The refused URL names a file that really exists on the board, so the refusal has to come
        // from the scheme and not from a failed open.
        if (std::string(c.name).find("file://") != std::string::npos) {
            board.write("/etc/passwd", "secret\n");
            script["signed_url"] = "file://" + board.path("/etc/passwd");
        }
        peer.Script(script);
        if (std::string(c.before) == "whole")
            board.write(kDest, file);
        else if (std::string(c.before) == "half")
            board.write(kDest, half);
        // Taking the recorded waits here drops those of earlier cases, so the count at the end
        // belongs to this run.
        Sleeps();
        LuCloudDownload_SetJob("f-1", kDest);
        int result = -9;
        std::string out = StdoutOf([&] { result = LuCloudDownload_Run(); });
        EXPECT_EQ(result, c.result) << out;
        std::string got = board.read(kDest);
        // Contents are compared inside EXPECT_TRUE to keep 300000 bytes out of a failure message.
        // A failed run may leave nothing or a true prefix, but not an error body such as "oops",
        // which a later resume would build on.
        if (c.complete)
            EXPECT_TRUE(got == file) << "destination holds " << got.size() << " bytes";
        else
            EXPECT_TRUE(got.empty() || file.compare(0, got.size(), got) == 0) << "destination is not a prefix";
        auto bodies = peer.Requests("GET", kBodyPath);
        // This has to be an ASSERT because the loop below indexes c.ranges by body request.
        ASSERT_EQ(bodies.size(), c.ranges.size()) << out;
        for (std::size_t i = 0; i < bodies.size(); ++i) {
            EXPECT_EQ(bodies[i]["headers"].value("range", ""), c.ranges[i]);
            // The signed URL carries its own permission, so the bearer token must not be sent
            // along with it.
            EXPECT_FALSE(bodies[i]["headers"].contains("authorization"));
        }
        auto urls = peer.Requests("GET", kUrlPath);
        EXPECT_EQ(static_cast<int>(urls.size()), c.urlRequests) << out;
        for (const std::string& line : c.lines)
            EXPECT_NE(out.find(line), std::string::npos) << out;
        // One wait after each failed attempt but the last.
        ExpectRetryWaits(Sleeps(), c.urlRequests - 1);
    }
}

TEST(LuCloudDownload, TaskRunsOneAtATime)
{
    TestBoard board;
    CloudPeer peer(board);
    const std::string file = Pattern(5000, 9);
    WriteFile(peer.files() + "/f-1", file);
    // Holding the URL answer back for half a second keeps the first download running while the
    // second Start is tried.
    peer.Script({{"access_token", "dl-token"},
                 {"rules", json::array({Rule(kUrlPath, json::array({{{"default", true}, {"delay", 0.5}}}))})}});
    WriteCredentials(board, Pattern(48, 1));
    int login = -1;
    StdoutOf([&] { login = LuCloudApi_Authenticate(); });
    ASSERT_EQ(login, 0);

    // The callback stores the plain fields before it raises the counter, and the test reads them
    // after Join.
    struct Seen {
        std::atomic<int> calls{0};
        int result = -9;
        std::string id, path;
    } seen;
    LuCloudDownload_SetCallbacks(
        [](int result, const char* id, const char* path, void* cookie) {
            Seen* s = static_cast<Seen*>(cookie);
            s->result = result;
            s->id = id;
            s->path = path;
            s->calls++;
        },
        &seen);
    std::string out = StdoutOf([&] {
        EXPECT_EQ(LuCloudDownload_Start(nullptr, kDest), -1);
        EXPECT_EQ(LuCloudDownload_Start("f-1", nullptr), -1);
        // Within the lambda a failed ASSERT leaves the lambda alone; the checks after StdoutOf
        // still run.
        ASSERT_EQ(LuCloudDownload_Start("f-1", kDest), 0);
        EXPECT_EQ(LuCloudDownload_Start("f-1", kDest), -1);
        LuCloudDownload_Join();
    });
    // The cookie points at a local, and the second download below must not add to the call count
    // checked here.
    LuCloudDownload_SetCallbacks(nullptr, nullptr);
    EXPECT_NE(out.find("[LuCloudDownload] Already downloading."), std::string::npos) << out;
    EXPECT_NE(out.find(std::string("[LuCloudDownload] Task_Download started. file_id=f-1 -> ") + kDest),
              std::string::npos);
    EXPECT_NE(out.find(std::string("[LuCloudDownload] Download finished: ") + kDest), std::string::npos);
    EXPECT_EQ(seen.calls, 1);
    EXPECT_EQ(seen.result, 0);
    EXPECT_EQ(seen.id, "f-1");
    EXPECT_EQ(seen.path, kDest);
    EXPECT_TRUE(board.read(kDest) == file);
    auto urls = peer.Requests("GET", kUrlPath);
    // One URL request shows that the three refused starts sent nothing.
    ASSERT_EQ(urls.size(), 1u);
    EXPECT_EQ(urls[0]["headers"]["authorization"], "Bearer dl-token");
    EXPECT_EQ(out.find("dl-token"), std::string::npos);

    // A file id that would change the request path stays one path segment.
    out = StdoutOf([&] {
        ASSERT_EQ(LuCloudDownload_Start("../../account/auth?x=1", "/usr/local/R382/nam_data/other.knam"), 0);
        LuCloudDownload_Join();
    });
    bool escaped = false;
    for (const json& r : peer.Log())
        escaped = escaped || r["path"] == "/v1/hw/sound/files/..%2F..%2Faccount%2Fauth%3Fx%3D1/download";
    EXPECT_TRUE(escaped);
    // Unescaped, the two ".." would climb from files past sound to /v1/hw and reach this path. The
    // login itself is a POST, so filtering on GET keeps it out of the check.
    EXPECT_TRUE(peer.Requests("GET", "/v1/hw/account/auth").empty());
}
