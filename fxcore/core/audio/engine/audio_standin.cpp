// Stand-ins for services of later work (see audio_standin.h).
#include "fxcore/core/audio/engine/audio_standin.h"

#include "fxcore/core/audio/engine/engine.h"

#include <cstring>

// Weak: links without the rhythm player (chain-only tests) keep the timing
// words nowhere; the player's own definition wins wherever it is linked.
__attribute__((weak)) void Rhythm_SetTempoFrames(uint32_t, uint32_t) {}

uint32_t Engine_PatchUnitMask(uint32_t)
{
    return 0;
}

uint32_t Engine_MachineType(void)
{
    return 0;
}
