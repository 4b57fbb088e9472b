#pragma once
// LZ4 block decoding of our own (the panel firmware has no liblz4). It takes
// the streams liblz4 takes and refuses what it refuses.
#include <cstdint>

// Decodes src_size bytes into at most dst_capacity; the decoded size, or a
// negative number for a malformed stream. Never reads past src_size bytes nor
// writes past dst_capacity.
int Lz4_DecompressSafe(const char* src, char* dst, int src_size, int dst_capacity);
