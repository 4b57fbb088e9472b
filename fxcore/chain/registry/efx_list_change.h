#pragma once
// The effect-list buffer (16384 bytes, one request at a time) and the change
// request that it carries: which effects are loaded. The command handlers fill
// the buffer; the operation on "Main" that consumes it frees it on every path.
#include <cstdint>

constexpr uint32_t kEfxListBufferSize = 16384;

// Copies the bytes into the buffer; 1 copied, 0 when the length is above
// 16384, the bytes are null or the buffer is busy.
int EfxListChange_Put(const uint8_t* bytes, uint32_t length);
// Lends the buffer to be filled in place with that many bytes (now busy), or
// null when the length is not 1 to 16384 or the buffer is busy.
uint8_t* EfxListChange_Get(uint32_t length);

// The consumers' side (the change and the sync): Take copies the content into
// out (16384 bytes) and returns its length (0 when nothing was put); Release
// frees the buffer for the next request.
uint32_t EfxListChange_Take(uint8_t* out);
void EfxListChange_Release(void);

// Applies the change request in the buffer. 0 applied, 1 applied but the list
// could not be saved, 2 malformed or invalid entry, 3 unknown or missing
// effect, 4 a routing type marked unloaded; *outIndex the failing record or -1.
int EfxListChange(int32_t* outIndex);
