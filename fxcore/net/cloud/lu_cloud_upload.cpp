// Cloud multipart upload on "UploadTsk".
#include "fxcore/net/cloud/lu_cloud_upload.h"

#include "fxcore/net/cloud/cloud_job.h"
#include "fxcore/net/cloud/cloud_request.h"
#include "fxcore/net/cloud/cloud_retry.h"
#include "fxcore/net/cloud/lu_cloud_api.h"
#include "fxcore/net/cloud/lu_cloud_upload_testing.h"
#include "platform/board/board_path.h"

#include <algorithm>
#include <cjson/cJSON.h>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <strings.h>
#include <sys/stat.h>

namespace {

// Uploads a local file in numbered parts through a REST API: initiate returns an upload id and
// part size, each part is PUT separately, and complete closes the upload. s_Task drives this order
// and, when complete answers 409 with a list of missing parts, resends those and asks once more.
// Requests go through s_Send to LuCloudUpload_Perform, which retries transient failures, while
// s_RenewingOn401 adds a single resend after a token renewal. s_Path, the initiate sink and the
// missing list are shared statics for one upload at a time; the current id has its own lock
// because other threads may query or abort it.
constexpr int kAttempts = 5;
constexpr std::size_t kDefaultPart = 1048576;
// Bounds the part size a server can ask for, and with it the buffer s_Task allocates.
constexpr std::size_t kMaxPart = 8388608;
constexpr uint32_t kMaxMissing = 100;

CloudJob s_Job;
std::mutex s_Lock;  // the current id
char s_Path[256];
// Empty means no id. It stays set after the task ends, until it is aborted, reset or replaced by
// the next initiate.
char s_CurrentId[128];

void s_SetCurrent(const char* id)
{
    std::lock_guard<std::mutex> g(s_Lock);
    std::snprintf(s_CurrentId, sizeof s_CurrentId, "%s", id);
}

// "/v1/hw/sound/uploads/<id><tail>" with the id escaped.
std::string s_UploadPath(const char* id, const char* tail)
{
    CURL* esc = curl_easy_init();
    char* e = esc ? curl_easy_escape(esc, id, 0) : nullptr;
    std::string path = std::string("/v1/hw/sound/uploads/") + (e ? e : "") + tail;
    curl_free(e);
    if (esc)
        curl_easy_cleanup(esc);
    return path;
}

// One request of the upload API, through the retry wrapper. 0 with *http set.
int s_Send(const char* method, const std::string& path, long timeout_s, const char* content_type, const void* body,
           std::size_t len, ResponseSink* sink, long* http)
{
    *http = 0;
    std::string url = std::string(LuCloudApi_Scheme()) + "://" + LuCloudApi_GetHost() + ":" +
                      std::to_string(LuCloudApi_GetRestPort()) + path;
    CloudRequest req;
    CloudRequest::OpenResult opened = req.Open(url.c_str(), timeout_s, 0);
    if (opened != CloudRequest::kOpened) {
        std::printf("[LuCloudUpload] cURL Error: %s.\n", CloudRequest::Text(CloudRequest::OpenCode(opened)));
        return -1;
    }
    CURL* h = req.handle();
    if (content_type) {
        std::string line = std::string("Content-Type: ") + content_type;
        req.Header(line.c_str());
    }
    req.Bearer();
    req.SinkTo(sink);
    if (std::strcmp(method, "GET") == 0) {
        curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
    } else {
        // CURLOPT_CUSTOMREQUEST changes only the method word. PUT still sends its data through the
        // POST fields below, and DELETE goes out without a body.
        if (std::strcmp(method, "POST") != 0)
            curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, method);
        if (body) {
            // libcurl does not copy this data, so body must stay valid until the request has been
            // performed, retries included.
            curl_easy_setopt(h, CURLOPT_POSTFIELDS, body);
            curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(len));
        }
    }
    return LuCloudUpload_Perform(&req, http);
}

// A JSON request through s_Send; the body is printed from obj, which is freed.
int s_SendJson(const char* method, const std::string& path, cJSON* obj, ResponseSink* sink, long* http)
{
    char* text = obj ? cJSON_PrintUnformatted(obj) : nullptr;
    // Freed on failure too, so the caller must not touch obj after the call. A null obj ends in -1
    // below without a request.
    cJSON_Delete(obj);
    if (!text)
        return -1;
    int rc = s_Send(method, path, 10, "application/json", text, std::strlen(text), sink, http);
    cJSON_free(text);
    return rc;
}

