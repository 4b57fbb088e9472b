#pragma once
// Cloud service access: the server configuration, the device credentials, the
// access and refresh tokens, device login and the JSON POST under it, and the
// relaxed certificate check that lets the device log in before its clock is set.
#include "fxcore/net/cloud/response_sink.h"

#include <cstdint>
#include <curl/curl.h>
#include <openssl/x509.h>

struct CloudServerConfig {
    char host[256];
    int rest_port;
    int ws_port;
    int tls;  // 1 https/wss
};

// Reads "/usr/local/R382/cloud_server.txt" (host, tls, rest_port, ws_port);
// the host must be one of the build's allowed hosts.
void LuCloudApi_LoadServerConfig(void);
// Reads the 48-byte "lu_credential.dat": device UUID and secret.
void LuCloudApi_LoadCredentials(void);
// Stored refresh token first, else device login. 0 with an access token, -1 otherwise.
int LuCloudApi_Authenticate(void);
// 1 when the last REST call of a login got no answer at all (transport failure).
int LuCloudApi_LastCallUnanswered(void);
// The same, for other tasks (an upload meeting HTTP 401).
int LuCloudApi_Reauthenticate(void);
// Takes the tokens and the server time of a token answer. 0 with an access token.
int LuCloudApi_ParseTokens(const char* response);
// POSTs a JSON body to path of the REST endpoint; 0 on HTTP 200 with the whole
// answer in response, -1 otherwise.
int LuCloudApi_RestPost(const char* path, const char* json_body, ResponseSink* response);

const char* LuCloudApi_GetHost(void);
int LuCloudApi_GetRestPort(void);
int LuCloudApi_GetWsPort(void);
const char* LuCloudApi_Scheme(void);
// Copies taken under the authentication lock, valid in the calling thread
// until its next call.
const char* LuCloudApi_GetAccessToken(void);
const char* LuCloudApi_GetDeviceId(void);
// The cloud's time: the clock plus the offset kept when the clock could not be set.
int64_t LuCloudApi_Now(void);

// TLS verification callback: 1 accepts, 0 rejects.
int LuCloudApi_VerifyCert(int preverify, X509_STORE_CTX* ctx);
// Installs it on libcurl's SSL context with peer verification on.
CURLcode LuCloudApi_SslCtxCallback(CURL* curl, void* ssl_ctx, void* parm);
// Strips trailing blanks and line ends, then leading spaces and tabs, in place.
void LuCloudApi_Trim(char* text);

// --- the WebSocket link ("CloudTsk"), lu_cloud_api_ws.cpp ---
// kind 0: a command (its id); kind 1: an update offer. Called on "CloudTsk".
using LuCloudMessageCb = void (*)(int kind, const char* id, const char* json);

// Loads configuration and credentials and starts "CloudTsk". 0, or -1. The text is not used.
int LuCloudApi_Start(const char* unused);
// Closes the link cleanly and waits for the task to end. 0.
int LuCloudApi_Stop(void);
void LuCloudApi_SetOtaCallback(LuCloudMessageCb cb);
int LuCloudApi_IsConnected(void);
// Requests from any thread: queued, sent by the loop while connected, else dropped.
void LuCloudApi_RequestStatus(const char* state);
void LuCloudApi_SendCommandAck(const char* ref_id, const char* status);
// 0, or -1 when the link is down.
int LuCloudApi_SendOtaRequest(const char* version);
// The user agreed to an update: kept for the rest of the run.
void LuCloudApi_ConsentGiven(void);
void LuCloudApi_SetBattery(int value);
// The network came up: reset the back-off and try at once.
void LuCloudApi_NotifyNetworkUp(void);
// On "CloudTsk" only: a message into the outgoing slot (the payload is taken
// over), and the status message with this state.
struct cJSON;
void LuCloudApi_QueueMessage(const char* type, cJSON* payload);
void LuCloudApi_QueueStatus(const char* state);
