// libFuzzer target: the image table check on any 128 bytes and body size. Its
// verdict and its last line must agree with a plain reading of the rules.
#include "fxcore/net/cloud/kimg_table.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <unistd.h>

namespace {
// Judges the table check against a second, plain reading of the same rules and aborts when the two
// disagree. The check reports through stdout, so the initializer points stdout at a file, and each
// run empties that file, makes the call and takes the last line into s_Log.
std::string s_Log;

uint32_t s_Le(const uint8_t* p, int n)
{
    uint32_t v = 0;
    for (int i = n - 1; i >= 0; --i)
        v = v << 8 | p[i];
    return v;
}

// The line the check must end on, or "" when the table is good.
std::string s_Expected(const uint8_t* h, std::size_t body)
{
    char line[160];
    // The first broken rule decides the message, so these tests must stay in the order the check
    // uses.
    if (std::memcmp(h, "KIMG", 4) != 0)
        return "[OtaApply] KIMG magic mismatch";
    if (s_Le(h + 4, 2) != 1 || s_Le(h + 6, 2) != 128) {
        std::snprintf(line, sizeof line, "[OtaApply] KIMG format/size mismatch (fmt=%u, hsz=%u)", s_Le(h + 4, 2),
                      s_Le(h + 6, 2));
        return line;
    }
    const int count = h[8];
    // Eight entries end at 16 + 14 * 8 = 128, the table's last byte, so this bound keeps the loop
    // below inside h.
    if (count < 1 || count > 8)
        return "[OtaApply] KIMG image_count invalid: " + std::to_string(count);
    unsigned long long end = 128;
    std::set<int> types;
    const std::set<int> writable = {1, 2, 4, 5, 7};
    for (int i = 0; i < count; ++i) {
        const uint8_t* p = h + 16 + 14 * i;
        const int type = p[0];
        if (s_Le(p + 2, 4) != end || s_Le(p + 6, 4) == 0)
            return "[OtaApply] KIMG entry not contiguous";
        end += s_Le(p + 6, 4);
        // A repeated type can't also be unwritable, since its first copy would have returned
        // below.
        if (!types.insert(type).second)
            return "[OtaApply] KIMG duplicated type";
        if (!writable.count(type))
            return "[OtaApply] KIMG type " + std::to_string(type) + " is not OTA-updatable";
    }
    if (end != body) {
        // The sum is 64 bits wide but printed as 32: one entry of size 0xFFFFFFFF gives end
        // 4294967423, shown as 127.
        std::snprintf(line, sizeof line, "[OtaApply] KIMG total mismatch: table end=%u, body=%zu",
                      static_cast<unsigned>(end), body);
        return line;
    }
    return "";
}

std::string s_LastLine()
{
    std::fflush(stdout);
    s_Log.assign(4096, '\0');
    // pread leaves the file offset that stdout writes at untouched; a failed or empty read gives
    // "".
    ssize_t n = pread(fileno(stdout), &s_Log[0], s_Log.size(), 0);
    s_Log.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
    while (!s_Log.empty() && s_Log.back() == '\n')
        s_Log.pop_back();
    std::size_t nl = s_Log.rfind('\n');
    return nl == std::string::npos ? s_Log : s_Log.substr(nl + 1);
}
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // The check's lines go to a file that each run reads back.
    char path[] = "/tmp/kimgfuzz.XXXXXX";
    int fd = mkstemp(path);
    if (fd < 0 || !std::freopen(path, "w+", stdout))
        std::abort();
    close(fd);
    // The name may go only after freopen has opened it; the file itself lives on while stdout
    // holds it.
    unlink(path);
    return 0;
}

// Input: the 128 table bytes (missing ones are 0), then the body size (8 bytes,
// little-endian; when absent, the input's length).
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    uint8_t h[kKimgHeaderSize] = {};
    std::memcpy(h, data, size < sizeof h ? size : sizeof h);
    std::size_t body = size;
    if (size >= sizeof h + 8) {
        body = 0;
        for (int i = 7; i >= 0; --i)
            body = body << 8 | data[sizeof h + i];
    }
    // Rewinding first flushes pending output and moves the offset to 0; otherwise the next line
    // would land past a gap of zero bytes.
    std::rewind(stdout);
    if (ftruncate(fileno(stdout), 0) != 0)
        std::abort();

    KimgTable t;
    // A non-zero fill makes fields that the check forgot to set show up below.
    std::memset(&t, 0xA5, sizeof t);
    const int rc = KimgTable_Read(h, body, &t);
    const std::string want = s_Expected(h, body);
    const std::string last = s_LastLine();
    if (want.empty()) {
        if (rc != 0)
            std::abort();
        uint32_t types = 0;
        uint64_t end = 128;
        for (int i = 0; i < t.count; ++i) {
            if (t.entries[i].offset != end || t.entries[i].size == 0 || t.entries[i].type > 7)
                std::abort();
            end += t.entries[i].size;
            types |= 1u << t.entries[i].type;
        }
        // 0xB6 has bits 1, 2, 4, 5 and 7 set, the same types as the writable set in s_Expected.
        if (t.count != h[8] || end != body || types != t.types || (types & ~0xB6u))
            std::abort();
    } else if (rc != -1 || last != want) {
        std::fprintf(stderr, "want \"%s\", got \"%s\" (rc %d)\n", want.c_str(), last.c_str(), rc);
        std::abort();
    }
    return 0;
}
