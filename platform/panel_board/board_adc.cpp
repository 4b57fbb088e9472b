#include "platform/panel_board/board_adc.h"

namespace {

uint32_t s_Raw[2][19];
uint32_t s_ConvUs = 10;

}  // namespace

uint32_t BoardAdc_RawOfId(uint32_t id)
{
    // Ids by the divider: below 464, 608 and 864, and above.
    static const uint32_t kRaw[4] = {300, 536, 736, 944};
    return kRaw[id < 4 ? id : 3];
}

void BoardAdc_Reset(const uint32_t panelIds[2])
{
    for (auto& c : s_Raw) {
        for (uint32_t& v : c)
            v = 0;
    }
    s_Raw[0][1] = 900;   // battery: charged
    s_Raw[0][2] = 0;     // control input: nothing plugged (switch mode, released)
    s_Raw[0][4] = 512;   // master level knob at 64
    s_Raw[0][10] = BoardAdc_RawOfId(panelIds[1]);
    s_Raw[1][8] = BoardAdc_RawOfId(panelIds[0]);
    s_Raw[1][16] = 512;
    s_ConvUs = 10;
}

void BoardAdc_Set(int converter, uint32_t channel, uint32_t raw)
{
    if (converter >= 0 && converter <= 1 && channel < 19)
        s_Raw[converter][channel] = raw & 0x3FF;
}

uint32_t BoardAdc_Get(int converter, uint32_t channel)
{
    return converter >= 0 && converter <= 1 && channel < 19 ? s_Raw[converter][channel] : 0;
}

void BoardAdc_SetConversionUs(uint32_t us)
{
    s_ConvUs = us ? us : 1;
}

uint32_t BoardAdc_ConversionUs(void)
{
    return s_ConvUs;
}
