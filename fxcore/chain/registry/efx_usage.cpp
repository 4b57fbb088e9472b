// The usage report of effect types over the stored patches.
#include "fxcore/chain/registry/efx_usage.h"

#include "fxcore/chain/patch/patch_data.h"
#include "fxcore/chain/patch/patch_store.h"

#include <cstdio>
#include <cstring>
#include <mutex>

namespace {

// Counts effect types across all stored patches and publishes the result as JSON text for readers
// that fetch it in pieces. A build writes into the buffer that is not published and switches the
// index only when the text is complete, so a failed build changes nothing for readers. s_Lock
// guards only the index, the length and the readers' copy. The table and the target buffer are
// filled without it, so builds must not overlap.
constexpr uint32_t kTextSize = 65536;
constexpr uint32_t kMaxTypes = 2800;
constexpr int32_t kUnits = 14;

struct UsagePair {
    uint32_t typeId;
    uint32_t count;
};

char s_Text[2][kTextSize];
uint32_t s_Length[2];
int s_Published = -1;  // none yet
std::mutex s_Lock;     // the published index and the readers' copy
UsagePair s_Table[kMaxTypes];

}  // namespace

int EfxUsage_Build(uint32_t* outLength)
{
    int target;
    {
        std::lock_guard<std::mutex> g(s_Lock);
        // Goes from -1 to 0, from 0 to 1 and from 1 to 0.
        target = s_Published == 0 ? 1 : 0;
    }
    char* text = s_Text[target];
    text[0] = '\0';

    uint32_t types = 0;
    for (uint32_t p = 0; p < kPatchCount; ++p) {
        uint32_t ids[kUnits] = {};
        // A result of zero or less skips the patch.
        const int32_t k = PatchGetUnitTypes(p, ids, kUnits);
        for (int32_t u = 0; u < k; ++u) {
            if (ids[u] == 0)
                continue;
            uint32_t t = 0;
            while (t < types && s_Table[t].typeId != ids[u])
                ++t;
            if (t == types) {
                // With the table full, types already listed are still counted but new ones are
                // left out.
                if (types == kMaxTypes)
                    continue;
                s_Table[types++] = {ids[u], 0};
            }
            ++s_Table[t].count;
        }
    }

    std::size_t len = 0;
    bool overflow = false;
    auto put = [&](const char* fmt, unsigned long a, unsigned long b) {
        if (overflow)
            return;
        int w = std::snprintf(text + len, kTextSize - len, fmt, a, b);
        // snprintf returns the length it wanted, without the terminator. With 10 bytes left, 9
        // characters fit and 10 set overflow, after which later calls do nothing.
        if (w < 0 || std::size_t(w) >= kTextSize - len)
            overflow = true;
        else
            len += std::size_t(w);
    };
    put("{\"usage\":{", 0, 0);
    for (uint32_t t = 0; t < types; ++t)
        put(t ? ",\"0x%08lX\":%lu" : "\"0x%08lX\":%lu", s_Table[t].typeId, s_Table[t].count);
    put("}}", 0, 0);
    if (overflow) {
        std::printf("[EfxUsage] Error: buffer overflow (%lu types, max %d)\n", static_cast<unsigned long>(types),
                    int(kTextSize));
        return -1;
    }
    {
        std::lock_guard<std::mutex> g(s_Lock);
        s_Length[target] = uint32_t(len);
        s_Published = target;
    }
    std::printf("[EfxUsage] built %lu bytes (%lu types)\n", static_cast<unsigned long>(len),
                static_cast<unsigned long>(types));
    if (outLength)
        *outLength = uint32_t(len);
    return 0;
}

uint32_t EfxUsage_Read(uint32_t offset, uint32_t maximum, uint8_t* destination)
{
    std::lock_guard<std::mutex> g(s_Lock);
    if (s_Published < 0 || !destination)
        return 0;
    const uint32_t length = s_Length[s_Published];
    if (offset >= length)
        return 0;
    // The check above keeps the subtraction from wrapping: length 100, offset 90 and maximum 64
    // give 10 bytes.
    const uint32_t n = length - offset < maximum ? length - offset : maximum;
    std::memcpy(destination, s_Text[s_Published] + offset, n);
    return n;
}
