// The facade's global settings.
#include "fxcore/link/api/settings/api_settings.h"

#include "fxcore/chain/settings/global.h"
#include "fxcore/chain/patch/auto_save.h"
#include "fxcore/chain/patch/patch_store.h"
#include "fxcore/core/audio/engine/engine_gains.h"
#include "fxcore/core/audio/engine/engine_master.h"
#include "fxcore/core/audio/tuner/system_tuner.h"
#include "fxcore/link/api/settings/api_board.h"
#include "fxcore/chain/rhy_lp_setting.h"
#include "fxcore/models/rhy_lp.h"
#include "fxcore/models/tuner.h"

#include <atomic>

namespace {
// The master level the panel last sent; re-applied by every reload.
std::atomic<uint32_t> s_PanelLevel{0};
// Tells a panel level of 0 from no level sent at all; while it is false, API_GlobalReload keeps
// the level from the file.
std::atomic<bool> s_PanelLevelSet{false};
}  // namespace

void API_MasterLvlSet(uint32_t level)
{
    // The level is stored before the flag, so a reload on another thread that sees the flag set
    // also sees the level that belongs to it.
    s_PanelLevel.store(level);
    s_PanelLevelSet.store(true);
    Global_SetMasterLvl(level);
    Engine_ApplyMasterLevel();
}

