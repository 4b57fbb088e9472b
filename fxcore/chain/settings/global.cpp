// Global settings and global_pram.json.
#include "fxcore/chain/settings/global.h"

#include "fxcore/chain/settings/data_store.h"
#include "fxcore/core/audio/engine/engine_gains.h"
#include "fxcore/core/audio/engine/engine_master.h"
#include "fxcore/core/audio/tuner/system_tuner.h"
#include "fxcore/core/base/file_read.h"
#include "fxcore/core/base/json.h"
#include "fxcore/models/tool_settings.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <strings.h>

namespace {

// Keeps the global settings as 41 atomic words in s_Rec and moves them between the JSON file, the
// engine and the tools. Loading turns each text into a number through kTable, repairs words out of
// range, then pushes the values to the followers and the engine. A setter writes its word, pushes
// it on, and for all but two settings asks for a store, which serialises a snapshot if the record
// differs from s_Copy. s_Lock covers loading and serialising, while getters and the record writes
// of setters go without it. Volume and the aux flag live beside the record and never reach the
// file.
constexpr const char* kGlobalPath = "/usr/local/R382/UserData/Global/global_pram.json";
constexpr uint32_t kLooperTimeMax = 64;
// The x ends the hex escape because it is not a hex digit, so the prefix is four bytes: three of
// UTF-8 for the note sign and one for the x.
constexpr const char kLooperTimePrefix[] = "\xE2\x99\xA9x";  // "♩x"

// Chooses how a word becomes text in s_Text and which special texts Global_TextToValue accepts for
// it. kNum and kSigned read alike, as decimals, and differ only in being written unsigned or
// signed.
enum Kind { kNum, kSigned, kOnOff, kEnum, kMidiCh, kPattern, kLooperTime };

// In this list and those below, a text's position is the number held in the record, so "Bright" is
// 2. The file holds the text: reordering a list changes the numbers that getters return and that
// the lo, hi and def columns of kTable refer to.
const char* const kBrightness[] = {"Dark", "Middle", "Bright"};
const char* const kInstLine[] = {"Inst", "Line"};
const char* const kTunerOutput[] = {"Bypass", "Mute"};
// Seven texts, positions 0 to 6; the upper limit in the tunerType row has to follow when one is
// added.
const char* const kTunerType[] = {"Chromatic", "GuitarBass", "OpenA", "OpenD", "OpenE", "OpenG", "DADGAD"};
const char* const kMidiInThru[] = {"OFF", "MIDI", "USB", "USB_MIDI"};
const char* const kMidiPcMode[] = {"BANK", "DIRECT"};
const char* const kLooperStop[] = {"Instant", "Finish", "FadeOut"};
const char* const kLooperPosition[] = {"PRE", "POST"};

// One row of kTable, which is indexed by GlobalWord: a row out of step with the enum would give a
// word another setting's key, range and texts.
struct Entry {
    const char* key;
    Kind kind;
    // Parsed by Global_TextToValue when the file lacks the key or holds something other than a
    // string there. It is separate from def, which comes in only when a parsed number is out of
    // range.
    const char* defText;  // null: written only
    // Both ends are allowed values. The comparison is unsigned, so a negative number wraps to a
    // huge one and fails the upper limit.
    uint32_t lo, hi;      // the range checked on load
    uint32_t def;         // the value that replaces one out of range
    bool checked;
    // Set for kEnum rows only; the other kinds leave it null with a count of 0.
    const char* const* list;
    uint32_t listCount;
};

#define FX_LIST(l) l, static_cast<uint32_t>(sizeof l / sizeof l[0])

// In word order. pedalCalibMax defaults to the top of its range: "1023" lies outside it.
const Entry kTable[kGlWords] = {
    {"masterLvl", kNum, "67", 0, 127, 67, true, nullptr, 0},
    {"masterEqLow", kSigned, "50", 0, 100, 50, true, nullptr, 0},
    {"masterEqLoMid", kSigned, "50", 0, 100, 50, true, nullptr, 0},
    {"masterEqHiMid", kSigned, "50", 0, 100, 50, true, nullptr, 0},
    {"masterEqHigh", kSigned, "50", 0, 100, 50, true, nullptr, 0},
    {"autoSave", kOnOff, "ON", 0, 1, 1, true, nullptr, 0},
    {"displayBrightness", kEnum, "Bright", 0, 2, 2, true, FX_LIST(kBrightness)},
    {"displayBrightnessBattery", kEnum, "Middle", 0, 2, 1, true, FX_LIST(kBrightness)},
    {"ledBrightness", kEnum, "Bright", 0, 2, 2, true, FX_LIST(kBrightness)},
    {"ledBrightnessBattery", kEnum, "Bright", 0, 2, 2, true, FX_LIST(kBrightness)},
    {"eco", kOnOff, "ON", 0, 1, 1, true, nullptr, 0},
    {"bluetoothOnf", kOnOff, "OFF", 0, 1, 0, true, nullptr, 0},
    {"wifiOnf", kOnOff, "OFF", 0, 1, 0, true, nullptr, 0},
    {"instLineOutput", kEnum, "Inst", 0, 1, 0, true, FX_LIST(kInstLine)},
    {"instLineSend", kEnum, "Inst", 0, 1, 0, true, FX_LIST(kInstLine)},
    {"instLineReturn", kEnum, "Inst", 0, 1, 0, true, FX_LIST(kInstLine)},
    {"usbRecGain", kNum, "15", 0, 30, 15, true, nullptr, 0},
    {"usbMode", kNum, "1", 0, 1, 1, true, nullptr, 0},
    {"tunerOutput", kEnum, "Mute", 0, 1, 1, true, FX_LIST(kTunerOutput)},
    {"tunerCalib", kNum, "440", 430, 450, 440, true, nullptr, 0},
    {"tunerType", kEnum, "Chromatic", 0, 6, 0, true, FX_LIST(kTunerType)},
    {"tunerFlat", kNum, "0", 0, 3, 0, true, nullptr, 0},
    {"midiBaseCh", kMidiCh, "omni", 0, 16, 0, true, nullptr, 0},
    {"midiInThru", kEnum, "OFF", 0, 3, 0, true, FX_LIST(kMidiInThru)},
    {"midiPcMode", kEnum, "BANK", 0, 1, 0, true, FX_LIST(kMidiPcMode)},
    {"midiPcRx", kOnOff, "OFF", 0, 1, 0, true, nullptr, 0},
    {"midiPcTx", kOnOff, "OFF", 0, 1, 0, true, nullptr, 0},
    {"extPedal", kOnOff, "OFF", 0, 1, 1, true, nullptr, 0},
    {"pedalCalibMin", kNum, "0", 0, 255, 0, true, nullptr, 0},
    {"pedalCalibMax", kNum, "255", 0, 255, 255, true, nullptr, 0},
    {"rhythmPattern", kPattern, "GUIDE", 0, 67, 0, true, nullptr, 0},
    {"rhythmLevel", kNum, "80", 0, 100, 80, true, nullptr, 0},
    {"rhythmPreCountOnf", kOnOff, "OFF", 0, 1, 1, true, nullptr, 0},
    {"looperTime", kLooperTime, "Manual", 0, 64, 0, true, nullptr, 0},
    {"looperStop", kEnum, "Instant", 0, 2, 0, true, FX_LIST(kLooperStop)},
    {"looperLevel", kNum, "80", 0, 100, 80, true, nullptr, 0},
    {"looperUndo", kOnOff, "OFF", 0, 1, 0, true, nullptr, 0},
    {"looperPosition", kEnum, "POST", 0, 1, 1, true, FX_LIST(kLooperPosition)},
    {"LastPatch", kNum, "0", 0, 199, 0, true, nullptr, 0},
    {"reserve0", kNum, nullptr, 0, 0, 0, true, nullptr, 0},
    {"reserve1", kNum, nullptr, 0, 0, 0, false, nullptr, 0},
};
#undef FX_LIST

// The order of the keys in the file.
const GlobalWord kFileOrder[kGlWords] = {
    kGlMasterLvl, kGlMasterEqLow, kGlMasterEqLoMid, kGlMasterEqHiMid, kGlMasterEqHigh, kGlAutoSave,
    kGlEco, kGlBluetoothOnf, kGlWifiOnf, kGlRhythmPreCountOnf, kGlDisplayBrightness,
    kGlDisplayBrightnessBattery, kGlLedBrightness, kGlLedBrightnessBattery, kGlInstLineOutput,
    kGlInstLineSend, kGlInstLineReturn, kGlUsbRecGain, kGlUsbMode, kGlTunerOutput, kGlTunerCalib,
    kGlTunerType, kGlTunerFlat, kGlMidiBaseCh, kGlMidiInThru, kGlMidiPcMode, kGlMidiPcRx, kGlMidiPcTx,
    kGlExtPedal, kGlPedalCalibMin, kGlPedalCalibMax, kGlRhythmPattern, kGlRhythmLevel, kGlLooperTime,
    kGlLooperStop, kGlLooperLevel, kGlLooperUndo, kGlLooperPosition, kGlLastPatch, kGlReserve0,
    kGlReserve1,
};

// Not recursive: code that runs under it, including the push functions called while loading, must
// not come back into a function here that locks it.
std::mutex s_Lock;  // loading and serialising
// Each word is atomic by itself, with relaxed order, so a reader gets whole values but no ordering
// between two settings.
std::atomic<uint32_t> s_Rec[kGlWords];
std::atomic<uint32_t> s_Copy[kGlWords];  // as of the last validation
std::atomic<uint32_t> s_Volume{50};
std::atomic<uint32_t> s_AuxFlag{0};

// The words the tuner, the rhythm and the looper follow: every change of one
// is pushed to its tool.
struct Follower {
    GlobalWord word;
    // Called under s_Lock during a load and without it from a setter.
    void (*push)(uint32_t value);
};
const Follower kFollowers[] = {
    {kGlTunerCalib, ToolSettings_SetTunerCalib},         {kGlTunerType, ToolSettings_SetTunerType},
    {kGlTunerFlat, ToolSettings_SetTunerFlat},           {kGlRhythmPattern, ToolSettings_SetRhythmPattern},
    {kGlRhythmLevel, ToolSettings_SetRhythmLevel},       {kGlRhythmPreCountOnf, ToolSettings_SetRhythmPreCount},
    {kGlLooperTime, ToolSettings_SetLooperTime},         {kGlLooperStop, ToolSettings_SetLooperStop},
    {kGlLooperLevel, ToolSettings_SetLooperLevel},       {kGlLooperPosition, ToolSettings_SetLooperPosition},
};

// Takes the value from s_Rec, so a setter has to write the record before it calls this. A word
// with no follower passes through without effect.
void s_Push(GlobalWord word)
{
    for (const Follower& f : kFollowers)
        if (f.word == word)
            f.push(s_Rec[word].load(std::memory_order_relaxed));
}

void s_PushAll(void)
{
    for (const Follower& f : kFollowers)
        f.push(s_Rec[f.word].load(std::memory_order_relaxed));
}

const Entry* s_Find(const char* key)
{
    // A null or unknown key gives null, and Global_TextToValue then still understands ON, OFF and
    // decimal numbers.
    if (!key)
        return nullptr;
    for (const Entry& e : kTable)
        if (std::strcmp(e.key, key) == 0)
            return &e;
    return nullptr;
}

// Copies word by word. Setters do not take s_Lock, so one running meanwhile may show in the copy
// or not, but no single word is torn.
void s_Snapshot(GlobalSetting* out)
{
    for (uint32_t i = 0; i < kGlWords; ++i)
        out->word[i] = s_Rec[i].load(std::memory_order_relaxed);
}

// Replaces every checked word out of its range by its default.
void s_RangeCheck(uint32_t lastWord)
{
    // lastWord is included. Callers pass kGlReserve0, which leaves the last word out.
    for (uint32_t i = 0; i <= lastWord && i < kGlWords; ++i) {
        const Entry& e = kTable[i];
        uint32_t v = s_Rec[i].load(std::memory_order_relaxed);
        // For masterEqLow the text "-1" arrives as 4294967295, which is above 100, so the word
        // becomes 50. A tunerCalib of 429 is below 430 and becomes 440.
        if (e.checked && (v < e.lo || v > e.hi))
            s_Rec[i].store(e.def, std::memory_order_relaxed);
    }
}

// Reads the whole file; null when it cannot be opened (*sized false when its size is unknown).
char* s_ReadFile(bool* opened, bool* sized)
{
    FileReadState state;
    char* text = FileRead_Whole(kGlobalPath, &state, nullptr);
    *opened = state != kFileMissing;
    *sized = state == kFileRead;
    return text;
}

// The caller holds s_Lock. A missing file and a broken one both leave root null, so every word up
// to LastPatch takes its default text; the two reserve words are not read from the file.
void s_LoadLocked(void)
{
    bool opened = false, sized = false;
    char* text = s_ReadFile(&opened, &sized);
    // The file is there but was not read. Returning now keeps the present values instead of
    // replacing them with defaults; the followers are not pushed either.
    if (opened && !sized)
        return;  // the record stays as it is
    cJSON* root = text ? Json_Parse(text) : nullptr;
    std::free(text);
    for (uint32_t i = 0; i <= kGlLastPatch; ++i) {
        const Entry& e = kTable[i];
        const cJSON* item = root ? Json_GetItem(root, e.key) : nullptr;
        // cJSON_IsString is false for a null item, so a missing key, a JSON number and a missing
        // root all end at the default text.
        const char* t = cJSON_IsString(item) && item->valuestring ? item->valuestring : e.defText;
        // The text is converted before the tree is deleted, since t may point into it.
        s_Rec[i].store(static_cast<uint32_t>(Global_TextToValue(e.key, t)), std::memory_order_relaxed);
    }
    Json_Delete(root);
    s_RangeCheck(kGlReserve0);
    // Comes after the range check so that the tools receive repaired values only.
    s_PushAll();
}

// Gives the engine its copy of a word it uses.
void s_PushToEngine(uint32_t word, uint32_t v)
{
    switch (word) {
    case kGlMasterLvl: Engine_SetMasterLvlSetting(v); break;
    case kGlMasterEqLow:
    case kGlMasterEqLoMid:
    case kGlMasterEqHiMid:
    // The band is the distance from the first EQ word: kGlMasterEqHiMid is 3 and kGlMasterEqLow is
    // 1, which gives band 2.
    case kGlMasterEqHigh: Engine_SetMasterEqBandSetting(word - kGlMasterEqLow, v); break;
    case kGlUsbRecGain: Engine_SetUsbRecGainSetting(v); break;
    case kGlTunerOutput: System_SetTunerOutputSetting(v); break;
    default: break;
    }
}

// After the record was loaded: every copy the engine keeps, and the volume word.
void s_PushAllToEngine(void)
{
    // Runs over all words; those the engine has no use for fall into the default case of
    // s_PushToEngine.
    for (uint32_t i = 0; i < kGlWords; ++i)
        s_PushToEngine(i, s_Rec[i].load(std::memory_order_relaxed));
    Engine_SetVolumeSetting(s_Volume.load());
}

// The reverse of Global_TextToValue for values in range. The result is either a constant or buf,
// so it must be used before buf is filled again.
const char* s_Text(const Entry& e, uint32_t v, char* buf, std::size_t size)
{
    switch (e.kind) {
    case kSigned:
        std::snprintf(buf, size, "%d", static_cast<int32_t>(v));
        return buf;
    case kOnOff:
        // Any value but 1 is written as OFF.
        return v == 1 ? "ON" : "OFF";
    case kEnum:
        // Setters do not check ranges, so a position past the end can get here; it is written as
        // the first text instead of reading beyond the list.
        return v < e.listCount ? e.list[v] : e.list[0];
    case kMidiCh:
        if (v == 0)
            return "omni";
        break;
    case kPattern:
        if (v == 0)
            return "GUIDE";
        break;
    case kLooperTime:
        // 8 gives the prefix followed by 8, while 0 and 65 both give "Manual".
        if (v == 0 || v > kLooperTimeMax)
            return "Manual";
        std::snprintf(buf, size, "%s%u", kLooperTimePrefix, v);
        return buf;
    case kNum:
        break;
    }
    std::snprintf(buf, size, "%u", v);
    return buf;
}

// Shared by both store functions; wait chooses between them. An unchanged record ends with result
// 0 and no write.
void s_Store(bool wait, int* result)
{
    *result = 0;
    if (!Global_IsChanged())
        return;
    char* text = nullptr;
    {
        // Keeps a load from replacing the record halfway through the snapshot. The lock is let go
        // before the store, so waiting for the writer does not hold up loading.
        std::lock_guard<std::mutex> g(s_Lock);
        GlobalSetting rec;
        s_Snapshot(&rec);
        text = Global_Serialize(&rec);
    }
    // Both ways report -1, but only the waiting one prints a message.
    if (!text) {
        if (wait)
            std::printf("[Error] s_Global_StoreSetting_Sync: serialize failed.\n");
        *result = -1;
        return;
    }
    std::size_t n = std::strlen(text);
    *result = wait ? DataStore_StoreSync(kDataStoreGlobal, 0, text, n)
                   : DataStore_StoreAsync(kDataStoreGlobal, 0, text, n);
    cJSON_free(text);
}

}  // namespace

