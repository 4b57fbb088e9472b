#pragma once
// The patch change: turns a patch image into the running chain while audio
// runs, and the load clean-up of what the stored data cannot satisfy.
#include "fxcore/chain/patch/patch_data.h"

#include <cstdint>

struct PatchImage;

// Applies the image as patch n. prevNo is the patch being left, 0xFFFFFFFF
// when nothing is to be saved; notify sends the program change. Returns 1
// when the patch being left was queued for saving, else 0.
uint32_t PatchChange(const PatchImage* image, uint32_t n, uint32_t prevNo, uint32_t restart, uint32_t notify);
// Loads stored patch n (the empty patch when unreadable), applies it, makes it
// the stored copy and sets LastPatch to n. The result is PatchChange's.
uint32_t PatchChange_Load(uint32_t n, uint32_t prevNo, uint32_t restart, uint32_t notify);
// The load clean-up on g_CurPatch; 1 when it changed what must be installed.
uint32_t PatchChange_Cleanup(void);
// Clamps the unit's values in all five blocks to its installed package
// (nothing for a unit locked against edits).
void PatchChange_ClampUnit(uint32_t unit);

