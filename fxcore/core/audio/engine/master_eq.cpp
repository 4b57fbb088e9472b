// The master EQ stage.
#include "fxcore/core/audio/engine/master_eq.h"

#include "fxcore/core/audio/dsp/biquad_section.h"
#include "fxcore/core/audio/engine/engine.h"
#include "fxcore/core/audio/engine/smooth.h"
#include "fxcore/core/base/shared_word.h"

#include <cstring>

namespace {

// Runs both channels of the main buffer through four bands in series, then crossfades the result
// with a copy taken beforehand. The filters run even at an enable gain of 0, so their states keep
// following the signal. The second channel starts kEngineBlock floats after the first.
FxBiquadCoef s_EqCoef[4];
float s_EqState[4][2][4];  // band, channel: x1, x2, y1, y2
float s_EqDry[2 * kEngineBlock];

}  // namespace

void MasterEq_Process(void)
{
    const float* enable = Engine_GetEqEnableGainPtr();
    std::memcpy(s_EqDry, g_MainBuf, sizeof s_EqDry);
    for (uint32_t ch = 0; ch < 2; ++ch) {
        float* buf = g_MainBuf + ch * kEngineBlock;
        for (uint32_t b = 0; b < 4; ++b) {
            BiquadSection_Run(s_EqCoef[b], s_EqState[b][ch], buf, int32_t(kEngineBlock));
        }
    }
    for (uint32_t n = 0; n < kEngineBlock; ++n) {
        // Ticked once per sample before the gain is read; at e = 0.25 the output is one quarter
        // filtered, three quarters dry.
        Smooth_FloatTick(n);
        const float e = SharedWord_Load(enable);
        g_MainBuf[n] = e * g_MainBuf[n] + (1.0f - e) * s_EqDry[n];
        g_MainBuf[kEngineBlock + n] = e * g_MainBuf[kEngineBlock + n] + (1.0f - e) * s_EqDry[kEngineBlock + n];
    }
}

FxBiquadCoef* MasterEq_GetCoefs(void)
{
    return s_EqCoef;
}

void MasterEq_Reset(void)
{
    for (auto& c : s_EqCoef)
        c = {1.0f, 0.0f, 0.0f, 0.0f, 0.0f};
    std::memset(s_EqState, 0, sizeof s_EqState);
}
