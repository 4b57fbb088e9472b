#pragma once
// Channel-2 commands of the effect registry and the libraries: the type lists
// (23, 24), the effect picture (255) and the apply requests that "Main" runs
// (261 .. 275); the senders of their results are api_ipc_efx.h's.
#include "common/formats/ipc_message.h"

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
