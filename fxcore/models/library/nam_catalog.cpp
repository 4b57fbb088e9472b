// The NAM catalog on the shared catalog build.
#include "fxcore/models/library/nam_catalog.h"

#include "fxcore/models/library/model_catalog.h"

// Each function passes the NAM library id to its shared ModelCatalog counterpart and returns the
// answer unchanged; no state is kept here.
int NamCatalog_Build(void)
{
    return ModelCatalog_Build(kModelLibNam);
}

uint32_t NamCatalog_RegisteredCount(void)
{
    return ModelCatalog_RegisteredCount(kModelLibNam);
}

uint32_t NamCatalog_Count(void)
{
    return ModelCatalog_Count(kModelLibNam);
}

const char* NamCatalog_GetEntry(uint32_t index, uint32_t* typeId)
{
    return ModelCatalog_GetEntry(kModelLibNam, index, typeId);
}
