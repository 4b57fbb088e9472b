#pragma once
// Wi-Fi commands of channel 2: each queues a job on the Wi-Fi task, and the
// job answers from the task's thread. Also the task's listeners.
#include "common/formats/ipc_message.h"

// 50: "wifiOnf" 1, the restore queued; RES 50 {1}. 51: "wifiOnf" 0, the stop
// queued; RES 50 {0}.
void IpcWifi_On(const IpcMessage* message);
void IpcWifi_Off(const IpcMessage* message);
// 52: u32 offset; RES 52 with a page of the scan (offset 0 scans again).
void IpcWifi_Scan(const IpcMessage* message);
// 53: ssid[33], passphrase[64]; NTF 54 from the job (state 1 at once when the
// job cannot be queued).
void IpcWifi_Connect(const IpcMessage* message);
// 55: RES 55 {driver loaded, ssid[33], i8 signal}.
void IpcWifi_StatusGet(const IpcMessage* message);
// 239: u32 offset; RES 239 with a page of the saved networks (offset 0
// rebuilds it).
void IpcWifi_HistoryGet(const IpcMessage* message);
// 240: ssid[33]; the saved network connected (NTF 54 from the task, state 1 at
// once when refused).
void IpcWifi_HistoryConnect(const IpcMessage* message);
// The on/off (RES 50), connect and monitor (NTF 54) and event (NTF 238)
// listeners; starts the task's monitor.
void IpcWifi_RegisterListeners(void);

// The jobs (the Wi-Fi task's worker runs them; tests may run them directly).
struct IpcWifiPageJob {
    uint32_t offset;
};
struct IpcWifiConnectJob {
    char ssid[33];
    char passphrase[64];
};
void IpcWifi_ScanJob(void* job);
void IpcWifi_ConnectJob(void* job);
void IpcWifi_StatusJob(void* job);
void IpcWifi_HistoryJob(void* job);
