// Stand-in for the Wi-Fi task's notified-name record (see wifi_task_standin.h).
#include "fxcore/net/wifi_task_standin.h"

#include <cstdio>
#include <cstring>
#include <mutex>

namespace {
std::mutex s_Lock;
char s_Ssid[33];
}  // namespace

void WifiTask_SetNotifiedSsid(const char* ssid)
{
    std::lock_guard<std::mutex> g(s_Lock);
    // Clearing all 33 bytes and copying at most 32 keeps a terminating zero at the end and leaves
    // nothing of a longer earlier name; null just leaves the record empty.
    std::memset(s_Ssid, 0, sizeof s_Ssid);
    if (ssid)
        std::memcpy(s_Ssid, ssid, strnlen(ssid, sizeof s_Ssid - 1));
}

void WifiTask_GetNotifiedSsid(char* out, std::size_t size)
{
    if (!out || size == 0)
        return;
    std::lock_guard<std::mutex> g(s_Lock);
    std::snprintf(out, size, "%s", s_Ssid);
}
