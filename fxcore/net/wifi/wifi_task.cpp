// The Wi-Fi task: one worker thread runs the queued jobs in order.
#include "fxcore/net/wifi/wifi_task.h"

#include "common/kos.h"
#include "fxcore/chain/settings/global.h"
#include "fxcore/net/ble/ble_task.h"
#include "fxcore/net/cloud/lu_cloud_api.h"
#include "fxcore/net/wifi/wifi_cred_store.h"
#include "fxcore/net/wifi/wifi_task_testing.h"
#include "platform/clock/clock.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <openssl/crypto.h>
#include <pthread.h>

namespace {

// Takes requests from other threads and runs them one at a time on a worker, because the calls
// that drive the Wi-Fi block. A request is copied into a heap block, placed in a ring and freed by
// the worker after its job has run; results come back through callbacks. s_Stop is set and cleared
// when a request is made, not when its job runs, so a stop already affects jobs ahead of it.
// Watching for an address, monitoring the connection, and suspending or resuming reconnects have
// threads of their own beside the queue. Mutexes guard the queue, the lists and the notified name;
// flags and listeners are atomic.
constexpr unsigned kChipWaitMs = 60000;
constexpr unsigned kChipPollMs = 100;
constexpr int kIpWatchSeconds = 180;
constexpr int kMonitorMs = 5000;
constexpr std::size_t kThreadStack = 128 * 1024;

// Comes from calloc, so whatever the request does not fill in is an empty string or a null
// callback.
struct WifiConnectJob {
    char ssid[33];
    char passphrase[64];
    char region[3];
    uint8_t secured;
    WifiConnectResultFn callback;
};

struct WifiRemoveJob {
    char ssid[40];
    WifiRemoveResultFn callback;
};

struct WifiScanJob {
    WifiScanDoneFn callback;
};

struct WifiRestoreJob {
    uint32_t start_driver;
    // 1 makes a driver that did not come up reach the on/off listener as 0; with 0 the job stays
    // silent about it.
    uint32_t report_failure;
};

struct Slot {
    WifiJobFn fn;
    // Owned by the queue once accepted and released with free, so it must come from malloc or
    // calloc, or be null.
    void* arg;
};

// Queue. Never destroyed: the worker waits on it for the rest of the process,
// and a condition variable destroyed at exit would wait for it.
std::mutex& s_QueueLock = *new std::mutex;
std::condition_variable& s_QueueCond = *new std::condition_variable;
Slot s_Ring[kWifiJobSlots];
// s_Head is the oldest waiting job and s_Count the number waiting; both change only under
// s_QueueLock.
std::size_t s_Head = 0, s_Count = 0;
bool s_Running = false;  // a job is being run (tests wait for idle)
int s_Async = 0;         // suspend and resume threads still running
int s_Worker = 0;        // 0 not made yet, 1 running, -1 could not be made

// Ends the restore's wait for the chip early and keeps s_EnsureDriver from starting the driver.
std::atomic<bool> s_Stop{false};
// True from the event 1 until the event 0 that closes it.
std::atomic<bool> s_Restoring{false};
// True while an address watch runs, so that there is one at most.
std::atomic<bool> s_IpWatch{false};
std::atomic<bool> s_Monitor{false};

// Scan list (whole names kept for the jobs) and history.
struct ListItem {
    char ssid[33];
    WifiListEntry shown;
};
// Guards the scan list and the history, counts included.
std::mutex s_ListLock;
ListItem s_List[kWifiListMax];
unsigned s_ListCount = 0;
WifiScanEntry s_History[kWifiHistoryMax];
unsigned s_HistoryCount = 0;

std::mutex s_NotifiedLock;
// The name last given to WifiTask_SetNotifiedSsid; empty for none.
char s_Notified[33];

std::atomic<WifiOnOffFn> s_OnOff{nullptr};
std::atomic<WifiConnectFn> s_OnConnect{nullptr};
std::atomic<WifiEventFn> s_OnEvent{nullptr};
std::atomic<WifiConnectFn> s_OnMonitor{nullptr};

void s_Copy(char* out, std::size_t size, const char* in)
{
    // Clearing first leaves the result terminated and without old bytes behind the text. Longer
    // input is cut to size - 1 bytes, and null gives an empty string. size must be at least 1.
    std::memset(out, 0, size);
    if (in)
        std::memcpy(out, in, strnlen(in, size - 1));
}

void* s_WorkerThread(void*)
{
    for (;;) {
        Slot job;
        {
            std::unique_lock<std::mutex> g(s_QueueLock);
            // Marks the previous job as finished and wakes a waiter for idle before sleeping
            // again.
            s_Running = false;
            s_QueueCond.notify_all();
            s_QueueCond.wait(g, [] { return s_Count > 0; });
            job = s_Ring[s_Head];
            s_Head = (s_Head + 1) % kWifiJobSlots;
            --s_Count;
            // Set under the same lock that lowers s_Count, so a job just taken is never mistaken
            // for an idle queue.
            s_Running = true;
        }
        // Runs without the lock, so requests can be queued meanwhile, even by the job itself. The
        // block is freed afterwards; a job wipes its secrets but must not free its argument.
        if (job.fn)
            job.fn(job.arg);
        std::free(job.arg);
    }
    return nullptr;
}

// Makes the worker on first use; false when it could not be made.
bool s_EnsureWorker(void)
{
    // Call with s_QueueLock held, which also guards s_Worker. A failed creation stays at -1 and is
    // not tried again, so later requests fail as well.
    if (s_Worker == 0) {
        pthread_t t;
        if (TaskCreate(s_WorkerThread, "WifiTsk", kThreadStack, nullptr, kTaskPrioNormal, &t) == 0) {
            pthread_detach(t);
            s_Worker = 1;
        } else {
            s_Worker = -1;
            std::printf("[WifiTask] ジョブワーカーの生成に失敗\n");
        }
    }
    return s_Worker == 1;
}

int s_Queue(WifiJobFn fn, void* arg)
{
    // On 0 the argument belongs to the queue; on -1 it is still the caller's to free.
    std::lock_guard<std::mutex> g(s_QueueLock);
    if (!s_EnsureWorker())
        return -1;
    if (s_Count >= kWifiJobSlots) {
        std::printf("[WifiTask] ジョブキューが満杯(%d件)。要求を破棄する\n", static_cast<int>(kWifiJobSlots));
        return -1;
    }
    // The first free slot follows the waiting jobs and wraps round: in a ring of, say, 8 with head
    // 6 and count 3 it is (6 + 3) % 8 = 1.
    s_Ring[(s_Head + s_Count) % kWifiJobSlots] = {fn, arg};
    ++s_Count;
    s_QueueCond.notify_all();
    return 0;
}

// Queues a job whose argument is a fresh zeroed block of `size` bytes filled by `fill`.
template <typename T, typename Fill>
int s_QueueWith(WifiJobFn fn, Fill fill)
{
    // calloc pairs with the worker's free and runs no constructor, so T must be a plain struct.
    T* job = static_cast<T*>(std::calloc(1, sizeof(T)));
    if (!job)
        return -1;
    // Runs before this function returns, which is why callers may capture their locals by
    // reference.
    fill(job);
    if (s_Queue(fn, job) != 0) {
        // The job was refused and is still ours; it may hold a passphrase.
        OPENSSL_cleanse(job, sizeof(T));
        std::free(job);
        return -1;
    }
    return 0;
}

void s_EnsureDriver(void)
{
    // After a stop request a job still waiting must not bring the driver up again.
    if (s_Stop.load() || API_Wifi_DriverLoaded())
        return;
    int started = API_Wifi_Start();
    WifiOnOffFn onoff = s_OnOff.load();
    // The listener hears 1 only when this call brought the driver up, not when it was already
    // loaded. A failed start is not returned to the job.
    if (onoff && started == 0 && API_Wifi_DriverLoaded())
        onoff(1);
}

void s_EndRestoring(void)
{
    // The exchange lets one caller alone see true, so the closing event is sent once however many
    // paths end here.
    if (s_Restoring.exchange(false)) {
        if (WifiEventFn ev = s_OnEvent.load())
            ev(0);
    }
}

void s_NetworkUpIfAddress(void)
{
    // An association can stand without an address, so the cloud side is told only when there is
    // one.
    if (API_Wifi_HasIpv4())
        LuCloudApi_NotifyNetworkUp();
}

void s_RestoreNetworks(void)
{
    WifiCredRecord list[kWifiCredMax];
    std::size_t n = 0;
    WifiCredStore_Load(list, kWifiCredMax, &n);
    if (n == 0)
        return;
    std::printf("[WifiTask] Restore %u saved Wi-Fi network(s) from encrypted store\n", static_cast<unsigned>(n));
    s_EnsureDriver();
    // The country of the newest record is set before the networks are added.
    char region[3];
    WifiCredStore_LatestRegion(region);
    API_Wifi_SetCountry(region);
    // The list is oldest first, so the newest network gets the highest priority: of three, the
    // oldest gets 1 and the newest 3. wpa_supplicant prefers the higher value.
    for (std::size_t i = 0; i < n; ++i)
        API_Wifi_AddNetworkWithPriority(list[i].ssid, list[i].passphrase, static_cast<int>(i + 1));
    int r = API_Wifi_WaitConnectedAndDhcp();
    // Passphrases are no longer needed and go before any listener runs.
    OPENSSL_cleanse(list, sizeof list);
    // -2 means associated without an address. It counts as connected below, while a separate watch
    // reports the address later.
    if (r == -2) {
        std::printf("[WifiTask] 自動接続は成立(IPは未取得)。取得を待って通知する\n");
        WifiTask_StartIpMonitor();
    } else if (r != 0) {
        std::printf("[WifiTask] 自動接続に失敗。再接続試行を停止する\n");
        // Keeps wpa_supplicant from going on trying by itself after the failed attempt.
        API_Wifi_SuspendReconnect();
    }
    if (r == 0 || r == -2) {
        char ssid[33] = {};
        // Any of the added networks may have been joined, so the name is asked for.
        API_Wifi_CurrentSsid(ssid, sizeof ssid);
        std::printf("[WifiTask] 自動接続に成功: %s\n", ssid);
        // This listener takes 0 for connected and 1 for failed, the reverse of the callbacks
        // passed along with a connect request.
        if (WifiConnectFn cb = s_OnConnect.load())
            cb(0, ssid);
    }
    s_EndRestoring();
}

void s_JobRestore(void* arg)
{
    const auto* job = static_cast<const WifiRestoreJob*>(arg);
    // The event goes out before the wait below, so the listener knows of the restore during all of
    // it.
    if (s_OnEvent.load() && WifiCredStore_HasAny()) {
        s_Restoring = true;
        s_OnEvent.load()(1);
    }
    if (Global_GetBluetoothOnf() && !BleTask_IsChipReady()) {
        unsigned waited = 0;
        // At most 60000 / 100 = 600 polls. A timeout does not cancel the restore; a stop request
        // does.
        while (!BleTask_IsChipReady() && waited < kChipWaitMs && !s_Stop.load()) {
            Clock_SleepMs(kChipPollMs);
            waited += kChipPollMs;
        }
        if (BleTask_IsChipReady())
            std::printf("[WifiTask] BLEチップFWの完了を待機: %u ms\n", waited);
        else if (!s_Stop.load())
            std::printf("[WifiTask] BLEチップFWの完了待ちがタイムアウト(%u ms)。復元を続行する\n", waited);
    }
    // The stop may have come while this job was queued or waiting. The opening event still has to
    // be closed.
    if (s_Stop.load()) {
        s_EndRestoring();
        return;
    }
    if (job->start_driver) {
        s_EnsureDriver();
        WifiOnOffFn onoff = s_OnOff.load();
        if (job->report_failure && !API_Wifi_DriverLoaded() && onoff) {
            std::printf("[WifiTask] Wi-Fiの起動に失敗\n");
            onoff(0);
        }
    }
    API_Wifi_ConnectBegin();
    s_RestoreNetworks();
    // Judged by the address, not by the association: after a -2 the attempt ends as false, and the
    // watch thread tells the cloud once an address appears.
    bool have = API_Wifi_HasIpv4();
    API_Wifi_ConnectEnd(have);
    if (have)
        LuCloudApi_NotifyNetworkUp();
}

void s_JobStop(void*)
{
    API_Wifi_Stop();
}

void s_JobDriverUp(void*)
{
    s_EnsureDriver();
}

void s_BuildScanList(void)
{
    s_EnsureDriver();
    // Scan, saved networks and current name are gathered into locals first. These calls block, and
    // readers of the old list should not wait for them.
    WifiScanEntry scan[kWifiListMax];
    char held[kWifiListMax][33];
    std::size_t found = 0, nheld = 0;
    int r = API_Wifi_Scan(scan, kWifiListMax, &found);
    if (r <= 0)
        found = 0;
    if (found > kWifiListMax)
        found = kWifiListMax;
    if (API_Wifi_ListNetworks(held, kWifiListMax, &nheld) < 0)
        nheld = 0;
    if (nheld > kWifiListMax)
        nheld = kWifiListMax;
    char current[33] = {};
    API_Wifi_CurrentSsid(current, sizeof current);

    std::lock_guard<std::mutex> g(s_ListLock);
    // From here the lock is held, so a reader sees the old list or the complete new one.
    s_ListCount = 0;
    for (std::size_t i = 0; i < found; ++i) {
        ListItem& it = s_List[s_ListCount++];
        std::memset(&it, 0, sizeof it);
        s_Copy(it.ssid, sizeof it.ssid, scan[i].ssid);
        s_Copy(it.shown.name, sizeof it.shown.name, scan[i].ssid);
        it.shown.secured = scan[i].secured;
        it.shown.signal = scan[i].signal;
        bool isHeld = false;
        for (std::size_t h = 0; h < nheld && !isHeld; ++h)
            isHeld = std::strcmp(held[h], scan[i].ssid) == 0;
        // 0 is an unknown network and 1 one that wpa_supplicant has configured. For the network in
        // use the next lines turn these into 2 and 3.
        it.shown.state = isHeld ? 1 : 0;
        if (current[0] && std::strcmp(current, scan[i].ssid) == 0)
            it.shown.state = isHeld ? 3 : 2;
    }
}

void s_JobScanList(void* arg)
{
    s_BuildScanList();
    const auto* job = static_cast<const WifiScanJob*>(arg);
    // The list is complete and its lock released, so the callback can fetch the entries.
    if (job->callback)
        job->callback(static_cast<uint8_t>(WifiTask_ScanCount()));
}

void s_JobConnectCredentials(void* arg)
{
    auto* job = static_cast<WifiConnectJob*>(arg);
    s_EnsureDriver();
    API_Wifi_SetCountry(job->region);
    // The passphrase is stored only after this has succeeded, so a mistyped one never reaches the
    // restore list.
    int r = API_Wifi_ConnectNetwork(job->ssid, job->passphrase);
    if (r == -2) {
        std::printf("[WifiTask] %s へ接続(IPは未取得)。取得を待って通知する\n", job->ssid);
        WifiTask_StartIpMonitor();
    }
    // An association without an address is a success here: the record is saved and the callback
    // gets 1. Every other code, a wrong passphrase included, gives 0.
    if (r == 0 || r == -2) {
        WifiCredRecord rec = {};
        s_Copy(rec.ssid, sizeof rec.ssid, job->ssid);
        s_Copy(rec.passphrase, sizeof rec.passphrase, job->passphrase);
        rec.secured = job->secured;
        s_Copy(rec.region, sizeof rec.region, job->region);
        WifiCredStore_Upsert(&rec);
        OPENSSL_cleanse(&rec, sizeof rec);
        if (job->callback)
            job->callback(1, job->ssid);
        // Closes the ConnectBegin made when the request was queued; each branch does so once.
        API_Wifi_ConnectEnd(true);
        s_NetworkUpIfAddress();
    } else {
        if (job->callback)
            job->callback(0, job->ssid);
        API_Wifi_ConnectEnd(false);
    }
    // The worker frees the block without wiping it.
    OPENSSL_cleanse(job->passphrase, sizeof job->passphrase);
}

void s_JobConnectSaved(void* arg)
{
    auto* rec = static_cast<WifiCredRecord*>(arg);
    s_EnsureDriver();
    API_Wifi_SetCountry(rec->region);
    int r = API_Wifi_ConnectNetwork(rec->ssid, rec->passphrase);
    WifiConnectFn cb = s_OnConnect.load();
    // Only 0 counts here, unlike a connect with new credentials: an association without an address
    // is reported as failed.
    if (r == 0) {
        // Storing the record again moves it to the end of the list, which gives it the highest
        // priority at the next restore.
        WifiCredStore_Upsert(rec);
        if (cb)
            cb(0, rec->ssid);
        // Closes the event that WifiTask_QueueConnectSaved opened.
        s_EndRestoring();
        API_Wifi_ConnectEnd(true);
        s_NetworkUpIfAddress();
    } else {
        if (cb)
            cb(1, nullptr);
        s_EndRestoring();
        API_Wifi_ConnectEnd(false);
    }
    OPENSSL_cleanse(rec, sizeof *rec);
}

void s_JobConnectListed(void* arg)
{
    auto* job = static_cast<WifiConnectJob*>(arg);
    s_EnsureDriver();
    // Joins a network already configured in wpa_supplicant, so neither passphrase nor country is
    // needed and nothing is stored.
    int r = API_Wifi_ConnectConfigured(job->ssid);
    if (job->callback)
        job->callback(r == 0 ? 1 : 0, job->ssid);
    API_Wifi_ConnectEnd(r == 0);
    if (r == 0)
        s_NetworkUpIfAddress();
}

void s_JobRemoveListed(void* arg)
{
    const auto* job = static_cast<const WifiRemoveJob*>(arg);
    int r = API_Wifi_RemoveNetwork(job->ssid);
    // Done whatever the first removal gave; otherwise the next restore would add the network
    // again. The callback hears only about the first.
    WifiCredStore_Remove(job->ssid);
    if (job->callback)
        job->callback(r == 0 ? 1 : 0);
}

// The whole name of a scan-list entry; false outside the list.
bool s_ListedName(unsigned index, char out[33])
{
    // The name is copied when the request is made. A later scan rebuilds the list, and the index
    // could then mean another network.
    std::lock_guard<std::mutex> g(s_ListLock);
    if (index >= s_ListCount)
        return false;
    std::memcpy(out, s_List[index].ssid, 33);
    return true;
}

int s_QueueRestore(uint32_t report)
{
    // Cleared here and not in the job, so a stop requested after this one can still cancel the
    // queued restore.
    s_Stop = false;
    int r = s_QueueWith<WifiRestoreJob>(s_JobRestore, [&](WifiRestoreJob* j) {
        j->start_driver = 1;
        j->report_failure = report;
    });
    if (r != 0)
        std::printf("[WifiTask] 復元ジョブを積めなかった\n");
    return r;
}

void* s_IpWatchThread(void*)
{
    // Sleeps before each look: the first comes after one second, the last after 180.
    for (int s = 1; s <= kIpWatchSeconds; ++s) {
        Clock_SleepMs(1000);
        if (API_Wifi_HasIpv4()) {
            std::printf("[WifiTask] IPv4アドレスの取得を確認(%d秒後)。クラウドへ再試行を促す\n", s);
            LuCloudApi_NotifyNetworkUp();
            // Cleared on both ways out, so that a later connect can start a new watch.
            s_IpWatch = false;
            return nullptr;
        }
    }
    std::printf("[WifiTask] IPv4アドレスが %d 秒経っても付かない。監視を打ち切る\n", kIpWatchSeconds);
    s_IpWatch = false;
    return nullptr;
}

void* s_MonitorThread(void*)
{
    for (;;) {
        Clock_SleepMs(kMonitorMs);
        // Forgetting the name while Wi-Fi is down makes the next connection count as new, even to
        // the same network.
        if (s_Stop.load() || !API_Wifi_DriverLoaded()) {
            WifiTask_SetNotifiedSsid(nullptr);
            continue;
        }
        char ssid[33] = {};
        // During a connect attempt the name may still change, so nothing is reported until it has
        // ended.
        if (API_Wifi_CurrentSsid(ssid, sizeof ssid) != 0 || !ssid[0] || API_Wifi_IsConnecting())
            continue;
        char notified[33];
        WifiTask_NotifiedSsidGet(notified, sizeof notified);
        WifiConnectFn cb = s_OnMonitor.load();
        // The thread does not record the name itself. The listener is called again every 5 seconds
        // until WifiTask_SetNotifiedSsid is given this name.
        if (std::strcmp(ssid, notified) != 0 && cb) {
            std::printf("[WifiTask] 接続中(%s)をMコアへ通知し直す\n", ssid);
            cb(0, ssid);
        }
    }
    return nullptr;
}

int s_Detached(void* (*fn)(void*), const char* name);

void s_AsyncDone(void)
{
    std::lock_guard<std::mutex> g(s_QueueLock);
    --s_Async;
    s_QueueCond.notify_all();
}

void* s_SuspendThread(void*)
{
    // On a thread of its own, so it does not wait behind the queued jobs.
    API_Wifi_SuspendReconnect();
    s_AsyncDone();
    return nullptr;
}

void* s_ResumeThread(void*)
{
    API_Wifi_ResumeReconnect();
    s_AsyncDone();
    return nullptr;
}

int s_StartAsync(void* (*fn)(void*), const char* name)
{
    {
        std::lock_guard<std::mutex> g(s_QueueLock);
        // Counted before the thread exists: it could finish and count down before TaskCreate
        // returns. A failed creation takes the count back below.
        ++s_Async;
    }
    if (s_Detached(fn, name) == 0)
        return 0;
    s_AsyncDone();
    return -1;
}

int s_Detached(void* (*fn)(void*), const char* name)
{
    pthread_t t;
    if (TaskCreate(fn, name, kThreadStack, nullptr, kTaskPrioNormal, &t) != 0)
        return -1;
    // Nobody joins these threads; detached, they release their resources when they end.
    pthread_detach(t);
    return 0;
}

}  // namespace

