// The DAZ catalog on the shared catalog build.
#include "fxcore/models/library/daz_catalog.h"

#include "fxcore/chain/module/dll_system.h"
#include "fxcore/chain/registry/efx_list.h"
#include "fxcore/chain/registry/fx_category.h"
#include "fxcore/models/library/model_catalog.h"

// Binds the shared catalog functions to the DAZ library and can also rebuild the whole registry.
int DazCatalog_Build(void)
{
    return ModelCatalog_Build(kModelLibDaz);
}

uint32_t DazCatalog_RegisteredCount(void)
{
    return ModelCatalog_RegisteredCount(kModelLibDaz);
}

uint32_t DazCatalog_Count(void)
{
    return ModelCatalog_Count(kModelLibDaz);
}

const char* DazCatalog_GetEntry(uint32_t index, uint32_t* typeId)
{
    return ModelCatalog_GetEntry(kModelLibDaz, index, typeId);
}

int DazCatalog_Reregister(void)
{
    // One lock spans the three steps, so other holders can't see a compacted list with stale
    // categories. A failed compaction doesn't skip the later steps; its result is returned.
    EfxList_Lock();
    const int rc = DllSystem_CompactList();
    DllSystem_BuildCategoryLists();
    FxCategory_Build();
    EfxList_Unlock();
    return rc;
}
