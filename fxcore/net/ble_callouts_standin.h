#pragma once
// Stand-ins for what the Bluetooth event loop calls out to until the setup
// service and the Wi-Fi task land (same names and signatures there).

// A BLE central connected: the setup session starts afresh.
void BleConnect_Reset(void);
// Wi-Fi auto-reconnect paused while a central is connected, resumed after.
void WifiTask_SuspendReconnectAsync(void);
void WifiTask_ResumeReconnectAsync(void);
// Tests: how often each was called.
int BleCallouts_Count(const char* name);
