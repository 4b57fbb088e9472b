// The facade's global settings.
#include "fxcore/link/api_settings.h"

#include "fxcore/chain/global.h"
#include "fxcore/core/engine_master.h"

#include <atomic>

namespace {
// The master level the panel last sent; re-applied by every reload.
std::atomic<uint32_t> s_PanelLevel{0};
std::atomic<bool> s_PanelLevelSet{false};
}  // namespace

void API_MasterLvlSet(uint32_t level)
{
    s_PanelLevel.store(level);
    s_PanelLevelSet.store(true);
    Global_SetMasterLvl(level);
    Engine_ApplyMasterLevel();
}

void API_GlobalReload(void)
{
    Global_SetVolume(50);
    Global_SetAuxFlag(0);
    Global_Reload();
    if (s_PanelLevelSet.load())
        Global_SetMasterLvl(s_PanelLevel.load());
    Engine_ApplyMasterLevel();
}

void API_GlobalStore(void)
{
    Global_StoreSetting_Async();
}

void API_GlobalStoreSync(void)
{
    s_Global_StoreSetting_Sync();
}
