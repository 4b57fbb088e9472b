// Type memory.
#include "fxcore/chain/module/type_memory.h"

#include "fxcore/chain/module/dll_system.h"
#include "fxcore/chain/patch/patch_data.h"
#include "fxcore/chain/module/unit_standin.h"

#include <utility>

namespace {

// Remembers a unit's scene parameters for each type it has had, so a return to that type can bring
// them back. Store snapshots the unit under the type being left; Restore puts back a matching
// record or builds defaults from the installed type. The public calls clear the memory on first
// use.
struct TypeRecord {
    uint32_t type;
    UnitPrm scene[kSceneCount];
};

struct UnitMemory {
    TypeRecord rec[kTypeMemoryRecords];
    // Next record to overwrite. It advances only for a type not yet stored, so the 21st type
    // replaces the one added first, even if that was used recently.
    uint32_t next;
};

UnitMemory s_Mem[kUnitCount];
// Zeroed records would read as type 0, so the free marker must be written before the first search.
bool s_Ready = false;

void Ready(void)
{
    if (!s_Ready)
        TypeMemory_Clear();
}

TypeRecord* Find(uint32_t type, uint32_t unit)
{
    for (auto& r : s_Mem[unit].rec)
        if (r.type == type)
            return &r;
    return nullptr;
}

}  // namespace

void TypeMemory_Clear(void)
{
    for (auto& m : s_Mem) {
        for (auto& r : m.rec)
            r = TypeRecord{kTypeMemoryFree, {}};
        m.next = 0;
    }
    s_Ready = true;
}

void TypeMemory_Store(uint32_t oldType, uint32_t unit)
{
    if (unit >= kUnitCount)
        return;
    Ready();
    TypeRecord* r = Find(oldType, unit);
    if (!r) {
        UnitMemory& m = s_Mem[unit];
        r = &m.rec[m.next % kTypeMemoryRecords];
        m.next = (m.next + 1) % kTypeMemoryRecords;
    }
    r->type = oldType;
    SceneState_SnapshotUnit(unit, r->scene);
}

void TypeMemory_Restore(uint32_t newType, uint32_t unit)
{
    if (unit >= kUnitCount)
        return;
    Ready();
    if (const TypeRecord* r = Find(newType, unit)) {
        SceneState_RestoreUnit(unit, r->scene);
        SceneState_ClearModes(unit);
        return;
    }
    SceneState_ResetUnit(unit);
    const uint32_t scene = g_CurScene < kUnitBlockCount ? g_CurScene : 0;
    const UnitPrm& cur = g_CurPatch.unit[scene][unit];
    const uint32_t records = DllSystem_GetPrmRecNum(unit);
    UnitPrm fresh[kSceneCount];
    for (auto& f : fresh) {
        // Each scene gets the current on/off state and type, then defaults from word 2 on; words
        // past the type's record count become 0.
        f = UnitPrm{};
        f.word[0] = cur.word[0];
        f.word[1] = cur.word[1];
        for (uint32_t rec = 2; rec < kUnitPrmWords; ++rec)
            f.word[rec] = rec < records ? DllSystem_GetPrmInit(unit, rec) : 0;
    }
    SceneState_RestoreUnit(unit, fresh);
}

void TypeMemory_Swap(uint32_t a, uint32_t b)
{
    if (a >= kUnitCount || b >= kUnitCount || a == b)
        return;
    Ready();
    // Exchanges the full histories, so each follows its effect when two units trade places.
    std::swap(s_Mem[a], s_Mem[b]);
}

uint32_t TypeMemory_Has(uint32_t type, uint32_t unit)
{
    if (unit >= kUnitCount)
        return 0;
    Ready();
    return Find(type, unit) ? 1u : 0u;
}
