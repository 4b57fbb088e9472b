#pragma once
// The global settings: 41 words mirrored in UserData/Global/global_pram.json
// (a JSON object of strings), with defaults and a range table, one getter and
// one setter per setting.
#include <cstdint>

enum GlobalWord : uint32_t {
    kGlMasterLvl = 0,
    kGlMasterEqLow,
    kGlMasterEqLoMid,
    kGlMasterEqHiMid,
    kGlMasterEqHigh,
    kGlAutoSave,
    kGlDisplayBrightness,
    kGlDisplayBrightnessBattery,
    kGlLedBrightness,
    kGlLedBrightnessBattery,
    kGlEco,
    kGlBluetoothOnf,
    kGlWifiOnf,
    kGlInstLineOutput,
    kGlInstLineSend,
    kGlInstLineReturn,
    kGlUsbRecGain,
    kGlUsbMode,
    kGlTunerOutput,
    kGlTunerCalib,
    kGlTunerType,
    kGlTunerFlat,
    kGlMidiBaseCh,
    kGlMidiInThru,
    kGlMidiPcMode,
    kGlMidiPcRx,
    kGlMidiPcTx,
    kGlExtPedal,
    kGlPedalCalibMin,
    kGlPedalCalibMax,
    kGlRhythmPattern,
    kGlRhythmLevel,
    kGlRhythmPreCountOnf,
    kGlLooperTime,
    kGlLooperStop,
    kGlLooperLevel,
    kGlLooperUndo,
    kGlLooperPosition,
    kGlLastPatch,
    kGlReserve0,
    kGlReserve1,
    kGlWords,
};
static_assert(kGlWords == 41);

struct GlobalSetting {
    uint32_t word[kGlWords];
};

// "ON"/"OFF" (any case) for every key, an enumerated text's position, "omni"
// and "GUIDE", else a decimal number (0 when unreadable).
int32_t Global_TextToValue(const char* key, const char* text);
// Reads the file into the record (missing or broken: all defaults); words out
// of range take their defaults.
void Global_LoadSetting(void);
// The record as indented JSON text, to be freed with cJSON_free; null on failure.
char* Global_Serialize(const GlobalSetting* record);
// The record of all default texts (words 39 and 40 zero).
void Global_GetDefaultRecord(GlobalSetting* out);
// Writes the file of all defaults and waits for it; 0 or -1.
int Global_CreateDefaultSetting(void);
// Volume 50, flag 0, the file loaded, extPedal on, every word in range; the
// record becomes the copy that the change test compares with.
void Global_Validate(void);
// Volume 50, flag 0, the file loaded.
void Global_Reload(void);
uint32_t Global_IsChanged(void);
// Store the record when it differs from the copy: queued (0 also when nothing
// differs), or waiting for the writer (0 when written or nothing differs, -1 when not written).
int Global_StoreSetting_Async(void);
int s_Global_StoreSetting_Sync(void);
void Global_GetRecord(GlobalSetting* out);

// The looper's number for a looperTime value.
uint32_t Global_LooperTimeValue(uint32_t n);

// Each setter but those of masterLvl and usbMode stores the record (as
// Global_StoreSetting_Async does); no setter checks the range.
uint32_t Global_GetMasterLvl(void);
void Global_SetMasterLvl(uint32_t value);
uint32_t Global_GetMasterEqLow(void);
void Global_SetMasterEqLow(uint32_t value);
uint32_t Global_GetMasterEqLoMid(void);
void Global_SetMasterEqLoMid(uint32_t value);
uint32_t Global_GetMasterEqHiMid(void);
void Global_SetMasterEqHiMid(uint32_t value);
uint32_t Global_GetMasterEqHigh(void);
void Global_SetMasterEqHigh(uint32_t value);
uint32_t Global_GetAutoSave(void);
void Global_SetAutoSave(uint32_t value);
uint32_t Global_GetDisplayBrightness(void);
void Global_SetDisplayBrightness(uint32_t value);
uint32_t Global_GetDisplayBrightnessBattery(void);
void Global_SetDisplayBrightnessBattery(uint32_t value);
uint32_t Global_GetLedBrightness(void);
void Global_SetLedBrightness(uint32_t value);
uint32_t Global_GetLedBrightnessBattery(void);
void Global_SetLedBrightnessBattery(uint32_t value);
uint32_t Global_GetEco(void);
void Global_SetEco(uint32_t value);
uint32_t Global_GetBluetoothOnf(void);
void Global_SetBluetoothOnf(uint32_t value);
uint32_t Global_GetWifiOnf(void);
void Global_SetWifiOnf(uint32_t value);
uint32_t Global_GetInstLineOutput(void);
void Global_SetInstLineOutput(uint32_t value);
uint32_t Global_GetInstLineSend(void);
void Global_SetInstLineSend(uint32_t value);
uint32_t Global_GetInstLineReturn(void);
void Global_SetInstLineReturn(uint32_t value);
uint32_t Global_GetUsbRecGain(void);
void Global_SetUsbRecGain(uint32_t value);
uint32_t Global_GetUsbMode(void);
void Global_SetUsbMode(uint32_t value);
uint32_t Global_GetTunerOutput(void);
void Global_SetTunerOutput(uint32_t value);
uint32_t Global_GetTunerCalib(void);
void Global_SetTunerCalib(uint32_t value);
uint32_t Global_GetTunerType(void);
void Global_SetTunerType(uint32_t value);
uint32_t Global_GetTunerFlat(void);
void Global_SetTunerFlat(uint32_t value);
uint32_t Global_GetMidiBaseCh(void);
void Global_SetMidiBaseCh(uint32_t value);
uint32_t Global_GetMidiInThru(void);
void Global_SetMidiInThru(uint32_t value);
uint32_t Global_GetMidiPcMode(void);
void Global_SetMidiPcMode(uint32_t value);
uint32_t Global_GetMidiPcRx(void);
void Global_SetMidiPcRx(uint32_t value);
uint32_t Global_GetMidiPcTx(void);
void Global_SetMidiPcTx(uint32_t value);
uint32_t Global_GetExtPedal(void);
void Global_SetExtPedal(uint32_t value);
uint32_t Global_GetPedalCalibMin(void);
void Global_SetPedalCalibMin(uint32_t value);
uint32_t Global_GetPedalCalibMax(void);
void Global_SetPedalCalibMax(uint32_t value);
uint32_t Global_GetRhythmPattern(void);
void Global_SetRhythmPattern(uint32_t value);
uint32_t Global_GetRhythmLevel(void);
void Global_SetRhythmLevel(uint32_t value);
uint32_t Global_GetRhythmPreCountOnf(void);
void Global_SetRhythmPreCountOnf(uint32_t value);
uint32_t Global_GetLooperTime(void);
void Global_SetLooperTime(uint32_t value);
uint32_t Global_GetLooperStop(void);
void Global_SetLooperStop(uint32_t value);
uint32_t Global_GetLooperLevel(void);
void Global_SetLooperLevel(uint32_t value);
uint32_t Global_GetLooperUndo(void);
void Global_SetLooperUndo(uint32_t value);
uint32_t Global_GetLooperPosition(void);
void Global_SetLooperPosition(uint32_t value);
uint32_t Global_GetLastPatch(void);
void Global_SetLastPatch(uint32_t value);

// Two words that are never stored.
uint32_t Global_GetVolume(void);
void Global_SetVolume(uint32_t value);
uint32_t Global_GetAuxFlag(void);
void Global_SetAuxFlag(uint32_t value);
