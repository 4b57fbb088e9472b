#pragma once
// The wpa_supplicant control client: driver and daemon start and stop, scans,
// networks, connects with DHCP, country, and the deferral of wpa_supplicant's
// own reconnecting while the instrument is provisioned over Bluetooth.
// All calls block. Return codes: 0 success, -1 failure, -2 associated without
// an IPv4 address, -3 wrong passphrase.
#include <cstddef>
#include <cstdint>

struct WifiScanEntry {
    char ssid[33];    // NUL-terminated, at most 32 bytes
    int8_t signal;    // dBm
    uint8_t secured;  // 1 when WPA, WEP or RSN
};
static_assert(sizeof(WifiScanEntry) == 35, "scan entry layout");

int API_Wifi_Command(const char* text, char* reply, std::size_t size);
bool API_Wifi_IsCompleted(void);
int API_Wifi_CurrentSsid(char* out, std::size_t size);
// Decodes wpa_supplicant's escaped text into at most 32 bytes (out holds 33).
int API_Wifi_UnescapeSsid(const char* text, char* out, std::size_t* length);
int8_t API_Wifi_SignalPoll(void);
bool API_Wifi_HasIpv4(void);
bool API_Wifi_DriverLoaded(void);
int API_Wifi_SetInterfaceUp(bool up);
// -1 when the daemon never answers PING.
int API_Wifi_Start(void);
int API_Wifi_Stop(void);
int API_Wifi_SetCountry(const char* code);
int API_Wifi_Scan(WifiScanEntry* entries, std::size_t capacity, std::size_t* count);
int API_Wifi_ListNetworks(char (*ssids)[33], std::size_t capacity, std::size_t* count);
// Compares the decoded names.
int API_Wifi_FindNetworkId(const char* ssid);
int API_Wifi_SetNetwork(int id, const char* field, const char* value);
int API_Wifi_AddNetwork(const char* ssid, const char* passphrase);
int API_Wifi_AddNetworkWithPriority(const char* ssid, const char* passphrase, int priority);
int API_Wifi_RemoveNetwork(const char* ssid);
void API_Wifi_RestoreSaved(const char* ssid);
// At start-up: with "wifiOnf" on, queues the restore of the saved networks.
void API_Wifi_Restore(void);
bool API_Wifi_IsSameConnection(const char* ssid, const char* passphrase);
int API_Wifi_Connect(const char* ssid, const char* passphrase);
int API_Wifi_ConnectNetwork(const char* ssid, const char* passphrase);
int API_Wifi_ConnectConfigured(const char* ssid);
int API_Wifi_WaitConnectedAndDhcp(void);
int API_Wifi_StartDhcp(void);

bool API_Wifi_IsConnecting(void);
void API_Wifi_ConnectBegin(void);
void API_Wifi_ConnectEnd(bool success);
int API_Wifi_SuspendReconnect(void);
int API_Wifi_ResumeReconnect(void);
