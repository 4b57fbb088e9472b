#pragma once
// The NAM catalog: one registry entry per slot of the committed NAM list that
// names a model file, and the table of the slots' cloud ids.
#include <cstdint>

// Appends the entries (called by DllSystem_CompactList). Count, or -1 when
// the list cannot be read.
int NamCatalog_Build(void);
uint32_t NamCatalog_RegisteredCount(void);
// Entries of the cloud id table; the id text of entry index (null past the end).
uint32_t NamCatalog_Count(void);
const char* NamCatalog_GetEntry(uint32_t index, uint32_t* typeId);
