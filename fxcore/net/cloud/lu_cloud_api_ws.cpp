// The cloud WebSocket link on "CloudTsk" (libwebsockets, one client protocol).
#include "common/kos.h"
#include "fxcore/core/base/system_state.h"
#include "fxcore/net/cloud/lu_cloud_api.h"
#include "fxcore/net/cloud/lu_cloud_api_testing.h"
#include "fxcore/net/cloud/lu_cloud_ota.h"
#include "fxcore/net/cloud/cloud_request.h"
#include "platform/board/board_path.h"
#include "platform/clock/clock.h"
#include "platform/hostnames/host_names.h"

#include <atomic>
#include <chrono>
#include <cjson/cJSON.h>
#include <cstdio>
#include <cstring>
#include <curl/curl.h>
#include <libwebsockets.h>
#include <mutex>
#include <openssl/crypto.h>
#include <random>
#include <sys/statvfs.h>

namespace {

// Runs one WebSocket link to the cloud on its own task, which logs in, connects, services the
// socket and retries with a growing delay. Other threads do not touch the socket: they note a
// request in s_Pending under s_Cloud and wake the loop, which turns it into a JSON message in the
// single outgoing slot s_Out. The slot is written when libwebsockets reports the socket writable.
// Incoming fragments are joined in s_Rx and dispatched by type to the registered callback, the
// update code or a pong. LuCloudApi_Stop raises s_Stop, and the loop sends a close frame and waits
// for the link to end.
constexpr std::size_t kOutMax = 4096;
constexpr std::size_t kRxMax = 8192;
constexpr int kBackoffMax = 60;
// The close frame's write kind (lws_close_reason only sets a close for a dying link).
constexpr auto kWriteClose = static_cast<lws_write_protocol>(4);
constexpr char kCaBundle[] = "/etc/ssl/certs/ca-certificates.crt";

// Link state. The context, handle, slot and receive buffer belong to "CloudTsk".
lws_context* s_Ctx = nullptr;
// Set while connecting as well as while connected, so the loop does not start a second attempt
// beside a running one. s_Connected tells the two states apart.
lws* s_Wsi = nullptr;
std::atomic<int> s_Connected{0};
std::atomic<bool> s_Stop{false};
std::atomic<bool> s_NetUp{false};
std::atomic<int> s_NetUpCalls{0};
std::atomic<bool> s_Consent{false};
std::atomic<int> s_Battery{100};
std::atomic<LuCloudMessageCb> s_MessageCb{nullptr};
// Written before s_Stop is raised and read only after s_Stop is seen, so it needs no lock.
std::chrono::steady_clock::time_point s_StopAt;
int s_Backoff = 1;
bool s_CloseSent = false;
bool s_Running = false;
pthread_t s_Thread{};
std::mt19937 s_Rng;

// libwebsockets writes the frame header into the LWS_PRE bytes before the payload, so the text has
// to start at s_Out + LWS_PRE.
unsigned char s_Out[LWS_PRE + kOutMax];
std::size_t s_OutLen = 0;
char s_Rx[kRxMax + 1];
std::size_t s_RxLen = 0;
bool s_RxOver = false;

// Pending requests, under the cloud mutex.
std::mutex s_Cloud;
// One place for each kind of request: a newer one replaces an unsent one of the same kind. Texts
// are cut to the field size, so a ref_id keeps at most 63 characters.
struct Pending {
    bool status = false;
    char state[64] = {};
    bool ack = false;
    char ref_id[64] = {};
    char ack_status[32] = {};
    bool progress = false;
    int progress_value = 0;
    char progress_status[32] = {};
    bool ota = false;
    char version[32] = {};
} s_Pending;
char s_ProgressLog[4096];  // every progress request, for tests
std::size_t s_ProgressLen = 0;

void s_Copy(char* dst, std::size_t size, const char* src)
{
    std::snprintf(dst, size, "%s", src);
}

// Interrupts lws_service so the loop looks at its flags. Other threads must hold s_Cloud here,
// since the loop clears s_Ctx under it before destroying the context. It must not lock by itself:
// the callers already hold the mutex, which is not recursive.
void s_Wake()
{
    if (s_Ctx)
        lws_cancel_service(s_Ctx);
}

// Makes a random UUID of version 4. It uses s_Rng without a lock, so it belongs on "CloudTsk"
// after LuCloudApi_Start has seeded the generator.
void s_Uuid(char out[37])
{
    uint16_t v[8];
    for (uint16_t& x : v)
        x = static_cast<uint16_t>(s_Rng() & 0xFFFF);
    v[3] = static_cast<uint16_t>((v[3] & 0x0FFF) | 0x4000);
    v[4] = static_cast<uint16_t>((v[4] & 0x3FFF) | 0x8000);
    std::snprintf(out, 37, "%04x%04x-%04x-%04x-%04x-%04x%04x%04x", v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7]);
}

