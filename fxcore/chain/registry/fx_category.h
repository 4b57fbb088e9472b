#pragma once
// The 32-row category table derived from the registry's id lists.
#include <cstdint>

struct FxCategoryRow {
    int32_t count;
    const uint32_t* ids;
    uint32_t category;
};

void FxCategory_Build(void);
const FxCategoryRow* FxCategory_GetRow(uint32_t category);  // null above 31
// The row whose id run holds the type, or -1.
int FxCategory_OfType(uint32_t typeId);
