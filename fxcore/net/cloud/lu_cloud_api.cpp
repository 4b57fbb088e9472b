// Cloud service access: configuration, credentials, tokens and device login.
#include "fxcore/net/cloud/lu_cloud_api.h"

#include "fxcore/core/base/atomic_file.h"
#include "fxcore/net/cloud/cloud_build.h"
#include "fxcore/net/cloud/cloud_request.h"
#include "fxcore/net/cloud/lu_cloud_api_testing.h"
#include "platform/board/board_path.h"
#include "platform/clock/clock.h"

#include <atomic>
#include <cerrno>
#include <cjson/cJSON.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <openssl/evp.h>
#include <openssl/ssl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Keeps the cloud server address, the device's credentials and tokens, and the offset to the
// server's time. A login sends the stored refresh token or, failing that, the device credentials
// through LuCloudApi_RestPost, and LuCloudApi_ParseTokens takes the tokens and the time out of the
// answer. That time also ends the relaxed certificate check once the clock could be set. The
// recursive s_Auth is held for a whole login, so a reader of a token or of the time waits until it
// is over. The server configuration has no lock and must be loaded before other threads read it.
constexpr char kConfigPath[] = "/usr/local/R382/cloud_server.txt";
constexpr char kCloudDir[] = "/usr/local/R382/UserData/Cloud";
constexpr char kCredentialPath[] = "/usr/local/R382/UserData/Cloud/lu_credential.dat";
constexpr char kRefreshPath[] = "/usr/local/R382/UserData/Cloud/lu_refresh_token.dat";
constexpr std::size_t kTokenMax = 2047;
constexpr int64_t kSuppressMs = 30000;

// Serialises authentication; guards the tokens, the refresh token file, the
// clock offset and the failure record. Recursive: a login's POSTs take it again.
std::recursive_mutex s_Auth;

// Holds until LuCloudApi_LoadServerConfig replaces it as a whole; with tls at 0 LuCloudApi_Scheme
// answers "http".
CloudServerConfig s_Cfg = {"127.0.0.1", 28080, 28081, 0};

char s_DeviceId[37];
char s_Secret[128];
bool s_Provisioned = false;
bool s_NotProvisionedSaid = false;
char s_Access[kTokenMax + 1];
// Seconds to add to the wall clock to get the server's time; 0 once the clock itself was set.
int64_t s_ClockOffset = 0;
// Atomic because LuCloudApi_RestPost reads it before it takes s_Auth. It goes from 1 to 0 when the
// clock is set, and only the test reset raises it again.
std::atomic<int> s_Relaxed{1};
std::atomic<int64_t> s_BuildTime{CloudBuild_Time()};

// The last REST failure and the log suppression.
bool s_TransportFailed = false;
long s_LastHttp = 0;
// The curl and HTTP codes of the failure printed last; -1 in both matches no failure, so the next
// one is printed.
int s_LoggedCurl = -1;
long s_LoggedHttp = -1;
int64_t s_LoggedAt = 0;
int s_Suppressed = 0;

bool s_Allowed(const char* host)
{
    for (int i = 0; i < kCloudBuildHostCount; ++i)
        if (std::strcmp(host, CloudBuild_Host(i)) == 0)
            return true;
    return false;
}

// Copies src, cut to size - 1 characters.
void s_Copy(char* dst, std::size_t size, const char* src)
{
    // strnlen stops at size - 1, so a long source is not read past the part that is copied. size
    // must be at least 1.
    std::size_t n = strnlen(src, size - 1);
    std::memcpy(dst, src, n);
    dst[n] = '\0';
}

void s_Wipe(void* p, std::size_t n)
{
    // Through a volatile pointer the writes are kept even though the buffer is not read again; a
    // plain memset could be dropped there.
    volatile unsigned char* b = static_cast<volatile unsigned char*>(p);
    while (n--)
        *b++ = 0;
}

// The stored refresh token (at most 2047 characters, blanks cut); "" when none.
void s_ReadRefreshToken(char* out, std::size_t size)
{
    // Set first, so a path or open failure leaves an empty string, which the login takes as "no
    // token".
    out[0] = '\0';
    BoardPath path(kRefreshPath);
    std::FILE* f = path.ok() ? std::fopen(path.c_str(), "rb") : nullptr;
    if (!f)
        return;
    std::size_t n = std::fread(out, 1, size - 1, f);
    std::fclose(f);
    out[n] = '\0';
    LuCloudApi_Trim(out);
}