int WifiTask_QueueJob(WifiJobFn function, void* argument)
{
    if (!function)
        return -1;
    // On success the worker frees the argument after the job, so it must come from malloc or
    // calloc, or be null. On -1 it stays with the caller.
    return s_Queue(function, argument);
}

int WifiTask_QueueRestore(void)
{
    return s_QueueRestore(1);
}

int WifiTask_QueueRestoreStart(void)
{
    return s_QueueRestore(0);
}

int WifiTask_QueueStop(void)
{
    // Set before queueing, so a restore now waiting for the chip gives up and jobs ahead of the
    // stop do not start the driver.
    s_Stop = true;
    int r = s_Queue(s_JobStop, nullptr);
    if (r != 0)
        std::printf("[WifiTask] 停止ジョブを積めなかった\n");
    return r;
}

int WifiTask_QueueDriverUp(void)
{
    s_Stop = false;
    return s_Queue(s_JobDriverUp, nullptr);
}

int WifiTask_QueueScanList(WifiScanDoneFn callback)
{
    s_Stop = false;
    return s_QueueWith<WifiScanJob>(s_JobScanList, [&](WifiScanJob* j) { j->callback = callback; });
}

int WifiTask_QueueConnectCredentials(const char* region, const char* ssid, const char* passphrase, uint8_t secured,
                                     WifiConnectResultFn callback)
{
    if (!ssid)
        return -1;
    s_Stop = false;
    // Begun at the request, so the attempt also covers the time in the queue. The job ends it, or
    // the failure branch below when nothing was queued.
    API_Wifi_ConnectBegin();
    int r = s_QueueWith<WifiConnectJob>(s_JobConnectCredentials, [&](WifiConnectJob* j) {
        s_Copy(j->ssid, sizeof j->ssid, ssid);
        if (passphrase)
            s_Copy(j->passphrase, sizeof j->passphrase, passphrase);
        // Two characters are needed, and the terminator is already there from calloc: "JPN"
        // becomes "JP", while "J" or null becomes "00".
        if (region && region[0] && region[1]) {
            j->region[0] = region[0];
            j->region[1] = region[1];
        } else {
            std::memcpy(j->region, "00", 2);
        }
        j->secured = secured;
        j->callback = callback;
    });
    if (r != 0)
        API_Wifi_ConnectEnd(false);
    return r;
}

