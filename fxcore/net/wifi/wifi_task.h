#pragma once
// The Wi-Fi task: the blocking wpa_supplicant calls as jobs run one after
// another on one worker thread; the restore of the saved networks, connects,
// scans and the scan list the setup service reads, the history of saved
// networks, the connection monitor and the IP watcher. Log lines on stdout.
#include "fxcore/net/wifi/api_wifi.h"

#include <cstddef>
#include <cstdint>

constexpr std::size_t kWifiJobSlots = 16;
constexpr std::size_t kWifiListMax = 32;
constexpr std::size_t kWifiHistoryMax = 8;

// An entry of the scan list as the setup service shows it.
struct WifiListEntry {
    char name[32];    // at most 31 bytes of the network name, NUL-terminated
    uint8_t state;    // 0 not held, 1 held, 2 connected not held, 3 connected and held
    uint8_t secured;
    int8_t signal;    // dBm
};
static_assert(sizeof(WifiListEntry) == 35, "list entry layout");

using WifiJobFn = void (*)(void* argument);
// connected: 1 joined (also without an address yet, for credentials), 0 not;
// ssid is the job's network name, valid only during the call.
using WifiConnectResultFn = void (*)(uint32_t connected, const char* ssid);
using WifiScanDoneFn = void (*)(uint8_t count);
using WifiRemoveResultFn = void (*)(uint32_t removed);
// Listeners: on/off (1 the driver came up, 0 it failed), connect and monitor
// (status 0 connected, 1 failed; ssid or null), event (1 restore started, 0 ended).
using WifiOnOffFn = void (*)(int on);
using WifiConnectFn = void (*)(int status, const char* ssid);
using WifiEventFn = void (*)(int started);

// Queue operations: 0 queued, -1 refused (full queue, no worker, bad argument).
// A job's argument is heap memory (malloc) the worker frees after the call.
int WifiTask_QueueJob(WifiJobFn function, void* argument);
int WifiTask_QueueRestore(void);       // driver start, failure reported
int WifiTask_QueueRestoreStart(void);  // driver start, no failure report
int WifiTask_QueueStop(void);
int WifiTask_QueueDriverUp(void);
int WifiTask_QueueScanList(WifiScanDoneFn callback);
// region: two characters (both non-zero) or "00"; passphrase may be null.
int WifiTask_QueueConnectCredentials(const char* region, const char* ssid, const char* passphrase,
                                     uint8_t secured, WifiConnectResultFn callback);
int WifiTask_QueueConnectListed(unsigned index, WifiConnectResultFn callback);
int WifiTask_QueueRemoveListed(unsigned index, WifiRemoveResultFn callback);
int WifiTask_QueueConnectSaved(const char* ssid);

// Queries, under the list lock.
unsigned WifiTask_ScanCount(void);
int WifiTask_ScanEntryGet(unsigned index, WifiListEntry* out);
// Runs a scan on the caller's thread; returns the number of entries.
int WifiTask_BuildHistory(void);
unsigned WifiTask_HistoryCount(void);
int WifiTask_HistoryEntryGet(unsigned index, WifiScanEntry* out);

// The network last reported to the panel as connected (null: none).
void WifiTask_SetNotifiedSsid(const char* ssid);
void WifiTask_NotifiedSsidGet(char* out, std::size_t size);

void WifiTask_SetOnOffCallback(WifiOnOffFn listener);
void WifiTask_SetConnectCallback(WifiConnectFn listener);
void WifiTask_SetEventCallback(WifiEventFn listener);
// Stores the listener; the monitor thread starts once.
void WifiTask_StartMonitor(WifiConnectFn listener);

// The IP watcher (one at a time): the cloud client is told when wlan0 gets an address.
void WifiTask_StartIpMonitor(void);
// API_Wifi_SuspendReconnect / ResumeReconnect on a detached thread; -1 when none could start.
int WifiTask_SuspendReconnectAsync(void);
int WifiTask_ResumeReconnectAsync(void);
