// Whether tuner mode is on.
#include "fxcore/core/audio/engine/system_tuner_flag.h"

#include "fxcore/core/audio/engine/tuner_mode_flag.h"

uint32_t System_IsTunerOn(void)
{
    return TunerMode_GetFlag();
}
