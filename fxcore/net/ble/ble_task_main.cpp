// The Bluetooth task "BleTsk": start and stop, its start-up (patch download,
// the chip application's configuration, bonds, visibility, advertising) and
// the link status.
#include "common/kos.h"
#include "fxcore/net/ble/ble_connect.h"
#include "fxcore/net/ble/ble_task.h"
#include "fxcore/net/ble/ble_task_state.h"
#include "fxcore/net/ble/ble_task_testing.h"
#include "fxcore/net/ble/uid.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <poll.h>
#include <pthread.h>
#include <time.h>
#include <unistd.h>

namespace {

// The custom GATT services' and characteristics' UUIDs, as they go over the wire.
const uint8_t kUuidBlock[112] = {
    0x3c, 0xf6, 0xe1, 0xe4, 0xf9, 0xf0, 0x26, 0xb9, 0x77, 0x45, 0xb0, 0x30, 0x77, 0xdf, 0xb6, 0xf3,
    0xea, 0xfc, 0x84, 0xd0, 0xf1, 0x52, 0x7d, 0x88, 0xd6, 0x46, 0x53, 0xea, 0x8b, 0x5e, 0x9e, 0x0f,
    0x20, 0x31, 0x91, 0x2b, 0x38, 0x16, 0x88, 0xa6, 0x0b, 0x47, 0x0f, 0x6f, 0x58, 0x78, 0x2c, 0x8a,
    0xc7, 0x97, 0x3d, 0x34, 0x27, 0x88, 0x37, 0x9c, 0x31, 0x4c, 0x63, 0xfa, 0x37, 0x12, 0xf6, 0xb3,
    0x9f, 0xd7, 0xfa, 0x87, 0xa0, 0x3b, 0xd5, 0x97, 0x53, 0x40, 0x3a, 0x25, 0x0c, 0x91, 0x7d, 0xd8,
    0x6a, 0x50, 0x2a, 0xee, 0xe3, 0x5e, 0xdf, 0xb2, 0xc8, 0x46, 0xb0, 0x13, 0x92, 0x22, 0xac, 0xac,
    0x2c, 0xce, 0xf6, 0xa8, 0x02, 0x6f, 0x29, 0xba, 0x7b, 0x49, 0xf0, 0xf6, 0x23, 0x27, 0x3a, 0x12,
};

// The task's file, serial and printing work needs more than 8 KiB on a 64-bit system.
constexpr std::size_t kBleTaskStack = 64 * 1024;
constexpr int kStopWaitMs = 2000;
// How long a start waits for a task that a stop had to abandon.
constexpr int kAbandonedWaitMs = 3000;

std::mutex s_TaskLock;  // thread handle and its state
pthread_t s_Thread;
// Stays true after a join that timed out, so that the next start or stop knows there is still a
// thread to collect.
bool s_HaveThread = false;
std::atomic<bool> s_TaskRunning{false};  // the body has not returned yet
std::atomic<int> s_Starts{0};             // tasks created

std::atomic<void (*)(int)> s_OnResult{nullptr};
std::atomic<void (*)(void)> s_OnPaired{nullptr};
std::atomic<void (*)(int)> s_OnPairingState{nullptr};
std::atomic<void (*)(unsigned, unsigned, unsigned)> s_OnStatus{nullptr};



void s_Result(int started)
{
    if (auto fn = s_OnResult.load())
        fn(started);
}

}  // namespace

// Stores the state, then calls the pairing callback, and last has the combined status worked out,
// so the pairing callback comes before the status callback. It calls back even when the state is
// unchanged; callers who do not want that must compare first.
void BleTask_SetPairingState(unsigned state)
{
    BleTask_Flags().pairing_state = state;
    std::printf("[BleTask] Pairing state -> %s\n", state ? "PAIRING" : "IDLE");
    if (auto fn = s_OnPairingState.load())
        fn(static_cast<int>(state));
    BleTask_StatusUpdate();
}

void BleTask_CallPaired(void)
{
    if (auto fn = s_OnPaired.load())
        fn();
}

