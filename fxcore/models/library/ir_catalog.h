#pragma once
// The IR catalog: one registry entry per slot of the committed IR list that
// names a model file, and the table of the slots' cloud ids.
#include <cstdint>

// Appends the entries (called by DllSystem_CompactList). Count, or -1 when
// the list cannot be read.
int IrCatalog_Build(void);
uint32_t IrCatalog_RegisteredCount(void);
// Entries of the cloud id table; the id text of entry index (null past the end).
uint32_t IrCatalog_Count(void);
const char* IrCatalog_GetEntry(uint32_t index, uint32_t* typeId);
