// Cloud file download on "DlTsk".
#include "fxcore/net/cloud/lu_cloud_download.h"

#include "fxcore/net/cloud/cloud_job.h"
#include "fxcore/net/cloud/cloud_request.h"
#include "fxcore/net/cloud/cloud_retry.h"
#include "fxcore/net/cloud/lu_cloud_api.h"
#include "fxcore/net/cloud/lu_cloud_download_testing.h"
#include "platform/board/board_path.h"

#include <cjson/cJSON.h>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Fetches one cloud file in two steps: a REST call with the bearer token returns JSON holding a
// signed URL, then a second request streams that URL into the destination file.
// LuCloudDownload_Start stores the id and path and launches s_Task, which calls
// LuCloudDownload_Run and passes its result to the registered callback. A failed attempt leaves
// the partial file in place, so the next one gets a fresh URL and goes on from the file's length.
// The id, path and response sink are shared statics and serve one download at a time.
constexpr int kAttempts = 5;

CloudJob s_Job;
std::mutex s_Lock;  // the callback
char s_FileId[128];
char s_Dest[256];
LuCloudDownloadFn s_Callback = nullptr;
void* s_Cookie = nullptr;

// The signed URL of the file (up to 1023 characters). 0, or -1 when the attempt failed.
int s_SignedUrl(const char* file_id, char* url, std::size_t size)
{
    // This handle only escapes the id, so that a slash or space in it cannot alter the request
    // path; the request itself runs on req.
    CURL* esc = curl_easy_init();
    char* id = esc ? curl_easy_escape(esc, file_id, 0) : nullptr;
    char req_url[1024];
    std::snprintf(req_url, sizeof req_url, "%s://%s:%d/v1/hw/sound/files/%s/download", LuCloudApi_Scheme(),
                  LuCloudApi_GetHost(), LuCloudApi_GetRestPort(), id ? id : "");
    curl_free(id);
    if (esc)
        curl_easy_cleanup(esc);

    static ResponseSink sink;  // one download at a time
    CloudRequest req;
    CloudRequest::OpenResult opened = req.Open(req_url, 10, 0);
    CURLcode rc = CloudRequest::OpenCode(opened);
    long http = 0;
    // When the open fails, http stays 0, so the check below fails the attempt whatever rc holds.
    if (opened == CloudRequest::kOpened) {
        req.Bearer();
        req.SinkTo(&sink);
        rc = req.Perform(&http);
    }
    if (rc != CURLE_OK || http != 200) {
        std::printf("[LuCloudDownload] get_signed_url failed (res=%d, http=%ld)\n", static_cast<int>(rc), http);
        return -1;
    }
    if (sink.overflow)
        return -1;
    cJSON* root = cJSON_Parse(sink.text);
    cJSON* u = cJSON_IsObject(root) ? cJSON_GetObjectItem(root, "url") : nullptr;
    int ok = -1;
    // The length is checked first because snprintf would silently cut a longer URL, and a cut
    // signed URL is useless.
    if (cJSON_IsString(u) && u->valuestring && std::strlen(u->valuestring) < size) {
        // Only https is fetched: a file:// or other URL fails the attempt here.
        if (strncasecmp(u->valuestring, "https://", 8) == 0) {
            std::snprintf(url, size, "%s", u->valuestring);
            ok = 0;
        } else {
            std::printf("[LuCloudDownload] Signed URL refused: only https is fetched.\n");
        }
    }
    cJSON_Delete(root);
    return ok;
}

struct Body {
    std::FILE* f;
    CURL* curl;
    long offset;
    bool started;
    bool keep;  // the answer's body belongs to the file
};

// Writes the body of a 200 or 206 answer; a 200 to a resumed request starts
// the file anew. Other answers' bodies are not the file's.
std::size_t s_BodyWrite(void* data, std::size_t size, std::size_t count, void* userp)
{
    Body* b = static_cast<Body*>(userp);
    std::size_t n = size * count;
    // The status is read once, at the first chunk, and the decision holds for the rest of the
    // answer.
    if (!b->started) {
        b->started = true;
        long code = 0;
        curl_easy_getinfo(b->curl, CURLINFO_RESPONSE_CODE, &code);
        b->keep = code == 200 || code == 206;
        // A 200 means the range was ignored and the data starts at byte 0. With 5000 bytes on
        // disk, appending would put a full copy behind the old 5000, so the file is emptied first.
        if (code == 200 && b->offset > 0) {
            if (std::fflush(b->f) != 0 || ftruncate(fileno(b->f), 0) != 0)
                return 0;
            std::rewind(b->f);
        }
    }
    if (!b->keep)
        return n;
    // A count other than n makes libcurl stop with a write error.
    return std::fwrite(data, 1, n, b->f) == n ? n : 0;
}

