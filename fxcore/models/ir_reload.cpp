// The IR list reload on the shared reload.
#include "fxcore/models/ir_reload.h"

#include "fxcore/models/model_reload.h"

int IrReload_Run(uint32_t flags, ListApplyResult* result)
{
    return ModelReload_Run(kModelLibIr, flags, result);
}
