#pragma once
// The Bluetooth setup service: the control app's messages written to 0x0016,
// the answers read from 0x0014 and its notifications on 0x0018.
#include <cstdint>

// At Bluetooth start: reads the SoC id; without it every message is refused.
void BleConnect_LoadDeviceId(void);
// A central connected: read mode device info, challenge and list index cleared,
// the client configuration cleared. The device id stays.
void BleConnect_Reset(void);
// One message (id, payload), on the Bluetooth task's thread.
void BleConnect_OnMessage(const uint8_t* message, uint16_t length);
// Answers a read of 0x0014 from the read mode.
void BleConnect_OnRead(int fd, unsigned connection);