// Sends once more after renewing the token when the first answer is HTTP 401
// (line401 is printed then). The last send's result, with *http.
int s_RenewingOn401(const std::function<int(long*)>& send, const char* line401, long* http)
{
    int rc = send(http);
    if (rc != 0 || *http != 401)
        return rc;
    std::printf("%s", line401);
    // If the renewal fails, the result stays 0 with *http at 401, which callers reject because it
    // is not 200.
    if (LuCloudApi_Reauthenticate() != 0)
        return rc;
    return send(http);
}

// Matches the last extension without regard to case, so "take.WAV" is audio/wav. It expects a bare
// file name; a dot in a directory name would otherwise be taken for the extension.
const char* s_ContentType(const char* name)
{
    const char* dot = std::strrchr(name, '.');
    if (dot && strcasecmp(dot, ".wav") == 0)
        return "audio/wav";
    if (dot && strcasecmp(dot, ".json") == 0)
        return "application/json";
    return "application/octet-stream";
}

// Initiate: 0 with the upload id and the part size.
int s_Initiate(const char* name, long size, const char* type, char* id, std::size_t id_size, std::size_t* part)
{
    static ResponseSink sink;  // one upload at a time
    long http = 0;
    auto send = [&](long* code) {
        cJSON* o = cJSON_CreateObject();
        if (o) {
            cJSON_AddStringToObject(o, "filename", name);
            cJSON_AddNumberToObject(o, "size", static_cast<double>(size));
            cJSON_AddStringToObject(o, "content_type", type);
            cJSON_AddStringToObject(o, "device_id", LuCloudApi_GetDeviceId());
        }
        return s_SendJson("POST", "/v1/hw/sound/uploads/initiate", o, &sink, code);
    };
    int rc = s_RenewingOn401(send, "[LuCloudUpload] Initiate 401. Refreshing token...\n", &http);
    if (rc == 0 && http == 200 && !sink.overflow) {
        cJSON* root = cJSON_Parse(sink.text);
        cJSON* uid = cJSON_IsObject(root) ? cJSON_GetObjectItem(root, "upload_id") : nullptr;
        // An id that does not fit is a failure, since a shortened one would address another
        // upload.
        bool ok = cJSON_IsString(uid) && uid->valuestring && std::strlen(uid->valuestring) < id_size;
        if (ok) {
            std::snprintf(id, id_size, "%s", uid->valuestring);
            cJSON* cs = cJSON_GetObjectItem(root, "chunk_size");
            // Below 1 (a fraction included) counts as missing.
            *part = (cJSON_IsNumber(cs) && cs->valuedouble >= 1.0)
                        ? static_cast<std::size_t>(std::min(cs->valuedouble, static_cast<double>(kMaxPart)))
                        : kDefaultPart;
        }
        cJSON_Delete(root);
        if (ok)
            return 0;
    }
    std::printf("[LuCloudUpload] Initiate failed (HTTP %ld)\n", http);
    return -1;
}