int32_t Global_TextToValue(const char* key, const char* text)
{
    if (!text)
        return 0;
    // Tested before the key is looked up, so it holds for every kind. For midiInThru "OFF" gives
    // 0, which is also its position in the list.
    if (strcasecmp(text, "ON") == 0)
        return 1;
    if (strcasecmp(text, "OFF") == 0)
        return 0;
    if (const Entry* e = s_Find(key)) {
        if (e->kind == kEnum) {
            // The comparison minds case. A text not in the list goes on to the decimal conversion:
            // for displayBrightness "Bright" is 2, "2" is 2 too, and "bright" becomes 0.
            for (uint32_t i = 0; i < e->listCount; ++i)
                if (std::strcmp(e->list[i], text) == 0)
                    return static_cast<int32_t>(i);
        } else if (e->kind == kLooperTime) {
            if (std::strcmp(text, "Manual") == 0)
                return 0;
            char buf[16];
            // Builds each of the 64 possible texts and compares, so the match is exact: the prefix
            // with 12 gives 12, while the prefix with 65 matches nothing and is left to strtol,
            // which gives 0.
            for (uint32_t n = 1; n <= kLooperTimeMax; ++n) {
                std::snprintf(buf, sizeof buf, "%s%u", kLooperTimePrefix, n);
                if (std::strcmp(buf, text) == 0)
                    return static_cast<int32_t>(n);
            }
        } else if (e->kind == kMidiCh && std::strcmp(text, "omni") == 0) {
            return 0;
        } else if (e->kind == kPattern && std::strcmp(text, "GUIDE") == 0) {
            return 0;
        }
    }
    // strtol stops at the first character that is not a digit and gives 0 if there is no number at
    // the start.
    return static_cast<int32_t>(std::strtol(text, nullptr, 10));
}