int WifiTask_QueueConnectListed(unsigned index, WifiConnectResultFn callback)
{
    char name[33];
    if (!s_ListedName(index, name))
        return -1;
    s_Stop = false;
    API_Wifi_ConnectBegin();
    int r = s_QueueWith<WifiConnectJob>(s_JobConnectListed, [&](WifiConnectJob* j) {
        std::memcpy(j->ssid, name, sizeof name);
        std::memcpy(j->region, "00", 2);
        j->callback = callback;
    });
    if (r != 0)
        API_Wifi_ConnectEnd(false);
    return r;
}

int WifiTask_QueueRemoveListed(unsigned index, WifiRemoveResultFn callback)
{
    char name[33];
    if (!s_ListedName(index, name))
        return -1;
    // Does not clear s_Stop, and the job does not start the driver: removing a network is no
    // reason to turn Wi-Fi on.
    return s_QueueWith<WifiRemoveJob>(s_JobRemoveListed, [&](WifiRemoveJob* j) {
        std::memcpy(j->ssid, name, sizeof name);
        j->callback = callback;
    });
}

int WifiTask_QueueConnectSaved(const char* ssid)
{
    if (!ssid || !ssid[0])
        return -1;
    WifiCredRecord list[kWifiCredMax];
    std::size_t n = 0;
    if (WifiCredStore_Load(list, kWifiCredMax, &n) != 0)
        return -1;
    // Points into list, so the list may be wiped only after the record has been copied into the
    // job.
    const WifiCredRecord* found = nullptr;
    for (std::size_t i = 0; i < n && !found; ++i)
        if (std::strncmp(list[i].ssid, ssid, sizeof list[i].ssid) == 0)
            found = &list[i];
    if (!found) {
        OPENSSL_cleanse(list, sizeof list);
        return -1;
    }
    s_Stop = false;
    WifiEventFn ev = s_OnEvent.load();
    // Set before queueing, because the worker may finish the job and close the event before this
    // function returns.
    s_Restoring = true;
    if (ev)
        ev(1);
    API_Wifi_ConnectBegin();
    int r = s_QueueWith<WifiCredRecord>(s_JobConnectSaved, [&](WifiCredRecord* j) { *j = *found; });
    OPENSSL_cleanse(list, sizeof list);
    // No job will run, so the attempt and the event opened above are closed here.
    if (r != 0) {
        API_Wifi_ConnectEnd(false);
        s_EndRestoring();
    }
    return r;
}

