// Waits between the cloud client's attempts.
#include "fxcore/net/cloud/cloud_retry.h"

#include "platform/clock/clock.h"

#include <mutex>
#include <random>

namespace {
// Spaces out retries with a doubling delay plus jitter. The lock guards the shared random
// generator and is released before the sleep, so waiting threads don't delay each other.
std::mutex s_Lock;
}  // namespace

void CloudRetry_Wait(int attempt)
{
    if (attempt < 1)
        attempt = 1;
    // Caps the delay at 2^15 = 32768 s plus jitter.
    if (attempt > 16)
        attempt = 16;
    int jitter;
    {
        std::lock_guard<std::mutex> g(s_Lock);
        static std::mt19937 rng{std::random_device{}()};
        jitter = static_cast<int>(rng() % 1000);
    }
    Clock_SleepMs((int64_t{1} << (attempt - 1)) * 1000 + jitter);
}
