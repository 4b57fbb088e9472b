// Wi-Fi commands of channel 2.
#include "fxcore/link/api/net/ipc_wifi.h"

#include "fxcore/link/ipc/api_ipc.h"
#include "fxcore/link/api/net/api_net.h"
#include "fxcore/link/ipc/ipc_req.h"
#include "fxcore/net/wifi/api_wifi.h"
#include "fxcore/net/wifi/wifi_task.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string.h>

namespace {

// Request handlers copy their arguments into a heap job and pass it to the Wi-Fi task through
// s_Queue; the job functions at the end do the driver work and send the answer themselves. On and
// off instead save the setting, queue the work and answer at once. Scan results and saved networks
// go out in pages: a request with offset 0 refreshes the list and later offsets read on from it,
// so a reader has to begin at 0. The scan list is shared between jobs and guarded by s_ScanLock.
constexpr uint32_t kPageEntries = 10;
constexpr std::size_t kScanEntries = 26;

// The last scan, paged through by later requests (the worker runs one job at a time).
std::mutex s_ScanLock;
WifiScanEntry s_Scan[kScanEntries];
// Valid entries in s_Scan. It is 0 until the first scan, so a later page asked for too early comes
// back empty.
uint32_t s_ScanCount = 0;

void s_Word(uint32_t cmd, uint32_t value, bool response)
{
    uint8_t p[4];
    IpcMessage_WriteU32(p, value);
    if (response)
        API_Ipc_SendRes(cmd, 0, p, sizeof p);
    else
        API_Ipc_SendNtf(cmd, p, sizeof p);
}

// RES cmd: {offset, n, total} and n entries from get(i).
template <typename Get>
void s_SendPage(uint32_t cmd, uint32_t offset, uint32_t total, Get get)
{
    // The offset is compared first because the subtraction is unsigned and would wrap. With total
    // 26, offset 20 gives 6 entries and offset 26 gives none.
    const uint32_t n = offset < total ? (total - offset < kPageEntries ? total - offset : kPageEntries) : 0;
    uint8_t p[12 + kPageEntries * sizeof(WifiScanEntry)] = {};
    IpcMessage_WriteU32(p, offset);
    IpcMessage_WriteU32(p + 4, n);
    IpcMessage_WriteU32(p + 8, total);
    for (uint32_t i = 0; i < n; ++i) {
        WifiScanEntry e = {};
        get(offset + i, &e);
        std::memcpy(p + 12 + i * sizeof e, &e, sizeof e);
    }
    // Only the filled entries are sent, so an empty page is just the 12 header bytes.
    API_Ipc_SendRes(cmd, 0, p, 12 + n * static_cast<uint32_t>(sizeof(WifiScanEntry)));
}

// Queues a copy of the job; false (and nothing queued) when the task refuses it.
template <typename Job>
bool s_Queue(void (*fn)(void*), const Job& job)
{
    // Once the task accepts the job, this copy belongs to it; only a refused copy is freed here.
    Job* copy = static_cast<Job*>(std::malloc(sizeof(Job)));
    if (!copy)
        return false;
    // A bytewise copy, so a job type must stay trivially copyable: no std::string or other owning
    // members.
    std::memcpy(copy, &job, sizeof job);
    if (WifiTask_QueueJob(fn, copy) == 0)
        return true;
    // A connect job holds a passphrase, so the memory is wiped before it goes back to the heap.
    explicit_bzero(copy, sizeof(Job));
    std::free(copy);
    return false;
}

void s_OnOff(int on) { s_Word(IPC_CMD_WifiOn, on ? 1u : 0u, true); }
void s_OnConnect(int status, const char* ssid) { API_Ipc_NotifyWifiConnect(status, ssid); }
void s_OnEvent(int event) { s_Word(IPC_CMD_WifiEventNotify, event ? 1u : 0u, false); }

}  // namespace

void IpcWifi_On(const IpcMessage*)
{
    API_WifiOnfSet(1);
    WifiTask_QueueRestore();
    s_Word(IPC_CMD_WifiOn, 1, true);
}

void IpcWifi_Off(const IpcMessage*)
{
    API_WifiOnfSet(0);
    WifiTask_QueueStop();
    // Off answers under the WifiOn command too; the value 0 tells the two apart.
    s_Word(IPC_CMD_WifiOn, 0, true);
}

void IpcWifi_Scan(const IpcMessage* message)
{
    if (!s_Queue(IpcWifi_ScanJob, IpcWifiPageJob{ipc_req::Word(message, 0)}))
        std::printf("[API_Ipc] Wi-Fiスキャン要求を積めなかった\n");
}

