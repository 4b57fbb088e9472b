#include "panelfw/Core/hooks/midi_hooks.h"

#include <cstring>

namespace {

struct Hook {
    const char* name;
    uint32_t answer;
    uint32_t calls;
};
Hook s_Hooks[] = {
    {"Inspection_IsActive", 0, 0},      {"Inspection_IsMidiTestRunning", 0, 0},
    {"Inspection_OnMidiReceive", 0, 0}, {"EfxEditor_Dispatch", 0, 0},
    {"EfxEditor_ReleaseMomentary", 0, 0}, {"MidiFfs_Handle", 0, 0},
    {"FileTransferSysEx_Handle", 0, 0}, {"PlayStudio_IsActive", 0, 0},
    {"PlayStudio_ExitByDisconnect", 0, 0}, {"RigSet_ResetEcho", 0, 0},
    {"RigSet_TxRigVolume", 0, 0},
    {"RigSet_TxSceneVolume", 0, 0},
    {"RigSet_TxBpm", 0, 0},
    {"RigSet_TxPedalAssign", 0, 0},
    {"RigSet_TxPedalRange", 0, 0},
    {"RigSet_PedalRangeAnswer", 0, 0},
    {"RigSet_TxRigDelete", 0, 0},
    {"RigSet_TxRigComment", 0, 0},
    {"RigSet_SettingsAnswer", 0, 0},
    {"EfxList_IrResult", 0, 0},
    {"EfxList_NamResult", 0, 0},
    {"EfxList_DazResult", 0, 0},
    {"EfxList_ApplyResult", 0, 0},
    {"EfxList_ChangeResult", 0, 0},
    {"EfxList_SyncResult", 0, 0},
    {"EfxList_UsageDone", 0, 0},
    {"EfxList_UsageData", 0, 0},
    {"EfxEditor_StoreResult", 0, 0},
    {"RigSet_TxFswAssign", 0, 0},
    {"RigSet_TxParamSlot", 0, 0},
    {"RigSet_TxOnOffCtrl", 0, 0},
    {"EfxEditor_NotifyChain", 0, 0},
    {"EfxEditor_NotifyParam", 0, 0}, {"EfxList_CategoryAnswer", 0, 0},
    {"RigSet_TxFswMode", 0, 0}, {"RigSet_TxStompAssign", 0, 0},
    {"RigSet_TxRigCopyMove", 0, 0},
    {"RigSet_TxProgramCopyMove", 0, 0},
    {"RigSet_TxRigName", 0, 0},
    {"RigSet_TxProgramName", 0, 0},
    {"RigSet_TxEfxDelete", 0, 0},
    {"EfxEditor_NotifyProgram", 0, 0},
    {"EfxEditor_SavePatchResult", 0, 0},
    {"RigSet_TxEfxMove", 0, 0}, {"RigSet_CountBpmRead", 0, 0},
    {"RigSet_NotifyStateChange", 0, 0}, {"EfxEditor_NotifyScene", 0, 0}, {"RigSet_TxRoutingAssign", 0, 0},
    {"EfxList_EditedChanged", 0, 0}, {"EfxList_EditedAnswer", 0, 0},
};

Hook* Find(const char* name)
{
    for (Hook& h : s_Hooks) {
        if (!std::strcmp(h.name, name))
            return &h;
    }
    return nullptr;
}

uint32_t Call(const char* name)
{
    Hook* h = Find(name);
    __atomic_add_fetch(&h->calls, 1, __ATOMIC_RELAXED);
    return __atomic_load_n(&h->answer, __ATOMIC_RELAXED);
}

}  // namespace