int s_StorageFreeMb()
{
    BoardPath root("/");
    struct statvfs st = {};
    if (!root.ok() || statvfs(root.c_str(), &st) != 0)
        return 0;
    // Widened before the multiplication so that a large disk does not overflow: 25600 free blocks
    // of 4096 bytes give 100.
    return static_cast<int>(static_cast<unsigned long long>(st.f_bavail) * st.f_frsize / (1024 * 1024));
}

}  // namespace

// Wraps the payload with type, id and time and puts the text into the outgoing slot. The slot
// holds one message and is overwritten without a check, so s_SendPending looks at s_OutLen before
// it calls this.
void LuCloudApi_QueueMessage(const char* type, cJSON* payload)
{
    cJSON* msg = cJSON_CreateObject();
    char id[37];
    s_Uuid(id);
    cJSON_AddStringToObject(msg, "type", type);
    cJSON_AddStringToObject(msg, "id", id);
    cJSON_AddNumberToObject(msg, "timestamp", static_cast<double>(LuCloudApi_Now()));
    cJSON_AddItemToObject(msg, "payload", payload ? payload : cJSON_CreateObject());
    char* text = cJSON_PrintUnformatted(msg);
    cJSON_Delete(msg);
    if (!text)
        return;
    const std::size_t n = std::strlen(text);
    // The longest text that fits has 4095 bytes; a longer one leaves the slot as it was.
    if (n >= kOutMax) {
        std::printf("[LuCloudApi] Outgoing %s message too long (%zu bytes). Not sent.\n", type, n);
    } else {
        std::memcpy(s_Out + LWS_PRE, text, n);
        s_OutLen = n;
        // Before the link is up there is no socket to ask for, so the text merely stays in the
        // slot.
        if (s_Wsi && s_Connected) {
            lws_callback_on_writable(s_Wsi);
            s_Wake();
        }
    }
    cJSON_free(text);
}

// Gathers the current values at the time of sending, not of the request; only the state text comes
// from the requester.
void LuCloudApi_QueueStatus(const char* state)
{
    cJSON* p = cJSON_CreateObject();
    const char* fw = System_GetVersion(2);
    cJSON_AddStringToObject(p, "state", state);
    cJSON_AddStringToObject(p, "firmware", fw && fw[0] ? fw : "v1.0.0");
    cJSON_AddNumberToObject(p, "battery", s_Battery.load());
    cJSON_AddNumberToObject(p, "storage_free_mb", s_StorageFreeMb());
    cJSON_AddStringToObject(p, "device_id", LuCloudApi_GetDeviceId());
    LuCloudApi_QueueMessage("status", p);
}

