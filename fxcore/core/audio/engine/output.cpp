// Output fades.
#include "fxcore/core/audio/engine/output.h"

#include "fxcore/core/audio/engine/engine.h"
#include "fxcore/core/audio/engine/smooth.h"

#include <cstdint>

// The fades ramp even where smoothing is off: start-up opens the outputs
// before it enables smoothing, and rebuilds switch it off.
static void s_Fade(uint32_t which, int32_t to, int32_t samples)
{
    Smooth_IntRamp(Engine_GetOutputGainPtr(which), to, samples, 1);
}

void Output_FadeOut(void)
{
    s_Fade(0, 0, 432);
}

void Output_FadeIn(void)
{
    s_Fade(0, INT32_MAX, 240);
}

void Output2_FadeOut(void)
{
    s_Fade(1, 0, 432);
}

void Output2_FadeIn(void)
{
    s_Fade(1, INT32_MAX, 240);
}

void Output2_Follow(uint32_t on)
{
    if (on)
        Output2_FadeIn();
    else
        Output2_FadeOut();
}
