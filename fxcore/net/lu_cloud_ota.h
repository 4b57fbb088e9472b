#pragma once
// The OTA download task's registration points for the image apply, and the
// cloud link's OTA progress message. Until the cloud link lands these are
// recording stand-ins (lu_cloud_ota_standin.cpp): they keep what was
// registered and sent, for the tests and for a driver that feeds a container.
#include <cstddef>

using LuCloudOtaStartCb = int (*)(std::size_t body_size, const char* version, void* cookie);
using LuCloudOtaFeedCb = int (*)(const unsigned char* data, std::size_t length, std::size_t offset,
                                 std::size_t body_size, std::size_t* next_block, void* cookie);
using LuCloudOtaFinishCb = void (*)(int result, const char* version, void* cookie);

void LuCloudOta_SetApplyCallbacks(LuCloudOtaFeedCb feed, LuCloudOtaFinishCb finish, std::size_t first_block,
                                  void* cookie);
void LuCloudOta_SetStartCallback(LuCloudOtaStartCb start);
// "ota_progress" to the cloud service (nothing for a null status).
void LuCloudApi_SetOtaProgress(int progress, const char* status);

// Stand-in: what was registered, and the last progress sent.
struct LuCloudOtaRegistration {
    LuCloudOtaStartCb start;
    LuCloudOtaFeedCb feed;
    LuCloudOtaFinishCb finish;
    std::size_t first_block;
    void* cookie;
};
LuCloudOtaRegistration LuCloudOta_StandinRegistration(void);
// The progress messages sent so far, "100 applying" each, joined by "\n".
const char* LuCloudApi_StandinProgressLog(void);
void LuCloudApi_StandinClearProgress(void);