void* s_Task(void*)
{
    const char* path = s_Path;
    std::printf("[LuCloudUpload] Task_Upload started for: %s\n", path);
    BoardPath real(path);
    // Opened before any request, so an unreadable file does not leave an upload begun on the
    // server.
    std::FILE* f = real.ok() ? std::fopen(real.c_str(), "rb") : nullptr;
    if (!f) {
        std::printf("[LuCloudUpload] Cannot open file: %s\n", path);
        s_Job.Done();
        return nullptr;
    }
    struct stat st = {};
    long size = fstat(fileno(f), &st) == 0 ? static_cast<long>(st.st_size) : 0;
    const char* slash = std::strrchr(path, '/');
    const char* back = std::strrchr(path, '\\');
    // Both pointers lie in the same string, so the greater one follows the last separator of
    // either kind: "a/b\c.wav" gives "c.wav".
    const char* name = std::max(slash ? slash + 1 : path, back ? back + 1 : path);
    const char* type = s_ContentType(name);
    std::printf("[LuCloudUpload] 1. Initiate (%s, %ld bytes, %s)\n", name, size, type);

    char id[128];
    std::size_t part_size = kDefaultPart;
    // Declared ahead of the first goto so that the cleanup at done can free it in all cases;
    // freeing null does nothing.
    unsigned char* buf = nullptr;
    if (s_Initiate(name, size, type, id, sizeof id, &part_size) != 0) {
        std::printf("[LuCloudUpload] Upload failed at initiate.\n");
        goto done;
    }
    {
        s_SetCurrent(id);
        // Rounds up: 2500000 bytes in parts of 1048576 make 3 parts, the last of 402848 bytes. An
        // empty file makes 0 parts and goes straight to complete.
        int total = static_cast<int>((static_cast<std::size_t>(size) + part_size - 1) / part_size);
        std::printf("[LuCloudUpload] Initiate OK. upload_id=%s chunk_size=%zu total_parts=%d\n", id, part_size, total);
        buf = static_cast<unsigned char*>(std::malloc(part_size));
        if (!buf) {
            std::printf("[LuCloudUpload] malloc failed.\n");
            goto done;
        }
        for (int n = 1; n <= total; ++n) {
            std::size_t got = LuCloudUpload_ReadPart(f, n, part_size, buf);
            if (got == 0) {
                std::printf("[LuCloudUpload] read_part %d returned 0.\n", n);
                goto done;
            }
            std::printf("[LuCloudUpload] 2. Sending part %d/%d (%zu bytes)...\n", n, total, got);
            if (LuCloudUpload_PutPart(id, n, buf, got) != 0) {
                std::printf("[LuCloudUpload] Upload failed at part %d.\n", n);
                goto done;
            }
        }
        std::printf("[LuCloudUpload] 3. Complete (total_parts=%d)...\n", total);
        static uint32_t missing[kMaxMissing];
        uint32_t count = 0;
        int result = LuCloudUpload_Complete(id, total, missing, &count);
        // Recovery runs once. If the second complete also answers 409, the upload ends as failed.
        if (result == 409) {
            std::printf("\n[LuCloudUpload] !!! 409 Conflict: %d missing parts. Recovering... !!!\n",
                        static_cast<int>(count));
            for (uint32_t i = 0; i < count; ++i) {
                int n = static_cast<int>(missing[i]);
                std::size_t got = LuCloudUpload_ReadPart(f, n, part_size, buf);
                if (got > 0)
                    std::printf("[LuCloudUpload] Resending missing part %d (%zu bytes)...\n", n, got);
                // An entry that was not a number arrives as part 0, for which
                // LuCloudUpload_ReadPart returns 0, so it ends the recovery here.
                if (got == 0 || LuCloudUpload_PutPart(id, n, buf, got) != 0) {
                    std::printf("[LuCloudUpload] Resend failed at part %d.\n", n);
                    goto done;
                }
            }
            std::printf("[LuCloudUpload] Requesting upload complete again...\n");
            result = LuCloudUpload_Complete(id, total, missing, &count);
        }
        if (result != 0)
            std::printf("[LuCloudUpload] Upload failed at complete (Error: %d).\n", result);
        else
            std::printf("[LuCloudUpload] Upload finished successfully!\n");
    }
done:
    std::free(buf);
    std::fclose(f);
    // Comes after the last use of s_Path and the file, because the next start overwrites s_Path.
    s_Job.Done();
    return nullptr;
}

}  // namespace

// Performs the request up to five times, waiting between attempts. Transport errors, 5xx and 429
// are retried; other answers, 401 and 409 among them, return 0 at once for the caller to judge.
// After the fifth failure it returns -1 with the last attempt's code in *http.
int LuCloudUpload_Perform(CloudRequest* req, long* http)
{
    for (int n = 1;; ++n) {
        long code = 0;
        CURLcode rc = req->Perform(&code);
        if (rc != CURLE_OK) {
            std::printf("[LuCloudUpload] cURL Error: %s. Retrying (%d/%d)...\n", CloudRequest::Text(rc), n,
                        kAttempts);
        } else if (code < 500 && code != 429) {
            *http = code;
            return 0;
        } else {
            std::printf("[LuCloudUpload] HTTP %ld. Retrying (%d/%d)...\n", code, n, kAttempts);
        }
        *http = code;
        if (n == kAttempts)
            return -1;
        CloudRetry_Wait(n);
    }
}

