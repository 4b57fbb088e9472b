// Cloud multipart upload against the cloud peer: part sizes, recovery of
// missing parts, retries, token renewal, status and abort.
#include "fxcore/net/cloud_rig.h"

#include "fxcore/net/cloud/lu_cloud_api.h"
#include "fxcore/net/cloud/lu_cloud_upload.h"
#include "fxcore/net/cloud/lu_cloud_upload_testing.h"
#include "support/stdout_of.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using nlohmann::json;
using namespace cloud_rig;

namespace {

// This is also the part size the upload falls back to when the service gives no usable chunk_size.
constexpr std::size_t kMiB = 1048576;
constexpr char kSource[] = "/usr/local/R382/capture/CaptureRecord.wav";
// The part number follows directly, as in ".../parts/2"; PartNumbers relies on that to cut the
// number out of a logged path.
const std::string kParts = "/v1/hw/sound/uploads/up-1/parts/";
const std::string kComplete = "/v1/hw/sound/uploads/up-1/complete";

json Times(int n, const json& answer)
{
    json a = json::array();
    for (int i = 0; i < n; ++i)
        a.push_back(answer);
    return a;
}

// Logs in, lays the source file and runs one upload on its task.
struct UploadRun {
    // Holds what was printed from the login to the end of the task. Most checks on a run go
    // through this text, since the constructor returns no result code.
    std::string out;
    // The file and the credentials have to be in place before the login and the start. The
    // constructor returns once the task has ended, so the peer's log and stored bytes can be
    // examined straight after it.
    explicit UploadRun(const TestBoard& board, const CloudPeer& peer, const std::string& data,
                       const char* path = kSource)
    {
        board.write(path, data);
        WriteCredentials(board, Pattern(48, 5));
        LuCloudUpload_ResetForTest();
        out = StdoutOf([&] {
            LuCloudApi_Authenticate();
            // Join is called just for a task that was started. A refused start is not reported
            // here; it shows when the test finds its expected lines absent.
            if (LuCloudUpload_Start(path) == 0)
                LuCloudUpload_Join();
        });
        (void)peer;
    }
    bool has(const std::string& line) const { return out.find(line) != std::string::npos; }
};

// Counts every PUT whatever its answer, in the order of the log. A resent part therefore appears
// twice, and comparing with the plain part list also proves that nothing was resent.
std::vector<std::size_t> PartSizes(const CloudPeer& peer)
{
    std::vector<std::size_t> sizes;
    for (const json& r : peer.Log())
        if (r["method"] == "PUT")
            sizes.push_back(r["body_len"].get<std::size_t>());
    return sizes;
}

// Keeps just the parts answered 200. A part refused twice and then accepted appears once, while
// one sent again after a 409 appears a second time.
std::vector<int> PartNumbers(const CloudPeer& peer)
{
    std::vector<int> parts;
    for (const json& r : peer.Log())
        if (r["method"] == "PUT" && r["code"] == 200)
            parts.push_back(std::stoi(r["path"].get<std::string>().substr(kParts.size())));
    return parts;
}

}  // namespace

