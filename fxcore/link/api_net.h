#pragma once
// The facade's network settings for the Bluetooth and Wi-Fi modules.
#include <cstdint>

// Writes the global setting "wifiOnf" (stored asynchronously when the
// settings record then differs from the last stored copy). No result.
void API_WifiOnfSet(uint32_t value);
