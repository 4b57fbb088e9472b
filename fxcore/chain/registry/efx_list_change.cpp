// The effect-list buffer and the change request (which effects are loaded).
#include "fxcore/chain/registry/efx_list_change.h"

#include "fxcore/chain/module/dll_system.h"
#include "fxcore/chain/registry/efx_list.h"
#include "fxcore/chain/registry/efx_list_tail.h"
#include "fxcore/chain/registry/efx_list_writer.h"
#include "fxcore/chain/abi/fx_edit_lock.h"
#include "fxcore/chain/registry/make_effect_list.h"
#include "fxcore/core/audio/engine/output.h"
#include "platform/board/board_path.h"

#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Carries one effect-list request from a command handler to "Main" and applies the load flags in
// it. Put or Get marks the buffer busy, Take copies it out without freeing it, and Release makes
// room for the next request. EfxListChange decodes the copy into s_Records, checks every record
// before touching anything, then writes the updated master list, deletes the files of unloaded
// effects and rebuilds the registry. FxEditLock is taken before the registry mutex, and
// EfxListTail_Run gives both back.
constexpr uint32_t kMaxRecords = 158;

struct ListBuffer {
    std::mutex lock;
    uint8_t data[kEfxListBufferSize];
    uint32_t length = 0;
    bool busy = false;
};
ListBuffer s_Buf;

struct ChangeRecord {
    char fileName[64];
    uint32_t isLoaded;
};

// The request as the operation sees it; used by "Main" alone.
uint8_t s_Work[kEfxListBufferSize];
ChangeRecord s_Records[kMaxRecords];
EfxListEntry s_List[kEfxMasterMax];

// Records of {IsLoaded byte, NUL-terminated name of 1..63}; count, or -1 with
// the failing record in *index.
int Decode(const uint8_t* p, uint32_t length, int32_t* index)
{
    // An empty request is refused with index -1, as there is no record to blame.
    if (length == 0) {
        *index = -1;
        return -1;
    }
    uint32_t pos = 0;
    int n = 0;
    while (pos < length) {
        *index = n;
        // The count is tested before s_Records[n] is written, so a record too many fails with
        // index 158. The flag byte must be 0 or 1.
        if (n >= int(kMaxRecords) || p[pos] > 1)
            return -1;
        const uint32_t flag = p[pos++];
        // A flag as the very last byte leaves a length of 0, in which no name is found, so the
        // request is refused. For the bytes 1, 'A', 'B', NUL the name takes 3 and the next record
        // starts at offset 4.
        const uint32_t used = EfxList_TakeName(p + pos, length - pos, s_Records[n].fileName);
        if (!used)
            return -1;
        s_Records[n].isLoaded = flag;
        pos += used;
        ++n;
    }
    *index = -1;
    return n;
}

std::string EffectPath(const char* name, const char* ext)
{
    return std::string(kEfxDataDir) + name + ext;
}