void Global_LoadSetting(void)
{
    std::lock_guard<std::mutex> g(s_Lock);
    s_LoadLocked();
    // Runs even when the load returned early, so the engine gets the record as it then stands.
    s_PushAllToEngine();
}

char* Global_Serialize(const GlobalSetting* record)
{
    if (!record)
        return nullptr;
    cJSON* root = Json_CreateObject();
    if (!root)
        return nullptr;
    char buf[24];
    // kFileOrder fixes only the order of the keys in the text; values and kTable rows are found by
    // the word itself. The reserve words are written as well.
    for (GlobalWord w : kFileOrder) {
        const Entry& e = kTable[w];
        // buf serves every entry in turn, so Json_AddString has to be done with the text before
        // the next round. 24 bytes hold the longest number, a signed one of 11 characters, and its
        // end mark.
        Json_AddString(root, e.key, s_Text(e, record->word[w], buf, sizeof buf));
    }
    // A key that could not be added leaves fewer than 41 items. The text is then refused, so a
    // file with missing settings is not stored.
    char* text = cJSON_GetArraySize(root) == static_cast<int>(kGlWords) ? cJSON_Print(root) : nullptr;
    Json_Delete(root);
    return text;
}

void Global_GetDefaultRecord(GlobalSetting* out)
{
    if (!out)
        return;
    *out = {};
    // Uses the default texts and not the def column: extPedal is 0 here, from "OFF".
    for (uint32_t i = 0; i <= kGlLastPatch; ++i)
        out->word[i] = static_cast<uint32_t>(Global_TextToValue(kTable[i].key, kTable[i].defText));
}

