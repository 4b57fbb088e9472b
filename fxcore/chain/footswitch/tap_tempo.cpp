// Tap tempo.
#include "fxcore/chain/footswitch/tap_tempo.h"

#include "fxcore/chain/abi/fx_edit_lock.h"
#include "fxcore/chain/patch/patch_data.h"
#include "fxcore/chain/rhy_lp_setting.h"
#include "fxcore/core/audio/engine/engine_units.h"

#include <atomic>
#include <cstdio>
#include <ctime>
#include <mutex>

namespace {

// Derives a tempo from the last taps, over at most four intervals, and passes it on when it
// differs from the patch's. The first tap, or one more than 3000 ms after the previous, only
// starts a series. Each later tap replaces the oldest ring entry and measures from it. s_Lock
// covers the ring and its counters but is released before the tempo is set, so the callback may
// call back into this code.
constexpr uint32_t kRing = 4;
constexpr uint32_t kSeriesGapMs = 3000;
constexpr uint32_t kBpmMin = 40;
constexpr uint32_t kBpmMax = 250;

uint32_t MonotonicMs(void)
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    // The 32-bit count wraps after about 49.7 days; unsigned subtraction still gives correct
    // intervals across the wrap.
    return static_cast<uint32_t>(static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1000000u);
}

std::mutex s_Lock;
uint32_t s_Ring[kRing];
uint32_t s_Index = 0;
uint32_t s_Count = 0;
bool s_InProgress = false;
std::atomic<TapTempoCallback> s_Callback{nullptr};
std::atomic<TapTempoClock> s_Clock{MonotonicMs};

}  // namespace

uint32_t TapTempo(void)
{
    uint32_t bpm = 0;
    {
        std::lock_guard<std::mutex> g(s_Lock);
        const uint32_t now = s_Clock.load()();
        // The newest tap sits just before s_Index, the slot to be replaced next.
        const uint32_t last = s_Ring[(s_Index + kRing - 1) % kRing];
        if (!s_InProgress || now - last > kSeriesGapMs) {
            s_InProgress = true;
            s_Index = 0;
            s_Count = 0;
            // With every slot at the first tap's time, taps two to five all measure from that tap,
            // over 1 to 4 intervals.
            for (uint32_t& t : s_Ring)
                t = now;
            return 0;
        }
        const uint32_t oldest = s_Ring[s_Index];
        s_Ring[s_Index] = now;
        s_Index = (s_Index + 1) % kRing;
        if (s_Count < kRing)
            ++s_Count;
        const uint32_t dt = now - oldest;
        const uint32_t c = s_Count;
        // 240 ms per interval is 250 BPM and 1500 ms is 40 BPM. This test also keeps dt from being
        // zero in the division.
        if (dt < c * 240u) {
            bpm = kBpmMax;
        } else if (dt > c * 1500u) {
            bpm = kBpmMin;
        } else {
            // Adding half of dt rounds to nearest: 2 intervals in 1010 ms are 118.8, so 119.
            bpm = (c * 60000u + dt / 2u) / dt;
            std::printf("[TapTempo Debug] tctr: %d, dt: %4d ms, float_BPM: %5.2f\n", static_cast<int>(c),
                        static_cast<int>(dt), static_cast<double>(c) * 60000.0 / static_cast<double>(dt));
        }
    }
    if (bpm < kBpmMin)
        bpm = kBpmMin;
    if (bpm > kBpmMax)
        bpm = kBpmMax;
    return TapTempo_SetTempo(bpm);
}

void TapTempo_Reset(void)
{
    std::lock_guard<std::mutex> g(s_Lock);
    s_InProgress = false;
    s_Index = 0;
    s_Count = 0;
    for (uint32_t& t : s_Ring)
        t = 0;
}

void TapTempo_Cancel(void)
{
    std::lock_guard<std::mutex> g(s_Lock);
    // Clearing the flag is enough, since the next tap refills the ring.
    s_InProgress = false;
}

uint32_t TapTempo_SetTempo(uint32_t bpm)
{
    if (bpm == PatchData_GetTempo())
        return 0;
    RhyLpSetting_TapTempo(bpm);
    // Loaded once, so a concurrent change to null cannot fall between the test and the call.
    if (TapTempoCallback fn = s_Callback.load())
        fn(bpm);
    return 1;
}

void TapTempo_Apply(uint32_t lock)
{
    if (lock)
        FxEditLock_Lock("TapTempo");
    Engine_RefreshUnits();
    if (lock)
        FxEditLock_Unlock();
}

void TapTempo_SetCallback(TapTempoCallback fn)
{
    s_Callback.store(fn);
}

void TapTempo_SetClock(TapTempoClock fn)
{
    s_Clock.store(fn ? fn : MonotonicMs);
}