namespace {

// Handles one complete message. t and id point into the parsed tree, so it is deleted last.
// Unknown types, and commands or offers without a payload, are ignored.
void s_Handle(const char* text)
{
    cJSON* root = cJSON_Parse(text);
    if (!root)
        return;
    cJSON* type = cJSON_GetObjectItem(root, "type");
    cJSON* idItem = cJSON_GetObjectItem(root, "id");
    cJSON* payload = cJSON_GetObjectItem(root, "payload");
    const char* id = cJSON_IsString(idItem) && idItem->valuestring ? idItem->valuestring : "";
    const char* t = cJSON_IsString(type) && type->valuestring ? type->valuestring : nullptr;
    LuCloudMessageCb cb = s_MessageCb.load();
    if (!t) {
        // no type: ignored
    } else if (std::strcmp(t, "ping") == 0) {
        LuCloudApi_QueueMessage("pong", cJSON_CreateObject());
    } else if ((std::strcmp(t, "command") == 0 || std::strcmp(t, "ota_available") == 0) && payload) {
        char* json = cJSON_PrintUnformatted(payload);
        // The callback must copy what it keeps: json is freed right after the call and id goes
        // with the tree. The first letter picks the kind, "command" giving 0 and "ota_available"
        // 1.
        if (json && cb)
            cb(t[0] == 'c' ? 0 : 1, id, json);
        cJSON_free(json);
    } else if (std::strcmp(t, "ota_url") == 0 && payload) {
        // A download address is acted on only after LuCloudApi_ConsentGiven; the consent is not
        // used up by the first one.
        if (!s_Consent) {
            std::printf("[LuCloudApi] ota_url discarded: no pending user consent.\n");
        } else {
            char* json = cJSON_PrintUnformatted(payload);
            OtaOffer offer;
            if (!json || LuCloudOta_ParseUrlPayload(json, &offer) != 0)
                std::printf("[LuCloudApi] ota_url payload parse failed.\n");
            else if (LuCloudOta_Start(&offer) != 0)
                std::printf("[LuCloudApi] OTA start failed.\n");
            cJSON_free(json);
        }
    }
    cJSON_Delete(root);
}

// Called by libwebsockets from within lws_service, hence on "CloudTsk", where the slot and receive
// buffer can be used without a lock. A return of -1 asks the library to close the link.
int s_Callback(lws* wsi, lws_callback_reasons reason, void*, void* in, std::size_t len)
{
    switch (reason) {
    case LWS_CALLBACK_CLIENT_CONNECTION_ERROR:
    case LWS_CALLBACK_CLIENT_CLOSED:
        std::printf("[LuCloudApi] WebSocket closed or error.\n");
        if (reason == LWS_CALLBACK_CLIENT_CONNECTION_ERROR && in)
            std::printf("[LuCloudApi] WS error: %.*s\n", static_cast<int>(len), static_cast<const char*>(in));
        // Clearing the handle lets the loop connect again. The receive state is cleared too, or
        // half a message from this link would be joined to the first one of the next.
        s_Wsi = nullptr;
        s_Connected = 0;
        s_RxLen = 0;
        s_RxOver = false;
        break;
    case LWS_CALLBACK_CLIENT_ESTABLISHED:
        std::printf("[LuCloudApi] WebSocket connected!\n");
        // Both must be set before the status is queued, because LuCloudApi_QueueMessage asks for a
        // write only when it finds a handle and a connection.
        s_Wsi = wsi;
        s_Connected = 1;
        s_Backoff = 1;
        LuCloudApi_QueueStatus("idle");
        break;
    case LWS_CALLBACK_CLIENT_APPEND_HANDSHAKE_HEADER: {
        auto** p = static_cast<unsigned char**>(in);
        static char bearer[2100];  // on "CloudTsk" only
        // "Bearer " takes 7 characters and the token at most 2047, so 2055 bytes with the
        // terminator fit into 2100.
        const int n = std::snprintf(bearer, sizeof bearer, "Bearer %s", LuCloudApi_GetAccessToken());
        if (n < 0 || n >= static_cast<int>(sizeof bearer) ||
            lws_add_http_header_by_name(wsi, reinterpret_cast<const unsigned char*>("Authorization:"),
                                        reinterpret_cast<const unsigned char*>(bearer), n, p, *p + len))
            std::printf("[LuCloudApi] Failed to add Auth header\n");
        OPENSSL_cleanse(bearer, sizeof bearer);
        break;
    }
    case LWS_CALLBACK_CLIENT_RECEIVE: {
        // Fragments are joined into one message of up to 8192 bytes.
        if (!s_RxOver && len <= kRxMax - s_RxLen) {
            std::memcpy(s_Rx + s_RxLen, in, len);
            s_RxLen += len;
        } else {
            s_RxOver = true;
        }
        // A single frame may arrive in several calls, so the message is complete only when the
        // final frame has no payload left.
        if (!lws_is_final_fragment(wsi) || lws_remaining_packet_payload(wsi) != 0)
            break;
        if (s_RxOver) {
            std::printf("[LuCloudApi] Incoming message over %zu bytes dropped.\n", kRxMax);
        } else {
            // s_Rx has one byte beyond kRxMax for this terminator, which the JSON parser needs.
            s_Rx[s_RxLen] = '\0';
            s_Handle(s_Rx);
        }
        s_RxLen = 0;
        s_RxOver = false;
        break;
    }
    case LWS_CALLBACK_CLIENT_WRITEABLE:
        if (s_Stop) {
            // A close frame 1000; the link ends when the peer answers it.
            if (!s_CloseSent) {
                // The loop asks for a writable callback in every round while stopping; the flag
                // keeps that to one close frame.
                s_CloseSent = true;
                unsigned char close[LWS_PRE + 2] = {};
                // The code goes out high byte first, as the protocol demands: 1000 is 0x03E8, sent
                // as 03 E8.
                close[LWS_PRE] = LWS_CLOSE_STATUS_NORMAL >> 8;
                close[LWS_PRE + 1] = LWS_CLOSE_STATUS_NORMAL & 0xFF;
                lws_write(wsi, close + LWS_PRE, 2, kWriteClose);
            }
            return 0;
        }
        if (s_OutLen > 0) {
            const std::size_t n = s_OutLen;
            // Freed before the write, so the slot is empty again whether the write succeeds or the
            // link is given up.
            s_OutLen = 0;
            if (lws_write(wsi, s_Out + LWS_PRE, n, LWS_WRITE_TEXT) < static_cast<int>(n))
                return -1;
        }
        break;
    default:
        break;
    }
    return 0;
}

// The name matches ci.protocol in s_Connect, and the empty entry ends the list.
lws_protocols s_Protocols[] = {
    {"lu-ws", s_Callback, 0, kRxMax, 0, nullptr, 0},
    {nullptr, nullptr, 0, 0, 0, nullptr, 0},
};

lws_sorted_usec_list_t s_Tick;
void s_TickCb(lws_sorted_usec_list_t*) {}

// Starts a connection and returns; the outcome arrives in s_Callback. If it cannot even be started
// the handle is cleared, so the loop tries again after its delay.
void s_Connect()
{
    const char* host = LuCloudApi_GetHost();
    char addr[64];
    HostNamesAnswer where = HostNames_Lookup(host, addr, sizeof addr);
    if (where == kHostNamesRefused) {
        std::printf("[LuCloudApi] WS Connect invocation failed.\n");
        return;
    }
    lws_client_connect_info ci;
    std::memset(&ci, 0, sizeof ci);
    ci.context = s_Ctx;
    // A mapped name changes only the address that is dialled. host and origin keep the real name,
    // which the server and its certificate are matched against.
    ci.address = where == kHostNamesMapped ? addr : host;
    ci.port = LuCloudApi_GetWsPort();
    ci.path = "/ws/device";
    ci.host = host;
    ci.origin = host;
    ci.protocol = "lu-ws";
    ci.ssl_connection = std::strcmp(LuCloudApi_Scheme(), "https") == 0 ? LCCSCF_USE_SSL : 0;
    // libwebsockets stores the new handle here during the call, which marks the attempt as running
    // before any answer.
    ci.pwsi = &s_Wsi;
    if (!lws_client_connect_via_info(&ci)) {
        s_Wsi = nullptr;
        std::printf("[LuCloudApi] WS Connect invocation failed.\n");
    }
}

// Sends the pending requests in order while the outgoing slot is free; a
// request waits while the slot still holds an unwritten message.
void s_SendPending()
{
    // Held while messages are built, and building one takes the authentication lock for the time
    // and device id. The order is s_Cloud first, so code holding the authentication lock must not
    // wait for s_Cloud.
    std::lock_guard<std::mutex> g(s_Cloud);
    const bool up = s_Connected != 0;
    // With the link down this is true, so requests are cleared without being sent. With it up, a
    // queued message fills the slot: a status, an ack and a progress report pending together need
    // three rounds, with a write between them.
    auto slot_free = [&] { return !up || s_OutLen == 0; };
    if (s_Pending.status && slot_free()) {
        if (up) {
            std::printf("[LuCloudApi] Sending requested status: %s\n", s_Pending.state);
            LuCloudApi_QueueStatus(s_Pending.state);
        }
        s_Pending.status = false;
    }
    if (s_Pending.ack && slot_free()) {
        if (up) {
            std::printf("[LuCloudApi] Sending ACK for ref_id: %s\n", s_Pending.ref_id);
            cJSON* p = cJSON_CreateObject();
            cJSON_AddStringToObject(p, "ref_id", s_Pending.ref_id);
            cJSON_AddStringToObject(p, "status", s_Pending.ack_status);
            LuCloudApi_QueueMessage("command_ack", p);
        }
        s_Pending.ack = false;
    }
    if (s_Pending.progress && slot_free()) {
        if (up) {
            cJSON* p = cJSON_CreateObject();
            cJSON_AddNumberToObject(p, "progress", s_Pending.progress_value);
            cJSON_AddStringToObject(p, "status", s_Pending.progress_status);
            LuCloudApi_QueueMessage("ota_progress", p);
        }
        s_Pending.progress = false;
    }
    if (s_Pending.ota && slot_free()) {
        if (up) {
            cJSON* p = cJSON_CreateObject();
            cJSON_AddStringToObject(p, "version", s_Pending.version);
            LuCloudApi_QueueMessage("ota_request", p);
        }
        s_Pending.ota = false;
    }
}

// The task's whole life: libcurl and the context are set up, the loop runs until a stop, and both
// are torn down in reverse order.
void* s_TaskCloud(void*)
{
    std::printf("[LuCloudApi] Task_Cloud started. Target: %s\n", LuCloudApi_GetHost());
    curl_global_init(CURL_GLOBAL_ALL);
    lws_set_log_level(LLL_ERR, nullptr);
    BoardPath ca(kCaBundle);
    lws_context_creation_info info;
    std::memset(&info, 0, sizeof info);
    info.port = CONTEXT_PORT_NO_LISTEN;
    info.protocols = s_Protocols;
    info.options = LWS_SERVER_OPTION_DO_SSL_GLOBAL_INIT;
    info.client_ssl_ca_filepath = ca.ok() ? ca.c_str() : kCaBundle;
    lws_context* ctx = lws_create_context(&info);
    {
        // Makes the context visible to s_Wake in other threads.
        std::lock_guard<std::mutex> g(s_Cloud);
        s_Ctx = ctx;
    }
    if (ctx) {
        s_Backoff = 1;
        int64_t next = 0;
        std::printf("[LuCloudApi] Entering main event loop...\n");
        std::fflush(stdout);
        for (;;) {
            if (s_Stop) {
                // The handle goes to null in s_Callback when the link has closed or the attempt
                // has failed, so a connection still being made is waited for as well.
                if (!s_Connected && !s_Wsi) {
                    std::printf("[LuCloudApi] WS closed cleanly. Exiting loop.\n");
                    break;
                }
                if (s_Wsi)
                    lws_callback_on_writable(s_Wsi);
                if (std::chrono::steady_clock::now() - s_StopAt > std::chrono::seconds(2)) {
                    std::printf("[LuCloudApi] Shutdown timeout (3s). Forcing exit.\n");
                    break;
                }
            }
            if (s_NetUp.exchange(false)) {
                s_Backoff = 1;
                // Any time is past 0, so the attempt below is made in this round unless a link
                // already exists.
                next = 0;
                std::printf("[LuCloudApi] Network up. Retrying immediately.\n");
            }
            const int64_t now = LuCloudApi_Now();
            if (!s_Stop && !s_Connected && !s_Wsi && now >= next) {
                const int b = s_Backoff;
                if (LuCloudApi_Authenticate() == 0)
                    s_Connect();
                // After connection failures the delay doubles from 2 seconds: 2, 4, 8, 16, 32,
                // then 60 because 64 is over the limit. An unanswered login gives 2 and starts the
                // doubling over. An established link sets s_Backoff back to 1.
                const int delay = LuCloudApi_LastCallUnanswered() ? 2 : (2 * b < kBackoffMax ? 2 * b : kBackoffMax);
                s_Backoff = delay;
                next = now + delay;
            }
            // The empty timer callback exists to end lws_service after at most 50 ms. Without it
            // the call could sleep until the socket stirs, and the retry time would be checked
            // late.
            lws_sul_schedule(ctx, 0, &s_Tick, s_TickCb, 50 * LWS_US_PER_MS);
            lws_service(ctx, 0);
            s_SendPending();
            std::fflush(stdout);
        }
        lws_sul_cancel(&s_Tick);
        {
            // Cleared under the lock before the context is destroyed, so a thread inside s_Wake
            // has finished with it and later ones find null.
            std::lock_guard<std::mutex> g(s_Cloud);
            s_Ctx = nullptr;
        }
        lws_context_destroy(ctx);
        s_Wsi = nullptr;
        s_Connected = 0;
    }
    curl_global_cleanup();
    std::fflush(stdout);
    return nullptr;
}

}  // namespace

