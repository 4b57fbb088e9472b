#pragma once
// The table at the head of a KimgImage (the body of a firmware container):
// 128 bytes, little-endian, up to 8 entries of type, offset, size and param.
// Log lines begin "[OtaApply] ".
#include <cstddef>
#include <cstdint>

enum : int { kKimgTfa = 1, kKimgFip = 2, kKimgMetadata = 3, kKimgBootfs = 4, kKimgRootfs = 5,
             kKimgVendorfs = 6, kKimgUserfs = 7 };
constexpr std::size_t kKimgHeaderSize = 128;

struct KimgEntry {
    int type;  // the low byte of the stored word, 0 to 255
    uint32_t offset, size, param;
};

struct KimgTable {
    KimgEntry entries[8];
    int count;
    uint32_t types;  // bit 1 << type of each entry (every accepted type is below 8)
};

// Checks the table against the body's size: magic, format and size, count 1 to
// 8, entries contiguous from 128, none empty, no type twice, every type one the
// apply writes (tf-a, fip, bootfs, rootfs, userfs), the last ending at the body's
// end. Prints each entry and the first refusal. 0 with *out filled, or -1.
int KimgTable_Read(const uint8_t* header, std::size_t body_size, KimgTable* out);
// "tf-a", "fip", ..., or "?" for a type without a name.
const char* KimgTable_Name(int type);
