#pragma once
// The facade's network settings for the Bluetooth and Wi-Fi modules, and the
// cloud client's start-up forwarders.
#include <cstdint>

// Writes the global setting "wifiOnf" (stored asynchronously when the
// settings record then differs from the last stored copy). No result.
void API_WifiOnfSet(uint32_t value);

// Bluetooth: reads the stored local name.
void API_BleLocalNameLoad(void);
// Starts the Bluetooth host when "bluetoothOnf" is on and the facade has not
// started it; stops it when the setting is off and the facade has.
void API_BleSetEnable(void);
// Stops the Bluetooth host (its threads joined, the controller powered down).
void API_BleStop(void);
// The anti-rollback baseline from the running SYSTEM version text (0 blocks cloud updates).
void API_LuCloud_SetRollbackBaseline(const char* system_version);
void API_LuCloud_SetOtaCallback(void (*callback)(int kind, const char* id, const char* json));
// The OTA apply, then the cloud link. 0, or -1. The address is not used.
int API_LuCloud_Init(const char* address);
// A command acknowledgement to the cloud (id up to 63 characters, status up to 31).
void API_LuCloud_Wake(const char* id, const char* status);
