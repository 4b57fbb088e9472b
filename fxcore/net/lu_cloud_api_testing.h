#pragma once
// Test seams of the cloud service access.
#include <cstdint>

// Back to the state at start (defaults, no credentials, relaxed check on).
void LuCloudApi_ResetForTest(void);
// Replaces the build time.
void LuCloudApi_SetBuildTime(int64_t epoch_seconds);
int LuCloudApi_IsRelaxed(void);
int64_t LuCloudApi_ClockOffset(void);