int Global_CreateDefaultSetting(void)
{
    // Builds the defaults in a local record, so the live settings and the change test are
    // untouched.
    GlobalSetting rec;
    Global_GetDefaultRecord(&rec);
    char* text = Global_Serialize(&rec);
    if (!text) {
        std::printf("[Error] Global_CreateDefaultSetting: serialize failed.\n");
        return -1;
    }
    int r = DataStore_StoreSync(kDataStoreGlobal, 0, text, std::strlen(text));
    cJSON_free(text);
    return r;
}

void Global_Validate(void)
{
    std::lock_guard<std::mutex> g(s_Lock);
    s_Volume.store(50);
    s_AuxFlag.store(0);
    s_LoadLocked();
    // After the load, which would otherwise overwrite it, and before the copy below, so that the
    // forced value does not count as a change.
    s_Rec[kGlExtPedal].store(1, std::memory_order_relaxed);
    s_RangeCheck(kGlReserve0);
    if (s_Volume.load() > 100)
        s_Volume.store(50);
    if (s_AuxFlag.load() > 1)
        s_AuxFlag.store(0);
    // Taken once the record is final: from here Global_IsChanged gives 0 until a word departs from
    // this state.
    for (uint32_t i = 0; i < kGlWords; ++i)
        s_Copy[i].store(s_Rec[i].load(std::memory_order_relaxed), std::memory_order_relaxed);
    s_PushAllToEngine();
}