TEST(LuCloudUpload, PartSizesFollowTheService)
{
    struct Case {
        const char* name;
        // Sizes are chosen so that the last part is short. For example 2.5 MiB is 2621440 bytes:
        // two parts of 1048576 and one of 524288. With 700000 bytes and a chunk of 300000 the last
        // part is 100000.
        std::size_t size;
        json chunk;  // null: none in the answer
        // This is the size in force after the answer was judged. 16 MiB becomes 8 MiB, so the 2.5
        // MiB file goes as one part; 0.5 is no usable size, so the default of 1 MiB applies.
        std::size_t partSize;
        // An empty file has no parts at all, yet it is still initiated and completed, with
        // total_parts 0.
        std::vector<std::size_t> parts;
    } cases[] = {
        {"2.5 MiB, no chunk_size", 5 * kMiB / 2, nullptr, kMiB, {kMiB, kMiB, kMiB / 2}},
        {"chunk_size 16 MiB is limited to 8 MiB", 5 * kMiB / 2, 16 * kMiB, 8 * kMiB, {5 * kMiB / 2}},
        {"chunk_size 0.5 counts as missing", 3 * kMiB / 2, 0.5, kMiB, {kMiB, kMiB / 2}},
        {"chunk_size 300000", 700000, 300000, 300000, {300000, 300000, 100000}},
        {"empty file", 0, nullptr, kMiB, {}},
    };
    TestBoard board;
    CloudPeer peer(board);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one peer, and the checks below expect exactly one initiate and one
        // complete, so each case needs a log of its own.
        peer.Begin();
        json script = {{"access_token", "up-token"}};
        // A null chunk leaves the field out of the answer altogether instead of sending a JSON
        // null.
        if (!c.chunk.is_null())
            script["chunk_size"] = c.chunk;
        peer.Script(script);
        const std::string data = Pattern(c.size, 11);
        UploadRun run(board, peer, data);
        EXPECT_TRUE(run.has("[LuCloudUpload] Task_Upload started for: " + std::string(kSource))) << run.out;
        EXPECT_TRUE(run.has("[LuCloudUpload] 1. Initiate (CaptureRecord.wav, " + std::to_string(c.size) +
                            " bytes, audio/wav)"));
        EXPECT_TRUE(run.has("[LuCloudUpload] Initiate OK. upload_id=up-1 chunk_size=" + std::to_string(c.partSize) +
                            " total_parts=" + std::to_string(c.parts.size())))
            << run.out;
        EXPECT_TRUE(run.has("[LuCloudUpload] Upload finished successfully!")) << run.out;
        EXPECT_EQ(PartSizes(peer), c.parts);
        auto init = peer.Requests("POST", "/v1/hw/sound/uploads/initiate");
        ASSERT_EQ(init.size(), 1u);
        // The whole object is compared, so an extra field fails as well as an absent one. The
        // device id comes from the same 48 credential bytes that UploadRun lays on the board; the
        // two patterns must stay equal.
        EXPECT_EQ(init[0]["json"], json({{"filename", "CaptureRecord.wav"},
                                         {"size", c.size},
                                         {"content_type", "audio/wav"},
                                         {"device_id", DeviceIdOf(Pattern(48, 5))}}));
        EXPECT_EQ(init[0]["headers"]["authorization"], "Bearer up-token");
        auto complete = peer.Requests("POST", kComplete);
        ASSERT_EQ(complete.size(), 1u);
        EXPECT_EQ(complete[0]["json"], json({{"total_parts", c.parts.size()}}));
        // The peer's assembled file must equal the source, which also catches parts that have the
        // right sizes but were read from wrong offsets.
        EXPECT_TRUE(ReadFile(peer.uploads() + "/up-1.bin") == data);
        for (const json& r : peer.Log())
            if (r["method"] == "PUT")
                EXPECT_EQ(r["headers"]["content-type"], "application/octet-stream");
        char id[16];
        // The id stays readable after a successful upload; StatusAndAbort builds on this too.
        EXPECT_EQ(LuCloudUpload_IdGet(id, sizeof id), 0);
        EXPECT_STREQ(id, "up-1");
        // The bearer token must not reach the printed log.
        EXPECT_EQ(run.out.find("up-token"), std::string::npos);
    }
}

TEST(LuCloudUpload, ContentTypesByExtension)
{
    // Upper and mixed case extensions must match as well. An unknown extension and a name without
    // one both fall back to application/octet-stream.
    struct {
        const char* path;
        const char* type;
    } cases[] = {{"/usr/local/R382/UserData/a.JSON", "application/json"},
                 {"/usr/local/R382/UserData/rec.Wav", "audio/wav"},
                 {"/usr/local/R382/UserData/model.knam", "application/octet-stream"},
                 {"/usr/local/R382/UserData/noext", "application/octet-stream"}};
    TestBoard board;
    CloudPeer peer(board);
    for (auto& c : cases) {
        // One byte of data is enough, since the type is read from the printed initiate line.
        // Nothing here looks at the peer's log, so the peer is not restarted between cases.
        UploadRun run(board, peer, "x", c.path);
        EXPECT_TRUE(run.has(std::string(", 1 bytes, ") + c.type + ")")) << run.out;
    }
}

