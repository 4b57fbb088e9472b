// Category table: one row per category number over the registry's id runs.
#include "fxcore/chain/registry/fx_category.h"

#include "fxcore/chain/module/dll_system.h"

namespace {
// Caches one row per category for lookup by number or by type. FxCategory_Build refills the rows
// from the registry; before its first call they are zero, so type searches return -1.
FxCategoryRow s_Rows[kDllCategoryCount];
}

void FxCategory_Build(void)
{
    for (uint32_t c = 0; c < kDllCategoryCount; ++c)
        DllSystem_FillCategoryRow(&s_Rows[c], c);
}

const FxCategoryRow* FxCategory_GetRow(uint32_t category)
{
    return category < kDllCategoryCount ? &s_Rows[category] : nullptr;
}

// Searches linearly, and the lowest category wins if several hold the type.
int FxCategory_OfType(uint32_t typeId)
{
    for (uint32_t c = 0; c < kDllCategoryCount; ++c)
        for (int32_t i = 0; i < s_Rows[c].count; ++i)
            if (s_Rows[c].ids[i] == typeId)
                return int(c);
    return -1;
}
