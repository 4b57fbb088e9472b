// The sync request: re-orders the master list.
#include "fxcore/chain/registry/efx_list_sync.h"

#include "fxcore/chain/module/dll_system.h"
#include "fxcore/chain/registry/efx_list.h"
#include "fxcore/chain/registry/efx_list_change.h"
#include "fxcore/chain/registry/efx_list_tail.h"
#include "fxcore/chain/registry/efx_list_writer.h"
#include "fxcore/chain/abi/fx_edit_lock.h"
#include "fxcore/chain/registry/make_effect_list.h"

#include <cstdio>
#include <cstring>

namespace {

// Applies the editor's order to the master list without letting it drop effects or change what is
// loaded. Records are decoded into s_List, checked and compared with the master under both locks,
// and master entries the request left out are appended. If nothing differs, it returns without a
// save, fade or patch reload. Otherwise the list is saved, the registry rebuilt and
// EfxListTail_Run finishes and unlocks. The smallest record is 5 bytes, so 16384 bytes hold at
// most 3276, and the extra place takes a broken last one.
constexpr uint32_t kMaxIncoming = kEfxListBufferSize / 5 + 1;

uint8_t s_Work[kEfxListBufferSize];
EfxListEntry s_List[kMaxIncoming + kEfxMasterMax];

// Count of records, or -1 with the failing record in *index.
int Decode(const uint8_t* p, uint32_t length, int32_t* index)
{
    uint32_t pos = 0;
    int n = 0;
    while (pos < length) {
        *index = n;
        // Three order bytes must be followed by at least one more byte for the name.
        if (length - pos <= 3)
            return -1;
        EfxListEntry& e = s_List[n];
        // The low seven bits come first: the bytes 5, 1, 0 give 5 + 128 = 133.
        e.order = int32_t(uint32_t(p[pos]) | uint32_t(p[pos + 1]) << 7 | uint32_t(p[pos + 2]) << 14);
        pos += 3;
        const uint32_t used = EfxList_TakeName(p + pos, length - pos, e.fileName);
        if (!used)
            return -1;
        e.favorite = 0;
        e.isLoaded = 0;
        pos += used;
        ++n;
    }
    *index = -1;
    return n;
}

bool InList(int n, const char* name)
{
    for (int i = 0; i < n; ++i)
        if (std::strcmp(s_List[i].fileName, name) == 0)
            return true;
    return false;
}

}  // namespace

int EfxListSync(uint32_t* outChanged, int32_t* outIndex)
{
    uint32_t dummyChanged;
    int32_t dummyIndex;
    uint32_t* changedOut = outChanged ? outChanged : &dummyChanged;
    int32_t* indexOut = outIndex ? outIndex : &dummyIndex;
    *changedOut = 0;
    *indexOut = -1;

    const uint32_t length = EfxListChange_Take(s_Work);
    int32_t index = -1;
    int n = Decode(s_Work, length, &index);
    if (n < 0) {
        EfxListChange_Release();
        *indexOut = index;
        return 2;
    }

    FxEditLock_Lock("EfxListSync");
    EfxList_Lock();
    bool changed = false;
    int32_t largest = 0;
    for (int i = 0; i < n; ++i) {
        EfxListEntry& e = s_List[i];
        // Only the i entries before this one are searched, so the second of two equal names is the
        // one reported.
        if (!e.fileName[0] || std::strchr(e.fileName, '/') || InList(i, e.fileName)) {
            EfxList_Unlock();
            FxEditLock_Unlock();
            EfxListChange_Release();
            *indexOut = i;
            return 2;
        }
        const EfxListEntry* m = MakeEffectList_FindMaster(e.fileName);
        // The request carries no load flag: routing types are always loaded, known effects keep
        // the master's flag, and unknown ones start unloaded.
        if (DllSystem_RoutingTypeOfName(e.fileName))
            e.isLoaded = 1;
        else
            e.isLoaded = m ? m->isLoaded : 0;
        if (!m || m->order != e.order || m->isLoaded != e.isLoaded)
            changed = true;
        if (e.order > largest)
            largest = e.order;
    }
    int count = n;
    for (uint32_t i = 0; i < MakeEffectList_MasterCount(); ++i) {
        const EfxListEntry* m = MakeEffectList_Master(i);
        if (InList(count, m->fileName))
            continue;
        EfxListEntry& e = s_List[count++];
        e = *m;
        // Left-out entries are numbered on from the highest Order received: after 1, 2 and 7 they
        // get 8, 9 and so on, in master order.
        e.order = ++largest;
        std::printf("[DllSystem] Warning: %s is not in the master list. Kept at the end.\n", m->fileName);
        changed = true;
    }

    // Both cases leave before anything is written. If changed is set here, the list must be too
    // long, hence the 5.
    if (count > int(kEfxMasterMax) || !changed) {
        EfxList_Unlock();
        FxEditLock_Unlock();
        EfxListChange_Release();
        return changed ? 5 : 0;
    }
    const int saved = EfxListWriter_Save(s_List, uint32_t(count));
    MakeEffectList();
    *changedOut = 1;
    // The sound has not been faded yet, so the tail is told to do it.
    EfxListTail_Run(false);
    EfxListChange_Release();
    return saved ? 0 : 1;
}