unsigned WifiTask_ScanCount(void)
{
    std::lock_guard<std::mutex> g(s_ListLock);
    return s_ListCount;
}

int WifiTask_ScanEntryGet(unsigned index, WifiListEntry* out)
{
    std::lock_guard<std::mutex> g(s_ListLock);
    // The list may have been rebuilt since the caller asked for the count, so an index from then
    // can be refused.
    if (!out || index >= s_ListCount)
        return -1;
    *out = s_List[index].shown;
    return 0;
}

int WifiTask_BuildHistory(void)
{
    WifiCredRecord list[kWifiCredMax];
    std::size_t n = 0;
    WifiCredStore_Load(list, kWifiCredMax, &n);
    WifiScanEntry scan[kWifiListMax];
    std::size_t found = 0;
    // Runs on the caller's thread and blocks for the scan, which is left out when nothing is saved
    // or the driver is not loaded.
    if (n > 0 && API_Wifi_DriverLoaded()) {
        if (API_Wifi_Scan(scan, kWifiListMax, &found) <= 0)
            found = 0;
        if (found > kWifiListMax)
            found = kWifiListMax;
    }
    std::lock_guard<std::mutex> g(s_ListLock);
    s_HistoryCount = 0;
    for (std::size_t i = 0; i < n && i < kWifiHistoryMax; ++i) {
        WifiScanEntry& e = s_History[s_HistoryCount++];
        std::memset(&e, 0, sizeof e);
        s_Copy(e.ssid, sizeof e.ssid, list[i].ssid);
        // The lowest int8_t value: a saved network that the scan did not find sorts behind those
        // it did.
        e.signal = -128;
        e.secured = list[i].secured ? 1 : 0;
        for (std::size_t k = 0; k < found; ++k) {
            if (std::strcmp(scan[k].ssid, e.ssid) == 0) {
                // What was just scanned replaces the stored flag; the first entry of that name
                // counts.
                e.signal = scan[k].signal;
                e.secured = scan[k].secured;
                break;
            }
        }
    }
    OPENSSL_cleanse(list, sizeof list);
    // Strongest first; equal signals keep the store's order (insertion sort is stable).
    for (unsigned i = 1; i < s_HistoryCount; ++i) {
        WifiScanEntry e = s_History[i];
        unsigned j = i;
        // Signals -70, -128, -40: the second stays, then -40 moves past both, giving -40, -70,
        // -128.
        while (j > 0 && s_History[j - 1].signal < e.signal) {
            s_History[j] = s_History[j - 1];
            --j;
        }
        s_History[j] = e;
    }
    std::printf("[WifiTask] 接続履歴 %d件(スキャン検出 %u件)\n", static_cast<int>(s_HistoryCount),
                static_cast<unsigned>(found));
    return static_cast<int>(s_HistoryCount);
}