// Stores the token for the next login, replacing the old one. A failure here does not fail the
// login, since the access token is already in memory.
void s_SaveRefreshToken(const char* token)
{
    std::size_t len = std::strlen(token);
    if (len > kTokenMax) {
        std::printf("[LuCloudApi] refresh_token over %zu characters, not saved.\n", kTokenMax);
        return;
    }
    BoardPath dir(kCloudDir);
    // The result is not looked at: the directory usually exists already, and if it cannot be made
    // the replace below fails and prints nothing.
    if (dir.ok())
        mkdir(dir.c_str(), 0700);
    if (AtomicFile_Replace(kRefreshPath, token, len, nullptr, 0600) == kAtomicOk)
        std::printf("[LuCloudApi] New Refresh Token saved to storage.\n");
}

// Sets the wall clock to the server's time or, when that is refused, keeps the difference for
// LuCloudApi_Now. Called with s_Auth held.
void s_SetClock(long server_time)
{
    if (Clock_SetWall(server_time) == 0) {
        s_ClockOffset = 0;
        std::printf("[LuCloudApi] System time set to server_time=%ld\n", server_time);
        // exchange returns the old value, so the change is announced once and not at each later
        // login.
        if (s_Relaxed.exchange(0))
            std::printf("[LuCloudApi] Clock synchronized. Certificate validity check is now enforced.\n");
    } else {
        // With server_time 1700000000 and a clock at 1000 the offset is 1699999000, and
        // LuCloudApi_Now then gives 1700000000. The relaxed flag stays up because certificate
        // dates are compared with the clock, which is still wrong.
        s_ClockOffset = server_time - Clock_WallSec();
        std::printf("[LuCloudApi] Using server_time offset=%ld (settimeofday failed). "
                    "Certificate validity check stays relaxed.\n",
                    static_cast<long>(s_ClockOffset));
    }
}

void s_PrintSuppressed()
{
    if (s_Suppressed > 0) {
        std::printf("[LuCloudApi] (直前と同じ失敗を %d 回抑制)\n", s_Suppressed);
        s_Suppressed = 0;
    }
}

// A JSON object of one text member, printed unformatted; the caller frees it.
char* s_OneMember(const char* name, const char* value)
{
    cJSON* o = cJSON_CreateObject();
    if (!o)
        return nullptr;
    cJSON_AddStringToObject(o, name, value);
    char* text = cJSON_PrintUnformatted(o);
    cJSON_Delete(o);
    return text;
}

// For request bodies that carry a token or the device secret: the text is cleared before its
// memory goes back to the heap. Null is accepted.
void s_FreeSecret(char* text)
{
    if (text) {
        s_Wipe(text, std::strlen(text));
        cJSON_free(text);
    }
}

}  // namespace

// Works in place: the end is cut first, so the move at the front has fewer characters to shift.
void LuCloudApi_Trim(char* text)
{
    if (!text)
        return;
    std::size_t n = std::strlen(text);
    while (n > 0 && std::strchr(" \t\r\n", text[n - 1]))
        text[--n] = '\0';
    std::size_t lead = std::strspn(text, " \t");
    // n - lead + 1 takes the terminator along; memmove because the two ranges overlap.
    if (lead > 0)
        std::memmove(text, text + lead, n - lead + 1);
}