void Global_Reload(void)
{
    std::lock_guard<std::mutex> g(s_Lock);
    s_Volume.store(50);
    s_AuxFlag.store(0);
    s_LoadLocked();
    s_PushAllToEngine();
}

uint32_t Global_IsChanged(void)
{
    // Compares the current values, not whether a setter ran: setting a word to the value in the
    // copy makes it equal again.
    for (uint32_t i = 0; i < kGlWords; ++i)
        if (s_Rec[i].load(std::memory_order_relaxed) != s_Copy[i].load(std::memory_order_relaxed))
            return 1;
    return 0;
}

int Global_StoreSetting_Async(void)
{
    int r;
    s_Store(false, &r);
    return r;
}

int s_Global_StoreSetting_Sync(void)
{
    int r;
    s_Store(true, &r);
    return r;
}

void Global_GetRecord(GlobalSetting* out)
{
    if (out)
        s_Snapshot(out);
}

uint32_t Global_LooperTimeValue(uint32_t n)
{
    // Gives 6 for 1, 8 for 2, 9 for 3 and 70 for 64, so 7 is never returned. "Manual" and values
    // past the limit give 0.
    if (n == 0 || n > kLooperTimeMax)
        return 0;
    if (n == 1)
        return 6;
    if (n == 2)
        return 8;
    return n + 6;
}