// Loads configuration and credentials and seeds the generator before the task exists, so the task
// sees them without a lock. A second call while running does nothing; after a failed TaskCreate it
// can be called again. s_Running is a plain flag, so start and stop must not overlap.
int LuCloudApi_Start(const char*)
{
    if (s_Running)
        return 0;
    LuCloudApi_LoadServerConfig();
    s_Rng.seed(static_cast<unsigned>(Clock_WallMs()));
    LuCloudApi_LoadCredentials();
    s_Stop = false;
    s_CloseSent = false;
    if (TaskCreate(s_TaskCloud, "CloudTsk", kCloudTaskStack, nullptr, 5, &s_Thread) != 0)
        return -1;
    s_Running = true;
    return 0;
}

// Blocks until the task has ended, including a login request in progress. It must not be called on
// "CloudTsk", for example from the message callback, as the task would then wait for itself.
int LuCloudApi_Stop(void)
{
    if (!s_Running)
        return 0;
    std::printf("[LuCloudApi] Stop requested. Initiating clean shutdown...\n");
    // The time comes before the flag: a loop that sees s_Stop has to find the new time, not that
    // of an earlier stop.
    s_StopAt = std::chrono::steady_clock::now();
    s_Stop = true;
    {
        std::lock_guard<std::mutex> g(s_Cloud);
        s_Wake();
    }
    pthread_join(s_Thread, nullptr);
    s_Running = false;
    return 0;
}

