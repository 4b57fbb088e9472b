// The factory reset.
#include "fxcore/link/api/settings/api_factory_reset.h"

#include "fxcore/chain/settings/data_store.h"
#include "fxcore/chain/registry/efx_reset.h"
#include "fxcore/chain/settings/global.h"
#include "fxcore/chain/patch/patch_data.h"
#include "fxcore/chain/patch/preset_patch.h"
#include "fxcore/core/audio/engine/engine_master.h"
#include "fxcore/link/api/settings/api_board.h"
#include "fxcore/link/api/net/api_cloud.h"
#include "fxcore/link/ipc/api_ipc.h"
#include "fxcore/link/api/net/api_net.h"
#include "fxcore/link/api/patch/api_patch.h"
#include "fxcore/net/wifi/wifi_task.h"
#include "fxcore/link/ipc/step_trace.h"
#include "fxcore/chain/rhy_lp_setting.h"
#include "fxcore/net/wifi/wifi_cred_store.h"

namespace {

// Runs the factory reset as a fixed list of named steps that the step trace works through. The
// first step rebuilds the stored data, the next ones carry it to the player and the engine and
// drop pairings and credentials, and the last two wait for the storage and report the end. The
// steps take no arguments and share data only through the settings and stores, so their order in
// kSteps matters.
StepTrace s_Trace;

void s_Settings(void)
{
    DataStore_MakeDirs();
    Global_CreateDefaultSetting();
    EfxReset();
    // Every patch, not only the missing ones: the user was told all Rigs are reset.
    PresetPatch_LoadAll();
    Global_Validate();
}

void s_Player(void)
{
    // Reads the defaults s_Settings has just created; run before it, this would hand the player
    // the old values.
    RhyLpSetting_SetLooperTime(Global_GetLooperTime());
    RhyLpSetting_SetLooperPosition(Global_GetLooperPosition());
    RhyLpSetting_SetLooperLevel(Global_GetLooperLevel());
}

void s_Bluetooth(void)
{
    API_BleSetEnable();
    API_BleBondsClear();
    API_BleLocalNameReset();
    API_Ipc_NotifyBtLocalName(API_BleLocalNameGet());
}

void s_Wifi(void)
{
    WifiTask_QueueStop();
    uint8_t off[4];
    IpcMessage_WriteU32(off, 0);
    API_Ipc_SendRes(IPC_CMD_WifiOn, 0, off, sizeof off);
    WifiCredStore_Clear();
}

void s_Cloud(void)
{
    API_LuCloud_ClearCredential();
    API_Ipc_NotifyCloudCredential(0);
}

void s_Levels(void)
{
    Engine_ApplyMasterEqLow();
    Engine_ApplyMasterEqLoMid();
    Engine_ApplyMasterEqHiMid();
    Engine_ApplyMasterEqHigh();
    API_ApplyStdLvl();
}

void s_Patch0(void)
{
    // The patches have been rewritten by s_Settings at this point, so patch 0 is selected with its
    // factory content.
    API_PatchChangeLocked(0);
    API_Ipc_NotifyPatchSelected(0);
}

// Stands right before s_Done, so the panel is told of the end only once the data store is idle.
void s_Wait(void) { DataStore_WaitIdle(); }
void s_Done(void) { API_Ipc_NotifyFactoryResetDone(); }

const TracedStep kSteps[] = {
    {"settings", s_Settings}, {"player", s_Player}, {"bluetooth", s_Bluetooth}, {"wifi", s_Wifi},
    {"cloud", s_Cloud},       {"levels", s_Levels}, {"patch 0", s_Patch0},      {"wait", s_Wait},
    {"done", s_Done},
};

}  // namespace

void API_FactoryReset(void)
{
    s_Trace.Run(kSteps);
}

void API_FactoryReset_SetStepHook(void (*fn)(const char* step))
{
    s_Trace.fn.store(fn);
}