// Missing parts, retries and renewal: judged from the peer's log and the bytes it holds.
TEST(LuCloudUpload, RecoveryRetriesAndRenewal)
{
    // Gives parts of 1048576, 1048576 and 524288 bytes, which is where the sizes in the
    // "Resending" lines come from.
    const std::string data = Pattern(5 * kMiB / 2, 2);
    // The peer gives this answer although it has already received all three parts, so a correct
    // recovery shows as 1, 2, 3, 2, 3.
    const json missing23 = {{"code", 409}, {"body", {{"error", "incomplete_upload"}, {"missing_parts", {2, 3}}}}};
    const json busy = {{"code", 503}};
    const json denied = {{"code", 401}};
    struct Case {
        const char* name;
        json rules;
        bool ok;
        std::vector<int> parts;  // part numbers answered 200, in order
        // Counts every complete request, refused ones included: a 409 or 401 followed by success
        // makes two.
        int completes;
        // The first login is made by UploadRun, so 2 means exactly one renewal. A second 401 for
        // the same part must fail the upload instead of renewing again.
        int logins;  // device or refresh logins, the first included
        // A 503, a 429 or a dropped connection is followed by a wait; a 401 or 409 is acted on at
        // once. Four failures and then success give 4 waits, and five failures give 4 too, because
        // nothing follows the last one.
        int waits;
        // These lines also fix the error number at complete: a second 409 ends with 409, while
        // another refusal such as 400 ends with -1.
        std::vector<std::string> lines;
    } cases[] = {
        {"409 listing 2 and 3", json::array({{{"path", kComplete}, {"answers", {missing23}}}}), true,
         {1, 2, 3, 2, 3}, 2, 1, 0,
         {"\n[LuCloudUpload] !!! 409 Conflict: 2 missing parts. Recovering... !!!",
          "[LuCloudUpload] Resending missing part 2 (1048576 bytes)...",
          "[LuCloudUpload] Resending missing part 3 (524288 bytes)...",
          "[LuCloudUpload] Requesting upload complete again..."}},
        {"a second 409", json::array({{{"path", kComplete}, {"answers", {missing23, missing23}}}}), false,
         {1, 2, 3, 2, 3}, 2, 1, 0, {"[LuCloudUpload] Upload failed at complete (Error: 409)."}},
        {"503 four times, then the part", json::array({{{"path", kParts + "2"}, {"answers", Times(4, busy)}}}), true,
         {1, 2, 3}, 1, 1, 4, {"[LuCloudUpload] HTTP 503. Retrying (4/5)..."}},
        {"503 five times", json::array({{{"path", kParts + "2"}, {"answers", Times(5, busy)}}}), false, {1}, 0, 1, 4,
         {"[LuCloudUpload] HTTP 503. Retrying (5/5)...", "[LuCloudUpload] Part 2 failed (HTTP 503)",
          "[LuCloudUpload] Upload failed at part 2."}},
        {"no answer twice, then the part", json::array({{{"path", kParts + "1"}, {"answers", Times(2, {{"drop", true}})}}}),
         true, {1, 2, 3}, 1, 1, 2, {"[LuCloudUpload] cURL Error: Server returned nothing (no headers, no data). Retrying (2/5)..."}},
        {"429 is retried", json::array({{{"path", kComplete}, {"answers", Times(1, {{"code", 429}})}}}), true,
         {1, 2, 3}, 2, 1, 1, {"[LuCloudUpload] HTTP 429. Retrying (1/5)..."}},
        {"401 once: renewed and resent", json::array({{{"path", kParts + "3"}, {"answers", {denied}}}}), true,
         {1, 2, 3}, 1, 2, 0, {"[LuCloudUpload] Part 3 401. Refreshing token and resending..."}},
        {"401 twice: one renewal, then failure", json::array({{{"path", kParts + "1"}, {"answers", {denied, denied}}}}),
         false, {}, 0, 2, 0, {"[LuCloudUpload] Part 1 failed (HTTP 401)", "[LuCloudUpload] Upload failed at part 1."}},
        {"401 on initiate", json::array({{{"path", "/v1/hw/sound/uploads/initiate"}, {"answers", {denied}}}}), true,
         {1, 2, 3}, 1, 2, 0, {"[LuCloudUpload] Initiate 401. Refreshing token..."}},
        {"initiate refused", json::array({{{"path", "/v1/hw/sound/uploads/initiate"}, {"answers", {{{"code", 400}}}}}}),
         false, {}, 0, 1, 0,
         {"[LuCloudUpload] Initiate failed (HTTP 400)", "[LuCloudUpload] Upload failed at initiate."}},
        {"401 on complete", json::array({{{"path", kComplete}, {"answers", {denied}}}}), true, {1, 2, 3}, 2, 2, 0,
         {"[LuCloudUpload] Complete 401. Refreshing token..."}},
        {"complete failure", json::array({{{"path", kComplete}, {"answers", {{{"code", 400}}}}}}), false, {1, 2, 3}, 1,
         1, 0, {"[LuCloudUpload] Complete failed (HTTP 400)", "[LuCloudUpload] Upload failed at complete (Error: -1)."}},
    };
    TestBoard board;
    CloudPeer peer(board);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        peer.Begin();
        // The bytes assembled by the previous case are the same data, so leaving them would let
        // the comparison below pass without an upload.
        std::remove((peer.uploads() + "/up-1.bin").c_str());
        peer.Script({{"rules", c.rules}});
        // Drops the waits recorded so far; the count at the end of the loop must be this upload's.
        Sleeps();
        UploadRun run(board, peer, data);
        // Compared with c.ok both ways, so a failing case also has to stay without the success
        // line.
        EXPECT_EQ(run.has("[LuCloudUpload] Upload finished successfully!"), c.ok) << run.out;
        EXPECT_EQ(PartNumbers(peer), c.parts) << run.out;
        EXPECT_EQ(static_cast<int>(peer.Requests("POST", kComplete).size()), c.completes);
        EXPECT_EQ(static_cast<int>(peer.Requests("POST", "/v1/hw/account/auth").size()), c.logins);
        for (const std::string& line : c.lines)
            EXPECT_TRUE(run.has(line)) << line << "\n" << run.out;
        if (c.ok)
            EXPECT_TRUE(ReadFile(peer.uploads() + "/up-1.bin") == data);
        ExpectRetryWaits(Sleeps(), c.waits);
    }
}