// Builds the configuration in a local copy and stores it in s_Cfg at the end, without a lock.
// LuCloudApi_Start calls it before it creates the task that reads it. A missing file gives the
// first built-in host and port 443 for both ports.
void LuCloudApi_LoadServerConfig(void)
{
    CloudServerConfig cfg = {};
    s_Copy(cfg.host, sizeof cfg.host, CloudBuild_Host(0));
    cfg.tls = 1;
    bool tlsOff = false;
    BoardPath path(kConfigPath);
    std::FILE* f = path.ok() ? std::fopen(path.c_str(), "r") : nullptr;
    if (f) {
        char line[512];
        while (std::fgets(line, sizeof line, f)) {
            LuCloudApi_Trim(line);
            if (line[0] == '\0' || line[0] == '#')
                continue;
            char* eq = std::strchr(line, '=');
            // A line without "=" is taken as the bare host name.
            if (!eq) {
                s_Copy(cfg.host, sizeof cfg.host, line);
                continue;
            }
            *eq = '\0';
            char* key = line;
            char* value = eq + 1;
            LuCloudApi_Trim(key);
            LuCloudApi_Trim(value);
            if (std::strcmp(key, "host") == 0) {
                s_Copy(cfg.host, sizeof cfg.host, value);
            } else if (std::strcmp(key, "tls") == 0) {
                cfg.tls = std::strtol(value, nullptr, 10) != 0;
                tlsOff = !cfg.tls;
            } else if (std::strcmp(key, "rest_port") == 0) {
                cfg.rest_port = static_cast<int>(std::strtol(value, nullptr, 10));
            } else if (std::strcmp(key, "ws_port") == 0) {
                cfg.ws_port = static_cast<int>(std::strtol(value, nullptr, 10));
            }
        }
        std::fclose(f);
    }
    // The scheme has to go first: its own colon and slashes would otherwise end the name at the
    // cuts below. What is left, say "h:8443/x", becomes "h:8443" and then "h". A port written here
    // is dropped, since ports come from rest_port and ws_port.
    if (char* p = std::strstr(cfg.host, "://"))
        std::memmove(cfg.host, p + 3, std::strlen(p + 3) + 1);
    cfg.host[std::strcspn(cfg.host, "/")] = '\0';
    cfg.host[std::strcspn(cfg.host, ":")] = '\0';
    if (tlsOff)
        std::printf("[LuCloudApi][WARN] tls=0 is ignored (mock build only).\n");
    cfg.tls = 1;
    // Compared after the cuts, so the exact text that goes into the URL is what has to match a
    // built-in host.
    if (!s_Allowed(cfg.host)) {
        std::printf("[LuCloudApi][WARN] host \"%s\" is not allowed. Using default.\n", cfg.host);
        s_Copy(cfg.host, sizeof cfg.host, CloudBuild_Host(0));
    }
    // Covers a missing key, a negative number and text without digits, for which strtol gives 0.
    if (cfg.rest_port < 1)
        cfg.rest_port = 443;
    if (cfg.ws_port < 1)
        cfg.ws_port = 443;
    std::printf("[LuCloudApi] Server config (%s): %s://%s REST:%d WS:%d\n", f ? kConfigPath : "built-in default",
                "https/wss", cfg.host, cfg.rest_port, cfg.ws_port);
    s_Cfg = cfg;
}

// Turns the first 16 bytes into the UUID text and the next 32 into base64. Each device login calls
// it again, so credentials written while the program runs are picked up. If the file is missing or
// short, values loaded earlier stay in use.
void LuCloudApi_LoadCredentials(void)
{
    BoardPath path(kCredentialPath);
    std::FILE* f = path.ok() ? std::fopen(path.c_str(), "rb") : nullptr;
    if (!f)
        return;
    unsigned char raw[48];
    std::size_t n = std::fread(raw, 1, sizeof raw, f);
    std::fclose(f);
    if (n < sizeof raw) {
        std::printf("[LuCloudApi] credential size invalid (%zd).\n", static_cast<ssize_t>(n));
        s_Wipe(raw, sizeof raw);
        return;
    }
    char id[37];
    std::snprintf(id, sizeof id, "%02x%02x%02x%02x-%02x%02x-%02x%02x-%02x%02x-%02x%02x%02x%02x%02x%02x", raw[0],
                  raw[1], raw[2], raw[3], raw[4], raw[5], raw[6], raw[7], raw[8], raw[9], raw[10], raw[11], raw[12],
                  raw[13], raw[14], raw[15]);
    unsigned char secret[sizeof s_Secret];
    int len = EVP_EncodeBlock(secret, raw + 16, 32);
    s_Wipe(raw, sizeof raw);
    // 32 bytes make 11 groups of up to 3, each encoded as 4 characters: 44, plus the terminator
    // EVP_EncodeBlock writes, which is why len + 1 bytes are copied below.
    if (len != 44) {
        std::printf("[LuCloudApi] device_secret base64 encode failed.\n");
        s_Wipe(secret, sizeof secret);
        return;
    }
    std::lock_guard<std::recursive_mutex> g(s_Auth);
    // Only a first load or another device id is announced; the reload at each login stays quiet.
    bool changed = !s_Provisioned || std::strcmp(id, s_DeviceId) != 0;
    s_Copy(s_DeviceId, sizeof s_DeviceId, id);
    std::memcpy(s_Secret, secret, static_cast<std::size_t>(len) + 1);
    s_Wipe(secret, sizeof secret);
    s_Provisioned = true;
    if (changed)
        std::printf("[LuCloudApi] Loaded provisioned credentials (device_id=%s)\n", s_DeviceId);
}

