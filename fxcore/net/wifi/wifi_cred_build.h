#pragma once
// Settings of the build for the Wi-Fi credential store's key: the same on
// every instrument (a changed value makes existing files unreadable).
#include <cstdint>

// 32 bytes appended to the unit's id as key material.
const uint8_t* WifiCredBuild_Binding(void);
// 16 bytes of HKDF salt.
const uint8_t* WifiCredBuild_Salt(void);