uint32_t Inspection_IsActive(void) { return Call("Inspection_IsActive"); }
uint32_t Inspection_IsMidiTestRunning(void) { return Call("Inspection_IsMidiTestRunning"); }
void Inspection_OnMidiReceive(const uint8_t*, uint32_t) { Call("Inspection_OnMidiReceive"); }
void EfxEditor_Dispatch(MidiPort*, const uint8_t*, int32_t) { Call("EfxEditor_Dispatch"); }
void EfxEditor_ReleaseMomentary(void) { Call("EfxEditor_ReleaseMomentary"); }
void MidiFfs_Handle(MidiPort*, const uint8_t*, int32_t) { Call("MidiFfs_Handle"); }
void FileTransferSysEx_Handle(MidiPort*, const uint8_t*, int32_t) { Call("FileTransferSysEx_Handle"); }
uint32_t PlayStudio_IsActive(void) { return Call("PlayStudio_IsActive"); }
void PlayStudio_ExitByDisconnect(void) { Call("PlayStudio_ExitByDisconnect"); }
void RigSet_ResetEcho(void) { Call("RigSet_ResetEcho"); }
void RigSet_NotifyStateChange(void) { Call("RigSet_NotifyStateChange"); }
void RigSet_TxRigCopyMove(const uint8_t*, uint32_t) { Call("RigSet_TxRigCopyMove"); }
void RigSet_TxProgramCopyMove(const uint8_t*, uint32_t) { Call("RigSet_TxProgramCopyMove"); }
void RigSet_TxRigName(const uint8_t*, uint32_t) { Call("RigSet_TxRigName"); }
void RigSet_TxProgramName(const uint8_t*, uint32_t) { Call("RigSet_TxProgramName"); }
void RigSet_TxEfxDelete(uint32_t, uint32_t) { Call("RigSet_TxEfxDelete"); }
void RigSet_TxEfxMove(uint32_t, uint32_t, uint32_t) { Call("RigSet_TxEfxMove"); }
void EfxEditor_NotifyProgram(uint32_t) { Call("EfxEditor_NotifyProgram"); }
void RigSet_CountBpmRead(void) { Call("RigSet_CountBpmRead"); }
uint32_t EfxEditor_SavePatchResult(uint32_t) { return Call("EfxEditor_SavePatchResult"); }
void RigSet_TxFswMode(uint32_t, uint32_t) { Call("RigSet_TxFswMode"); }
void RigSet_TxStompAssign(uint32_t, uint32_t, uint32_t) { Call("RigSet_TxStompAssign"); }
void EfxEditor_NotifyParam(uint32_t, uint32_t, uint32_t, const char*) { Call("EfxEditor_NotifyParam"); }
uint32_t EfxList_CategoryAnswer(const uint8_t*, uint32_t) { return Call("EfxList_CategoryAnswer"); }
void RigSet_TxFswAssign(const uint8_t*, uint32_t) { Call("RigSet_TxFswAssign"); }
void RigSet_TxParamSlot(const uint8_t*, uint32_t) { Call("RigSet_TxParamSlot"); }
void RigSet_TxOnOffCtrl(const uint8_t*, uint32_t) { Call("RigSet_TxOnOffCtrl"); }
void EfxEditor_NotifyChain(const uint8_t*, uint32_t) { Call("EfxEditor_NotifyChain"); }

void RigSet_TxRigVolume(const uint8_t*, uint32_t) { Call("RigSet_TxRigVolume"); }
void RigSet_TxSceneVolume(const uint8_t*, uint32_t) { Call("RigSet_TxSceneVolume"); }
void RigSet_TxBpm(const uint8_t*, uint32_t) { Call("RigSet_TxBpm"); }
void RigSet_TxPedalAssign(const uint8_t*, uint32_t) { Call("RigSet_TxPedalAssign"); }
void RigSet_TxPedalRange(const uint8_t*, uint32_t) { Call("RigSet_TxPedalRange"); }
void RigSet_PedalRangeAnswer(const uint8_t*, uint32_t) { Call("RigSet_PedalRangeAnswer"); }
void RigSet_TxRigDelete(const uint8_t*, uint32_t) { Call("RigSet_TxRigDelete"); }
void RigSet_TxRigComment(const uint8_t*, uint32_t) { Call("RigSet_TxRigComment"); }
void RigSet_SettingsAnswer(const uint8_t*, uint32_t) { Call("RigSet_SettingsAnswer"); }
void EfxList_IrResult(const uint8_t*, uint32_t) { Call("EfxList_IrResult"); }
void EfxList_NamResult(const uint8_t*, uint32_t) { Call("EfxList_NamResult"); }
void EfxList_DazResult(const uint8_t*, uint32_t) { Call("EfxList_DazResult"); }
void EfxList_ApplyResult(const uint8_t*, uint32_t) { Call("EfxList_ApplyResult"); }
void EfxList_ChangeResult(const uint8_t*, uint32_t) { Call("EfxList_ChangeResult"); }
void EfxList_SyncResult(const uint8_t*, uint32_t) { Call("EfxList_SyncResult"); }
void EfxList_UsageDone(const uint8_t*, uint32_t) { Call("EfxList_UsageDone"); }
void EfxList_UsageData(const uint8_t*, uint32_t) { Call("EfxList_UsageData"); }
void EfxEditor_StoreResult(const uint8_t*, uint32_t) { Call("EfxEditor_StoreResult"); }

void EfxEditor_NotifyScene(uint32_t) { Call("EfxEditor_NotifyScene"); }
void RigSet_TxRoutingAssign(uint32_t, uint32_t) { Call("RigSet_TxRoutingAssign"); }
void EfxList_EditedChanged(uint32_t) { Call("EfxList_EditedChanged"); }
uint32_t EfxList_EditedAnswer(uint32_t) { return Call("EfxList_EditedAnswer"); }

void MidiHooks_Set(const char* name, uint32_t value)
{
    if (Hook* h = Find(name))
        __atomic_store_n(&h->answer, value, __ATOMIC_RELAXED);
}

uint32_t MidiHooks_Count(const char* name)
{
    Hook* h = Find(name);
    return h ? __atomic_load_n(&h->calls, __ATOMIC_RELAXED) : 0;
}

void MidiHooks_Reset(void)
{
    for (Hook& h : s_Hooks) {
        h.answer = 0;
        h.calls = 0;
    }
}