void IpcWifi_Connect(const IpcMessage* message)
{
    IpcWifiConnectJob job = {};
    // One byte less than the field is copied, so the zeroed job keeps a NUL at the end. The
    // passphrase follows at byte 33 of the request.
    std::memcpy(job.ssid, message->data, sizeof job.ssid - 1);
    std::memcpy(job.passphrase, message->data + sizeof job.ssid, sizeof job.passphrase - 1);
    const bool queued = s_Queue(IpcWifi_ConnectJob, job);
    // Wipe the stack copy only after queueing, since s_Queue copies from it.
    explicit_bzero(&job, sizeof job);
    if (!queued)
        API_Ipc_NotifyWifiConnect(1, nullptr);
}

void IpcWifi_StatusGet(const IpcMessage*)
{
    if (!s_Queue(IpcWifi_StatusJob, IpcWifiPageJob{0}))
        std::printf("[API_Ipc] Wi-Fi状態取得要求を積めなかった\n");
}

void IpcWifi_HistoryGet(const IpcMessage* message)
{
    if (!s_Queue(IpcWifi_HistoryJob, IpcWifiPageJob{ipc_req::Word(message, 0)}))
        std::printf("[API_Ipc] Wi-Fi接続履歴要求を積めなかった\n");
}

void IpcWifi_HistoryConnect(const IpcMessage* message)
{
    char ssid[33] = {};
    std::memcpy(ssid, message->data, sizeof ssid - 1);
    if (WifiTask_QueueConnectSaved(ssid) != 0)
        API_Ipc_NotifyWifiConnect(1, nullptr);
}

void IpcWifi_RegisterListeners(void)
{
    WifiTask_SetOnOffCallback(s_OnOff);
    WifiTask_SetConnectCallback(s_OnConnect);
    WifiTask_SetEventCallback(s_OnEvent);
    // The monitor starts last, when the listeners are already in place.
    WifiTask_StartMonitor(s_OnConnect);
}

void IpcWifi_ScanJob(void* arg)
{
    const uint32_t offset = static_cast<IpcWifiPageJob*>(arg)->offset;
    // Held until the page is sent, so its count and entries come from the same scan.
    std::lock_guard<std::mutex> g(s_ScanLock);
    if (offset == 0) {
        std::size_t count = 0;
        // Without a driver, or after a failed scan, the list becomes empty instead of keeping old
        // results.
        if (!API_Wifi_DriverLoaded() || API_Wifi_Scan(s_Scan, kScanEntries, &count) < 0)
            count = 0;
        s_ScanCount = static_cast<uint32_t>(count < kScanEntries ? count : kScanEntries);
    }
    s_SendPage(IPC_CMD_WifiScan, offset, s_ScanCount, [](uint32_t i, WifiScanEntry* e) { *e = s_Scan[i]; });
}

void IpcWifi_ConnectJob(void* arg)
{
    IpcWifiConnectJob* job = static_cast<IpcWifiConnectJob*>(arg);
    const int r = API_Wifi_Connect(job->ssid, job->passphrase);
    // Results 0 and -2 are reported as state 0, and any other result as 1; -2 also starts the IP
    // monitor.
    int32_t state = 1;
    if (r == 0) {
        state = 0;
    } else if (r == -2) {
        std::printf("[API_Ipc] Wi-Fi接続は成立(IPは未取得)。取得を待って通知する\n");
        WifiTask_StartIpMonitor();
        state = 0;
    }
    API_Ipc_NotifyWifiConnect(state, job->ssid);
    // The SSID was still needed for the notification; the passphrase has no use after the connect
    // attempt.
    explicit_bzero(job->passphrase, sizeof job->passphrase);
}

void IpcWifi_StatusJob(void*)
{
    // 4 bytes driver flag, 33 bytes SSID, 1 byte signal.
    uint8_t p[38] = {};
    char ssid[33] = {};
    // Stays -128 unless the driver gives a non-empty SSID, the one case in which the signal is
    // polled.
    int8_t signal = -128;
    const bool driver = API_Wifi_DriverLoaded();
    if (driver) {
        // A failed read falls back to the SSID last notified.
        if (API_Wifi_CurrentSsid(ssid, sizeof ssid) != 0)
            WifiTask_NotifiedSsidGet(ssid, sizeof ssid);
        else if (ssid[0])
            signal = API_Wifi_SignalPoll();
    }
    IpcMessage_WriteU32(p, driver ? 1u : 0u);
    std::memcpy(p + 4, ssid, std::strlen(ssid));
    p[37] = static_cast<uint8_t>(signal);
    WifiTask_SetNotifiedSsid(ssid);
    API_Ipc_SendRes(IPC_CMD_WifiStatusGet, 0, p, sizeof p);
}

void IpcWifi_HistoryJob(void* arg)
{
    const uint32_t offset = static_cast<IpcWifiPageJob*>(arg)->offset;
    // The list is rebuilt before its count is taken for the page below.
    if (offset == 0)
        WifiTask_BuildHistory();
    s_SendPage(IPC_CMD_WifiHistoryGet, offset, WifiTask_HistoryCount(),
               [](uint32_t i, WifiScanEntry* e) { WifiTask_HistoryEntryGet(i, e); });
}
