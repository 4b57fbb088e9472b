#pragma once
// The parts of a patch that keep a working copy of their own: the scene
// records, the scene footswitch modes and the on/off-assign banks. Each takes
// its copy from the edit buffer at a patch change (load) and puts it back
// before the patch is stored or left (store). A part takes its fixed place in
// the table when it is enabled; the patch change and the store walk the table
// in slot order, as a device stack walks its class drivers, and name no part.
#include <cstdint>

enum PatchPartSlot : uint32_t {
    kPatchPartSceneState = 0,
    kPatchPartSceneSlot,
    kPatchPartOnOffAssign,
    kPatchPartCount,
};

struct PatchPart {
    void (*load)(void);
    void (*store)(void);
};

// The part stays the caller's; null empties the slot.
void PatchPart_Register(uint32_t slot, const PatchPart* part);
// One slot's load or store; nothing for an empty slot.
void PatchPart_Load(uint32_t slot);
void PatchPart_Store(uint32_t slot);
// Every registered part's load, then every store, in slot order.
void PatchPart_LoadAll(void);
void PatchPart_StoreAll(void);
