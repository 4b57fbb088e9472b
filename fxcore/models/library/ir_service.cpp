// The guarded IR reload.
#include "fxcore/models/library/ir_service.h"

#include "fxcore/models/library/model_reload.h"

// Passes the caller's flags and result to the shared guarded reload for IR.
int IrService_Reload(uint32_t flags, ListApplyResult* result)
{
    return ModelReload_Service(kModelLibIr, flags, result);
}
