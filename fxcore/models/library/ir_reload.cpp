// The IR list reload on the shared reload.
#include "fxcore/models/library/ir_reload.h"

#include "fxcore/models/library/model_reload.h"

int IrReload_Run(uint32_t flags, ListApplyResult* result)
{
    return ModelReload_Run(kModelLibIr, flags, result);
}
