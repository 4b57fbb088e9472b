#pragma once
// The DAZ catalog: one registry entry per slot of the committed DAZ list that
// names a model file, and the table of the slots' cloud ids.
#include <cstdint>

// Appends the entries (called by DllSystem_CompactList). Count, or -1 when
// the list cannot be read.
int DazCatalog_Build(void);
uint32_t DazCatalog_RegisteredCount(void);
// Entries of the cloud id table; the id text of entry index (null past the end).
uint32_t DazCatalog_Count(void);
const char* DazCatalog_GetEntry(uint32_t index, uint32_t* typeId);
// Under the registry mutex: DllSystem_CompactList (all three catalogs),
// DllSystem_BuildCategoryLists, FxCategory_Build. The compact result.
int DazCatalog_Reregister(void);
