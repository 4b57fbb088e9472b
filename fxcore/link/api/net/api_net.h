#pragma once
// The facade of the Bluetooth host and the Wi-Fi setting.
#include <cstdint>

// Writes the global setting "wifiOnf" (stored asynchronously when the
// settings record then differs from the last stored copy). No result.
void API_WifiOnfSet(uint32_t value);

// Stores "bluetoothOnf", then starts or stops the host by it (API_BleSetEnable).
void API_BluetoothOnfSet(uint32_t value);
// Starts the host; 0 or -1 (ble_started follows).
int API_BleStart(void);
// Starts the Bluetooth host when "bluetoothOnf" is on and the facade has not
// started it; stops it when the setting is off and the facade has.
void API_BleSetEnable(void);
// Stops the Bluetooth host (its threads joined, the controller powered down).
void API_BleStop(void);
// 1 while the facade has the host started.
uint32_t API_BleIsReady(void);
uint32_t API_BleIsAutoReconnecting(void);
// The local name: read from its file; the name in force; saved (file and
// chip; -1 for an empty name); the default again.
void API_BleLocalNameLoad(void);
const char* API_BleLocalNameGet(void);
int API_BleLocalNameSave(const char* name);
void API_BleLocalNameReset(void);
int API_BlePairingStart(void);
int API_BlePairingCancel(void);
uint32_t API_BlePairingStateGet(void);
void API_BleBondsClear(void);
uint32_t API_BleIsLeConnected(void);
uint32_t API_BleMidiMaxPayloadGet(void);
int API_BleMidiSend(const uint8_t* bytes, uint16_t length);
void API_BleSetMidiRxCallback(void (*fn)(const uint8_t* data, uint16_t length));
void API_BleSetMidiLinkCallback(void (*fn)(int connected, unsigned max_payload));
void API_BleSetLucCallback(void (*fn)(const uint8_t* message, uint16_t length));
// Advertising on or off while the controller's port is open; the negative
// port handle otherwise.
int API_BleAdvertise(int on);
// The setup notification 0x21 0x01 to the control app; 0, the chip's status or -1.
int API_CloudConfirmAccept(void);
