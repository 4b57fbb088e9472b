#pragma once
// Stand-in for the Bluetooth host's notification on the BLE setup service,
// until the host lands: it records what would have been sent.
#include <cstdint>
#include <vector>

// Sends one LUC notification to the connected control app. Here: recorded;
// 0, or -1 while a test makes it fail (nothing recorded then).
int BleTask_LucNotify(const uint8_t* data, uint16_t length);

// For tests: the notifications recorded so far, taken out in order.
std::vector<std::vector<uint8_t>> BleTask_TakeLucNotifies(void);
// For tests: makes every later notification fail (1) or succeed (0).
void BleTask_SetLucNotifyFails(int fails);