// The names must match the enum after its kGl prefix; each one yields a getter and a setter.
#define FX_GLOBAL_WORDS \
    X(MasterLvl) \
    X(MasterEqLow) \
    X(MasterEqLoMid) \
    X(MasterEqHiMid) \
    X(MasterEqHigh) \
    X(AutoSave) \
    X(DisplayBrightness) \
    X(DisplayBrightnessBattery) \
    X(LedBrightness) \
    X(LedBrightnessBattery) \
    X(Eco) \
    X(BluetoothOnf) \
    X(WifiOnf) \
    X(InstLineOutput) \
    X(InstLineSend) \
    X(InstLineReturn) \
    X(UsbRecGain) \
    X(UsbMode) \
    X(TunerOutput) \
    X(TunerCalib) \
    X(TunerType) \
    X(TunerFlat) \
    X(MidiBaseCh) \
    X(MidiInThru) \
    X(MidiPcMode) \
    X(MidiPcRx) \
    X(MidiPcTx) \
    X(ExtPedal) \
    X(PedalCalibMin) \
    X(PedalCalibMax) \
    X(RhythmPattern) \
    X(RhythmLevel) \
    X(RhythmPreCountOnf) \
    X(LooperTime) \
    X(LooperStop) \
    X(LooperLevel) \
    X(LooperUndo) \
    X(LooperPosition) \
    X(LastPatch)

// The record is written first because s_Push and the store read it back. masterLvl and usbMode are
// left out of the store request, so a change of theirs reaches the file when another setting is
// stored or a store is called for directly.
#define X(Name)                                                                   \
    uint32_t Global_Get##Name(void) { return s_Rec[kGl##Name].load(std::memory_order_relaxed); } \
    void Global_Set##Name(uint32_t value)                                         \
    {                                                                             \
        s_Rec[kGl##Name].store(value, std::memory_order_relaxed);                 \
        s_PushToEngine(kGl##Name, value);                                         \
        s_Push(kGl##Name);                                                        \
        if (kGl##Name != kGlMasterLvl && kGl##Name != kGlUsbMode)                 \
            Global_StoreSetting_Async();                                          \
    }
FX_GLOBAL_WORDS
#undef X
#undef FX_GLOBAL_WORDS

uint32_t Global_GetVolume(void) { return s_Volume.load(); }
// Stores nothing and passes the value to the engine unchecked.
void Global_SetVolume(uint32_t value)
{
    s_Volume.store(value);
    Engine_SetVolumeSetting(value);
}
uint32_t Global_GetAuxFlag(void) { return s_AuxFlag.load(); }
void Global_SetAuxFlag(uint32_t value) { s_AuxFlag.store(value); }