namespace {

void s_ResetLink()
{
    BtLinkFlags& f = BleTask_Flags();
    {
        BtLinkDevices& d = BleTask_Devices();
        // The connected flag and the address belong together and change under one lock, so a
        // reader cannot see one without the other.
        std::lock_guard<std::mutex> g(d.lock);
        d.a2dp_connected = false;
        std::memset(d.connected_bda, 0, sizeof d.connected_bda);
    }
    f.last_attempt = 0;
    f.reconnect_stopped = false;
    f.user_disconnected = false;
    f.paging = false;
    f.attempts = 0;
    f.a2dp_handle = 0;
    // Starts the reconnect schedule afresh from this moment.
    f.reconnect_epoch = BleTask_ScheduleSec();
}

// Ends the task's run: the chip is ready for whoever waits on it, the port closes.
void s_End(int fd)
{
    // Set on a failed start too, so that whoever waits for the end of the download phase is
    // released in either case.
    BleTask_Uart().chip_ready = 1;
    if (fd >= 0)
        close(fd);
    BleTask_SetPortFd(-1);
    std::printf("[BleTask] BT Task loop exited.\n");
}

void* s_Main(void*)
{
    BleConnect_LoadDeviceId();
    // Remembered until the end of the start-up, where it decides between reconnecting and pairing.
    int hasLast = BleTask_LastDeviceLoad();
    BleTask_BondOrderLoad();
    BleTask_Flags().max_paired = false;
    std::printf("[BleTask] Starting BT Task (A2DP + BLE)...\n");

    int fd = -1;
    if (BleTask_DownloadFirmware(&fd) != 0) {
        std::printf("[BleTask] FW Download failed\n");
        // A download cut short by a stop is not reported as a failure; only a task that is still
        // meant to run reports 0.
        if (BleTask_RunFlag())
            s_Result(0);
        // The download closes its own port when it fails, so there is none to pass on.
        s_End(-1);
        s_TaskRunning = false;
        return nullptr;
    }
    // From here on other threads can see the port and send through it.
    BleTask_SetPortFd(fd);
    std::printf("[BleTask] FW Download Success. Booting app...\n");
    std::printf("[BleTask] Switching UART baudrate to 3Mbps...\n");
    // The download may have run at 115200, so the speed is set here whichever way it went.
    BleTask_UartSetSpeed(fd, 3000000);
    BleTask_WaitDeviceStarted(fd);
    BleTask_SleepMs(500);

    const char* name = BleTask_LocalNameGet();
    std::size_t len = std::strlen(name);
    BleTask_SendCommand(fd, 0x00, 0x12, name, len);
    std::printf("[BleTask] Sent Local Name: %.*s\n", static_cast<int>(len), name);
    BleTask_SleepMs(50);
    std::printf("[BleTask] Sending custom GATT service UUIDs (VELK_MIDI + LUC, %zu bytes)...\n", sizeof kUuidBlock);
    BleTask_SendCommand(fd, 0x00, 0x18, kUuidBlock, sizeof kUuidBlock);
    BleTask_SleepMs(50);
    BleTask_SendCommand(fd, 0x00, 0x0F, nullptr, 0);
    BleTask_SleepMs(50);
    uint16_t ids[kBleMaxBonds];
    // Trims the stored bonds to four at most: seven bonds take three deletions. The loop also ends
    // when nothing could be deleted, so it cannot run forever.
    while (BleTask_BondList(ids) >= 5 && BleTask_BondDeleteOldestAt(0, -1) == 1) {
    }
    // Comes after the trimming, so that deleted bonds are not loaded into the chip.
    BleTask_BondsPush();
    BleTask_SleepMs(100);
    BleTask_Flags().visibility = -1;
    BleTask_SetVisibility(fd, 1);
    BleTask_SleepMs(50);
    int advertised = BleTask_Advertise(fd, 1);
    std::printf("[BleTask] Receiver is Running (A2DP + BLE)!\n");
    // Clears the old link state before any result is reported, so that callbacks do not see a
    // connection from an earlier run.
    s_ResetLink();
    // Refused advertising is reported as a failed start, yet the task goes on and serves the port
    // until it is stopped.
    if (advertised != 0) {
        s_Result(0);
    } else if (hasLast) {
        // With a known last device the status becomes 2, reconnecting. Without one there is
        // nothing to page, so pairing mode is entered at once; BleTask_SetPairingState then does
        // the status update itself.
        s_Result(1);
        BleTask_StatusUpdate();
    } else {
        BleTask_SetPairingState(1);
        s_Result(1);
    }
    BleTask_Uart().chip_ready = 1;
    // Blocks here for the whole working life of the task and returns once the run flag is cleared.
    BleTask_RxLoop(fd);
    s_End(fd);
    s_TaskRunning = false;
    return nullptr;
}

// Waits for the task until deadline_ms from now; true when it ended and was joined.
bool s_JoinWithin(int ms)
{
    // The caller must hold s_TaskLock, which guards the handle. The time has to be absolute, as
    // pthread_timedjoin_np expects.
    struct timespec deadline = {};
    clock_gettime(CLOCK_REALTIME, &deadline);
    deadline.tv_sec += ms / 1000;
    deadline.tv_nsec += (ms % 1000) * 1000000L;
    // Carries a full second over, because the nanoseconds must stay below 1000000000: 700 ms plus
    // 500 ms becomes one second and 200 ms.
    if (deadline.tv_nsec >= 1000000000L) {
        deadline.tv_sec += 1;
        deadline.tv_nsec -= 1000000000L;
    }
    if (pthread_timedjoin_np(s_Thread, nullptr, &deadline) != 0)
        return false;
    // Cleared only after a successful join, since a joined handle must not be used again.
    s_HaveThread = false;
    return true;
}

}  // namespace

