#pragma once
// The last step of a model module's period: the model output scaled by the
// module's gain, then per sample (after the ramp tick) by the fade word, and
// crossfaded with the dry left and right by the on/off word.
#include <cstdint>

#include "fxcore/chain/abi/fx_package.h"
#include "fxcore/core/base/shared_word.h"

inline void FxModelOut_Mix(FxHostApi* api, float (&out)[64], float gain, const float* fade, const float* mix,
                           float* L, float* R)
{
    for (float& v : out)
        v *= gain;
    for (int n = 0; n < 64; ++n) {
        api->smoothFloatTick(uint32_t(n));
        const float w = out[n] * SharedWord_Load(fade);
        const float m = SharedWord_Load(mix);
        L[n] = m * w + (1.0f - m) * L[n];
        R[n] = m * w + (1.0f - m) * R[n];
    }
}
