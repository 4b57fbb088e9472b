#pragma once
// The setup service's notification queue: answers raised on the Bluetooth
// task's thread, which must not wait for a notification status, are sent by
// a worker of their own.
#include <cstdint>

// Queues a notification of at most 64 bytes for the control app. 0, or -1
// (too long, no buffer, queue full, no worker).
int BleConnect_QueueNotify(const uint8_t* data, uint16_t length);