TEST(LuCloudUpload, StatusAndAbort)
{
    TestBoard board;
    CloudPeer peer(board);
    // A long missing list: the first 100 are kept, all are counted.
    json missing = json::array();
    // The numbers 4 to 150 are 147 parts. Of these the first 100 are kept, 4 to 103, which gives
    // the value expected at index 99.
    for (int i = 4; i <= 150; ++i)
        missing.push_back(i);
    // The three answers for up-9 serve the three queries below in order: a usable body, a 404, and
    // a successful answer that is not JSON.
    peer.Script({{"rules",
                  {{{"path", "/v1/hw/sound/uploads/up-9/status"},
                    {"answers",
                     {{{"body",
                        {{"status", "in_progress_long_status_text"},
                         {"total_parts", 150},
                         {"completed_parts", {1, 2, 3}},
                         {"missing_parts", missing}}}},
                      {{"code", 404}},
                      {{"body", "not json"}}}}},
                   {{"method", "DELETE"}, {"path", "/v1/hw/sound/uploads/up-2"}, {"answers", {{{"code", 409}}}}}}}});
    // This run logs in for the queries and makes up-1 the current id, on which the abort checks
    // depend.
    UploadRun run(board, peer, "abc");
    ASSERT_TRUE(run.has("Upload finished successfully!")) << run.out;

    UploadStatus st;
    int rc[3];
    std::string out = StdoutOf([&] {
        rc[0] = LuCloudUpload_QueryStatus("up-9", &st);
        // A separate struct keeps the failed queries away from st, whose contents are checked
        // afterwards.
        UploadStatus other;
        rc[1] = LuCloudUpload_QueryStatus("up-9", &other);
        rc[2] = LuCloudUpload_QueryStatus("up-9", &other);
    });
    EXPECT_EQ(rc[0], 0);
    // The text is cut to 15 characters, leaving room for the terminating zero.
    EXPECT_STREQ(st.status, "in_progress_lon");
    EXPECT_EQ(st.total_parts, 150);
    EXPECT_EQ(st.completed_count, 3u);
    // The count tells how many parts are missing in all and may exceed the stored array, so a
    // reader of missing must stop at 100.
    EXPECT_EQ(st.missing_count, 147u);
    EXPECT_EQ(st.missing[0], 4u);
    EXPECT_EQ(st.missing[99], 103u);
    EXPECT_EQ(rc[1], -1);
    EXPECT_NE(out.find("[LuCloudUpload] QueryStatus failed (HTTP 404)"), std::string::npos) << out;
    // A successful HTTP answer with an unreadable body is a failure too.
    EXPECT_EQ(rc[2], -1);

    // The peer's own status of the finished upload: no total gives -1.
    peer.Script({{"rules",
                  {{{"path", "/v1/hw/sound/uploads/up-1/status"}, {"answers", {{{"body", {{"status", "done"}}}}}}},
                   {{"method", "DELETE"}, {"path", "/v1/hw/sound/uploads/up-2"}, {"answers", {{{"code", 409}}}}}}}});
    // st still holds the values of up-9, so the checks below also prove that absent fields are set
    // anew: the total goes from 150 to -1 and the missing count from 147 to 0.
    StdoutOf([&] { rc[0] = LuCloudUpload_QueryStatus("up-1", &st); });
    EXPECT_EQ(rc[0], 0);
    EXPECT_STREQ(st.status, "done");
    EXPECT_EQ(st.total_parts, -1);
    EXPECT_EQ(st.missing_count, 0u);

    // Abort: another id keeps the current one; a failure keeps it too; the current one clears it.
    char id[8];
    out = StdoutOf([&] {
        // No rule names up-3, so the peer accepts the abort, while the 409 scripted for up-2 makes
        // the next one fail.
        rc[0] = LuCloudUpload_Abort("up-3");
        rc[1] = LuCloudUpload_Abort("up-2");
    });
    EXPECT_EQ(rc[0], 0);
    EXPECT_EQ(rc[1], -1);
    EXPECT_NE(out.find("[LuCloudUpload] Abort failed (HTTP 409)"), std::string::npos) << out;
    // The current id up-1 must have survived both calls before its own abort is tried.
    EXPECT_EQ(LuCloudUpload_IdGet(id, sizeof id), 0);
    StdoutOf([&] { rc[0] = LuCloudUpload_Abort("up-1"); });
    EXPECT_EQ(rc[0], 0);
    EXPECT_EQ(LuCloudUpload_IdGet(id, sizeof id), -1);
    // Exactly one DELETE went to up-1, so the aborts of the other ids used the id they were given
    // and not the current one.
    EXPECT_EQ(peer.Requests("DELETE", "/v1/hw/sound/uploads/up-1").size(), 1u);

    // IdGet cuts to the buffer; bad arguments fail.
    run = UploadRun(board, peer, "abc");
    // There is room for two characters and the terminator: "up-1" is cut to "up", and the call
    // still reports success.
    char small[3];
    EXPECT_EQ(LuCloudUpload_IdGet(small, sizeof small), 0);
    EXPECT_STREQ(small, "up");
    EXPECT_EQ(LuCloudUpload_IdGet(nullptr, 4), -1);
    EXPECT_EQ(LuCloudUpload_IdGet(small, 0), -1);
}

