#pragma once
// The edit buffer as the empty patch on every unit blank, with the data-store
// writer and the settings loaded, auto-save off: patch loads, stores and
// moves work without the audio engine. The caller has set the board.
#include "fxcore/chain/settings/data_store.h"
#include "fxcore/chain/patch/empty_patch.h"
#include "fxcore/chain/module/fx_host_table.h"
#include "fxcore/chain/abi/fx_unit_ctx.h"
#include "fxcore/chain/settings/global.h"
#include "fxcore/chain/patch/patch_data.h"
#include "fxcore/chain/module/dll_system.h"

#include <gtest/gtest.h>

inline void EmptyChain_Setup(void)
{
    ASSERT_EQ(DataStore_Init(), 0);
    Global_Reload();
    Global_SetAutoSave(0);
    DataStore_WaitIdle();
    FxUnitCtx_Init();
    FxHostTable_Fill();
    for (uint32_t u = 0; u < kUnitCount; ++u)
        DllSystem_InstallUnit(u, 0);
    EmptyPatch_Init();
    EmptyPatch_Fill(&g_CurPatch);
    PatchData_PushToEngine();
    g_StoredPatch = g_CurPatch;
}
