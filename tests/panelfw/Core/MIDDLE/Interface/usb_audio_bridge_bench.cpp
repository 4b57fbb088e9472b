// One running round of the USB audio bridge (96 frames into ring A, 96 out
// of ring B, 24-bit playback converted) as a share of its 2 ms period.
#include "common/formats/usb_audio_shm.h"
#include "panelfw/Core/MIDDLE/Interface/usb_audio_bridge.h"
#include "panelfw/Core/MIDDLE/Interface/usb_audio_bridge_testing.h"
#include "panelfw/Core/MIDDLE/Interface/usb_func.h"
#include "panelfw/Core/MIDDLE/Interface/usb_func_convert.h"

#include <benchmark/benchmark.h>

namespace {

UsbAudioShm s_Window;
uint8_t s_Usb24[96 * 2 * 3];
uint8_t s_Rec24[96 * 2 * 3];

void NoSleep(uint32_t) {}
int32_t NoSend(int16_t) { return 0; }

}  // namespace

uint32_t UsbFunc_ReadPlayback(int32_t (*dst)[2], uint32_t count)
{
    UsbFunc_Convert24To32(dst, s_Usb24, count, 2);
    return count;
}

void UsbFunc_WriteRecord(const int32_t (*src)[2], uint32_t count)
{
    UsbFunc_Convert32To24(s_Rec24, src, count, 2);
}

uint32_t UsbFunc_TakeVolume(uint16_t*)
{
    return 0;
}

static void BM_BridgeRound(benchmark::State& state)
{
    for (uint32_t i = 0; i < sizeof s_Usb24; i++)
        s_Usb24[i] = static_cast<uint8_t>(i * 7);
    UsbAudioBridge_SetSleepForTest(NoSleep);
    UsbAudioBridge_SetVolumeSenderForTest(NoSend);
    UsbAudioBridge_InitForTest(&s_Window);
    UsbAudioBridge_SetStreams(1, 1);
    UsbAudioBridge_SetEnabled(1);
    uint32_t now = 0;
    UsbAudioBridge_RoundForTest(now += 2);
    UsbAudioBridge_RoundForTest(now += 2);
    s_Window.ringA.read += 96;
    UsbAudioBridge_RoundForTest(now += 2);
    for (auto _ : state) {
        // The A35's period: 96 frames consumed from A, 96 produced into B.
        s_Window.ringA.read += 96;
        s_Window.ringB.write += 96;
        UsbAudioBridge_RoundForTest(now += 2);
        benchmark::ClobberMemory();
    }
    state.counters["share_of_2ms_pct"] =
        benchmark::Counter(2e-3 / 100.0, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_BridgeRound);

BENCHMARK_MAIN();