// Fetches the body from the signed URL into the destination. 0 when complete.
int s_Body(const char* url, const char* dest)
{
    CloudRequest req;
    CloudRequest::OpenResult opened = req.Open(url, 300, 0);
    if (opened == CloudRequest::kNotHttps || opened == CloudRequest::kBadUrl) {
        std::printf("[LuCloudDownload] Signed URL refused: only https is fetched.\n");
        return -1;
    }
    BoardPath path(dest);
    struct stat st = {};
    // A missing file gives offset 0, and then no range is requested.
    long offset = (path.ok() && stat(path.c_str(), &st) == 0) ? static_cast<long>(st.st_size) : 0;
    // Append mode writes at the current end of the file: behind the partial data on a resume, or
    // at byte 0 after s_BodyWrite has truncated it.
    std::FILE* f = path.ok() ? std::fopen(path.c_str(), "ab") : nullptr;
    if (!f) {
        std::printf("[LuCloudDownload] fopen failed: %s\n", dest);
        return -1;
    }
    CURLcode rc = CloudRequest::OpenCode(opened);
    long http = 0;
    if (opened == CloudRequest::kOpened) {
        Body body = {f, req.handle(), offset, false, false};
        char range[32];
        std::snprintf(range, sizeof range, "%ld-", offset);
        if (offset > 0)
            curl_easy_setopt(req.handle(), CURLOPT_RANGE, range);
        curl_easy_setopt(req.handle(), CURLOPT_WRITEFUNCTION, s_BodyWrite);
        curl_easy_setopt(req.handle(), CURLOPT_WRITEDATA, &body);
        rc = req.Perform(&http);
    }
    // Buffered bytes may reach the disk only at fclose, so a full disk can show up here after a
    // transfer that looked good.
    if (std::fclose(f) != 0 && rc == CURLE_OK)
        rc = CURLE_WRITE_ERROR;
    // 416 is taken as complete: with 5000 bytes on disk the request is "5000-", and a 5000-byte
    // file has nothing from there on. s_BodyWrite drops the body of that answer.
    if (rc == CURLE_OK && (http == 200 || http == 206 || http == 416))
        return 0;
    if (rc == CURLE_OK && (http == 401 || http == 403))
        std::printf("[LuCloudDownload] Signed URL expired (HTTP %ld). Will re-issue.\n", http);
    else
        std::printf("[LuCloudDownload] download_body failed (res=%d, http=%ld)\n", static_cast<int>(rc), http);
    return -1;
}

void* s_Task(void*)
{
    std::printf("[LuCloudDownload] Task_Download started. file_id=%s -> %s\n", s_FileId, s_Dest);
    int result = LuCloudDownload_Run();
    if (result == 0)
        std::printf("[LuCloudDownload] Download finished: %s\n", s_Dest);
    else
        std::printf("[LuCloudDownload] Download failed: result=%d\n", result);
    LuCloudDownloadFn fn;
    void* cookie;
    {
        // The pair is copied under the lock and called outside it, so the callback may itself call
        // LuCloudDownload_SetCallbacks without deadlocking.
        std::lock_guard<std::mutex> g(s_Lock);
        fn = s_Callback;
        cookie = s_Cookie;
    }
    if (fn)
        fn(result, s_FileId, s_Dest, cookie);
    s_Job.Done();
    return nullptr;
}

bool s_Fits(const char* text, std::size_t size)
{
    return std::strlen(text) < size;
}

}  // namespace

// Makes up to five attempts with a wait between them. Once one attempt has obtained a signed URL,
// final failure is reported as 2, even if later attempts failed to get one.
int LuCloudDownload_Run(void)
{
    bool bodyReached = false;
    for (int n = 1;; ++n) {
        char url[1024];
        if (s_SignedUrl(s_FileId, url, sizeof url) == 0) {
            bodyReached = true;
            if (s_Body(url, s_Dest) == 0)
                return 0;
        }
        if (n == kAttempts)
            return bodyReached ? 2 : 1;
        CloudRetry_Wait(n);
    }
}

int LuCloudDownload_Start(const char* file_id, const char* dest_path)
{
    if (!file_id || !dest_path)
        return -1;
    // Both lengths are checked before either text is copied, so a refused start leaves the stored
    // pair unchanged.
    return s_Job.Start("DlTsk", s_Task, "[LuCloudDownload] Already downloading.\n", [&] {
        if (!s_Fits(file_id, sizeof s_FileId) || !s_Fits(dest_path, sizeof s_Dest)) {
            std::printf("[LuCloudDownload] file id or destination path too long.\n");
            return false;
        }
        std::snprintf(s_FileId, sizeof s_FileId, "%s", file_id);
        std::snprintf(s_Dest, sizeof s_Dest, "%s", dest_path);
        return true;
    });
}

void LuCloudDownload_SetCallbacks(LuCloudDownloadFn fn, void* cookie)
{
    std::lock_guard<std::mutex> g(s_Lock);
    s_Callback = fn;
    s_Cookie = cookie;
}

void LuCloudDownload_Join(void)
{
    s_Job.Join();
}

void LuCloudDownload_SetJob(const char* file_id, const char* dest_path)
{
    std::snprintf(s_FileId, sizeof s_FileId, "%s", file_id);
    std::snprintf(s_Dest, sizeof s_Dest, "%s", dest_path);
}
