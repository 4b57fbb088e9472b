// The firmware's LZ4 decoder under the library's name.
#include "platform/lz4/lz4_api.h"
#include "platform/lz4/lz4_block.h"

extern "C" int LZ4_decompress_safe(const char* src, char* dst, int compressed_size, int dst_capacity)
{
    return Lz4_DecompressSafe(src, dst, compressed_size, dst_capacity);
}
