/*
 * Checks the header of a KIMG update image and turns its table into entries. It tests the fixed
 * fields first, then walks the entries in order, requiring that they follow one another without
 * gaps, that no type repeats and that each may be updated. out is filled along the way, so it is
 * valid only when the result is 0.
 */
#include "common/formats/le_bytes.h"
#include "fxcore/net/cloud/kimg_table.h"

#include <cstdio>
#include <cstring>

namespace {
// One bit per type number: 0xB6 is 1011 0110, so types 1, 2, 4, 5 and 7 pass, while 3 (metadata)
// and 6 (vendorfs) are refused.
constexpr uint32_t kApplicable = 0xB6;

}  // namespace

const char* KimgTable_Name(int type)
{
    static const char* const names[] = {"?", "tf-a", "fip", "metadata", "bootfs", "rootfs", "vendorfs", "userfs"};
    return type >= 1 && type <= 7 ? names[type] : "?";
}

int KimgTable_Read(const uint8_t* h, std::size_t body_size, KimgTable* out)
{
    if (std::memcmp(h, "KIMG", 4) != 0) {
        std::printf("[OtaApply] KIMG magic mismatch\n");
        return -1;
    }
    if (LeBytes_Get16(h + 6) != kKimgHeaderSize || LeBytes_Get16(h + 4) != 1) {
        std::printf("[OtaApply] KIMG format/size mismatch (fmt=%u, hsz=%u)\n", LeBytes_Get16(h + 4), LeBytes_Get16(h + 6));
        return -1;
    }
    const int count = h[8];
    if (count < 1 || count > 8) {
        std::printf("[OtaApply] KIMG image_count invalid: %d\n", count);
        return -1;
    }
    // Where the next entry must start: after sizes 100 and 50 it is the header size plus 150. 64
    // bits keep the sum of 32-bit sizes from wrapping.
    uint64_t end = kKimgHeaderSize;
    // Types are bytes: one bit for each of the 256.
    uint32_t seen[8] = {};
    for (int i = 0; i < count; ++i) {
        const uint8_t* p = h + 16 + 14 * i;
        KimgEntry e{p[0], LeBytes_Get32(p + 2), LeBytes_Get32(p + 6), LeBytes_Get32(p + 10)};
        std::printf("[OtaApply] KIMG[%d] %-9s offset=0x%08X size=%u param=0x%08X\n", i, KimgTable_Name(e.type),
                    e.offset, e.size, e.param);
        if (e.offset != end || e.size == 0) {
            std::printf("[OtaApply] KIMG entry not contiguous\n");
            return -1;
        }
        end += e.size;
        // The upper three bits of the type pick the word and the lower five the bit: type 37 is
        // bit 5 of seen[1].
        uint32_t& word = seen[e.type >> 5];
        const uint32_t bit = 1u << (e.type & 31);
        if (word & bit) {
            std::printf("[OtaApply] KIMG duplicated type\n");
            return -1;
        }
        word |= bit;
        // Testing for more than 31 first keeps the shift within 32 bits.
        if (e.type > 31 || !(kApplicable & (1u << e.type))) {
            std::printf("[OtaApply] KIMG type %u is not OTA-updatable\n", static_cast<unsigned>(e.type));
            return -1;
        }
        out->entries[i] = e;
    }
    out->count = count;
    // The first word holds the full set, since types above 31 were refused.
    out->types = seen[0];
    if (end != body_size) {
        std::printf("[OtaApply] KIMG total mismatch: table end=%u, body=%zu\n", static_cast<unsigned>(end), body_size);
        return -1;
    }
    return 0;
}
