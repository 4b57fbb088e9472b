// Module file packer.
#include "platform/tools/efx/kdl3_pack.h"

#include "common/crc32.h"

#include <cstdio>
#include <cstring>

namespace {

// Lays out a module file in memory and seals it with a CRC, and moves whole files between disk and
// byte vectors. Build fills a zeroed buffer, then hands it to Seal, which must run last because
// the CRC covers the fields and payload written before it. A later change to those bytes needs a
// new Seal.
void Put32(std::vector<uint8_t>& b, std::size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b[at + i] = uint8_t(v >> (8 * i));
}

}  // namespace

void Kdl3Pack_Seal(std::vector<uint8_t>& file, const std::string& baseName, uint32_t crcAt)
{
    // Needs the 64-byte header and 16-byte trailer, and a CRC field inside the header; otherwise
    // the lengths below would wrap.
    if (file.size() < 80 || crcAt + 4 > 64)
        return;
    uint8_t field[64] = {};
    // At most 63 bytes are copied, so the field keeps a closing zero.
    std::memcpy(field, baseName.data(), baseName.size() < 63 ? baseName.size() : 63);
    uint32_t crc = Crc32_Update(0, field, sizeof field);
    // With crcAt 8 this covers bytes 12 to 63; bytes 0 to 11 and the trailer stay outside the CRC.
    crc = Crc32_Update(crc, file.data() + crcAt + 4, 64 - (crcAt + 4));
    crc = Crc32_Update(crc, file.data() + 64, file.size() - 80);
    Put32(file, crcAt, ~crc);
}

std::vector<uint8_t> Kdl3Pack_Build(const std::vector<uint8_t>& payload, const std::string& baseName,
                                    const Kdl3PackOptions& o)
{
    std::vector<uint8_t> f(128 + o.payloadGap + payload.size() + 16, 0);
    std::memcpy(f.data(), "KDL3", 4);
    Put32(f, 4, uint32_t(f.size()));
    Put32(f, 12, o.gen);
    Put32(f, 16, o.typeId);
    std::memcpy(f.data() + 20, o.version, 4);
    Put32(f, 96, o.payloadGap);
    Put32(f, 100, uint32_t(payload.size()));
    if (!payload.empty())
        std::memcpy(f.data() + 128 + o.payloadGap, payload.data(), payload.size());
    Kdl3Pack_Seal(f, baseName);
    return f;
}

bool Kdl3Pack_ReadFile(const std::string& path, std::vector<uint8_t>* bytes)
{
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f)
        return false;
    bytes->clear();
    uint8_t buf[4096];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
        bytes->insert(bytes->end(), buf, buf + n);
    bool ok = !std::ferror(f);
    std::fclose(f);
    return ok;
}

bool Kdl3Pack_WriteFile(const std::string& path, const std::vector<uint8_t>& bytes)
{
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return false;
    bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    // The close comes first in the expression, so it also happens after a short write.
    return std::fclose(f) == 0 && ok;
}