int BleTask_Start(void)
{
    // Applies to the whole process: writing to a closed pipe or socket then returns an error
    // instead of ending the program.
    std::signal(SIGPIPE, SIG_IGN);
    std::lock_guard<std::mutex> g(s_TaskLock);
    // A task that a stop abandoned still owns the port: it must end first.
    if (s_HaveThread && !s_JoinWithin(kAbandonedWaitMs)) {
        std::printf("[BleTask] The previous BleTsk has not ended; start refused.\n");
        return -1;
    }
    // Set only after the previous task has been joined, as raising the flag earlier would keep
    // that task's loops running. It must also precede the creation, because the new task polls it
    // from its first steps.
    BleTask_SetRunFlag(1);
    s_TaskRunning = true;
    if (TaskCreate(s_Main, "BleTsk", kBleTaskStack, nullptr, 70, &s_Thread) != 0) {
        s_TaskRunning = false;
        BleTask_SetRunFlag(0);
        return -1;
    }
    s_HaveThread = true;
    s_Starts.fetch_add(1);
    return 0;
}

int BleTask_Stop(void)
{
    // Cleared before the join, since the task ends only when its loops see the flag down.
    BleTask_SetRunFlag(0);
    {
        std::lock_guard<std::mutex> g(s_TaskLock);
        if (s_HaveThread && !s_JoinWithin(kStopWaitMs))
            std::printf("[BleTask] %s の終了待ちがタイムアウトしました。続行します\n", "BleTsk");
    }
    // The capture is ended even if the task did not finish in time, and before the chip loses
    // power.
    BleTask_StopAudioCapture();
    BleTask_ChipPower(0);
    BtLinkFlags& f = BleTask_Flags();
    // Connection id 0 means no central, so notifications are refused from here on.
    f.le_conn_id = 0;
    f.reconnect_stopped = false;
    f.user_disconnected = false;
    f.pairing_requested = false;
    f.paging = false;
    f.attempts = 0;
    f.a2dp_handle = 0;
    f.visibility = -1;
    {
        BtLinkDevices& d = BleTask_Devices();
        std::lock_guard<std::mutex> g(d.lock);
        d.a2dp_connected = false;
        std::memset(d.connected_bda, 0, sizeof d.connected_bda);
    }
    // Asked first, so that a stop outside pairing mode does not call the pairing callback.
    if (f.pairing_state == 1)
        BleTask_SetPairingState(0);
    // Runs after all link fields are cleared, so that the end of the connection is reported as one
    // change.
    BleTask_StatusUpdate();
    std::printf("[BleTask] BLE Task has been successfully stopped.\n");
    return 0;
}

