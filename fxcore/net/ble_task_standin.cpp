// Stand-in for the Bluetooth host's LUC notification (see ble_task_standin.h).
#include "fxcore/net/ble_task_standin.h"

#include <cstdio>
#include <mutex>

namespace {
// Keeps a copy of each accepted notification until a test takes the list. One lock covers the list
// and the failure switch, so senders and the test may be on different threads.
std::mutex s_Lock;
std::vector<std::vector<uint8_t>> s_Sent;
bool s_Fails = false;
}  // namespace

int BleTask_LucNotify(const uint8_t* data, uint16_t length)
{
    std::lock_guard<std::mutex> g(s_Lock);
    if (s_Fails || (!data && length > 0)) {
        std::printf("[BleTask] LUC notify failed (%u bytes)\n", static_cast<unsigned>(length));
        return -1;
    }
    s_Sent.emplace_back(data, data + length);
    return 0;
}

std::vector<std::vector<uint8_t>> BleTask_TakeLucNotifies(void)
{
    std::lock_guard<std::mutex> g(s_Lock);
    std::vector<std::vector<uint8_t>> out;
    // Swapping under the lock empties the record, so each notification is handed out once.
    out.swap(s_Sent);
    return out;
}

void BleTask_SetLucNotifyFails(int fails)
{
    std::lock_guard<std::mutex> g(s_Lock);
    s_Fails = fails != 0;
}
