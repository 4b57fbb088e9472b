#pragma once
// Stand-in for the Wi-Fi task's record of the network name last reported to
// the panel, until the Wi-Fi task lands: it keeps the name so that the monitor
// (and tests) can read it back.
#include <cstddef>

// Records ssid (at most 32 characters; null or empty: none).
void WifiTask_SetNotifiedSsid(const char* ssid);
// Copies the recorded name into out (NUL-terminated, at most size - 1 characters).
void WifiTask_GetNotifiedSsid(char* out, std::size_t size);