int BleTask_IsLeConnected(void)
{
    return BleTask_Flags().le_conn_id != 0;
}

unsigned BleTask_PairingStateGet(void)
{
    return BleTask_Flags().pairing_state;
}

// Derives the status anew on each call from the port, the link flags and the device record;
// nothing is stored. Each of the three pointers may be null if the caller does not need that
// value.
void BleTask_StatusGet(unsigned* state, unsigned* audio, unsigned* control)
{
    BtLinkFlags& f = BleTask_Flags();
    bool a2dp, hasLast;
    {
        BtLinkDevices& d = BleTask_Devices();
        std::lock_guard<std::mutex> g(d.lock);
        a2dp = d.a2dp_connected;
        hasLast = d.has_last;
    }
    bool le = f.le_conn_id != 0;
    unsigned s = 0;
    // The first match wins. No port gives 0, any connection 3, pairing 1, and a known last device
    // that may be paged 2. A central connected during pairing therefore gives state 3 with control
    // 1, not state 1. A pairing request that has not yet reached the pairing state gives 0.
    if (BleTask_PortFd() < 0)
        s = 0;
    else if (a2dp || le)
        s = 3;
    else if (f.pairing_state == 1)
        s = 1;
    else if (hasLast && !f.reconnect_stopped && !f.user_disconnected)
        s = f.pairing_requested ? 0 : 2;
    if (state)
        *state = s;
    if (audio)
        *audio = a2dp;
    if (control)
        *control = le;
}

void BleTask_StatusUpdate(void)
{
    unsigned t[3];
    BleTask_StatusGet(&t[0], &t[1], &t[2]);
    BtLinkFlags& f = BleTask_Flags();
    {
        std::lock_guard<std::mutex> g(f.reported_lock);
        // Comparing and storing happen under one lock, so two threads that notice the same change
        // report it once.
        if (std::memcmp(t, f.reported, sizeof t) == 0)
            return;
        std::memcpy(f.reported, t, sizeof t);
    }
    std::printf("[BleTask] Status -> state=%u audio=%u control=%u\n", t[0], t[1], t[2]);
    // The lock is already released here, so a callback may itself cause another status update
    // without blocking on it.
    if (auto fn = s_OnStatus.load())
        fn(t[0], t[1], t[2]);
    BleTask_MidiLinkReport();
}

void BleTask_SetVisibility(int fd, int open)
{
    // Recorded even without a port, so the flag holds the wish and not a confirmation from the
    // chip.
    BleTask_Flags().visibility = open ? 1 : 0;
    if (fd >= 0) {
        // Command 0x08 takes two bytes and 0x09 only the first; both are set to the same value.
        uint8_t both[2] = {static_cast<uint8_t>(open ? 1 : 0), static_cast<uint8_t>(open ? 1 : 0)};
        BleTask_SendCommand(fd, 0x00, 0x08, both, sizeof both);
        BleTask_SendCommand(fd, 0x00, 0x09, both, 1);
    }
    std::printf("[BleTask] BR/EDR %s (discoverable/connectable/pairable=%d)\n", open ? "OPEN" : "CLOSED",
                open ? 1 : 0);
}

int BleTask_Advertise(int fd, int enable)
{
    std::printf("[BleTask] Sending LE Advertise Command (enable=%d)...\n", enable);
    if (fd < 0)
        return -1;
    uint8_t b = static_cast<uint8_t>(enable ? 1 : 0);
    return BleTask_SendCommand(fd, 0x01, 0x02, &b, 1) == 0 ? 0 : -1;
}

void BleTask_SetOnResultCallback(void (*fn)(int started))
{
    s_OnResult = fn;
}

void BleTask_SetPairedCallback(void (*fn)(void))
{
    s_OnPaired = fn;
}

void BleTask_SetPairingStateCallback(void (*fn)(int pairing))
{
    s_OnPairingState = fn;
}

void BleTask_SetStatusCallback(void (*fn)(unsigned state, unsigned audio, unsigned control))
{
    s_OnStatus = fn;
}

