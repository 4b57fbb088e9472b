// Output fades.
#include "fxcore/core/audio/engine/output.h"

#include "fxcore/core/audio/engine/engine.h"
#include "fxcore/core/audio/engine/smooth.h"

#include <cstdint>

// The fades ramp even where smoothing is off: start-up opens the outputs
// before it enables smoothing, and rebuilds switch it off.
void Output_Fade(uint32_t which, int32_t to, int32_t samples)
{
    Smooth_IntRamp(Engine_GetOutputGainPtr(which), to, samples, 1);
}

void Output_FadeOut(void)
{
    Output_Fade(0, 0, kOutputFadeOutSamples);
}

void Output_FadeIn(void)
{
    Output_Fade(0, INT32_MAX, kOutputFadeInSamples);
}
