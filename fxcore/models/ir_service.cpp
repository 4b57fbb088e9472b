// The guarded IR reload.
#include "fxcore/models/ir_service.h"

#include "fxcore/models/model_reload.h"

// Passes the caller's flags and result to the shared guarded reload for IR.
int IrService_Reload(uint32_t flags, ListApplyResult* result)
{
    return ModelReload_Service(kModelLibIr, flags, result);
}
