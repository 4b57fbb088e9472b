// Factory presets.
#include "fxcore/chain/patch/preset_patch.h"

#include "fxcore/chain/settings/data_store.h"
#include "fxcore/chain/patch/patch_data.h"
#include "fxcore/chain/patch/patch_store.h"
#include "platform/board/board_path.h"

#include <cstdio>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Fills the user's patch slots from factory files, one slot at a time. Each preset is read whole
// into s_Raw and only then handed to PatchStoreRaw, so an incomplete read never reaches the user's
// slot. A slot that fails is logged and counted, and the loop goes on with the next one. Both
// public calls hold s_Lock for their whole run because they share that one buffer.
constexpr const char* kPresetDir = "/usr/share/R382/preset_data/patch";

std::mutex s_Lock;
RawPatchFile s_Raw;

// Reads preset n whole (1..40960 bytes); 0 or -1.
int s_ReadPreset(uint32_t n)
{
    // Cleared first so that a failed read leaves the buffer marked empty instead of keeping the
    // size of the previous slot.
    s_Raw.size = 0;
    char path[96];
    std::snprintf(path, sizeof path, "%s/PATCH%03u.kptc", kPresetDir, n);
    BoardPath real(path);
    int fd = real.ok() ? open(real.c_str(), O_RDONLY | O_CLOEXEC) : -1;
    if (fd < 0)
        return -1;
    struct stat st;
    int r = -1;
    // The size is bounded before any byte goes into s_Raw.data, and s_Raw.size is set only after
    // the full read has succeeded.
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0 && st.st_size <= kRawPatchMax &&
        ReadFull(fd, s_Raw.data, static_cast<std::size_t>(st.st_size)) == 0) {
        s_Raw.size = static_cast<uint32_t>(st.st_size);
        r = 0;
    }
    close(fd);
    return r;
}

bool s_UserFileExists(uint32_t n)
{
    char path[64];
    PatchStore_FilePath(n, path, sizeof path);
    BoardPath real(path);
    struct stat st;
    return real.ok() && stat(real.c_str(), &st) == 0;
}

// Copies preset n into the user's folder; true when written.
bool s_Copy(uint32_t n)
{
    if (s_ReadPreset(n) != 0) {
        std::printf("[PresetPatch] WARN: preset unreadable for slot %d (%s/PATCH%03d.kptc). Skipped.\n",
                    static_cast<int>(n), kPresetDir, static_cast<int>(n));
        return false;
    }
    if (PatchStoreRaw(n, &s_Raw) != 0) {
        std::printf("[PresetPatch] WARN: store failed for slot %d. Skipped.\n", static_cast<int>(n));
        return false;
    }
    return true;
}

}  // namespace

int32_t PresetPatch_Restore(void)
{
    std::lock_guard<std::mutex> g(s_Lock);
    int restored = 0, failed = 0;
    for (uint32_t n = 0; n < kPatchCount; ++n) {
        // Only the presence of the file is tested, so a user file that exists but cannot be loaded
        // is kept as well.
        if (s_UserFileExists(n))
            continue;
        if (s_Copy(n))
            ++restored;
        else
            ++failed;
    }
    // The kept count is what remains: of 200 slots with 5 restored and 1 failed, 194 are reported
    // as kept.
    std::printf("[PresetPatch] Restore missing: %d restored, %d failed, %d kept\n", restored, failed,
                static_cast<int>(kPatchCount) - restored - failed);
    return restored;
}

int32_t PresetPatch_LoadAll(void)
{
    std::lock_guard<std::mutex> g(s_Lock);
    int skipped = 0;
    for (uint32_t n = 0; n < kPatchCount; ++n)
        if (!s_Copy(n))
            ++skipped;
    if (skipped > 0)
        std::printf("[PresetPatch] Loaded with %d skipped slot(s).\n", skipped);
    else
        std::printf("[PresetPatch] All %d presets loaded.\n", static_cast<int>(kPatchCount));
    return skipped;
}
