#pragma once
// LZ4_decompress_safe: liblz4's on this computer, ours in the panel firmware.
#if defined(FX_M33)
extern "C" int LZ4_decompress_safe(const char* src, char* dst, int compressed_size, int dst_capacity);
#else
#include <lz4.h>
#endif