unsigned WifiTask_HistoryCount(void)
{
    std::lock_guard<std::mutex> g(s_ListLock);
    return s_HistoryCount;
}

int WifiTask_HistoryEntryGet(unsigned index, WifiScanEntry* out)
{
    std::lock_guard<std::mutex> g(s_ListLock);
    if (!out || index >= s_HistoryCount)
        return -1;
    *out = s_History[index];
    return 0;
}

void WifiTask_SetNotifiedSsid(const char* ssid)
{
    std::lock_guard<std::mutex> g(s_NotifiedLock);
    // Null clears the name.
    s_Copy(s_Notified, sizeof s_Notified, ssid);
}

void WifiTask_NotifiedSsidGet(char* out, std::size_t size)
{
    if (!out || size == 0)
        return;
    std::lock_guard<std::mutex> g(s_NotifiedLock);
    std::snprintf(out, size, "%s", s_Notified);
}

void WifiTask_SetOnOffCallback(WifiOnOffFn listener)
{
    // May be replaced while jobs run, null turning it off. A job that has already loaded the old
    // pointer can still call it once.
    s_OnOff = listener;
}

void WifiTask_SetConnectCallback(WifiConnectFn listener)
{
    s_OnConnect = listener;
}

void WifiTask_SetEventCallback(WifiEventFn listener)
{
    // Called from the worker, but the opening event of WifiTask_QueueConnectSaved runs on the
    // requester's thread.
    s_OnEvent = listener;
}

