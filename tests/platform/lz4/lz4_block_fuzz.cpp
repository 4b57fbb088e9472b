// Differential: our decoder and liblz4's on the same input must agree.
#include <lz4.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/lz4/lz4_block.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Three bytes of output capacity, then the stream.
    if (size < 3)
        return 0;
    const int capacity = (data[0] | (data[1] << 8) | (data[2] << 16)) % 70001;
    std::vector<char> in(reinterpret_cast<const char*>(data) + 3, reinterpret_cast<const char*>(data) + size);
    std::vector<char> a(static_cast<std::size_t>(capacity)), b(static_cast<std::size_t>(capacity));
    const int lib = LZ4_decompress_safe(in.data(), a.data(), static_cast<int>(in.size()), capacity);
    const int ours = Lz4_DecompressSafe(in.data(), b.data(), static_cast<int>(in.size()), capacity);
    if ((lib < 0) != (ours < 0))
        std::abort();
    if (lib >= 0 && (lib != ours || (lib > 0 && std::memcmp(a.data(), b.data(), static_cast<std::size_t>(lib)) != 0)))
        std::abort();
    return 0;
}
