// The facade's network settings and the cloud client's forwarders.
#include "fxcore/link/api_net.h"

#include "fxcore/chain/global.h"
#include "fxcore/net/lu_cloud_api.h"
#include "fxcore/net/lu_cloud_ota.h"
#include "fxcore/net/ota_apply.h"

#include <cstdio>

void API_WifiOnfSet(uint32_t value)
{
    Global_SetWifiOnf(value);
}

void API_LuCloud_SetRollbackBaseline(const char* system_version)
{
    const uint32_t code = LuCloudOta_ParseVersion(system_version);
    LuCloudOta_SetBaseline(code);
    if (code == 0)
        std::printf("[LuCloud][WARN] Anti-rollback disabled (could not derive version code).\n");
    else
        std::printf("[LuCloud] Anti-rollback baseline: %s (0x%08X)\n", system_version, code);
}

void API_LuCloud_SetOtaCallback(void (*callback)(int kind, const char* id, const char* json))
{
    LuCloudApi_SetOtaCallback(callback);
}

int API_LuCloud_Init(const char*)
{
    OtaApply_Init();
    return LuCloudApi_Start(nullptr);
}

void API_LuCloud_Wake(const char* id, const char* status)
{
    LuCloudApi_SendCommandAck(id, status);
}
