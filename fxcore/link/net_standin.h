#pragma once
// Weak stand-ins for the Wi-Fi task, the cloud link and the Bluetooth setup
// service, which are not built yet. Each answers as its module does when it
// cannot serve (a queue that refuses, a cloud that is not connected); the
// module's own definition replaces it, and its declaration then moves into
// the module's header and leaves this file.
#include "fxcore/net/api_wifi.h"

#include <cstddef>
#include <cstdint>

// Wi-Fi task: queue operations (0 queued, -1 refused). The argument of a job
// is malloc'ed memory that the worker frees after the function returns.
int WifiTask_QueueJob(void (*function)(void* argument), void* argument);
int WifiTask_QueueRestore(void);
int WifiTask_QueueStop(void);
int WifiTask_QueueConnectSaved(const char* ssid);
void WifiTask_StartIpMonitor(void);
// The history of saved networks (scans on the caller's thread).
void WifiTask_BuildHistory(void);
int WifiTask_HistoryCount(void);
int WifiTask_HistoryEntryGet(int index, WifiScanEntry* out);
// Listeners: on/off (1 up, 0 failed), connect and monitor (status 0
// connected, 1 failed; the network's name or null), event (1 a restore
// started, 0 it ended).
void WifiTask_SetOnOffCallback(void (*fn)(int on));
void WifiTask_SetConnectCallback(void (*fn)(int status, const char* ssid));
void WifiTask_SetEventCallback(void (*fn)(int event));
void WifiTask_StartMonitor(void (*fn)(int status, const char* ssid));

// Cloud link: 1 while connected; the user's consent to an update; the update
// request (0 sent, -1 not connected).
int LuCloudApi_IsConnected(void);
void LuCloudApi_ConsentGiven(void);
int LuCloudApi_SendOtaRequest(const char* version);

// Bluetooth setup service: the handler of the control app's other messages.
void BleTask_SetLucCallback(void (*handler)(const uint8_t* message, uint16_t length));
