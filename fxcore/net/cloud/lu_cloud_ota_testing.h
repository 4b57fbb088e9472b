#pragma once
// Test seams of the OTA download.
#include "fxcore/net/cloud/lu_cloud_ota.h"

struct LuCloudOtaRegistration {
    LuCloudOtaStartCb start;
    LuCloudOtaFeedCb feed;
    LuCloudOtaFinishCb finish;
    std::size_t first_block;
    void* cookie;
};
// What the apply registered.
LuCloudOtaRegistration LuCloudOta_Registration(void);
