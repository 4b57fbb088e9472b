// Stand-ins for services of later work (see engine_standin.h).
#include "fxcore/core/audio/engine/engine_standin.h"

uint32_t Engine_PatchUnitMask(uint32_t)
{
    return 0;
}

uint32_t Engine_MachineType(void)
{
    return 0;
}
