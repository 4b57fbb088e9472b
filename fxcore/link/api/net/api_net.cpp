// The facade of the Bluetooth host and the Wi-Fi setting.
#include "fxcore/link/api/net/api_net.h"

#include "fxcore/chain/settings/global.h"
#include "fxcore/net/ble/ble_connect.h"
#include "fxcore/net/ble/ble_task.h"

#include <atomic>

namespace {
// 1 while the facade has the Bluetooth host started.
std::atomic<uint32_t> ble_started{0};
}  // namespace

// Joins the stored wireless settings to the Bluetooth host. The Wi-Fi call only writes its
// setting, while the Bluetooth call writes the setting and then brings the host into line with it.
// One atomic flag records whether the host was started here, and the start, stop and ready calls
// share it. The remaining calls go straight to the Bluetooth task.
void API_WifiOnfSet(uint32_t value)
{
    Global_SetWifiOnf(value);
}

void API_BluetoothOnfSet(uint32_t value)
{
    // Must be stored first, because API_BleSetEnable reads the setting back instead of taking the
    // value.
    Global_SetBluetoothOnf(value);
    API_BleSetEnable();
}

int API_BleStart(void)
{
    const int r = BleTask_Start();
    // Only a successful start sets the flag, so after a failure the next API_BleSetEnable tries
    // again.
    if (r == 0)
        ble_started = 1;
    return r;
}

// Acts only when setting and flag disagree: on and already started, or off and not started,
// changes nothing.
void API_BleSetEnable(void)
{
    if (Global_GetBluetoothOnf()) {
        if (!ble_started)
            API_BleStart();
    } else if (ble_started) {
        API_BleStop();
    }
}

void API_BleStop(void)
{
    BleTask_Stop();
    // Cleared so that a later API_BleSetEnable can start the host again while the setting is still
    // on.
    ble_started = 0;
}

// Reports the start flag, not a connected peer; API_BleIsLeConnected answers that.
uint32_t API_BleIsReady(void) { return ble_started.load(); }
uint32_t API_BleIsAutoReconnecting(void) { return BleTask_IsAutoReconnecting() ? 1u : 0u; }
void API_BleLocalNameLoad(void) { BleTask_LocalNameLoad(); }
const char* API_BleLocalNameGet(void) { return BleTask_LocalNameGet(); }
int API_BleLocalNameSave(const char* name) { return BleTask_LocalNameSave(name); }
void API_BleLocalNameReset(void) { BleTask_LocalNameReset(); }
int API_BlePairingStart(void) { return BleTask_PairingStart(); }
int API_BlePairingCancel(void) { return BleTask_PairingCancel(); }
uint32_t API_BlePairingStateGet(void) { return BleTask_PairingStateGet(); }
void API_BleBondsClear(void) { BleTask_BondsClear(); }
uint32_t API_BleIsLeConnected(void) { return BleTask_IsLeConnected() ? 1u : 0u; }
uint32_t API_BleMidiMaxPayloadGet(void) { return BleTask_MidiMaxPayloadGet(); }
int API_BleMidiSend(const uint8_t* bytes, uint16_t length) { return BleTask_MidiSend(bytes, length); }
void API_BleSetMidiRxCallback(void (*fn)(const uint8_t*, uint16_t)) { BleTask_SetMidiRxCallback(fn); }
void API_BleSetMidiLinkCallback(void (*fn)(int, unsigned)) { BleTask_SetMidiLinkCallback(fn); }
void API_BleSetLucCallback(void (*fn)(const uint8_t*, uint16_t)) { BleTask_SetLucCallback(fn); }

int API_BleAdvertise(int on)
{
    const int fd = BleTask_PortFd();
    // Without an open port nothing is sent.
    if (fd < 0)
        return fd;
    return BleTask_Advertise(fd, on);
}

int API_CloudConfirmAccept(void)
{
    const uint8_t accept[2] = {0x21, 0x01};
    return BleTask_LucNotify(accept, sizeof accept);
}
