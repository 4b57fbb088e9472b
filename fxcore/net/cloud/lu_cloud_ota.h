#pragma once
// The OTA download task "OtaTsk": fetches an offered firmware container in
// range requests, checks it as it streams and hands each block to the image
// apply, which registers itself here. Log lines begin "[LuCloudOta] ".
#include <cstddef>
#include <cstdint>

using LuCloudOtaStartCb = int (*)(std::size_t body_size, const char* version, void* cookie);
using LuCloudOtaFeedCb = int (*)(const unsigned char* data, std::size_t length, std::size_t offset,
                                 std::size_t body_size, std::size_t* next_block, void* cookie);
using LuCloudOtaFinishCb = void (*)(int result, const char* version, void* cookie);

// The parsed "ota_url" payload.
struct OtaOffer {
    char url[1024];
    uint64_t size;  // the whole container, header included
    uint8_t checksum[32];
    uint32_t has_checksum;
    char version[32];
};

void LuCloudOta_SetApplyCallbacks(LuCloudOtaFeedCb feed, LuCloudOtaFinishCb finish, std::size_t first_block,
                                  void* cookie);
void LuCloudOta_SetStartCallback(LuCloudOtaStartCb start);
// 0, or -1 when the payload is not a usable offer.
int LuCloudOta_ParseUrlPayload(const char* json, OtaOffer* offer);
// Starts "OtaTsk" for the offer. 0, or -1 (bad offer, already running, no task).
int LuCloudOta_Start(const OtaOffer* offer);
// The device's current version code (0 blocks every update).
void LuCloudOta_SetBaseline(uint32_t code);
uint32_t LuCloudOta_GetBaseline(void);
// major << 24 | minor << 16 | patch << 8, or 0 when the text does not parse.
uint32_t LuCloudOta_ParseVersion(const char* text);
// The body digest of the last container verified since the last start: 0, or -1.
int LuCloudOta_VerifiedDigestGet(uint8_t out[32]);
// 1 while a download runs.
int LuCloudOta_IsRunning(void);
// Waits for the last run's task to end (tests, stop).
void LuCloudOta_Join(void);

// "ota_progress" to the cloud service (the cloud link; nothing for a null status).
void LuCloudApi_SetOtaProgress(int progress, const char* status);
