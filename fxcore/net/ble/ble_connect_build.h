#pragma once
// Settings of the build for the setup service.
#include <cstdint>

// The device-authentication master key: 64 lowercase hex characters, whose
// ASCII bytes are the HMAC key.
const char* BleConnectBuild_MasterKey(void);
// The 12-byte device id reported while the SoC id cannot be read.
const uint8_t* BleConnectBuild_PlaceholderId(void);