// The access token decides the result. Without one, or with one over 2047 characters, the refresh
// token and server time in the same answer are not taken either. A refresh token that cannot be
// saved still leaves 0.
int LuCloudApi_ParseTokens(const char* response)
{
    if (!response)
        return -1;
    cJSON* root = cJSON_Parse(response);
    if (!cJSON_IsObject(root)) {
        cJSON_Delete(root);
        return -1;
    }
    std::lock_guard<std::recursive_mutex> g(s_Auth);
    int rc = -1;
    cJSON* access = cJSON_GetObjectItem(root, "access_token");
    if (cJSON_IsString(access) && access->valuestring) {
        if (std::strlen(access->valuestring) > kTokenMax) {
            std::printf("[LuCloudApi] access_token over %zu characters refused.\n", kTokenMax);
        } else {
            s_Copy(s_Access, sizeof s_Access, access->valuestring);
            std::printf("[LuCloudApi] Access Token (JWT) successfully obtained.\n");
            rc = 0;
            cJSON* refresh = cJSON_GetObjectItem(root, "refresh_token");
            if (cJSON_IsString(refresh) && refresh->valuestring)
                s_SaveRefreshToken(refresh->valuestring);
            cJSON* st = cJSON_GetObjectItem(root, "server_time");
            if (cJSON_IsNumber(st))
                s_SetClock(static_cast<long>(st->valuedouble));
        }
    }
    // The tree held the tokens.
    for (const char* name : {"access_token", "refresh_token"}) {
        cJSON* item = cJSON_GetObjectItem(root, name);
        if (cJSON_IsString(item) && item->valuestring)
            s_Wipe(item->valuestring, std::strlen(item->valuestring));
    }
    cJSON_Delete(root);
    return rc;
}

// Sends without taking s_Auth itself and locks only to record the outcome. LuCloudApi_Authenticate
// already holds the lock around the call and reads s_TransportFailed and s_LastHttp afterwards to
// choose its next step.
int LuCloudApi_RestPost(const char* path, const char* json_body, ResponseSink* response)
{
    if (!path || !json_body || !response)
        return -1;
    char url[512];
    std::snprintf(url, sizeof url, "%s://%s:%d%s", LuCloudApi_Scheme(), s_Cfg.host, s_Cfg.rest_port, path);
    CloudRequest req;
    // Stands if the request cannot be opened, so that case is recorded as a transport failure too.
    CURLcode rc = CURLE_COULDNT_RESOLVE_HOST;
    long http = 0;
    ResponseSink_Clear(response);
    if (req.Open(url, 10, 4) == CloudRequest::kOpened) {
        req.Header("Content-Type: application/json");
        req.Bearer();
        // Both conditions are needed: the clock was not yet set from the server, and it reads
        // earlier than the firmware's build time, which a correct clock cannot do.
        if (s_Relaxed.load() && Clock_WallSec() < s_BuildTime.load())
            req.RelaxedVerify();
        req.SinkTo(response);
        curl_easy_setopt(req.handle(), CURLOPT_POSTFIELDS, json_body);
        rc = req.Perform(&http);
    }

    std::lock_guard<std::recursive_mutex> g(s_Auth);
    s_TransportFailed = rc != CURLE_OK;
    s_LastHttp = http;
    // An overflowing answer counts as a failure even with HTTP 200, because cut JSON cannot be
    // parsed.
    if (rc == CURLE_OK && http == 200 && !response->overflow) {
        s_PrintSuppressed();
        s_LoggedCurl = -1;
        s_LoggedHttp = -1;
        return 0;
    }
    int64_t now = Clock_MonoMs();
    // s_LoggedAt moves only when a line is printed, so a lasting failure appears about every 30
    // seconds. Failing every 2 seconds from time 0, the calls at 2 to 28 seconds are counted, and
    // the one at 30 prints "14" and then itself.
    if (static_cast<int>(rc) == s_LoggedCurl && http == s_LoggedHttp && now - s_LoggedAt < kSuppressMs) {
        ++s_Suppressed;
        return -1;
    }
    s_PrintSuppressed();
    s_LoggedCurl = static_cast<int>(rc);
    s_LoggedHttp = http;
    s_LoggedAt = now;
    if (response->overflow) {
        // What arrived is cut: neither parsed nor shown.
        std::printf("[LuCloudApi] REST POST %s failed: answer over %zu bytes.\n", path, kResponseSinkSize - 2);
    } else {
        std::printf("[LuCloudApi] REST POST %s failed: curl=%d(%s) http=%ld resp=%.200s\n", path,
                    static_cast<int>(rc), CloudRequest::Text(rc), http, response->text);
    }
    return -1;
}

