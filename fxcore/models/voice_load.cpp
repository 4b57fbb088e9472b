// Voice files: raw signed 16-bit mono samples, no header.
#include "fxcore/models/voice_load.h"

#include "platform/board/board_path.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

// Builds the path under the voice directory, measures the file by seeking to its end and reads it
// in one call. Each failure closes the file if it was opened and returns 0 with *size_out
// untouched.
int VoiceLoad(const char* name, void* buffer, uint32_t capacity, uint32_t* size_out)
{
    if (!name || !name[0])
        return 0;
    char path[256];
    const int n = std::snprintf(path, sizeof path, "/usr/local/R382/voice/%s", name);
    // snprintf returns the length it needed, so 256 or more means the path was cut and could name
    // another file.
    if (n < 0 || static_cast<size_t>(n) >= sizeof path)
        return 0;
    BoardPath mapped(path);
    FILE* f = mapped.ok() ? std::fopen(mapped.c_str(), "rb") : nullptr;
    if (!f) {
        std::printf("[VoiceLoad] Cannot open file: %s\n", path);
        return 0;
    }
    long size = -1;
    if (std::fseek(f, 0, SEEK_END) == 0)
        size = std::ftell(f);
    if (size < 0 || std::fseek(f, 0, SEEK_SET) != 0) {
        std::printf("[VoiceLoad] ftell failed: %s\n", path);
        std::fclose(f);
        return 0;
    }
    // A file that does not fit is refused before anything is read.
    if (static_cast<unsigned long>(size) > capacity || !buffer) {
        std::fclose(f);
        return 0;
    }
    // An empty file gets here too: zero bytes read equal size 0, so it counts as success.
    if (std::fread(buffer, 1, static_cast<size_t>(size), f) != static_cast<size_t>(size)) {
        std::printf("[VoiceLoad] Read error: %s\n", path);
        std::fclose(f);
        return 0;
    }
    std::fclose(f);
    if (size_out)
        *size_out = static_cast<uint32_t>(size);
    return 1;
}
