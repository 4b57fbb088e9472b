// Global settings and global_pram.json.
#include "fxcore/chain/chain_board.h"
#include "fxcore/core/audio/engine/engine.h"
#include "fxcore/core/audio/feeds/usb_gains.h"
#include "fxcore/core/audio/engine/engine_gains.h"
#include "fxcore/core/audio/engine/engine_master.h"
#include "fxcore/core/audio/engine/smooth.h"
#include "fxcore/core/audio/tuner/system_tuner.h"
#include "fxcore/core/base/json.h"
#include "fxcore/core/base/shared_word.h"
#include "fxcore/models/tool_settings.h"

#include <optional>

namespace {

// Writes small JSON texts as the stored settings file, has them loaded, and compares the resulting
// record of words with what each key should give. Each test takes one path through the same data:
// file to record, setter to record, record to file, and record to the tools and the engine. The
// file, the record and the copy used to detect changes are shared state, so a test first brings
// them to a known point with a reload or a validation. Stores can run in the background, so a test
// waits for them before it reads or replaces the file.
class GlobalTest : public ChainBoardTest {
protected:
    // No content means no file at all, while an empty string leaves a file of zero length; the two
    // are separate load cases. Removing a file that is already absent is not an error here.
    void SetFile(const std::optional<std::string>& content)
    {
        if (content)
            Write(kGlobalFilePath, *content);
        else
            std::filesystem::remove(Real(kGlobalFilePath));
    }
    static GlobalSetting Record()
    {
        GlobalSetting r;
        Global_GetRecord(&r);
        return r;
    }
    static GlobalSetting Defaults()
    {
        GlobalSetting r;
        Global_GetDefaultRecord(&r);
        return r;
    }
    // The stored file's value of a key, or "" when it has none.
    std::string Stored(const char* key) const
    {
        cJSON* root = Json_Parse(Read(kGlobalFilePath).c_str());
        // The text is copied out because the item belongs to the parsed tree and is gone after the
        // delete below. Anything over 63 characters is cut, and a key stored as a JSON number
        // gives "" just like a missing key.
        char buf[64] = "";
        const cJSON* item = Json_GetItem(root, key);
        if (cJSON_IsString(item))
            std::snprintf(buf, sizeof buf, "%s", item->valuestring);
        Json_Delete(root);
        return buf;
    }
};

TEST_F(GlobalTest, FileCases)
{
    struct Case {
        const char* name;
        std::optional<std::string> file;
        GlobalWord word;
        uint32_t value;
    };
    // Three outcomes are kept apart. A key that is missing or is not a string gives the default.
    // Text that cannot be read as a number gives 0, which then passes the range check: "abc"
    // leaves usbRecGain at 0. A number outside the range gives the default instead, so the huge
    // usbRecGain becomes 15. Limits are tested on both sides where they matter: LastPatch 199 is
    // kept and 200 falls back to 0.
    const Case cases[] = {
        {"missing file gives the default", std::nullopt, kGlTunerCalib, 440},
        {"not JSON gives the default", "{\"tunerCalib\": \"445\",", kGlTunerCalib, 440},
        {"empty file", "", kGlMasterLvl, 67},
        {"missing key", "{\"masterLvl\": \"90\"}", kGlTunerCalib, 440},
        {"value of another key kept", "{\"masterLvl\": \"90\"}", kGlMasterLvl, 90},
        {"a number instead of a string", "{\"tunerCalib\": 445}", kGlTunerCalib, 440},
        {"ON/OFF in any case", "{\"autoSave\": \"off\"}", kGlAutoSave, 0},
        {"ON in any case", "{\"wifiOnf\": \"On\"}", kGlWifiOnf, 1},
        {"enum text", "{\"tunerType\": \"DADGAD\"}", kGlTunerType, 6},
        {"enum text of brightness", "{\"displayBrightness\": \"Dark\"}", kGlDisplayBrightness, 0},
        {"enum text of midiInThru", "{\"midiInThru\": \"USB_MIDI\"}", kGlMidiInThru, 3},
        {"unknown enum text reads as a number", "{\"tunerType\": \"Purple\"}", kGlTunerType, 0},
        {"channel number", "{\"midiBaseCh\": \"5\"}", kGlMidiBaseCh, 5},
        {"omni", "{\"midiBaseCh\": \"omni\"}", kGlMidiBaseCh, 0},
        {"GUIDE", "{\"rhythmPattern\": \"GUIDE\"}", kGlRhythmPattern, 0},
        {"pattern number", "{\"rhythmPattern\": \"12\"}", kGlRhythmPattern, 12},
        {"looper time in beats", "{\"looperTime\": \"\xE2\x99\xA9x12\"}", kGlLooperTime, 12},
        {"looper time manual", "{\"looperTime\": \"Manual\"}", kGlLooperTime, 0},
        {"signed EQ", "{\"masterEqLow\": \"73\"}", kGlMasterEqLow, 73},
        {"extPedal is read as stored", "{\"extPedal\": \"OFF\"}", kGlExtPedal, 0},
        // Out of range on load: the default.
        {"tunerCalib 500", "{\"tunerCalib\": \"500\"}", kGlTunerCalib, 440},
        {"tunerCalib 429", "{\"tunerCalib\": \"429\"}", kGlTunerCalib, 440},
        {"tunerCalib 450", "{\"tunerCalib\": \"450\"}", kGlTunerCalib, 450},
        {"negative EQ", "{\"masterEqHigh\": \"-5\"}", kGlMasterEqHigh, 50},
        {"pedalCalibMax 1023", "{\"pedalCalibMax\": \"1023\"}", kGlPedalCalibMax, 255},
        {"pedalCalibMax missing", "{}", kGlPedalCalibMax, 255},
        {"LastPatch 200", "{\"LastPatch\": \"200\"}", kGlLastPatch, 0},
        {"LastPatch 199", "{\"LastPatch\": \"199\"}", kGlLastPatch, 199},
        {"looper time 65", "{\"looperTime\": \"65\"}", kGlLooperTime, 0},
        {"midi channel 17", "{\"midiBaseCh\": \"17\"}", kGlMidiBaseCh, 0},
        {"huge number", "{\"usbRecGain\": \"99999999999999\"}", kGlUsbRecGain, 15},
        {"unreadable number", "{\"usbRecGain\": \"abc\"}", kGlUsbRecGain, 0},
        {"displayBrightnessBattery default", "{}", kGlDisplayBrightnessBattery, 1},
        {"rhythmPreCountOnf stored default", "{}", kGlRhythmPreCountOnf, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetFile(c.file);
        // The record still holds the values of the previous case, so the reload must also put keys
        // absent from the new file back to their defaults.
        Global_Reload();
        EXPECT_EQ(Record().word[c.word], c.value);
    }
}

// The tuner, the rhythm and the looper follow their settings: each setter
// hands the value on, and so do the load (out-of-range words at their
// defaults), the reload and the validation.
TEST_F(GlobalTest, ToolsFollowTheirSettings)
{
    // Ties one file key to its setter and to the getter on the tool's side. The getter reads what
    // was handed on, not the record, so a setter that only changed the record would fail.
    struct Follow {
        const char* key;
        void (*set)(uint32_t);
        uint32_t (*tool)(void);
        uint32_t value;        // set by the setter
        const char* text;      // in the file
        uint32_t loaded;       // what the tool has after loading it
    };
    // Texts such as "500" and "101" are out of range on purpose: the tool must receive the
    // default, 440 and 80, and not the raw number. "OpenD" and "Finish" go through the enum texts
    // and arrive as 3 and 1.
    const Follow follows[] = {
        {"tunerCalib", Global_SetTunerCalib, ToolSettings_GetTunerCalib, 445, "500", 440},
        {"tunerType", Global_SetTunerType, ToolSettings_GetTunerType, 9, "OpenD", 3},
        {"tunerFlat", Global_SetTunerFlat, ToolSettings_GetTunerFlat, 2, "3", 3},
        {"rhythmPattern", Global_SetRhythmPattern, ToolSettings_GetRhythmPattern, 70, "12", 12},
        {"rhythmLevel", Global_SetRhythmLevel, ToolSettings_GetRhythmLevel, 33, "101", 80},
        {"rhythmPreCountOnf", Global_SetRhythmPreCountOnf, ToolSettings_GetRhythmPreCount, 1, "ON", 1},
        {"looperTime", Global_SetLooperTime, ToolSettings_GetLooperTime, 64, "\xE2\x99\xA9x12", 12},
        {"looperStop", Global_SetLooperStop, ToolSettings_GetLooperStop, 2, "Finish", 1},
        {"looperLevel", Global_SetLooperLevel, ToolSettings_GetLooperLevel, 55, "20", 20},
        {"looperPosition", Global_SetLooperPosition, ToolSettings_GetLooperPosition, 0, "PRE", 0},
    };
    std::string file = "{";
    for (const Follow& f : follows) {
        SCOPED_TRACE(f.key);
        f.set(f.value);
        EXPECT_EQ(f.tool(), f.value);
        // The opening brace alone has size 1, so the comma is added only from the second key on.
        file += std::string(file.size() > 1 ? ", " : "") + "\"" + f.key + "\": \"" + f.text + "\"";
    }
    file += "}";
    // All three entry points read the same file and must leave the tools in the same state, so
    // they share one list of expected values.
    void (*const loads[])(void) = {Global_LoadSetting, Global_Reload, Global_Validate};
    for (auto load : loads) {
        // Puts the setter values back before each load; otherwise the second and third loads would
        // find the tools already holding the result of the one before.
        for (const Follow& f : follows)
            f.set(f.value);
        s_Global_StoreSetting_Sync();  // the setters' stores are written before the file is replaced
        SetFile(file);
        load();
        for (const Follow& f : follows) {
            SCOPED_TRACE(f.key);
            EXPECT_EQ(f.tool(), f.loaded);
        }
    }
}

TEST_F(GlobalTest, BoardFileHoldsTheDefaults)
{
    Global_Reload();
    GlobalSetting got = Record(), want = Defaults();
    // The load leaves this word alone, so it is taken from the loaded record to keep it out of the
    // byte comparison of the whole struct.
    want.word[kGlReserve1] = got.word[kGlReserve1];  // not read
    EXPECT_EQ(std::memcmp(&got, &want, sizeof got), 0);
}

TEST_F(GlobalTest, ValidateForcesExtPedalOnAndTakesTheCopy)
{
    SetFile("{\"extPedal\": \"OFF\", \"tunerCalib\": \"500\", \"pedalCalibMax\": \"1023\"}");
    // Volume and the aux flag are moved off their resting values first, so that the 50 and 0
    // expected below can only come from the validation.
    Global_SetVolume(80);
    Global_SetAuxFlag(1);
    Global_Validate();
    EXPECT_EQ(Global_GetExtPedal(), 1u);
    EXPECT_EQ(Global_GetTunerCalib(), 440u);
    EXPECT_EQ(Global_GetPedalCalibMax(), 255u);
    EXPECT_EQ(Global_GetVolume(), 50u);
    EXPECT_EQ(Global_GetAuxFlag(), 0u);
    // The corrections made while validating do not count as a change, because the copy is taken
    // with them already in the record.
    EXPECT_EQ(Global_IsChanged(), 0u);
    // The file still says OFF, since validating forced extPedal on in memory only. Reading it
    // again brings back 0, which differs from the validated copy, so the record now counts as
    // changed.
    Global_Reload();  // no factory-reset step here
    EXPECT_EQ(Global_GetExtPedal(), 0u);
    EXPECT_EQ(Global_IsChanged(), 1u);
}

// Every way the record changes gives the engine what it applies next: the
// master level and EQ, the USB record gain, the tuner output and the volume word.
TEST_F(GlobalTest, EveryChangeReachesTheEngine)
{
    Engine_Reset();  // ramps land at once
    // The steps run in this order on one record, and each moves values the step before has set. A
    // path that failed to hand a value on would leave the engine with the older one.
    const struct {
        const char* what;
        std::function<void(void)> step;
    } steps[] = {
        {"file loaded",
         [this] {
             SetFile(R"({"masterLvl": "90", "masterEqLow": "20", "masterEqHiMid": "70", "usbRecGain": "25",
                         "tunerOutput": "Bypass"})");
             Global_LoadSetting();
         }},
        {"setters",
         [] {
             Global_SetMasterLvl(100);
             Global_SetMasterEqLow(10);
             Global_SetMasterEqLoMid(30);
             Global_SetMasterEqHiMid(60);
             Global_SetMasterEqHigh(90);
             Global_SetUsbRecGain(5);
             Global_SetTunerOutput(1);
             Global_SetVolume(80);
         }},
        {"validated",
         [this] {
             SetFile(R"({"masterLvl": "40", "masterEqHigh": "15", "usbRecGain": "30", "tunerOutput": "Bypass"})");
             Global_Validate();
         }},
        {"volume", [] { Global_SetVolume(10); }},
        {"reloaded",
         [this] {
             SetFile("{}");
             Global_Reload();
         }},
    };
    const float* usb = UsbGains_Get();
    for (const auto& s : steps) {
        SCOPED_TRACE(s.what);
        s.step();
        // The level is compared without an apply call, unlike the EQ, USB gain, volume and tuner
        // mute below, which are picked up only when their apply function runs.
        EXPECT_STREQ(Engine_GetMasterLevelText(), Engine_MasterLevelRow(Global_GetMasterLvl())->text);
        Engine_ApplyMasterEq();
        const uint32_t bands[4] = {Global_GetMasterEqLow(), Global_GetMasterEqLoMid(), Global_GetMasterEqHiMid(),
                                   Global_GetMasterEqHigh()};
        for (uint32_t b = 0; b < 4; ++b)
            EXPECT_EQ(Engine_GetMasterEqSetting(b), bands[b]) << b;
        Engine_ApplyUsbRecGain();
        // The setting is offset by 15 to get decibels: 25 gives +10 dB, 15 gives 0 dB and 5 gives
        // -10 dB.
        EXPECT_FLOAT_EQ(SharedWord_Load(&usb[0]), DbToGain(static_cast<float>(Global_GetUsbRecGain()) - 15.0f));
        Engine_ApplyVolume();
        const uint32_t m = Global_GetVolume();
        // The volume word works as a crossfade with both gains at 1 in the middle. At 80 the first
        // gain is 50/50 = 1 and the second is (100 - 80)/50 = 0.4; at 10 they are 0.2 and 1.
        EXPECT_FLOAT_EQ(SharedWord_Load(&usb[2]), static_cast<float>(m < 50 ? m : 50) / 50.0f) << m;
        EXPECT_FLOAT_EQ(SharedWord_Load(&usb[3]), static_cast<float>(m <= 50 ? 50 : 100 - m) / 50.0f) << m;
        System_ApplyTunerMute();
        // Only the value 1, whose text is "Mute", silences the bypass gain; "Bypass" leaves it at
        // 1.
        EXPECT_FLOAT_EQ(SharedWord_Load(&g_EngineGains[kGainBypass]), Global_GetTunerOutput() == 1 ? 0.0f : 1.0f);
    }
}

TEST_F(GlobalTest, SerializeWritesTextsInFileOrder)
{
    GlobalSetting r = Defaults();
    // Indexes beyond the known texts must still give a valid text. For example displayBrightness 3
    // is written as "Dark" and looperPosition 2 as "PRE", the texts that load as 0.
    r.word[kGlTunerType] = 9;
    r.word[kGlMidiInThru] = 7;
    r.word[kGlDisplayBrightness] = 3;
    r.word[kGlLooperPosition] = 2;
    // The words are unsigned, so -5 is held as its wrapped value; the writer has to treat it as
    // signed to give "-5" and not a number above four billion.
    r.word[kGlMasterEqLow] = static_cast<uint32_t>(-5);
    r.word[kGlLooperTime] = 12;
    r.word[kGlMidiBaseCh] = 16;
    r.word[kGlAutoSave] = 0;
    r.word[kGlRhythmPattern] = 3;
    char* text = Global_Serialize(&r);
    ASSERT_NE(text, nullptr);
    cJSON* root = Json_Parse(text);
    ASSERT_NE(root, nullptr);
    struct Want {
        const char* key;
        const char* text;
    };
    const Want wants[] = {
        {"tunerType", "Chromatic"}, {"midiInThru", "OFF"}, {"displayBrightness", "Dark"},
        {"looperPosition", "PRE"},   {"masterEqLow", "-5"}, {"looperTime", "\xE2\x99\xA9x12"},
        {"midiBaseCh", "16"},        {"autoSave", "OFF"},   {"rhythmPattern", "3"},
        {"eco", "ON"},               {"reserve0", "0"},
    };
    for (const Want& w : wants) {
        const cJSON* item = Json_GetItem(root, w.key);
        // Numbers and switches must be strings too, since the loader falls back to the default for
        // a JSON number.
        ASSERT_TRUE(cJSON_IsString(item)) << w.key;
        EXPECT_STREQ(item->valuestring, w.text) << w.key;
    }
    const char* order[] = {"masterLvl", "masterEqLow", "masterEqLoMid", "masterEqHiMid", "masterEqHigh", "autoSave", "eco",
                           "bluetoothOnf", "wifiOnf", "rhythmPreCountOnf", "displayBrightness", "displayBrightnessBattery",
                           "ledBrightness", "ledBrightnessBattery", "instLineOutput", "instLineSend", "instLineReturn",
                           "usbRecGain", "usbMode", "tunerOutput", "tunerCalib", "tunerType", "tunerFlat", "midiBaseCh",
                           "midiInThru", "midiPcMode", "midiPcRx", "midiPcTx", "extPedal", "pedalCalibMin", "pedalCalibMax",
                           "rhythmPattern", "rhythmLevel", "looperTime", "looperStop", "looperLevel", "looperUndo",
                           "looperPosition", "LastPatch", "reserve0", "reserve1"};
    int i = 0;
    for (const cJSON* item = root->child; item; item = item->next, ++i) {
        // Stops before order[] is read past its 41 entries if the writer gains a key. The count
        // after the loop catches the opposite, a key that is gone.
        ASSERT_LT(i, 41);
        EXPECT_STREQ(item->string, order[i]);
    }
    EXPECT_EQ(i, 41);
    Json_Delete(root);
    // The caller owns the serialised text and releases it with cJSON_free, separately from the
    // parsed tree.
    cJSON_free(text);
}

TEST_F(GlobalTest, SerializedRecordLoadsBack)
{
    GlobalSetting r = Defaults();
    // The chosen values are all within the load ranges, some at an end such as looperTime 64; an
    // out-of-range word would come back as its default and break the comparison.
    r.word[kGlMasterLvl] = 101;
    r.word[kGlMasterEqHiMid] = 0;
    r.word[kGlTunerType] = 5;
    r.word[kGlLooperTime] = 64;
    r.word[kGlLooperStop] = 2;
    r.word[kGlMidiBaseCh] = 1;
    r.word[kGlLastPatch] = 123;
    r.word[kGlExtPedal] = 1;
    char* text = Global_Serialize(&r);
    ASSERT_NE(text, nullptr);
    SetFile(std::string(text));
    cJSON_free(text);
    Global_Reload();
    GlobalSetting got = Record();
    // This word is written but not read back, so it is set to the default's 0 before the structs
    // are compared byte by byte.
    got.word[kGlReserve1] = 0;
    EXPECT_EQ(std::memcmp(&got, &r, sizeof got), 0);
}

TEST_F(GlobalTest, SettersStoreExceptMasterLevelAndUsbMode)
{
    Global_Validate();
    const std::string before = Read(kGlobalFilePath);
    // These two setters change the record but start no store. Waiting for the data store first
    // makes the unchanged file meaningful, as a queued write would have landed by then.
    Global_SetMasterLvl(99);
    Global_SetUsbMode(0);
    ASSERT_EQ(DataStore_WaitIdle(), 0);
    EXPECT_EQ(Read(kGlobalFilePath), before);
    // A store writes the whole record, so the two values held back above reach the file along with
    // the calibration.
    Global_SetTunerCalib(445);
    ASSERT_EQ(DataStore_WaitIdle(), 0);
    EXPECT_EQ(Stored("tunerCalib"), "445");
    EXPECT_EQ(Stored("masterLvl"), "99");
    EXPECT_EQ(Stored("usbMode"), "0");
    // Setters do not check the range; loading does.
    Global_SetLastPatch(250);
    ASSERT_EQ(DataStore_WaitIdle(), 0);
    EXPECT_EQ(Global_GetLastPatch(), 250u);
    EXPECT_EQ(Stored("LastPatch"), "250");
    // 250 was stored as given, but 199 is the highest LastPatch accepted on load, so the reload
    // turns it into 0.
    Global_Reload();
    EXPECT_EQ(Global_GetLastPatch(), 0u);
}

TEST_F(GlobalTest, StoresOnlyWhenChanged)
{
    Global_Validate();
    // With the file gone, any write would create it again. Both store calls report success
    // although they write nothing, because the record still equals the validated copy.
    std::filesystem::remove(Real(kGlobalFilePath));
    EXPECT_EQ(Global_StoreSetting_Async(), 0);
    EXPECT_EQ(s_Global_StoreSetting_Sync(), 0);
    EXPECT_FALSE(Exists(kGlobalFilePath));
    // This setter does not store by itself, so the file that appears next comes from the explicit
    // store call.
    Global_SetMasterLvl(10);
    EXPECT_EQ(s_Global_StoreSetting_Sync(), 0);
    EXPECT_EQ(Stored("masterLvl"), "10");
}

TEST_F(GlobalTest, FailedSyncStoreIsReported)
{
    Global_Validate();
    Global_SetMasterLvl(11);
    // A directory under the temporary name cannot be opened for writing, which makes the store
    // fail. The record has to be changed beforehand, or the store would return 0 without trying.
    std::filesystem::create_directories(Real(std::string(kGlobalFilePath) + ".tmp"));
    int r = 0;
    std::string out = CaptureOutput([&] { r = s_Global_StoreSetting_Sync(); });
    EXPECT_EQ(r, -1);
    EXPECT_NE(out.find("[DataStore] Open Error"), std::string::npos);
    DataStore_WaitIdle();
}

TEST_F(GlobalTest, CreateDefaultSettingWritesTheDefaults)
{
    const std::string factory = Read(kGlobalFilePath);  // the board carries the defaults
    // Different content is put in place so that an unchanged file cannot pass for a freshly
    // written one.
    SetFile("{\"masterLvl\": \"12\"}");
    ASSERT_EQ(Global_CreateDefaultSetting(), 0);
    EXPECT_EQ(Read(kGlobalFilePath), factory);
    EXPECT_EQ(Stored("masterLvl"), "67");
    EXPECT_EQ(Stored("pedalCalibMax"), "255");
    EXPECT_EQ(Stored("reserve1"), "0");
    // It writes the file only; the record is what was loaded before.
    Global_Reload();
    EXPECT_EQ(Global_GetMasterLvl(), 67u);
}

TEST(GlobalValue, TextToValue)
{
    struct Case {
        const char* key;
        const char* text;
        int32_t value;
    };
    // ON and OFF are recognised for any of the keys tried and in any case, so tunerType "on" gives
    // 1. Enum texts depend on the key and on case: "FadeOut" is 2, "fadeout" is 0, and "Bright"
    // means 2 only under a brightness key. Numbers are read up to the first other character, so
    // "441Hz" gives 441. A negative value is returned as it is, since range checks belong to the
    // load.
    const Case cases[] = {
        {"tunerType", "on", 1},          {"midiBaseCh", "OFF", 0},        {"looperStop", "FadeOut", 2},
        {"looperStop", "fadeout", 0},    {"midiBaseCh", "omni", 0},       {"rhythmPattern", "GUIDE", 0},
        {"masterLvl", "omni", 0},        {"masterEqLow", "-7", -7},       {"looperTime", "\xE2\x99\xA9x1", 1},
        {"looperTime", "\xE2\x99\xA9x64", 64}, {"looperTime", "\xE2\x99\xA9x65", 0}, {"tunerCalib", "441Hz", 441},
        {"unknownKey", "Bright", 0},     {"ledBrightness", "Bright", 2}, {"tunerOutput", "Mute", 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Global_TextToValue(c.key, c.text), c.value) << c.key << " " << c.text;
    EXPECT_EQ(Global_TextToValue("masterLvl", nullptr), 0);
}

TEST(GlobalValue, LooperTimeTable)
{
    // From 2 to 64 the expected result is the beat count plus 6, as in 12 to 18 and 64 to 70. One
    // beat gives 6, not 7, and both 0 and anything past 64 give 0.
    const uint32_t want[][2] = {{0, 0}, {1, 6}, {2, 8}, {3, 9}, {12, 18}, {64, 70}, {65, 0}};
    for (const auto& w : want)
        EXPECT_EQ(Global_LooperTimeValue(w[0]), w[1]) << w[0];
}

}  // namespace
