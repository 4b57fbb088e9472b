#pragma once
// Channel-2 commands of the effect registry and the libraries: the type lists
// (23, 24), the effect picture (255), the apply requests that "Main" runs
// (261 .. 275) and the senders of their results.
#include "common/formats/ipc_message.h"
#include "fxcore/models/model_lib.h"

#include <cstdint>

constexpr uint32_t kTypeQueryBytes = 21;
constexpr uint32_t kTypeListEntryBytes = 41;
constexpr uint32_t kTypeListPage = 10;
constexpr uint32_t kEfxUsageChunk = 448;
constexpr uint32_t kEfxChangeMax = 476;

void IpcEfx_EffectTypeCountGet(const IpcMessage* m);
void IpcEfx_EffectTypeListGet(const IpcMessage* m);
void IpcEfx_EffectImage(const IpcMessage* m);
void IpcEfx_IrListApply(const IpcMessage* m);
void IpcEfx_NamListApply(const IpcMessage* m);
void IpcEfx_DazListApply(const IpcMessage* m);
void IpcEfx_EfxListApply(const IpcMessage* m);
void IpcEfx_EfxUsageReq(const IpcMessage* m);
void IpcEfx_EfxUsageData(const IpcMessage* m);
void IpcEfx_EfxListChangeReq(const IpcMessage* m);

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
