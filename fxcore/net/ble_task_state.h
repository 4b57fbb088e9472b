#pragma once
// State of the Bluetooth host shared by its files (the transport, the store,
// and later the task and its event loop); nothing outside fxcore/net/ble_task*.
#include <atomic>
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

BtUart& BleTask_Uart(void);
BtLinkDevices& BleTask_Devices(void);
