// Output fades.
#include "fxcore/core/output.h"

#include "fxcore/core/engine.h"
#include "fxcore/core/smooth.h"

#include <cstdint>

// Ramps the integer gain of output 0 or 1 down to 0 over 432 samples, or up to INT32_MAX over 240.
void Output_FadeOut(void)
{
    Smooth_IntTime(Engine_GetOutputGainPtr(0), 0, 432, 1);
}

void Output_FadeIn(void)
{
    Smooth_IntTime(Engine_GetOutputGainPtr(0), INT32_MAX, 240, 1);
}

void Output2_FadeOut(void)
{
    Smooth_IntTime(Engine_GetOutputGainPtr(1), 0, 432, 1);
}

void Output2_FadeIn(void)
{
    Smooth_IntTime(Engine_GetOutputGainPtr(1), INT32_MAX, 240, 1);
}
