// Module loader: payload -> private temporary file -> dlopen -> file removed.
#include "fxcore/chain/module/dloader.h"

#include "platform/board/board_path.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Keeps a fixed table of dlopen handles in which a null entry means free and the index is the slot
// number callers hold. Loading fills the lowest free entry, entry lookup reads it, and closing
// empties it so the number can be given out again. The table has no lock of its own, so calls that
// change it must not overlap.
void* s_Slots[kDLoaderSlots];

// The payload goes to a file of its own in the system's temporary folder
// (owner-only, executable mappings allowed), never into the working directory.
constexpr const char* kTempTemplate = "/tmp/kdl_XXXXXX";

}  // namespace

int DLoader_Init(void)
{
    // Entries are dropped without dlclose, so a module still loaded here would stay mapped with no
    // slot left to close it by.
    for (auto& s : s_Slots)
        s = nullptr;
    return 0;
}

int DLoader_Load(const DLoaderPayload* payload, uint32_t* outSlot)
{
    if (!payload || !payload->bytes || payload->size == 0 || !outSlot)
        return kDLoaderBadArgs;
    // The slot count doubles as "none found", since valid slots run from 0 to 19.
    uint32_t slot = kDLoaderSlots;
    for (uint32_t i = 0; i < kDLoaderSlots; ++i)
        if (!s_Slots[i]) {
            slot = i;
            break;
        }
    if (slot == kDLoaderSlots) {
        std::fprintf(stderr, "[DLoader] Error: No free handles available.\n");
        return kDLoaderNoSlot;
    }
    BoardPath tmpl(kTempTemplate);
    // mkstemp replaces the X characters in place, so it needs a writable copy, which afterwards
    // holds the real file name.
    char path[1024];
    std::snprintf(path, sizeof path, "%s", tmpl.c_str());
    int fd = tmpl.ok() ? mkstemp(path) : -1;
    if (fd < 0) {
        std::fprintf(stderr, "[DLoader] Error: Failed to create temp file: %s\n",
                     std::strerror(tmpl.ok() ? errno : ENAMETOOLONG));
        return kDLoaderFailed;
    }
    ssize_t n = write(fd, payload->bytes, payload->size);
    // A short write counts as failure too, because a truncated library must not reach dlopen.
    if (n < 0 || uint64_t(n) != payload->size) {
        std::fprintf(stderr, "[DLoader] Error: Failed to write data to temp file.\n");
        close(fd);
        unlink(path);
        return kDLoaderFailed;
    }
    close(fd);
    chmod(path, 0700);
    // RTLD_NOW makes unresolved symbols fail here rather than at a first call; RTLD_LOCAL keeps
    // one module's symbols out of the lookups of others.
    void* handle = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    // An existing mapping outlives the file name, so the name goes whether or not the link
    // succeeded.
    unlink(path);
    if (!handle) {
        const char* err = dlerror();
        std::fprintf(stderr, "[DLoader] dlopen failed: %s\n", err ? err : "unknown error");
        return kDLoaderFailed;
    }
    s_Slots[slot] = handle;
    *outSlot = slot;
    return kDLoaderOk;
}

int DLoader_Close(uint32_t slot)
{
    if (slot >= kDLoaderSlots || !s_Slots[slot])
        return kDLoaderBadSlot;
    // This may unmap the module's code, so getters obtained from the slot must be out of use by
    // now.
    dlclose(s_Slots[slot]);
    s_Slots[slot] = nullptr;
    return kDLoaderOk;
}

int DLoader_GetEntry(uint32_t slot, FxPackageGetter* outGetter)
{
    if (slot >= kDLoaderSlots || !s_Slots[slot])
        return kDLoaderBadSlot;
    if (!outGetter)
        return kDLoaderBadArgs;
    // Clears any older error, so the text printed below belongs to this lookup.
    dlerror();
    void* sym = dlsym(s_Slots[slot], "GetFxPackage");
    if (!sym) {
        const char* err = dlerror();
        std::fprintf(stderr, "[DLoader] GetEntryPoint failed: %s\n", err ? err : "symbol not found");
        return kDLoaderNoSymbol;
    }
    *outGetter = reinterpret_cast<FxPackageGetter>(sym);
    return kDLoaderOk;
}

uint32_t DLoader_UsedSlots(void)
{
    uint32_t n = 0;
    for (auto* s : s_Slots)
        n += s != nullptr;
    return n;
}
