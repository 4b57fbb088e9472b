#pragma once
// Writes a master list to efx_list.json: {"effects": [...]} with Order,
// FileName, Favorite and IsLoaded per entry in the given order. Favorite comes
// from the current file's element of the same FileName. The file is replaced
// atomically; KdlVersion and UiVersion are written back by the next
// MakeEffectList.
#include "fxcore/chain/registry/make_effect_list.h"

#include <cstdint>

// 1 saved, 0 not saved (the old file stays).
int EfxListWriter_Save(const EfxListEntry* entries, uint32_t count);
