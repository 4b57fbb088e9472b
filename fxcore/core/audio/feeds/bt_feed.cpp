// The Bluetooth feed's stages.
#include "fxcore/core/audio/feeds/bt_feed.h"

#include "fxcore/core/audio/engine/engine.h"
#include "fxcore/core/audio/feeds/first_order.h"
#include "fxcore/core/audio/feeds/usb_gains.h"
#include "fxcore/core/base/shared_word.h"

#include <cstring>

namespace {
// Converts the raw Bluetooth block to DC-blocked floats and adds it to the main buffer; within a
// period Convert has to run before Mix, or Mix adds the previous block.
FirstOrderState s_BtDc[2];
}

void BtFeed_Convert(void)
{
    for (uint32_t ch = 0; ch < 2; ++ch) {
        float* out = g_BtBuf + ch * kEngineBlock;
        const int32_t* in = g_BtRaw[ch];
        for (uint32_t n = 0; n < kEngineBlock; ++n)
            out[n] = FirstOrder_Run(kFirstOrderDc, s_BtDc[ch], static_cast<float>(in[n]) * kEngineS32Scale);
    }
}

void BtFeed_Mix(void)
{
    const float bt = SharedWord_Load(&UsbGains_Get()[4]);
    // Channel 1 follows channel 0 in both buffers, so one loop covers both.
    for (uint32_t i = 0; i < 2 * kEngineBlock; ++i)
        g_MainBuf[i] += g_BtBuf[i] * bt;
}

void BtFeed_ResetDc(void)
{
    std::memset(s_BtDc, 0, sizeof s_BtDc);
}