TEST(LuCloudUpload, StartRefusesWhileBusyAndMissingFiles)
{
    TestBoard board;
    CloudPeer peer(board);
    // The delay keeps the first upload busy at initiate while the second Start is tried.
    peer.Script({{"rules", {{{"path", "/v1/hw/sound/uploads/initiate"}, {"answers", {{{"delay", 0.5}}}}}}}});
    board.write(kSource, "data");
    std::string out = StdoutOf([&] {
        // The null path is tried first, and the accepted start right after it shows that a refusal
        // does not leave the upload marked as busy.
        EXPECT_EQ(LuCloudUpload_Start(nullptr), -1);
        ASSERT_EQ(LuCloudUpload_Start(kSource), 0);
        EXPECT_EQ(LuCloudUpload_Start(kSource), -1);
        LuCloudUpload_Join();
        // Start accepts a path whose file does not exist, because the task opens it. The caller
        // learns of the failure from the task's output and not from the return code.
        ASSERT_EQ(LuCloudUpload_Start("/usr/local/R382/none.wav"), 0);
        LuCloudUpload_Join();
    });
    EXPECT_NE(out.find("[LuCloudUpload] Error: Already uploading."), std::string::npos) << out;
    EXPECT_NE(out.find("[LuCloudUpload] Cannot open file: /usr/local/R382/none.wav"), std::string::npos) << out;
}

