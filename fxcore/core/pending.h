#pragma once
// Services that start-up and power-off call but that are not built yet.
// Each is a named no-op until its own module lands; the module then takes the
// declaration into its own header and its stub leaves pending.cpp.
#include <cstdint>

// Boot banks and update result.
void Mirror_CheckAndRepair(void);
int System_GetUpdateResult(uint32_t* value);  // 1 when update_result is set
int Mirror_Run(void);                         // 0 when the mirror succeeded
int Mirror_FindUbiVolume(const char* name);   // 1 when the volume exists
int FWU_METADATA_Read(void* record);          // 0 when a copy is valid
uint32_t FWU_METADATA_ActiveIndexGet(const void* record);

// Board control.
void Port_Init(void);
void Port_Set(int line, int value);
int RemoteProc_Check(void);
void RemoteProc_Stop(void);
uint8_t System_GetPcbId(void);     // 0 until board control lands
uint8_t System_GetBoardRev(void);  // 0 until board control lands

// The link to the panel firmware.
void FileTransfer_Init(void);
void API_Ipc_NotifyOtaInfo(const char* version, const char* notes, uint64_t size);
void API_EditedQueryStart(void);

// Device identity, patches and settings.
void ApplyGlobalSettings(void);
void API_ApplyStdLvl(void);
void API_PatchChange(uint32_t patch);

// Engine.
void QFunc_Init(void);
void Routing_Init(void);

// Effect chain.
void DLoader_Init(void);
void MakeEffectList(void);
void FxCategory_Build(void);
void EfxReset_ResumeRestore(void);
void EfxReset_CheckDazList(void);
void FxEditLock_Init(void);
void SceneState_Enable(void);
void SceneSlot_Enable(void);
void OnOffAssign_Enable(void);

// Models and audio tools.
void DazPool_Init(void);
void DazAmpEngine_Build(void);
void DazHeadEngine_Build(void);
void NamEngine_Build(void);
void Tuner_Start(void);
void RhyLp_SeqStart(void);
void Rhythm_Init(void);
void Looper_Init(void);
void API_CaptureInit(void);

// Bluetooth, MIDI, Wi-Fi and cloud.
void API_BleLocalNameLoad(void);
void MidiDeviceIdInit(void);
void MidiBle_Init(void);
void API_BleSetEnable(void);
void API_BleStop(void);
void API_Wifi_Restore(void);
void API_LuCloud_SetRollbackBaseline(const char* system_version);
void API_LuCloud_SetOtaCallback(void (*callback)(int kind, const char* id, const char* json));
int API_LuCloud_Init(const char* address);
void API_LuCloud_Wake(const char* id, const char* status);
