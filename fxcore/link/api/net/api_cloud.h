#pragma once
// The facade of the cloud client: start and stop, the link's requests, the
// stored device credential, uploads and downloads, and the update (offer,
// request, anti-rollback baseline, the apply's listeners).
#include "fxcore/net/cloud/lu_cloud_download.h"
#include "fxcore/net/cloud/lu_cloud_upload.h"
#include "fxcore/net/cloud/ota_apply.h"

#include <cstddef>
#include <cstdint>

// The OTA apply, then the cloud link. 0, or -1. The link reads its server from
// the board's cloud_server.txt; the address is not used.
int API_LuCloud_Init(const char* server);
int API_LuCloud_Stop(void);
// kind 0: a command (its id); kind 1: an update offer. Called on the link's thread.
void API_LuCloud_SetOtaCallback(void (*callback)(int kind, const char* id, const char* json));
void API_LuCloud_RequestStatus(const char* state);
uint32_t API_LuCloud_IsConnected(void);
void API_LuCloud_SetBattery(int percent);
// A command acknowledgement (id up to 63 characters, status up to 31).
void API_LuCloud_SendCommandAck(const char* reference, const char* status);
// The start-up's name of the same acknowledgement.
void API_LuCloud_Wake(const char* reference, const char* status);

int API_LuCloud_UploadStart(const char* path);
int API_LuCloud_UploadIdGet(char* buffer, std::size_t size);
int API_LuCloud_UploadQueryStatus(const char* upload_id, UploadStatus* status);
int API_LuCloud_UploadAbort(const char* upload_id);
void API_LuCloud_DownloadSetCallbacks(LuCloudDownloadFn callback, void* cookie);
int API_LuCloud_DownloadStart(const char* file_id, const char* destination);

// 1 when the credential file exists and is exactly 48 bytes long.
uint32_t API_LuCloud_HasCredential(void);
// Removes the credential and the refresh token; a missing file is no error.
// 0, or -1 with a line for a file that could not be removed.
int API_LuCloud_ClearCredential(void);

void API_LuCloud_ConsentGiven(void);
// 0 when the request was sent, -1 otherwise.
int API_LuCloud_RequestOta(const char* version);
void API_LuCloud_SetOtaProgress(int progress, const char* status);
int API_LuCloud_VerifiedDigestGet(uint8_t out[32]);
void API_LuCloud_SetBaseline(uint32_t code);
// The baseline from the running SYSTEM version text (0 blocks cloud updates).
void API_LuCloud_SetRollbackBaseline(const char* system_version);
void API_LuCloud_SetOtaResultCallback(OtaApplyResultCb callback, void* cookie);
void API_LuCloud_SetOtaProgressCallback(OtaApplyProgressCb callback, void* cookie);
