// The Bluetooth feed's stages.
#include "fxcore/core/audio/engine/bt_feed.h"

#include "fxcore/core/audio/engine/engine.h"
#include "fxcore/core/audio/engine/first_order.h"
#include "fxcore/core/audio/engine/usb_gains.h"
#include "fxcore/core/base/shared_word.h"

#include <cstring>

namespace {
// Converts the raw Bluetooth block to float, runs each channel through the DC section and adds the
// result to the main buffer at the Bluetooth gain. BtFeed_Convert has to fill g_BtBuf before
// BtFeed_Mix reads it, and the filter history carries over between blocks.
FirstOrderState s_BtDc[2];
}

void BtFeed_Convert(void)
{
    for (uint32_t ch = 0; ch < 2; ++ch) {
        float* out = g_BtBuf + ch * kEngineBlock;
        Engine_S32ToFloat(g_BtRaw[ch], out);
        for (uint32_t n = 0; n < kEngineBlock; ++n)
            out[n] = FirstOrder_Run(kFirstOrderDc, s_BtDc[ch], out[n]);
    }
}

void BtFeed_Mix(void)
{
    // Read once, so one gain holds for the whole block and both channels.
    const float bt = SharedWord_Load(&UsbGains_Get()[4]);
    for (uint32_t i = 0; i < 2 * kEngineBlock; ++i)
        g_MainBuf[i] += g_BtBuf[i] * bt;
}

void BtFeed_ResetDc(void)
{
    std::memset(s_BtDc, 0, sizeof s_BtDc);
}