void API_GlobalReload(void)
{
    // These two words are not part of the saved file, so loading it would not bring them back to
    // their start values; they are set by hand.
    Global_SetVolume(50);
    Global_SetAuxFlag(0);
    Global_Reload();
    // Has to follow Global_Reload, which brings in the level from the file. With 40 in the file
    // and 70 last sent by the panel, the result is 70.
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

namespace {

// Stores value through set, then runs apply.
void StoreApply(void (*set)(uint32_t), void (*apply)(void), uint32_t value)
{
    set(value);
    // The value is set first because apply takes no argument and has to fetch it from the global
    // settings. With a null apply the value is only stored.
    if (apply)
        apply();
}

void ApplyTunerOutput(void)
{
    // With the tuner off there is no tuner mute or bypass to renew, so the new setting is just
    // kept.
    if (System_IsTunerOn())
        System_ApplyTunerMute();
}

void ApplyTunerCalib(void)
{
    // The note tables depend on the calibration, so a running tuner needs them built again to
    // follow the new value.
    if (System_IsTunerOn())
        Tuner_BuildNoteTable();
}

// Joins both setters into one for StoreApply, so the nominal levels are applied once with output
// and send already equal, not once in between with only one of them changed.
void SetOutputSend(uint32_t value)
{
    Global_SetInstLineOutput(value);
    Global_SetInstLineSend(value);
}

// This and the looper functions below read the value back from the global settings, so the player
// gets what the setter stored, not the raw argument.
void ApplyRhythmPattern(void) { RhyLpSetting_SetRhythmPattern(Global_GetRhythmPattern()); }
void ApplyRhythmLevel(void) { RhyLpSetting_SetRhythmLevel(Global_GetRhythmLevel()); }
void ApplyRhythmPreCount(void) { RhyLpSetting_SetRhythmPreCount(Global_GetRhythmPreCountOnf()); }
void ApplyLooperTime(void) { RhyLpSetting_SetLooperTime(Global_GetLooperTime()); }
void ApplyLooperPosition(void) { RhyLpSetting_SetLooperPosition(Global_GetLooperPosition()); }
void ApplyLooperLevel(void) { RhyLpSetting_SetLooperLevel(Global_GetLooperLevel()); }
void ApplyLooperStop(void) { RhyLpSetting_SetLooperStop(Global_GetLooperStop()); }

}  // namespace

void API_MasterEqLowSet(uint32_t v) { StoreApply(Global_SetMasterEqLow, Engine_ApplyMasterEqLow, v); }
void API_MasterEqLoMidSet(uint32_t v) { StoreApply(Global_SetMasterEqLoMid, Engine_ApplyMasterEqLoMid, v); }
void API_MasterEqHiMidSet(uint32_t v) { StoreApply(Global_SetMasterEqHiMid, Engine_ApplyMasterEqHiMid, v); }
void API_MasterEqHighSet(uint32_t v) { StoreApply(Global_SetMasterEqHigh, Engine_ApplyMasterEqHigh, v); }
// API_ApplyStdLvl hands over all three levels at once, so changing one also sends the stored
// values of the other two again.
void API_StdLvlOutputSet(uint32_t v) { StoreApply(Global_SetInstLineOutput, API_ApplyStdLvl, v); }
void API_StdLvlSendSet(uint32_t v) { StoreApply(Global_SetInstLineSend, API_ApplyStdLvl, v); }
void API_StdLvlReturnSet(uint32_t v) { StoreApply(Global_SetInstLineReturn, API_ApplyStdLvl, v); }
void API_StdLvlOutputSendSet(uint32_t v) { StoreApply(SetOutputSend, API_ApplyStdLvl, v); }
// A second name for the same setting; this and the next two only forward, so a change to the
// StdLvl setters reaches both names.
void API_InstLineOutputSet(uint32_t v) { API_StdLvlOutputSet(v); }
void API_InstLineSendSet(uint32_t v) { API_StdLvlSendSet(v); }
void API_InstLineReturnSet(uint32_t v) { API_StdLvlReturnSet(v); }

void API_AutoSaveSet(uint32_t v)
{
    AutoSave_Request(v);
    Global_SetAutoSave(v);
}

void API_RhythmPatternSet(uint32_t v) { StoreApply(Global_SetRhythmPattern, ApplyRhythmPattern, v); }
void API_RhythmLevelSet(uint32_t v) { StoreApply(Global_SetRhythmLevel, ApplyRhythmLevel, v); }
void API_RhythmPreCountSet(uint32_t v) { StoreApply(Global_SetRhythmPreCountOnf, ApplyRhythmPreCount, v); }
void API_LooperTimeSet(uint32_t v) { StoreApply(Global_SetLooperTime, ApplyLooperTime, v); }
void API_LooperPositionSet(uint32_t v) { StoreApply(Global_SetLooperPosition, ApplyLooperPosition, v); }
void API_LooperLevelSet(uint32_t v) { StoreApply(Global_SetLooperLevel, ApplyLooperLevel, v); }
void API_LooperStopSet(uint32_t v) { StoreApply(Global_SetLooperStop, ApplyLooperStop, v); }
// RhyLp_ReqUndo gets no value, so each call asks for an undo, also with v 0.
void API_LooperUndoSet(uint32_t v) { StoreApply(Global_SetLooperUndo, RhyLp_ReqUndo, v); }
// Skips StoreApply because the tempo belongs to the patch, not to the global record.
void API_BpmSet(uint32_t bpm) { RhyLpSetting_TapTempo(bpm); }
void API_UsbRecGainSet(uint32_t v) { StoreApply(Global_SetUsbRecGain, Engine_ApplyUsbRecGain, v); }
void API_TunerOutputSet(uint32_t v) { StoreApply(Global_SetTunerOutput, ApplyTunerOutput, v); }
void API_TunerCalibSet(uint32_t v) { StoreApply(Global_SetTunerCalib, ApplyTunerCalib, v); }

// From here down to API_MidiPcTxSet the setters have no apply step; calling them changes the
// record and nothing else in this layer.
void API_DisplayBrightnessSet(uint32_t v) { Global_SetDisplayBrightness(v); }
void API_DisplayBrightnessBatterySet(uint32_t v) { Global_SetDisplayBrightnessBattery(v); }
void API_LedBrightnessSet(uint32_t v) { Global_SetLedBrightness(v); }
void API_LedBrightnessBatterySet(uint32_t v) { Global_SetLedBrightnessBattery(v); }
void API_EcoSet(uint32_t v) { Global_SetEco(v); }
void API_LastPatchSet(uint32_t v) { Global_SetLastPatch(v); }
void API_ExtPedalSet(uint32_t v) { Global_SetExtPedal(v); }
void API_PedalCalibMinSet(uint32_t v) { Global_SetPedalCalibMin(v); }
void API_PedalCalibMaxSet(uint32_t v) { Global_SetPedalCalibMax(v); }
void API_TunerTypeSet(uint32_t v) { Global_SetTunerType(v); }
void API_TunerFlatSet(uint32_t v) { Global_SetTunerFlat(v); }
void API_MidiBaseChSet(uint32_t v) { Global_SetMidiBaseCh(v); }
void API_MidiInThruSet(uint32_t v) { Global_SetMidiInThru(v); }
void API_MidiPcModeSet(uint32_t v) { Global_SetMidiPcMode(v); }
void API_MidiPcRxSet(uint32_t v) { Global_SetMidiPcRx(v); }
void API_MidiPcTxSet(uint32_t v) { Global_SetMidiPcTx(v); }
// Any value other than 0 is stored as 1, so 5 reads back as 1. API_GlobalReload puts the same word
// back to 0.
void API_UsbPowerSet(uint32_t v) { Global_SetAuxFlag(v ? 1 : 0); }
void API_UsbModeSet(uint32_t v) { Global_SetUsbMode(v); }
// Uses the word that API_GlobalReload sets to 50, so a balance chosen here lasts only until the
// next reload.
void API_MonitorBalanceSet(uint32_t v) { StoreApply(Global_SetVolume, Engine_ApplyVolume, v); }
// Leaves the stored master level alone, so the next API_MasterLvlSet or API_GlobalReload ramps the
// gain away from 1.0 to the stored level again.
void API_MasterGainUnity(void) { Engine_MasterGainToUnity(); }
