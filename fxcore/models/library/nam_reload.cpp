// The NAM list reload on the shared reload.
#include "fxcore/models/library/nam_reload.h"

#include "fxcore/models/library/model_reload.h"

int NamReload_Run(uint32_t flags, ListApplyResult* result)
{
    return ModelReload_Run(kModelLibNam, flags, result);
}
