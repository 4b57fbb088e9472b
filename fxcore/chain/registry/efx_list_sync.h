#pragma once
// The sync request in the effect-list buffer: the editor's order of the
// effects. Records of a 21-bit Order in three 7-bit bytes and a NUL-terminated
// FileName. Runs on "Main" under FxEditLock "EfxListSync"; frees the buffer.
#include <cstdint>

// 0 done (*outChanged tells whether the list was written), 1 the list could not
// be saved, 2 malformed or invalid (*outIndex the record), 5 more than 600 entries.
int EfxListSync(uint32_t* outChanged, int32_t* outIndex);
