// Stand-ins for services that are not built yet (see pending.h).
#include "fxcore/core/pending.h"

#include <atomic>
#include <unistd.h>

void Mirror_CheckAndRepair(void) {}
int System_GetUpdateResult(uint32_t*) { return 0; }
int Mirror_Run(void) { return -1; }
int Mirror_FindUbiVolume(const char*) { return 0; }
int FWU_METADATA_Read(void*) { return -1; }
uint32_t FWU_METADATA_ActiveIndexGet(const void*) { return 0; }

void Port_Init(void) {}
void Port_Set(int, int) {}
int RemoteProc_Check(void) { return -1; }
void RemoteProc_Stop(void) {}
uint8_t System_GetPcbId(void) { return 0; }
uint8_t System_GetBoardRev(void) { return 0; }

void FileTransfer_Init(void) {}
void API_Ipc_NotifyOtaInfo(const char*, const char*, uint64_t) {}
void API_EditedQueryStart(void) {}

void ApplyGlobalSettings(void) {}
void API_ApplyStdLvl(void) {}
void API_PatchChange(uint32_t) {}

void QFunc_Init(void) {}
void Routing_Init(void) {}

void DLoader_Init(void) {}
void MakeEffectList(void) {}
void FxCategory_Build(void) {}
void EfxReset_ResumeRestore(void) {}
void EfxReset_CheckDazList(void) {}
void FxEditLock_Init(void) {}
void SceneState_Enable(void) {}
void SceneSlot_Enable(void) {}
void OnOffAssign_Enable(void) {}

void DazPool_Init(void) {}
void DazAmpEngine_Build(void) {}
void DazHeadEngine_Build(void) {}
void NamEngine_Build(void) {}
void Tuner_Start(void) {}
void RhyLp_SeqStart(void) {}
void Rhythm_Init(void) {}
void Looper_Init(void) {}
void API_CaptureInit(void) {}

void API_BleLocalNameLoad(void) {}
void MidiDeviceIdInit(void) {}
void MidiBle_Init(void) {}
void API_BleSetEnable(void) {}
void API_BleStop(void) {}
void API_Wifi_Restore(void) {}
void API_LuCloud_SetRollbackBaseline(const char*) {}
void API_LuCloud_SetOtaCallback(void (*)(int, const char*, const char*)) {}
int API_LuCloud_Init(const char*) { return 0; }
void API_LuCloud_Wake(const char*, const char*) {}
