// Stand-ins of the setup service's reset and the Wi-Fi reconnect pause.
#include "fxcore/net/ble_callouts_standin.h"

#include <atomic>
#include <cstring>

namespace {
std::atomic<int> s_Reset{0}, s_Suspend{0}, s_Resume{0};
}  // namespace

void BleConnect_Reset(void)
{
    ++s_Reset;
}

void WifiTask_SuspendReconnectAsync(void)
{
    ++s_Suspend;
}

void WifiTask_ResumeReconnectAsync(void)
{
    ++s_Resume;
}

int BleCallouts_Count(const char* name)
{
    if (std::strcmp(name, "BleConnect_Reset") == 0)
        return s_Reset;
    if (std::strcmp(name, "WifiTask_SuspendReconnectAsync") == 0)
        return s_Suspend;
    if (std::strcmp(name, "WifiTask_ResumeReconnectAsync") == 0)
        return s_Resume;
    return -1;
}
