#pragma once
// Test seams of the cloud service access.
#include <cstdint>
#include <cstddef>
#include <string>

// Back to the state at start (defaults, no credentials, relaxed check on).
void LuCloudApi_ResetForTest(void);
// Replaces the build time.
void LuCloudApi_SetBuildTime(int64_t epoch_seconds);
int LuCloudApi_IsRelaxed(void);
int64_t LuCloudApi_ClockOffset(void);
// The link's consent, battery, network-up flag and pending requests as at start.
void LuCloudApi_ResetLinkForTest(void);
// How often the network-up report came since the process started.
int LuCloudApi_NetworkUpCallsForTest(void);
// Every OTA progress request since the last call, "<progress> <status>" lines.
std::size_t LuCloudApi_TakeProgressLogForTest(char* out, std::size_t size);
inline std::string LuCloudApi_TakeProgressLog()
{
    char buf[4096];
    LuCloudApi_TakeProgressLogForTest(buf, sizeof buf);
    return buf;
}
