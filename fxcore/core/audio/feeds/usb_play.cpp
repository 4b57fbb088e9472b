// The USB playback stage.
#include "fxcore/core/audio/feeds/usb_play.h"

#include "fxcore/core/audio/engine/engine.h"
#include "fxcore/core/audio/feeds/first_order.h"
#include "fxcore/core/audio/feeds/usb_gains.h"
#include "fxcore/core/audio/io/usb_audio_bridge.h"
#include "fxcore/core/base/shared_word.h"

#include <cstring>

namespace {
// Takes one block of USB frames per period, converts and DC-blocks it, and blends it into the main
// buffer in place.
FirstOrderState s_PlayDc[2];
int32_t s_Frames[2 * kEngineBlock];
}  // namespace

void UsbPlay_Mix(void)
{
    UsbAudioBridge_Read(s_Frames, kEngineBlock);
    const float* gains = UsbGains_Get();
    // Loaded before the loops, so one gain holds for the whole block.
    const float usb = SharedWord_Load(&gains[2]) * SharedWord_Load(&gains[1]);
    const float inst = SharedWord_Load(&gains[3]);
    for (uint32_t ch = 0; ch < 2; ++ch) {
        for (uint32_t n = 0; n < kEngineBlock; ++n) {
            const uint32_t i = ch * kEngineBlock + n;
            const float u =
                FirstOrder_Run(kFirstOrderDc, s_PlayDc[ch], static_cast<float>(s_Frames[2 * n + ch]) * kEngineS32Scale);
            // Frames are interleaved, the main buffer is not: frame 3 of channel 1 is s_Frames[7]
            // and goes to g_MainBuf[kEngineBlock + 3].
            g_MainBuf[i] = g_MainBuf[i] * inst + u * usb;
        }
    }
}

void UsbPlay_ResetDc(void)
{
    std::memset(s_PlayDc, 0, sizeof s_PlayDc);
}