void WifiTask_StartMonitor(WifiConnectFn listener)
{
    // A later call replaces the listener, but the thread is made only once.
    s_OnMonitor = listener;
    if (s_Monitor.exchange(true))
        return;
    if (s_Detached(s_MonitorThread, "WifiMon") != 0) {
        // Lets a later call try again.
        s_Monitor = false;
        std::printf("[WifiTask] 接続監視スレッドの生成に失敗\n");
    }
}

void WifiTask_StartIpMonitor(void)
{
    // A request during a running watch changes nothing; the 180 seconds are not started afresh.
    if (s_IpWatch.exchange(true))
        return;
    if (s_Detached(s_IpWatchThread, "WifiIpWatch") != 0) {
        s_IpWatch = false;
        std::printf("[WifiTask] IP監視スレッドの生成に失敗\n");
    }
}

int WifiTask_SuspendReconnectAsync(void)
{
    // 0 means that the thread was started, not that the suspend succeeded.
    return s_StartAsync(s_SuspendThread, "WifiSuspend");
}

int WifiTask_ResumeReconnectAsync(void)
{
    return s_StartAsync(s_ResumeThread, "WifiResume");
}

// --- tests -------------------------------------------------------------------------------

bool WifiTask_WaitIdleForTest(int timeout_ms)
{
    std::unique_lock<std::mutex> g(s_QueueLock);
    // Idle means nothing queued, nothing running and no suspend or resume under way. The address
    // watch and the monitor are not counted. False on timeout.
    return s_QueueCond.wait_for(g, std::chrono::milliseconds(timeout_ms), [] { return s_Count == 0 && !s_Running && s_Async == 0; });
}

bool WifiTask_IpWatchRunningForTest(void)
{
    return s_IpWatch.load();
}

void WifiTask_ResetForTest(void)
{
    // Leaves the queue, the worker, and a running monitor or address watch as they are; without a
    // listener the monitor reports nothing.
    s_Stop = false;
    s_Restoring = false;
    s_OnOff = nullptr;
    s_OnConnect = nullptr;
    s_OnEvent = nullptr;
    s_OnMonitor = nullptr;
    {
        std::lock_guard<std::mutex> g(s_ListLock);
        s_ListCount = 0;
        s_HistoryCount = 0;
    }
    WifiTask_SetNotifiedSsid(nullptr);
}