void LuCloudApi_SetOtaCallback(LuCloudMessageCb cb)
{
    s_MessageCb = cb;
}

int LuCloudApi_IsConnected(void)
{
    return s_Connected ? 1 : 0;
}

void LuCloudApi_RequestStatus(const char* state)
{
    if (!state)
        return;
    std::lock_guard<std::mutex> g(s_Cloud);
    s_Copy(s_Pending.state, sizeof s_Pending.state, state);
    s_Pending.status = true;
    s_Wake();
}

void LuCloudApi_SendCommandAck(const char* ref_id, const char* status)
{
    if (!ref_id || !status)
        return;
    std::lock_guard<std::mutex> g(s_Cloud);
    s_Copy(s_Pending.ref_id, sizeof s_Pending.ref_id, ref_id);
    s_Copy(s_Pending.ack_status, sizeof s_Pending.ack_status, status);
    s_Pending.ack = true;
    s_Wake();
}

// Only the newest progress value is kept for sending, while the test log gets a line for each
// call.
void LuCloudApi_SetOtaProgress(int progress, const char* status)
{
    if (!status)
        return;
    std::lock_guard<std::mutex> g(s_Cloud);
    s_Pending.progress_value = progress;
    s_Copy(s_Pending.progress_status, sizeof s_Pending.progress_status, status);
    s_Pending.progress = true;
    const int n = std::snprintf(s_ProgressLog + s_ProgressLen, sizeof s_ProgressLog - s_ProgressLen, "%s%d %s",
                                s_ProgressLen ? "\n" : "", progress, status);
    // An entry that does not fit leaves the length alone, and the terminator below cuts off its
    // partial text. At length 4090, a newline and "50 busy" would reach 4098 and are dropped.
    if (n > 0 && s_ProgressLen + n < sizeof s_ProgressLog)
        s_ProgressLen += static_cast<std::size_t>(n);
    s_ProgressLog[s_ProgressLen] = '\0';
    s_Wake();
}

