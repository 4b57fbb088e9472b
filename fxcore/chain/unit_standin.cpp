// Stand-ins (see unit_standin.h).
#include "fxcore/chain/unit_standin.h"

#include "fxcore/chain/patch_data.h"
#include "fxcore/core/fx_unit.h"
#include "fxcore/core/shared_word.h"

#include <cstdio>
#include <cstring>

namespace {

UnitStandinLog s_Log;

}  // namespace




__attribute__((weak)) void ExpPedal_Disable(void) {}
__attribute__((weak)) void ExpPedal_Enable(void) {}

__attribute__((weak)) void Engine_RestartWithUnits(void)
{
    Engine_ReinitAllUnits();
}

__attribute__((weak)) void SceneState_SnapshotUnit(uint32_t unit, UnitPrm out[4])
{
    if (unit >= kUnitCount || !out)
        return;
    for (uint32_t s = 0; s < kSceneCount; ++s)
        out[s] = g_CurPatch.unit[s][unit];
}

__attribute__((weak)) void SceneState_RestoreUnit(uint32_t unit, const UnitPrm in[4])
{
    if (unit >= kUnitCount || !in)
        return;
    for (uint32_t s = 0; s < kSceneCount; ++s)
        std::memcpy(&g_CurPatch.unit[s][unit].word[2], &in[s].word[2], sizeof(uint32_t) * (kUnitPrmWords - 2));
}

__attribute__((weak)) void SceneState_SwapUnits(uint32_t, uint32_t) {}
__attribute__((weak)) void SceneState_RefreshUnit(uint32_t) {}
__attribute__((weak)) void SceneState_ResetUnit(uint32_t) {}
__attribute__((weak)) void SceneState_ClearModes(uint32_t) {}
__attribute__((weak)) void SceneState_StoreValue(uint32_t, uint32_t, uint32_t) {}

__attribute__((weak)) void OnOffAssign_MoveUnit(uint32_t, uint32_t) {}
__attribute__((weak)) void StompMode_SwapUnits(uint32_t, uint32_t) {}

__attribute__((weak)) const char* IrUiInfo_Load(void)
{
    return "{\"category\":27,\"parameters\":[{\"id\":0,\"label\":\"Low\"},{\"id\":1,\"label\":\"High\"},"
           "{\"id\":2,\"label\":\"Balance\"},{\"id\":3,\"label\":\"Volume\"}]}";
}

__attribute__((weak)) const char* NamUiInfo_Load(void)
{
    return "{\"category\":23,\"parameters\":[{\"id\":0,\"label\":\"Input\"},{\"id\":1,\"label\":\"Volume\"},"
           "{\"id\":2,\"label\":\"Bass\"},{\"id\":3,\"label\":\"Middle\"},{\"id\":4,\"label\":\"Treble\"},"
           "{\"id\":6,\"label\":\"Alias Suppression\"}]}";
}

__attribute__((weak)) void RhyLp_ReqStopIfBusy(void)
{
    ++s_Log.looperStops;
}

__attribute__((weak)) void RhyLp_NotifyMode(uint32_t mode)
{
    s_Log.looperMode = mode;
}

UnitStandinLog* UnitStandin_Log(void)
{
    return &s_Log;
}
