#pragma once
// Stand-ins for what the Bluetooth event loop calls out to until the setup
// service lands (same names and signatures there).
#include <cstdint>

// A BLE central connected: the setup session starts afresh.
void BleConnect_Reset(void);
// A setup message written to 0x0016 (on the Bluetooth task's thread).
void BleConnect_OnMessage(const uint8_t* message, uint16_t length);
// A read of 0x0014: here answered with the error reply.
void BleConnect_OnRead(int fd, unsigned connection);
// Tests: how often each was called.
int BleCallouts_Count(const char* name);
