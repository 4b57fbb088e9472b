// The guarded DAZ reload.
#include "fxcore/models/daz_service.h"

#include "fxcore/models/model_reload.h"

// Passes the caller's flags and result to the shared guarded reload for DAZ.
int DazService_Reload(uint32_t flags, ListApplyResult* result)
{
    return ModelReload_Service(kModelLibDaz, flags, result);
}