// 0 means the request was noted, not sent: if the link drops before the loop gets to it, it is
// discarded.
int LuCloudApi_SendOtaRequest(const char* version)
{
    if (!s_Connected)
        return -1;
    std::lock_guard<std::mutex> g(s_Cloud);
    s_Copy(s_Pending.version, sizeof s_Pending.version, version ? version : "");
    s_Pending.ota = true;
    s_Wake();
    return 0;
}

void LuCloudApi_ConsentGiven(void)
{
    s_Consent = true;
}

void LuCloudApi_SetBattery(int value)
{
    s_Battery = value < 0 ? 0 : value > 100 ? 100 : value;
}

void LuCloudApi_NotifyNetworkUp(void)
{
    // Set before the wake, so the round that follows finds it.
    s_NetUp = true;
    ++s_NetUpCalls;
    std::lock_guard<std::mutex> g(s_Cloud);
    s_Wake();
}

std::size_t LuCloudApi_TakeProgressLogForTest(char* out, std::size_t size)
{
    std::lock_guard<std::mutex> g(s_Cloud);
    std::snprintf(out, size, "%s", s_ProgressLog);
    // The full length of the log is returned, even if size cut the copy in out.
    const std::size_t n = s_ProgressLen;
    s_ProgressLen = 0;
    s_ProgressLog[0] = '\0';
    return n;
}

int LuCloudApi_NetworkUpCallsForTest(void)
{
    return s_NetUpCalls.load();
}

// The connection, the message callback and the network-up count are left alone.
void LuCloudApi_ResetLinkForTest(void)
{
    s_Consent = false;
    s_Battery = 100;
    s_NetUp = false;
    std::lock_guard<std::mutex> g(s_Cloud);
    s_Pending = Pending{};
    s_ProgressLen = 0;
    s_ProgressLog[0] = '\0';
}
