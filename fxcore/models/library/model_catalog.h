#pragma once
// Catalog builds shared by the three libraries: registry entries from the
// committed slot lists, and each library's table of cloud ids.
#include <cstdint>

#include "fxcore/models/model_lib.h"

// Registered count, or -1 when the list cannot be read.
int ModelCatalog_Build(ModelLib lib);
uint32_t ModelCatalog_RegisteredCount(ModelLib lib);
uint32_t ModelCatalog_Count(ModelLib lib);
// The cloud id of table entry index and its type id; null past the end.
const char* ModelCatalog_GetEntry(ModelLib lib, uint32_t index, uint32_t* typeId);
