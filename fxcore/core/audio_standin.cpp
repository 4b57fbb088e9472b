// Stand-ins for services of later work (see audio_standin.h).
#include "fxcore/core/audio_standin.h"

#include "fxcore/core/engine.h"

#include <cstring>

// Answers the period loop's calls without doing any work: the void functions are empty and the
// queries return 0, so capture reads as inactive.
void Rhythm_MixBlock(void) {}

void RhyLp_RunHook(uint32_t) {}

void Rhythm_SetTempoFrames(uint32_t, uint32_t) {}

uint32_t Capture_IsActive(void)
{
    return 0;
}

void Capture_ProcessBlock(void) {}

uint32_t Engine_PatchUnitMask(uint32_t)
{
    return 0;
}

uint32_t Engine_MachineType(void)
{
    return 0;
}
