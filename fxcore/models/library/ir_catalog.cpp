// The IR catalog on the shared catalog build.
#include "fxcore/models/library/ir_catalog.h"

#include "fxcore/models/library/model_catalog.h"

// Binds the shared catalog functions to the IR library; the counts and id table they read live in
// the shared code and change with each build.
int IrCatalog_Build(void)
{
    return ModelCatalog_Build(kModelLibIr);
}

uint32_t IrCatalog_RegisteredCount(void)
{
    return ModelCatalog_RegisteredCount(kModelLibIr);
}

uint32_t IrCatalog_Count(void)
{
    return ModelCatalog_Count(kModelLibIr);
}

const char* IrCatalog_GetEntry(uint32_t index, uint32_t* typeId)
{
    return ModelCatalog_GetEntry(kModelLibIr, index, typeId);
}