int BleTask_IsAutoReconnecting(void)
{
    BtLinkFlags& f = BleTask_Flags();
    BtLinkDevices& d = BleTask_Devices();
    // The flag and the last device are read under one lock. Unlike state 2 of BleTask_StatusGet,
    // the answer does not depend on a connected central or on the pairing state.
    std::lock_guard<std::mutex> g(d.lock);
    return BleTask_PortFd() >= 0 && !d.a2dp_connected && d.has_last && !f.reconnect_stopped &&
           !f.user_disconnected && !f.pairing_requested;
}

void BleTask_A2dpDisconnect(int fd, unsigned handle)
{
    // The handle goes low byte first: 0x0102 is sent as 02 01.
    uint8_t h[2] = {static_cast<uint8_t>(handle & 0xFF), static_cast<uint8_t>((handle >> 8) & 0xFF)};
    if (fd >= 0)
        BleTask_SendCommand(fd, 0x14, 0x02, h, sizeof h);
}

int BleTask_PairingStart(void)
{
    int fd = BleTask_PortFd();
    if (fd < 0) {
        std::printf("[BleTask] StartPairing ignored (BT is not running)\n");
        return -1;
    }
    BtLinkFlags& f = BleTask_Flags();
    if (BleTask_IsAutoReconnecting())
        std::printf("[BleTask] StartPairing: stop auto-connect and start pairing\n");
    // Set only after the question above, because a pending request makes
    // BleTask_IsAutoReconnecting return 0.
    f.pairing_requested = true;
    bool connected;
    {
        BtLinkDevices& d = BleTask_Devices();
        std::lock_guard<std::mutex> g(d.lock);
        connected = d.a2dp_connected;
    }
    // A connected device is asked to leave first, and the visibility is not touched in this
    // branch. Otherwise it is opened, unless it is open already.
    if (connected) {
        unsigned handle = f.a2dp_handle;
        std::printf("[BleTask] StartPairing: disconnecting current device (handle=%u)\n", handle);
        BleTask_A2dpDisconnect(fd, handle);
    } else if (f.visibility != 1) {
        BleTask_SetVisibility(fd, 1);
    }
    // A second start while pairing is on does not call the callback again.
    if (f.pairing_state != 1)
        BleTask_SetPairingState(1);
    return 0;
}

int BleTask_PairingCancel(void)
{
    if (BleTask_PortFd() < 0) {
        std::printf("[BleTask] CancelPairing ignored (BT is not running)\n");
        return -1;
    }
    BtLinkFlags& f = BleTask_Flags();
    // Clearing these flags is what allows the last device to be paged again; the attempt count and
    // the schedule start from the beginning.
    f.pairing_requested = false;
    f.last_attempt = 0;
    f.reconnect_stopped = false;
    f.user_disconnected = false;
    f.attempts = 0;
    f.reconnect_epoch = BleTask_ScheduleSec();
    bool connected, hasLast;
    uint8_t last[6];
    {
        BtLinkDevices& d = BleTask_Devices();
        std::lock_guard<std::mutex> g(d.lock);
        connected = d.a2dp_connected;
        hasLast = d.has_last;
        // Copied under the lock for the message below, which prints from index 5 down because the
        // address is stored least significant byte first.
        std::memcpy(last, d.last_bda, sizeof last);
    }
    if (connected)
        std::printf("[BleTask] CancelPairing: already connected\n");
    else if (hasLast)
        std::printf("[BleTask] CancelPairing: resume auto-reconnect to last device %02X:%02X:%02X:%02X:%02X:%02X\n",
                    last[5], last[4], last[3], last[2], last[1], last[0]);
    else
        std::printf("[BleTask] CancelPairing: no last device to reconnect\n");
    // Comes after the flags are cleared, so the status worked out inside it can go straight to 2
    // when a last device is known. The visibility is not changed here.
    BleTask_SetPairingState(0);
    return 0;
}

int BleTask_StartsForTest(void)
{
    return s_Starts.load();
}

void BleTask_JoinForTest(void)
{
    // Waits without a time limit and keeps the lock, so a start or stop from another thread blocks
    // meanwhile. It does not clear the run flag; something else has to end the task.
    std::lock_guard<std::mutex> g(s_TaskLock);
    if (s_HaveThread) {
        pthread_join(s_Thread, nullptr);
        s_HaveThread = false;
    }
}
