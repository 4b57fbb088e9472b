// The FWU metadata reader on arbitrary flash contents: the input split into the
// two copies. The result must agree with the CRC rule and the buffer with the
// bytes read.
#include "common/fwu_metadata.h"

#include "common/crc32.h"
#include "platform/board/board_path.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>
#include <sys/stat.h>
#include <unistd.h>

namespace {
// Empty until the first input has made the directory. Later inputs use the same one and overwrite
// its two files.
std::string s_Root;

void s_Write(const char* dev, const uint8_t* p, std::size_t n)
{
    std::string path = s_Root + dev;
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        std::abort();
    // An empty copy still creates an empty file. The write is skipped because the pointer may be
    // null for an empty input.
    if (n)
        std::fwrite(p, 1, n, f);
    std::fclose(f);
}

// The CRC covers everything after its own four bytes and is stored low byte first. The caller
// makes sure that a full record is there.
void s_FixCrc(uint8_t* p)
{
    uint32_t c = Crc32_Update(0, p + 4, kFwuMetadataSize - 4);
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<uint8_t>(c >> (8 * i));
}

// The files go first, then the directories from the inside out, as rmdir removes only empty ones.
void s_Cleanup(void)
{
    for (const char* dev : {"/dev/mtd2", "/dev/mtd3"})
        unlink((s_Root + dev).c_str());
    rmdir((s_Root + "/dev").c_str());
    rmdir(s_Root.c_str());
}

// The rule the reader is held to: a copy counts only if it has the full length and its stored CRC
// matches.
bool s_Valid(const uint8_t* p, std::size_t n)
{
    if (n < kFwuMetadataSize)
        return false;
    uint32_t stored = p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24;
    return stored == Crc32_Update(0, p + 4, kFwuMetadataSize - 4);
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    if (s_Root.empty()) {
        char tmpl[] = "/tmp/fwufuzz.XXXXXX";
        if (!mkdtemp(tmpl))
            std::abort();
        s_Root = tmpl;
        std::string dev = s_Root + "/dev";
        if (mkdir(dev.c_str(), 0755) != 0)
            std::abort();
        setenv("BOARD_ROOT", s_Root.c_str(), 1);
        BoardPath_Reset();
        std::atexit(s_Cleanup);
    }
    // Byte 0: where the input splits, and whether a copy gets a CRC that holds.
    std::vector<uint8_t> in(data, data + size);
    // Copied out first, since this byte is also the start of the first copy and s_FixCrc may
    // overwrite it.
    const uint8_t ctl = size ? in[0] : 0;
    // The low six bits pick the split in steps of 1/63: for 126 bytes, 32 gives 32 * 126 / 63 = 64
    // and 63 gives all 126 to the first copy.
    std::size_t cut = size ? (ctl & 0x3F) * size / 63 : 0;
    uint8_t* a = in.data();
    uint8_t* b = in.data() + cut;
    std::size_t na = cut, nb = size - cut;
    if ((ctl & 0x40) && na >= kFwuMetadataSize)
        s_FixCrc(a);
    if ((ctl & 0x80) && nb >= kFwuMetadataSize)
        s_FixCrc(b);
    s_Write("/dev/mtd2", a, na);
    s_Write("/dev/mtd3", b, nb);

    uint8_t out[kFwuMetadataSize];
    int r = FWU_METADATA_Read(out);
    // A valid first copy must win whatever the second holds, and the second counts only when the
    // first fails. With neither valid, only the result 1 is checked, not the buffer.
    if (s_Valid(a, na)) {
        if (r != 0 || std::memcmp(out, a, kFwuMetadataSize) != 0)
            std::abort();
    } else if (s_Valid(b, nb)) {
        if (r != 0 || std::memcmp(out, b, kFwuMetadataSize) != 0)
            std::abort();
    } else if (r != 1) {
        std::abort();
    }
    return 0;
}
