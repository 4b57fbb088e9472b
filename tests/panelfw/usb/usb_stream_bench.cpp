// The interrupt routine's isochronous path with the streaming layer for one
// high-speed microframe, both streams running: start of frame, the record
// packet, the playback packet and (every eighth) the feedback, each through
// the driver's buffer-done step; the bridge moves its 96 frames every 16.
#include "panelfw/usb/usb_dev.h"
#include "panelfw/usb/usb_hw.h"
#include "panelfw/usb/usb_stream.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>

namespace {

uint32_t Clock(uint32_t selector)
{
    static uint32_t n[3];
    // 6 frames a microframe for the rate measurement, 96 a period for the drifts.
    return selector == 0 ? 6 : (++n[selector] % 16 == 0 ? 96 : 0);
}

void IsoMicroframe(benchmark::State& state)
{
    UsbDev_ConfigByProductId(0x0951);
    const UsbStreamFormat f = {0, 48000, UsbSampleFormat_Make(0, 2, 32, 4), UsbSampleFormat_Make(0, 2, 32, 4)};
    UsbDev_SetCurrentFormat(&f);
    UsbStream_Open(&f, 96, Clock);
    UsbStream_Resync(1);
    static uint8_t rec[512], play[512], fb[4];
    std::memset(play, 0x11, sizeof play);
    uint32_t frame = 0, micro = 0;
    uint64_t ns = 0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        UsbStream_Sof(frame = (frame + 1) & 0x3FFF);
        UsbHw_IsoBufferDone(0x81, rec, 48);
        UsbHw_IsoBufferDone(0x02, play, 48);
        if ((micro & 7) == 0)
            UsbHw_IsoBufferDone(0x82, fb, 4);
        ns += static_cast<uint64_t>(
            std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - t0).count());
        if (++micro % 16 == 0) {
            UsbStreamRegions r;
            UsbStream_PlaybackAcquire(&r, 96);
            UsbStream_PlaybackRelease();
            UsbStream_RecordAcquire(&r, 96);
            UsbStream_RecordRelease();
        }
        benchmark::DoNotOptimize(rec[0]);
    }
    const double per = static_cast<double>(ns) / static_cast<double>(state.iterations());
    state.counters["ns_per_microframe"] = per;
    state.counters["percent_of_125us"] = per / 125000.0 * 100.0;
}
BENCHMARK(IsoMicroframe);

}  // namespace

BENCHMARK_MAIN();
