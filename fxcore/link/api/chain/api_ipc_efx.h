#pragma once
// The notifications of the effect registry's and the libraries' apply work:
// the results that "Main" reports after the requests of ipc_efx.h.
#include "fxcore/models/model_lib.h"

#include <cstdint>

// NTF 262, 264, 266: the reload's ListApplyResult as given.
void API_Ipc_NotifyIrListApplyResult(const ListApplyResult* result);
void API_Ipc_NotifyNamListApplyResult(const ListApplyResult* result);
void API_Ipc_NotifyDazListApplyResult(const ListApplyResult* result);
// The next two read the count and mask under the edit lock, then the registry
// mutex: never called with the registry mutex held.
// NTF 270 {0 when rebuilt (ok), else 1; -1; registry entries; missing-unit mask}.
void API_Ipc_NotifyEfxListApplyResult(int ok);
// NTF 276 {code, index, registry entries, missing-unit mask}.
void API_Ipc_NotifyEfxListChangeResult(uint32_t code, int32_t index);
// NTF 277 {code, updated, index}.
void API_Ipc_NotifyEfxListSyncResult(uint32_t code, uint32_t updated, int32_t index);
// NTF 272 {0 and size, or 1 and 0}.
void API_Ipc_NotifyEfxUsageDone(int ok, uint32_t size);
// NTF 267, no payload.
void API_Ipc_NotifyEffectListChanged(void);
