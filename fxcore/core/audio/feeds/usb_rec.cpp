// The USB record stage.
#include "fxcore/core/audio/feeds/usb_rec.h"

#include "fxcore/core/audio/engine/engine.h"
#include "fxcore/core/audio/feeds/first_order.h"
#include "fxcore/core/audio/feeds/usb_gains.h"
#include "fxcore/core/audio/io/usb_audio_bridge.h"
#include "fxcore/core/base/q31.h"
#include "fxcore/core/base/shared_word.h"

#include <cstring>

namespace {
// Builds the USB record signal from the main and Bluetooth blocks and writes it to the bridge,
// leaving both blocks unchanged. Run after BtFeed_Mix in the same period, it would record
// Bluetooth twice.
FirstOrderState s_RecDc[2];
int32_t s_Frames[2 * kEngineBlock];
}  // namespace

void UsbRec_Process(void)
{
    const float* gains = UsbGains_Get();
    const float bt = SharedWord_Load(&gains[4]);
    const float rec = SharedWord_Load(&gains[0]);
    for (uint32_t ch = 0; ch < 2; ++ch) {
        for (uint32_t n = 0; n < kEngineBlock; ++n) {
            const uint32_t i = ch * kEngineBlock + n;
            float r = (g_BtBuf[i] * bt + g_MainBuf[i]) * rec;
            r = FirstOrder_Run(kFirstOrderDc, s_RecDc[ch], r);
            // The limit follows the gains and the blocker, since both can push the sum past full
            // scale: 0.9 plus 0.4 is 1.3 and becomes 1.0.
            if (r > 1.0f)
                r = 1.0f;
            else if (r < -1.0f)
                r = -1.0f;
            s_Frames[2 * n + ch] = Q31_FromFloat(r);
        }
    }
    UsbAudioBridge_Write(s_Frames, kEngineBlock);
}

void UsbRec_ResetDc(void)
{
    std::memset(s_RecDc, 0, sizeof s_RecDc);
}
