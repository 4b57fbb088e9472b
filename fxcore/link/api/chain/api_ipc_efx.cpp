// Result notifications of the effect registry and the libraries.
#include "fxcore/link/api/chain/api_ipc_efx.h"

#include "common/formats/ipc_cmd.h"
#include "common/formats/ipc_message.h"
#include "fxcore/chain/patch/patch_data.h"
#include "fxcore/chain/registry/efx_list.h"
#include "fxcore/chain/registry/make_effect_list.h"
#include "fxcore/link/ipc/api_ipc.h"

#include <initializer_list>

namespace {

void NotifyWords(uint32_t cmd, std::initializer_list<uint32_t> words)
{
    // Room for four words, the longest list passed in this file; a longer one needs a larger
    // buffer.
    uint8_t p[16];
    uint32_t n = 0;
    for (uint32_t w : words)
        IpcMessage_WriteU32(p + 4 * n++, w);
    // Only the words written are sent: three words make a payload of 12 bytes.
    API_Ipc_SendNtf(cmd, p, 4 * n);
}

// The registry count and the missing-unit mask, read under the locks and
// before anything is sent.
void RegistryState(uint32_t* count, uint32_t* missing)
{
    // Held until the function returns, so count and mask describe the same state, and the caller's
    // send runs with the locks released.
    const EfxListPatchLock held;
    *count = MakeEffectList_Count();
    *missing = PatchData_GetMissingUnit();
}

void NotifyResult(uint32_t cmd, const ListApplyResult* r)
{
    // Code and slot are signed and travel as two's complement: -1 arrives as 0xFFFFFFFF.
    NotifyWords(cmd, {static_cast<uint32_t>(r->code), static_cast<uint32_t>(r->slot), r->registered, r->missing});
}

}  // namespace

void API_Ipc_NotifyIrListApplyResult(const ListApplyResult* r)
{
    NotifyResult(IPC_CMD_IrListApplyResult, r);
}

void API_Ipc_NotifyNamListApplyResult(const ListApplyResult* r)
{
    NotifyResult(IPC_CMD_NamListApplyResult, r);
}

void API_Ipc_NotifyDazListApplyResult(const ListApplyResult* r)
{
    NotifyResult(IPC_CMD_DazListApplyResult, r);
}

void API_Ipc_NotifyEfxListApplyResult(int ok)
{
    uint32_t count, missing;
    RegistryState(&count, &missing);
    // Success is 0 on the wire, the reverse of ok. The second word is a fixed -1, as this result
    // concerns no single entry.
    NotifyWords(IPC_CMD_EfxListApplyResult, {ok ? 0u : 1u, 0xFFFFFFFFu, count, missing});
}

void API_Ipc_NotifyEfxListChangeResult(uint32_t code, int32_t index)
{
    uint32_t count, missing;
    // Read when the result is reported, so the numbers include whatever the change did to the
    // registry.
    RegistryState(&count, &missing);
    NotifyWords(IPC_CMD_EfxListChangeResult, {code, static_cast<uint32_t>(index), count, missing});
}

void API_Ipc_NotifyEfxListSyncResult(uint32_t code, uint32_t updated, int32_t index)
{
    NotifyWords(IPC_CMD_EfxListSyncResult, {code, updated, static_cast<uint32_t>(index)});
}

void API_Ipc_NotifyEfxUsageDone(int ok, uint32_t size)
{
    // The size is forced to 0 on failure, so a caller's leftover value is not sent.
    NotifyWords(IPC_CMD_EfxUsageDone, {ok ? 0u : 1u, ok ? size : 0u});
}

void API_Ipc_NotifyEffectListChanged(void)
{
    API_Ipc_SendNtf(IPC_CMD_EffectListChanged, nullptr, 0);
}
