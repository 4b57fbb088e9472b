// The float DC blockers.
#include "fxcore/core/audio/feeds/dc_block.h"

#include "fxcore/core/audio/feeds/bt_feed.h"
#include "fxcore/core/audio/engine/engine.h"
#include "fxcore/core/audio/feeds/usb_play.h"
#include "fxcore/core/audio/feeds/usb_rec.h"

#include <bit>
#include <cstdint>

// Filters a block in place to remove its constant part, and clears the blocker states of three
// feeds in one call.
void DcBlock(float* block, DcBlockState* state)
{
    if (!block || !state)
        return;
    const float b = std::bit_cast<float>(0x3F7FFF92u);
    const float a = std::bit_cast<float>(0x3F7FFF49u);
    // The last input and output carry over between calls, so each signal needs its own state to
    // stay continuous at block edges.
    float x1 = state->x1, y1 = state->y1;
    for (uint32_t n = 0; n < kEngineBlock; ++n) {
        const float x = block[n];
        const float y = b * x - b * x1 + a * y1;
        x1 = x;
        y1 = y;
        block[n] = y;
    }
    state->x1 = x1;
    state->y1 = y1;
}

void DcBlock_ResetStates(void)
{
    UsbRec_ResetDc();
    UsbPlay_ResetDc();
    BtFeed_ResetDc();
}
