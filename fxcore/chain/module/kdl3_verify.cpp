// Check of received module and DAZ model files.
#include "fxcore/chain/module/kdl3_verify.h"

#include "common/crc32.h"
#include "common/formats/le_bytes.h"

#include <cstdio>
#include <cstring>

namespace {

// Checks a received file against the rules for its kind, which the extension of its name selects
// from a small table. The tests go from cheap to costly: file size, magic, version, declared size,
// then a CRC streamed over the contents, and the first failure decides the result. The CRC is
// seeded with the base name, so a file checked under another name normally fails.
// Kdl3Verify_Compute derives the same value from memory, so both must cover the same bytes in the
// same order.
struct KindRow {
    const char* ext;
    const char* magic;
    // Byte offset of the total file size within the header.
    uint32_t sizeAt;
    // Byte offset of the stored CRC. Header bytes after this field are covered by the CRC; the
    // field and what precedes it are not.
    uint32_t crcAt;
    bool checkVersion;
    uint16_t version;
    // Must stay at or above 80, header plus trailer, or the body length in Kdl3Verify would wrap
    // below zero.
    long minSize;
};

// Indexed by Kdl3Kind, so row 0 is a filler whose null strings must not be used.
constexpr KindRow kRows[3] = {
    {nullptr, nullptr, 0, 0, false, 0, 0},
    {".kdl3", "KDL3", 4, 8, false, 0, 144},
    {".kdna", "KDNA", 8, 12, true, 3, 112},
};

const char* BaseName(const char* name)
{
    const char* slash = std::strrchr(name, '/');
    return slash ? slash + 1 : name;
}

uint32_t SeedName(const char* name)
{
    char field[64] = {};
    // All 64 bytes are hashed, so the zero padding is part of the seed. Names longer than 63 bytes
    // are cut and differ only by their first 63.
    std::strncpy(field, BaseName(name), 63);
    return Crc32_Update(0, field, sizeof field);
}

}  // namespace

int Kdl3Verify_KindOf(const char* name)
{
    if (!name)
        return kKdl3KindNone;
    std::size_t n = std::strlen(name);
    // Both extensions are five characters long; a shorter name would put the comparison before the
    // start of the string.
    if (n < 5)
        return kKdl3KindNone;
    for (int k = kKdl3KindModule; k <= kKdl3KindDaz; ++k)
        if (std::strcmp(name + n - 5, kRows[k].ext) == 0)
            return k;
    return kKdl3KindNone;
}

uint32_t Kdl3Verify_Compute(const char* name, const uint8_t* file, uint64_t size, int kind)
{
    if (kind != kKdl3KindModule && kind != kKdl3KindDaz)
        return 0;
    const KindRow& row = kRows[kind];
    uint32_t crc = SeedName(name);
    // For a module this covers header bytes 12 to 63, for a DAZ model 16 to 63. The buffer must
    // hold the full header.
    crc = Crc32_Update(crc, file + row.crcAt + 4, kKdl3HeaderBytes - (row.crcAt + 4));
    if (size > kKdl3HeaderBytes + kKdl3TrailerBytes)
        crc = Crc32_Update(crc, file + kKdl3HeaderBytes, size - kKdl3HeaderBytes - kKdl3TrailerBytes);
    return ~crc;
}

int Kdl3Verify(const char* path, const char* name)
{
    int kind = Kdl3Verify_KindOf(name);
    if (kind == kKdl3KindNone || !path)
        return kKdl3NotVerified;
    const KindRow& row = kRows[kind];
    FILE* f = std::fopen(path, "rb");
    if (!f) {
        std::printf("[Kdl3Verify] 開けない: %s\n", path);
        return kKdl3NotVerified;
    }
    int rc = kKdl3Ok;
    uint8_t header[kKdl3HeaderBytes];
    long size = -1;
    // The size is taken inside the condition, and the last seek returns to the start for the
    // header read.
    if (std::fseek(f, 0, SEEK_END) != 0 || (size = std::ftell(f)) < 0 || std::fseek(f, 0, SEEK_SET) != 0) {
        std::printf("[Kdl3Verify] 読めない: %s\n", path);
        rc = kKdl3Unreadable;
    } else if (size < row.minSize) {
        std::printf("[Kdl3Verify] 小さすぎる(%ld B): %s\n", size, path);
        rc = kKdl3BadSize;
    } else if (std::fread(header, 1, sizeof header, f) != sizeof header) {
        std::printf("[Kdl3Verify] 読めない: %s\n", path);
        rc = kKdl3Unreadable;
    } else if (std::memcmp(header, row.magic, 4) != 0) {
        std::printf("[Kdl3Verify] magic が %s でない: %s\n", row.magic, path);
        rc = kKdl3BadMagic;
    } else if (row.checkVersion && uint16_t(header[4] | header[5] << 8) != row.version) {
        std::printf("[Kdl3Verify] 形式の版 %u が %u でない: %s\n", unsigned(header[4] | header[5] << 8),
                    unsigned(row.version), path);
        rc = kKdl3BadVersion;
    } else if (LeBytes_Get32(header + row.sizeAt) != uint32_t(size) || uint64_t(size) > 0xFFFFFFFFu) {
        std::printf("[Kdl3Verify] total_size=%u と実サイズ %ld が不一致: %s\n", LeBytes_Get32(header + row.sizeAt), size,
                    path);
        rc = kKdl3BadSize;
    } else {
        uint32_t crc = SeedName(name);
        crc = Crc32_Update(crc, header + row.crcAt + 4, kKdl3HeaderBytes - (row.crcAt + 4));
        // The header read left the file at byte 64, where the body starts. With 5000 bytes left,
        // the loop reads 2048, 2048 and 904.
        uint64_t left = uint64_t(size) - kKdl3HeaderBytes - kKdl3TrailerBytes;
        uint8_t buf[2048];
        while (left > 0 && rc == kKdl3Ok) {
            std::size_t want = left < sizeof buf ? std::size_t(left) : sizeof buf;
            if (std::fread(buf, 1, want, f) != want) {
                std::printf("[Kdl3Verify] 読めない: %s\n", path);
                rc = kKdl3Unreadable;
                break;
            }
            crc = Crc32_Update(crc, buf, want);
            left -= want;
        }
        uint32_t calc = ~crc;
        uint32_t stored = LeBytes_Get32(header + row.crcAt);
        // After a failed read the CRC is incomplete, so the earlier result stands.
        if (rc == kKdl3Ok && calc != stored) {
            std::printf("[Kdl3Verify] CRC32 不一致: calc=0x%08X stored=0x%08X (%s)\n", calc, stored, path);
            rc = kKdl3BadCrc;
        }
    }
    std::fclose(f);
    return rc;
}
