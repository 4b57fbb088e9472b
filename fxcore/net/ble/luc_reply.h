#pragma once
// The replies of the BLE setup service to the control app's Wi-Fi requests,
// built and sent on the Wi-Fi task's worker thread when a job ends.
#include <cstdint>

// Join (requests 0x03, 0x05): joined non-zero when the network was joined.
// Joined: "wifiOnf" on, then NTF 54 state 0 with the SSID; otherwise NTF 54
// state 1. Then 0x24, 1 or 2, n, the SSID's n bytes (at most 61; null: 0).
// ssid is valid only during the call.
void LucReply_WifiConnect(uint32_t joined, const char* ssid);
// Scan (request 0x04): 0x25 0x01 count.
void LucReply_WifiScan(uint8_t count);
// Removal (request 0x06): 0x26, then 1 when removed is non-zero, else 2.
void LucReply_WifiRemove(uint32_t removed);
