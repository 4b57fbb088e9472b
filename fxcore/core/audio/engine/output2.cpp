// Output 2's fades.
#include "fxcore/core/audio/engine/output2.h"

#include "fxcore/core/audio/engine/output.h"

// Ramps output gain 1 through output 1's shared fade, so both outputs fade over the same lengths.
void Output2_FadeOut(void)
{
    Output_Fade(1, 0, kOutputFadeOutSamples);
}

void Output2_FadeIn(void)
{
    Output_Fade(1, INT32_MAX, kOutputFadeInSamples);
}

void Output2_Follow(uint32_t on)
{
    if (on)
        Output2_FadeIn();
    else
        Output2_FadeOut();
}
