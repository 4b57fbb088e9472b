// The USB and Bluetooth gain words.
#include "fxcore/core/audio/feeds/usb_gains.h"

#include "fxcore/core/audio/feeds/dc_block.h"
#include "fxcore/core/base/shared_word.h"

namespace {
// Holds the five gain words and hands out their address, so a reader sees later changes through
// the same pointer.
float s_UsbGains[5];
}

void UsbGains_Init(void)
{
    for (float& g : s_UsbGains)
        SharedWord_Store(&g, 1.0f);
    DcBlock_ResetStates();
}

float* UsbGains_Get(void)
{
    return s_UsbGains;
}
