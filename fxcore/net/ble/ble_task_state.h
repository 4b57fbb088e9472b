#pragma once
// State of the Bluetooth host shared by its files (the transport, the store,
// and later the task and its event loop); nothing outside fxcore/net/ble_task*.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>

struct BtUart {
    std::atomic<int> fd{-1};        // the open port, -1 while closed
    std::mutex write_lock;          // whole packets
    std::atomic<unsigned> run{0};   // polled by every blocking loop
    std::atomic<int> chip_ready{0}; // the download phase has ended
};

// The part of the link state the store needs (the event loop keeps the rest).
struct BtLinkDevices {
    std::mutex lock;
    bool a2dp_connected = false;
    uint8_t connected_bda[6] = {};
    bool has_last = false;
    uint8_t last_bda[6] = {};
};

// The link flags the task and its operations share with the event loop.
struct BtLinkFlags {
    std::atomic<unsigned> le_conn_id{0};
    std::atomic<bool> reconnect_stopped{false};
    std::atomic<bool> user_disconnected{false};
    std::atomic<bool> pairing_requested{false};
    std::atomic<bool> paging{false};
    std::atomic<int> attempts{0};
    std::atomic<unsigned> a2dp_handle{0};
    std::atomic<int64_t> last_attempt{0};
    std::atomic<int64_t> reconnect_epoch{0};
    std::atomic<unsigned> pairing_state{0};  // 0 IDLE, 1 PAIRING
    std::atomic<int> visibility{-1};
    std::atomic<bool> max_paired{false};
    std::atomic<unsigned> notify_max_payload{20};
    std::atomic<int64_t> page_deadline{0};
    std::atomic<bool> audio_running{false};
    std::atomic<bool> volume_sync_pending{false};
    std::atomic<unsigned> avrcp_handle{0};
    std::atomic<int64_t> avrcp_time_ms{0};
    std::mutex reported_lock;
    unsigned reported[3] = {~0u, ~0u, ~0u};
};

// Real sleeps and the real monotonic clock (serial waits are not virtual).
void BleTask_SleepMs(int ms);
int64_t BleTask_MonoMs(void);
// Seconds of the clock seam's monotonic clock: the reconnect schedule runs on it.
int64_t BleTask_ScheduleSec(void);
// Reads n bytes; gives up when none has arrived for idle_ms (polling every 1 ms).
bool BleTask_ReadAll(int fd, uint8_t* out, std::size_t n, int idle_ms);

BtUart& BleTask_Uart(void);
BtLinkFlags& BleTask_Flags(void);
// Sets pairing_state with its line, the pairing listener and a status update.
void BleTask_SetPairingState(unsigned state);
void BleTask_CallPaired(void);
// One pass of the event loop: the volume sync, a wait of up to wait_ms, then
// one packet or the idle step. -1 when the port failed.
int BleTask_RxStep(int fd, int wait_ms);
// BleTask_BondDeleteOldest with the chip command going to fd (-1: file and order only).
int BleTask_BondDeleteOldestAt(uint16_t keep, int fd);
BtLinkDevices& BleTask_Devices(void);
// A GATT event (group 0x02) from the event loop.
void BleTask_GattEvent(int fd, uint8_t code, const uint8_t* p, std::size_t n);
// Tells the MIDI link listener the link state and payload limit.
void BleTask_MidiLinkReport(void);
