// The facade's network settings.
#include "fxcore/link/api_net.h"

#include "fxcore/chain/global.h"
#include "fxcore/net/ble_task.h"

#include <atomic>

namespace {
// 1 while the facade has the Bluetooth host started.
std::atomic<uint32_t> ble_started{0};
}  // namespace

void API_WifiOnfSet(uint32_t value)
{
    Global_SetWifiOnf(value);
}

void API_BluetoothOnfSet(uint32_t value)
{
    Global_SetBluetoothOnf(value);
    API_BleSetEnable();
}

void API_BleLocalNameLoad(void)
{
    BleTask_LocalNameLoad();
}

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
    BleTask_Stop();
    ble_started = 0;
}