// Sending a part does not depend on the file position or on other parts, so s_Task uses it both
// for the first pass and for resending.
int LuCloudUpload_PutPart(const char* upload_id, int part, const void* data, std::size_t len)
{
    auto owned = std::make_unique<ResponseSink>();  // not on the task's small stack
    ResponseSink& sink = *owned;
    std::string path = s_UploadPath(upload_id, ("/parts/" + std::to_string(part)).c_str());
    long http = 0;
    char line401[96];
    std::snprintf(line401, sizeof line401, "[LuCloudUpload] Part %d 401. Refreshing token and resending...\n", part);
    int rc = s_RenewingOn401(
        [&](long* code) { return s_Send("PUT", path, 30, "application/octet-stream", data, len, &sink, code); },
        line401, &http);
    if (rc == 0 && http == 200)
        return 0;
    std::printf("[LuCloudUpload] Part %d failed (HTTP %ld)\n", part, http);
    return -1;
}

// Returns 0 when the server accepts the upload, 409 when it names missing parts, and -1 otherwise.
// missing must have room for 100 entries; *missing_count is written only with a 409 result.
int LuCloudUpload_Complete(const char* upload_id, int total_parts, uint32_t* missing, uint32_t* missing_count)
{
    auto owned = std::make_unique<ResponseSink>();  // not on the task's small stack
    ResponseSink& sink = *owned;
    std::string path = s_UploadPath(upload_id, "/complete");
    long http = 0;
    auto send = [&](long* code) {
        cJSON* o = cJSON_CreateObject();
        if (o)
            cJSON_AddNumberToObject(o, "total_parts", total_parts);
        return s_SendJson("POST", path, o, &sink, code);
    };
    int rc = s_RenewingOn401(send, "[LuCloudUpload] Complete 401. Refreshing token...\n", &http);
    if (rc == 0 && http == 200)
        return 0;
    if (rc == 0 && http == 409 && !sink.overflow) {
        cJSON* root = cJSON_Parse(sink.text);
        cJSON* err = cJSON_IsObject(root) ? cJSON_GetObjectItem(root, "error") : nullptr;
        cJSON* list = cJSON_IsObject(root) ? cJSON_GetObjectItem(root, "missing_parts") : nullptr;
        // A 409 counts as recoverable only with this error text and an array; another conflict
        // falls through to -1.
        bool listed = cJSON_IsString(err) && err->valuestring &&
                      std::strcmp(err->valuestring, "incomplete_upload") == 0 && cJSON_IsArray(list);
        if (listed) {
            uint32_t n = 0;
            // Stops at 100 entries, the size of the array in s_Task; further missing parts are not
            // reported.
            for (cJSON* item = list->child; item && n < kMaxMissing; item = item->next)
                if (missing)
                    missing[n++] = cJSON_IsNumber(item) ? static_cast<uint32_t>(item->valuedouble) : 0;
            if (missing_count)
                *missing_count = n;
        }
        cJSON_Delete(root);
        if (listed)
            return 409;
    }
    std::printf("[LuCloudUpload] Complete failed (HTTP %ld)\n", http);
    return -1;
}

std::size_t LuCloudUpload_ReadPart(std::FILE* f, int part, std::size_t part_size, void* buf)
{
    if (!f || part < 1 || !buf)
        return 0;
    // Parts are numbered from 1, so part 3 of 1048576 bytes starts at 2097152. Seeking each time
    // allows parts to be read in any order, and the last one may come back short. The casts come
    // first so that the product is computed as off_t.
    if (fseeko(f, static_cast<off_t>(part - 1) * static_cast<off_t>(part_size), SEEK_SET) != 0)
        return 0;
    return std::fread(buf, 1, part_size, f);
}

