#pragma once
// Services that start-up and power-off call but that are not built yet.
// Each is a named no-op until its own module lands; the module then takes the
// declaration into its own header and its stub leaves pending.cpp.
#include <cstdint>

// Bluetooth, MIDI, Wi-Fi and cloud.
void API_Wifi_Restore(void);
void API_LuCloud_SetRollbackBaseline(const char* system_version);
void API_LuCloud_SetOtaCallback(void (*callback)(int kind, const char* id, const char* json));
int API_LuCloud_Init(const char* address);
void API_LuCloud_Wake(const char* id, const char* status);
