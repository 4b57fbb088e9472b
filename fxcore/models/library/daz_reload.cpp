// The DAZ list reload on the shared reload.
#include "fxcore/models/library/daz_reload.h"

#include "fxcore/models/library/model_reload.h"

int DazReload_Run(uint32_t flags, ListApplyResult* result)
{
    return ModelReload_Run(kModelLibDaz, flags, result);
}