bool FileExists(const std::string& path)
{
    BoardPath real(path.c_str());
    struct stat st;
    return real.ok() && stat(real.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// 0, or the result code with the failing record.
int Check(int n, int32_t* index)
{
    for (int i = 0; i < n; ++i) {
        const ChangeRecord& r = s_Records[i];
        *index = i;
        // Names become part of file paths that may be deleted, so a slash is refused before any
        // path is built.
        if (std::strchr(r.fileName, '/'))
            return 2;
        // Routing types need neither a master entry nor a module file, but they cannot be
        // unloaded.
        if (DllSystem_RoutingTypeOfName(r.fileName)) {
            if (!r.isLoaded)
                return 4;
            continue;
        }
        if (!MakeEffectList_FindMaster(r.fileName))
            return 3;
        // Only loading needs the module file; an effect can be unloaded when its file is already
        // gone.
        if (r.isLoaded && !FileExists(EffectPath(r.fileName, ".kdl3")))
            return 3;
    }
    *index = -1;
    return 0;
}

void RemoveEffectFiles(const char* name)
{
    // Each file is tried on its own, so a missing one does not keep the others from being removed.
    for (const char* ext : {".kdl3", ".json", ".lz4"}) {
        const std::string path = EffectPath(name, ext);
        BoardPath real(path.c_str());
        if (real.ok() && unlink(real.c_str()) == 0)
            std::printf("[DllSystem] Removed %s\n", path.c_str());
    }
}

}  // namespace

int EfxListChange_Put(const uint8_t* bytes, uint32_t length)
{
    if (!bytes || length > kEfxListBufferSize)
        return 0;
    std::lock_guard<std::mutex> g(s_Buf.lock);
    // Refusing while busy keeps a waiting request from being overwritten before its consumer has
    // released it.
    if (s_Buf.busy)
        return 0;
    std::memcpy(s_Buf.data, bytes, length);
    s_Buf.length = length;
    s_Buf.busy = true;
    return 1;
}

uint8_t* EfxListChange_Get(uint32_t length)
{
    if (length < 1 || length > kEfxListBufferSize)
        return nullptr;
    std::lock_guard<std::mutex> g(s_Buf.lock);
    if (s_Buf.busy)
        return nullptr;
    s_Buf.length = length;
    s_Buf.busy = true;
    // The caller fills the memory after the lock is gone. The operation that consumes it must
    // therefore be started only once all the bytes are in place.
    return s_Buf.data;
}

uint32_t EfxListChange_Take(uint8_t* out)
{
    std::lock_guard<std::mutex> g(s_Buf.lock);
    if (!s_Buf.busy)
        return 0;
    // out must hold the full 16384 bytes, since the stored length may be that large. The buffer
    // stays busy until Release.
    std::memcpy(out, s_Buf.data, s_Buf.length);
    return s_Buf.length;
}

void EfxListChange_Release(void)
{
    std::lock_guard<std::mutex> g(s_Buf.lock);
    s_Buf.busy = false;
    s_Buf.length = 0;
}

int EfxListChange(int32_t* outIndex)
{
    int32_t index = -1;
    const uint32_t length = EfxListChange_Take(s_Work);
    const int n = Decode(s_Work, length, &index);
    // No lock is held yet, so only the buffer has to be freed on this path.
    if (n < 0) {
        EfxListChange_Release();
        if (outIndex)
            *outIndex = index;
        return 2;
    }

    FxEditLock_Lock("EfxListChange");
    EfxList_Lock();
    int code = Check(n, &index);
    // Nothing has been changed or faded at this point, so the locks are simply returned in reverse
    // order.
    if (code != 0) {
        EfxList_Unlock();
        FxEditLock_Unlock();
        EfxListChange_Release();
        if (outIndex)
            *outIndex = index;
        return code;
    }

    Output_FadeOut();
    const uint32_t count = MakeEffectList_MasterCount();
    // Starts from a copy of every master entry, so effects that the request does not name keep
    // their flag and order. Routing types are left as they are.
    for (uint32_t i = 0; i < count; ++i) {
        s_List[i] = *MakeEffectList_Master(i);
        for (int r = 0; r < n; ++r)
            if (!DllSystem_RoutingTypeOfName(s_Records[r].fileName) &&
                std::strcmp(s_Records[r].fileName, s_List[i].fileName) == 0)
                s_List[i].isLoaded = s_Records[r].isLoaded;
    }
    const int saved = EfxListWriter_Save(s_List, count);
    // With the list unsaved the old file still names these modules: keep them.
    if (saved)
        for (int r = 0; r < n; ++r)
            if (!s_Records[r].isLoaded)
                RemoveEffectFiles(s_Records[r].fileName);
    // The rebuild must run while the registry mutex is held; the tail releases it. Passing true
    // tells the tail that the sound is already faded out.
    MakeEffectList();
    EfxListTail_Run(true);
    EfxListChange_Release();
    if (outIndex)
        *outIndex = -1;
    return saved ? 0 : 1;
}