// Tries the refresh token, then the device credentials. A transport failure ends the login at
// once, as the second request would go to the same unreachable server. A 4xx answer deletes the
// stored token; after a 5xx or an unusable 200 it is kept, and the device login follows in the
// same call.
int LuCloudApi_Authenticate(void)
{
    std::lock_guard<std::recursive_mutex> g(s_Auth);
    // Cleared so that a login that sends nothing does not report the failure of an earlier one.
    s_TransportFailed = false;
    s_LastHttp = 0;
    static ResponseSink sink;  // under the lock

    // One byte more than the longest token and its terminator: a token of 2047 characters followed
    // by a newline is read whole and then trimmed.
    char token[kTokenMax + 2];
    s_ReadRefreshToken(token, sizeof token);
    if (token[0] != '\0') {
        char* body = s_OneMember("refresh_token", token);
        s_Wipe(token, sizeof token);
        int rc = body ? LuCloudApi_RestPost("/v1/hw/account/auth/refresh", body, &sink) : -1;
        s_FreeSecret(body);
        int parsed = rc == 0 ? LuCloudApi_ParseTokens(sink.text) : -1;
        // The answer held the new tokens, and the static buffer outlives this call.
        s_Wipe(sink.text, sink.len);
        if (parsed == 0)
            return 0;
        if (rc != 0 && s_TransportFailed)
            return -1;
        if (s_LastHttp >= 400 && s_LastHttp <= 499) {
            BoardPath path(kRefreshPath);
            if (path.ok() && unlink(path.c_str()) == 0)
                std::printf("[LuCloudApi] Refresh token rejected (http=%ld). Removed stored token.\n", s_LastHttp);
        }
    }

    LuCloudApi_LoadCredentials();
    if (!s_Provisioned) {
        if (!s_NotProvisionedSaid) {
            s_NotProvisionedSaid = true;
            std::printf("[LuCloudApi] Not provisioned (no valid credentials). Skipping cloud auth.\n");
        }
        return -1;
    }
    cJSON* o = cJSON_CreateObject();
    if (!o)
        return -1;
    cJSON_AddStringToObject(o, "device_id", s_DeviceId);
    cJSON_AddStringToObject(o, "device_secret", s_Secret);
    char* body = cJSON_PrintUnformatted(o);
    cJSON* secret = cJSON_GetObjectItem(o, "device_secret");
    // Cleared in the tree before cJSON_Delete frees it; the printed body has its own copy, which
    // s_FreeSecret clears.
    s_Wipe(secret->valuestring, std::strlen(secret->valuestring));
    cJSON_Delete(o);
    int rc = body ? LuCloudApi_RestPost("/v1/hw/account/auth", body, &sink) : -1;
    s_FreeSecret(body);
    int parsed = rc == 0 ? LuCloudApi_ParseTokens(sink.text) : -1;
    s_Wipe(sink.text, sink.len);
    return parsed;
}

// The link loop uses this to retry after 2 seconds instead of backing off. It stays 0 for a device
// without credentials.
int LuCloudApi_LastCallUnanswered(void)
{
    std::lock_guard<std::recursive_mutex> g(s_Auth);
    return s_TransportFailed ? 1 : 0;
}

int LuCloudApi_Reauthenticate(void)
{
    return LuCloudApi_Authenticate();
}

const char* LuCloudApi_GetHost(void)
{
    return s_Cfg.host;
}

int LuCloudApi_GetRestPort(void)
{
    return s_Cfg.rest_port;
}

int LuCloudApi_GetWsPort(void)
{
    return s_Cfg.ws_port;
}

const char* LuCloudApi_Scheme(void)
{
    return s_Cfg.tls ? "https" : "http";
}

