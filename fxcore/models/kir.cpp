// Kir files and the per-unit IR names.
#include "fxcore/models/kir.h"

#include "platform/board/board_path.h"

#include <cstdio>
#include <cstring>

namespace {

// Tracks two file names for each unit, the one asked for and the one last loaded, and reads a file
// only when they differ. Kir_SetRequested just records a name; Kir_ApplyUnit does the disk read
// and fills the caller's buffer. The records have no lock of their own, so callers must serialise
// access.
constexpr uint32_t kUnits = 14;
constexpr char kIrDir[] = "/usr/local/R382/ir_data/";

// An empty requested name means nothing was asked for; an empty loaded name means no file is known
// to be in the buffer.
struct KirUnit {
    char requested[kKirNameSize];
    char loaded[kKirNameSize];
};
KirUnit s_Unit[kUnits];

// A null source becomes an empty name, and names over 63 characters are cut.
void CopyName(char* dst, const char* src)
{
    std::snprintf(dst, kKirNameSize, "%s", src ? src : "");
}

}  // namespace

void Kir_DefaultImpulse(float* buffer)
{
    if (!buffer)
        return;
    std::memset(buffer, 0, kKirBytes);
    // The last element is delay 0, so this response passes its input through unchanged.
    buffer[kKirTaps - 1] = 1.0f;
}

int32_t Kir_Load(const char* name, float* buffer)
{
    char path[256];
    std::snprintf(path, sizeof path, "%s%s", kIrDir, name ? name : "");
    BoardPath real(path);
    FILE* f = real.ok() ? std::fopen(real.c_str(), "rb") : nullptr;
    if (!f) {
        std::printf("[Kir] open 失敗: %s\n", path);
        return -1;
    }
    long size = -1;
    if (std::fseek(f, 0, SEEK_END) != 0 || (size = std::ftell(f)) < 0 || std::fseek(f, 0, SEEK_SET) != 0) {
        std::printf("[Kir] seek 失敗: %s\n", path);
        std::fclose(f);
        return -1;
    }
    // Requiring the exact size before reading keeps a wrong-sized file from touching the buffer.
    if (size != long(kKirBytes)) {
        std::printf("[Kir] サイズが %d でない: %ld (%s)\n", int(kKirBytes), size, path);
        std::fclose(f);
        return -1;
    }
    // A null buffer counts as 0 bytes read and so fails the check below. A short read may leave
    // the buffer partly overwritten.
    const std::size_t got = buffer ? std::fread(buffer, 1, kKirBytes, f) : 0;
    std::fclose(f);
    if (got != kKirBytes) {
        std::printf("[Kir] read 失敗: %lu/%d バイト (%s)\n", static_cast<unsigned long>(got), int(kKirBytes), path);
        return -1;
    }
    return 0;
}

void Kir_SetRequested(uint32_t unit, const char* name)
{
    if (unit < kUnits)
        CopyName(s_Unit[unit].requested, name);
}

// Makes the next Kir_ApplyUnit read the file again even when the requested name is unchanged.
void Kir_ForgetLoaded(uint32_t unit)
{
    if (unit < kUnits)
        s_Unit[unit].loaded[0] = '\0';
}

int32_t Kir_ApplyUnit(uint32_t unit, float* buffer)
{
    if (!buffer || unit >= kUnits)
        return -1;
    KirUnit& u = s_Unit[unit];
    // With no request, or a request already loaded, the buffer is left as it is and the call
    // succeeds.
    if (u.requested[0] == '\0' || std::strcmp(u.requested, u.loaded) == 0)
        return 0;
    if (Kir_Load(u.requested, buffer) == 0) {
        std::memcpy(u.loaded, u.requested, kKirNameSize);
        return 0;
    }
    // Replaces whatever a failed read left behind. Clearing the loaded name makes the next call
    // try the file again.
    Kir_DefaultImpulse(buffer);
    u.loaded[0] = '\0';
    return -1;
}

const char* Kir_RequestedName(uint32_t unit)
{
    return unit < kUnits ? s_Unit[unit].requested : nullptr;
}

const char* Kir_LoadedName(uint32_t unit)
{
    return unit < kUnits ? s_Unit[unit].loaded : nullptr;
}
