#pragma once
// The facade's network settings for the Bluetooth and Wi-Fi modules.
#include <cstdint>

// Writes the global setting "wifiOnf" (stored asynchronously when the
// settings record then differs from the last stored copy). No result.
void API_WifiOnfSet(uint32_t value);

// Stores "bluetoothOnf", then starts or stops the host by it (API_BleSetEnable).
void API_BluetoothOnfSet(uint32_t value);
// Bluetooth: reads the stored local name.
void API_BleLocalNameLoad(void);
// Starts the Bluetooth host when "bluetoothOnf" is on and the facade has not
// started it; stops it when the setting is off and the facade has.
void API_BleSetEnable(void);
// Stops the Bluetooth host (its threads joined, the controller powered down).
void API_BleStop(void);