int LuCloudUpload_QueryStatus(const char* upload_id, UploadStatus* out)
{
    if (!upload_id || !out)
        return -1;
    auto owned = std::make_unique<ResponseSink>();  // not on the task's small stack
    ResponseSink& sink = *owned;
    long http = 0;
    // Sent directly, without the renewal on 401, so an expired token makes the query fail.
    int rc = s_Send("GET", s_UploadPath(upload_id, "/status"), 10, nullptr, nullptr, 0, &sink, &http);
    if (rc != 0 || http != 200) {
        std::printf("[LuCloudUpload] QueryStatus failed (HTTP %ld)\n", http);
        return -1;
    }
    cJSON* root = sink.overflow ? nullptr : cJSON_Parse(sink.text);
    if (!cJSON_IsObject(root)) {
        cJSON_Delete(root);
        return -1;
    }
    // *out is written only from here on, so a failed query leaves the caller's data as it was.
    std::memset(out, 0, sizeof *out);
    // -1 marks a total the server did not give, as distinct from an upload of 0 parts.
    out->total_parts = -1;
    cJSON* status = cJSON_GetObjectItem(root, "status");
    if (cJSON_IsString(status) && status->valuestring)
        std::snprintf(out->status, sizeof out->status, "%s", status->valuestring);
    cJSON* total = cJSON_GetObjectItem(root, "total_parts");
    if (cJSON_IsNumber(total))
        out->total_parts = static_cast<int32_t>(total->valuedouble);
    cJSON* done = cJSON_GetObjectItem(root, "completed_parts");
    if (cJSON_IsArray(done))
        out->completed_count = static_cast<uint32_t>(cJSON_GetArraySize(done));
    cJSON* missing = cJSON_GetObjectItem(root, "missing_parts");
    if (cJSON_IsArray(missing)) {
        // Counts the whole array, while at most 100 entries are copied. For 150 missing parts
        // missing_count is 150, so a reader of missing must stop at 100.
        out->missing_count = static_cast<uint32_t>(cJSON_GetArraySize(missing));
        uint32_t n = 0;
        for (cJSON* item = missing->child; item && n < kMaxMissing; item = item->next)
            out->missing[n++] = cJSON_IsNumber(item) ? static_cast<uint32_t>(item->valuedouble) : 0;
    }
    cJSON_Delete(root);
    return 0;
}

// Cancels the upload on the server and does not stop a running s_Task, which works with its own
// copy of the id.
int LuCloudUpload_Abort(const char* upload_id)
{
    if (!upload_id)
        return -1;
    auto owned = std::make_unique<ResponseSink>();  // not on the task's small stack
    ResponseSink& sink = *owned;
    long http = 0;
    int rc = s_Send("DELETE", s_UploadPath(upload_id, ""), 10, nullptr, nullptr, 0, &sink, &http);
    if (rc != 0 || (http != 200 && http != 204)) {
        std::printf("[LuCloudUpload] Abort failed (HTTP %ld)\n", http);
        return -1;
    }
    std::lock_guard<std::mutex> g(s_Lock);
    // The stored id may by now belong to another upload, so it is cleared only when it is the one
    // aborted.
    if (std::strcmp(s_CurrentId, upload_id) == 0)
        s_CurrentId[0] = '\0';
    return 0;
}

// Copies the current id under the lock, or returns -1 when there is none. A buffer of 128 bytes
// holds any stored id whole.
int LuCloudUpload_IdGet(char* buf, std::size_t size)
{
    if (!buf || size == 0)
        return -1;
    std::lock_guard<std::mutex> g(s_Lock);
    if (s_CurrentId[0] == '\0')
        return -1;
    std::snprintf(buf, size, "%s", s_CurrentId);
    return 0;
}

int LuCloudUpload_Start(const char* path)
{
    if (!path)
        return -1;
    return s_Job.Start("UploadTsk", s_Task, "[LuCloudUpload] Error: Already uploading.\n", [&] {
        // Up to 255 characters fit; a longer path is refused because a cut one would name another
        // file.
        if (std::strlen(path) >= sizeof s_Path) {
            std::printf("[LuCloudUpload] Error: path too long.\n");
            return false;
        }
        std::snprintf(s_Path, sizeof s_Path, "%s", path);
        return true;
    });
}

void LuCloudUpload_Join(void)
{
    s_Job.Join();
}

void LuCloudUpload_ResetForTest(void)
{
    std::lock_guard<std::mutex> g(s_Lock);
    s_CurrentId[0] = '\0';
}
