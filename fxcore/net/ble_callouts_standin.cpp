// Stand-ins of the setup service's calls.
#include "fxcore/net/ble_callouts_standin.h"

#include "fxcore/net/ble_task.h"

#include <atomic>
#include <cstring>

namespace {
// Counts the event loop's calls so tests can check them by name. The counters are atomic because
// calls come from the Bluetooth thread, and nothing resets them, so a test should compare
// differences.
std::atomic<int> s_Reset{0}, s_Message{0}, s_Read{0};
}  // namespace

void BleConnect_Reset(void)
{
    ++s_Reset;
}

void BleConnect_OnMessage(const uint8_t*, uint16_t)
{
    ++s_Message;
}

void BleConnect_OnRead(int fd, unsigned connection)
{
    ++s_Read;
    const uint8_t error = 0x0A;
    BleTask_GattReadReply(fd, connection, 0x0014, &error, 1);
}

int BleCallouts_Count(const char* name)
{
    if (std::strcmp(name, "BleConnect_Reset") == 0)
        return s_Reset;
    if (std::strcmp(name, "BleConnect_OnMessage") == 0)
        return s_Message;
    if (std::strcmp(name, "BleConnect_OnRead") == 0)
        return s_Read;
    // Tells an unknown name from a callout with no calls yet, which gives 0.
    return -1;
}