// The upload's renewal on 401 and the cloud thread's logins take turns under
// the authentication lock: the peer never sees two logins at once.
TEST(LuCloudUpload, RenewalRacesTheCloudThread)
{
    TestBoard board;
    CloudPeer peer(board);
    json denied = {{"code", 401}};
    // Each of these logins takes at least 20 ms at the peer, which leaves a wide window in which a
    // second one would overlap if the lock did not hold it back.
    peer.Script({{"rules",
                  {{{"path", "/v1/hw/account/auth"}, {"answers", Times(40, {{"delay", 0.02}})}},
                   {{"path", kParts + "1"}, {"answers", {denied}}},
                   {{"path", kParts + "2"}, {"answers", {denied}}},
                   {{"path", kComplete}, {"answers", {denied}}}}}});
    // Three parts are needed, since parts 1 and 2 and the complete request are each refused once
    // with 401, making three renewals.
    const std::string data = Pattern(5 * kMiB / 2, 4);
    board.write(kSource, data);
    WriteCredentials(board, Pattern(48, 5));
    std::atomic<bool> stop{false};
    std::string out = StdoutOf([&] {
        // Done by hand instead of through UploadRun because the second thread has to start between
        // the first login and the upload.
        LuCloudApi_Authenticate();
        std::thread cloud([&] {
            while (!stop)
                LuCloudApi_Authenticate();
        });
        if (LuCloudUpload_Start(kSource) == 0)
            LuCloudUpload_Join();
        // The flag is set once the upload has ended, so the logins compete for its whole length.
        // The thread must be joined inside the lambda, as it uses locals by reference.
        stop = true;
        cloud.join();
    });
    EXPECT_NE(out.find("Upload finished successfully!"), std::string::npos) << out;
    EXPECT_TRUE(ReadFile(peer.uploads() + "/up-1.bin") == data);
    auto logins = peer.Requests("POST", "/v1/hw/account/auth");
    // One login at the start and one for each of the three 401 answers make four; those of the
    // cloud thread come on top, hence a lower bound.
    ASSERT_GE(logins.size(), 4u);
    // Each login may begin no earlier than the peer finished the one before it.
    for (std::size_t i = 1; i < logins.size(); ++i)
        EXPECT_GE(logins[i]["t"].get<double>(), logins[i - 1]["t_done"].get<double>()) << "logins overlap at " << i;
}
