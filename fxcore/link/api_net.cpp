// The facade's network settings and the cloud client's forwarders.
#include "fxcore/link/api_net.h"

#include "fxcore/chain/global.h"
#include "fxcore/net/ble_task.h"
#include "fxcore/net/lu_cloud_api.h"
#include "fxcore/net/lu_cloud_ota.h"
#include "fxcore/net/ota_apply.h"

#include <atomic>
#include <cstdio>

namespace {
// 1 while the facade has the Bluetooth host started.
std::atomic<uint32_t> ble_started{0};
}  // namespace

void API_WifiOnfSet(uint32_t value)
{
    Global_SetWifiOnf(value);
}

void API_BleLocalNameLoad(void)
{
    BleTask_LocalNameLoad();
}

// Four cases follow from the setting and ble_started. Setting on and flag 0 starts the host,
// setting off and flag 1 stops it, and the other two do nothing, so repeated calls are harmless. A
// failed start leaves the flag at 0, so the next call tries again.
void API_BleSetEnable(void)
{
    if (Global_GetBluetoothOnf()) {
        if (!ble_started && BleTask_Start() == 0)
            ble_started = 1;
    } else if (ble_started) {
        BleTask_Stop();
        ble_started = 0;
    }
}

void API_BleStop(void)
{
    // Stops without looking at the flag. Clearing it lets a later API_BleSetEnable start the host
    // again.
    BleTask_Stop();
    ble_started = 0;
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
    // Runs before the link starts, so it is done before the cloud can deliver an update.
    OtaApply_Init();
    return LuCloudApi_Start(nullptr);
}

void API_LuCloud_Wake(const char* id, const char* status)
{
    LuCloudApi_SendCommandAck(id, status);
}
