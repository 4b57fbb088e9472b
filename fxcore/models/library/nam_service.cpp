// The guarded NAM reload.
#include "fxcore/models/library/nam_service.h"

#include "fxcore/models/library/model_reload.h"

// Passes the NAM library id to ModelReload_Service and returns its result.
int NamService_Reload(uint32_t flags, ListApplyResult* result)
{
    return ModelReload_Service(kModelLibNam, flags, result);
}