// Per-thread copies live on the heap: static thread-local storage is carved
// out of every thread's stack, small ones included.
const char* LuCloudApi_GetAccessToken(void)
{
    constexpr std::size_t kSize = kTokenMax + 1;
    thread_local std::unique_ptr<char[]> copy;
    // Allocated at a thread's first call and freed when the thread ends, so the pointer must not
    // outlive the thread. The text is empty before the first login.
    if (!copy)
        copy.reset(new char[kSize]);
    std::lock_guard<std::recursive_mutex> g(s_Auth);
    s_Copy(copy.get(), kSize, s_Access);
    return copy.get();
}

const char* LuCloudApi_GetDeviceId(void)
{
    thread_local std::unique_ptr<char[]> copy;
    if (!copy)
        copy.reset(new char[sizeof s_DeviceId]);
    std::lock_guard<std::recursive_mutex> g(s_Auth);
    s_Copy(copy.get(), sizeof s_DeviceId, s_DeviceId);
    return copy.get();
}

int64_t LuCloudApi_Now(void)
{
    std::lock_guard<std::recursive_mutex> g(s_Auth);
    return Clock_WallSec() + s_ClockOffset;
}

// OpenSSL calls this for the certificates of the chain with its own result in preverify. Only date
// errors can be overruled; a bad signature or unknown issuer still returns 0.
int LuCloudApi_VerifyCert(int preverify, X509_STORE_CTX* ctx)
{
    if (preverify)
        return 1;
    int err = X509_STORE_CTX_get_error(ctx);
    if (err == X509_V_ERR_CERT_HAS_EXPIRED) {
        X509* cert = X509_STORE_CTX_get_current_cert(ctx);
        // An expired certificate passes only if it was still valid after the build time. The
        // comparison gives 1 for a later end date, 0 or -1 for an equal or earlier one, and -2 for
        // an unreadable one, so "<= 0" refuses those three.
        if (!cert || ASN1_TIME_cmp_time_t(X509_get0_notAfter(cert), static_cast<time_t>(s_BuildTime.load())) <= 0) {
            std::printf("[LuCloudApi][ERR] Certificate expired before firmware build time.\n");
            return 0;
        }
    } else if (err != X509_V_ERR_CERT_NOT_YET_VALID && err != X509_V_ERR_CRL_NOT_YET_VALID &&
               err != X509_V_ERR_CRL_HAS_EXPIRED) {
        return 0;
    }
    std::printf("[LuCloudApi][WARN] Ignoring certificate validity period (err=%d). "
                "Device clock is not yet synchronized.\n",
                err);
    // Returning 1 continues the handshake but leaves the error stored, and libcurl would still see
    // it in the final verify result.
    X509_STORE_CTX_set_error(ctx, X509_V_OK);
    return 1;
}

// libcurl calls this before the handshake, when the context can still be changed. Anything but
// CURLE_OK would abort the transfer.
CURLcode LuCloudApi_SslCtxCallback(CURL* curl, void* ssl_ctx, void* parm)
{
    (void)curl;
    (void)parm;
    SSL_CTX_set_verify(static_cast<SSL_CTX*>(ssl_ctx), SSL_VERIFY_PEER, LuCloudApi_VerifyCert);
    return CURLE_OK;
}

// Resets memory only; the credential and refresh token files stay, so the next login reads them
// again.
void LuCloudApi_ResetForTest(void)
{
    std::lock_guard<std::recursive_mutex> g(s_Auth);
    s_Cfg = {"127.0.0.1", 28080, 28081, 0};
    s_Wipe(s_DeviceId, sizeof s_DeviceId);
    s_Wipe(s_Secret, sizeof s_Secret);
    s_Wipe(s_Access, sizeof s_Access);
    s_Provisioned = false;
    s_NotProvisionedSaid = false;
    s_ClockOffset = 0;
    s_Relaxed = 1;
    s_BuildTime = CloudBuild_Time();
    s_TransportFailed = false;
    s_LastHttp = 0;
    s_LoggedCurl = -1;
    s_LoggedHttp = -1;
    s_LoggedAt = 0;
    s_Suppressed = 0;
}

void LuCloudApi_SetBuildTime(int64_t epoch_seconds)
{
    s_BuildTime = epoch_seconds;
}

int LuCloudApi_IsRelaxed(void)
{
    return s_Relaxed.load();
}

int64_t LuCloudApi_ClockOffset(void)
{
    std::lock_guard<std::recursive_mutex> g(s_Auth);
    return s_ClockOffset;
}
