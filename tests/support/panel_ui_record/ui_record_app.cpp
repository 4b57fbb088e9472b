// Stand-ins of the UI calls of the event handlers, start-up and the reply
// handlers: each records its call; queries answer what a test sets.
#include "panelfw/Core/ui_calls.h"
#include "tests/support/panel_ui_record/ui_record.h"

#include "panelfw/Core/ipc_req.h"

#include <cstdarg>
#include <cstdio>

namespace {

// Null until Gui_Init has run; Gui_Mutex hands out whatever stands here, so start-up has to call
// Gui_Init first.
SemaphoreHandle_t s_GuiMutex;

// Declared apart from its definition to carry the format attribute, which lets the compiler check
// each call's arguments against its format. That is why the callers cast to long or unsigned long:
// the type behind uint32_t differs between platforms.
void Line(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
void Line(const char* fmt, ...)
{
    // A longer line is cut to 255 characters, which shortens the log entry and does nothing else.
    char line[256];
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(line, sizeof line, fmt, ap);
    va_end(ap);
    UiRecord_Line(line);
}

}  // namespace

// Stand-ins that the home view's logic replaces where it is linked.

#define UI_CALL0(name) \
    UI_RECORD_WEAK void name(void) { Line(#name "()"); }
// The value goes through long whatever its type: a bool prints as 0 or 1, and where long has 32
// bits a uint32_t of 0xFFFFFFFF prints as -1. Expected log lines have to allow for that.
#define UI_CALL1(name, type) \
    UI_RECORD_WEAK void name(type v) { Line(#name "(%ld)", static_cast<long>(v)); }
// The function's own name is the key of its answer, and the call is not logged. The answer is
// narrowed to the return type, so 256 set for a uint8_t query comes back as 0.
#define UI_QUERY0(type, name) \
    UI_RECORD_WEAK type name(void) { return static_cast<type>(UiRecord_Answer(#name)); }

UI_RECORD_WEAK void Gui_Init(void)
{
    Line("Gui_Init()");
    s_GuiMutex = xSemaphoreCreateMutex();  // a fresh kernel per test run
}
UI_CALL0(Gui_Stop)
UI_RECORD_WEAK SemaphoreHandle_t Gui_Mutex(void)
{
    return s_GuiMutex;
}

// The line has six fields whatever is passed: a null title or text and a button that is not there
// all print as "". Labels are read only below count, so buttons may be null when count is 0.
// Buttons after the second and the last argument do not show in the log.
UI_RECORD_WEAK void Ui_ShowPopup(uint32_t kind, uint32_t display, const char* title, const char* text, const PopupButton* buttons,
                  uint32_t count, uint32_t)
{
    Line("Ui_ShowPopup(%lu, %lu, \"%s\", \"%s\", \"%s\", \"%s\")", static_cast<unsigned long>(kind),
         static_cast<unsigned long>(display), title ? title : "", text ? text : "",
         count > 0 ? buttons[0].label : "", count > 1 ? buttons[1].label : "");
}
// The argument is left out of the line, so a test cannot tell from the log which value was passed.
UI_RECORD_WEAK void Ui_ClosePopup(uint32_t) { Line("Ui_ClosePopup()"); }
UI_QUERY0(uint32_t, Ui_IsPopupShown)
UI_QUERY0(uint8_t, Ui_GetPopupButtonCount)
UI_QUERY0(uint8_t, Ui_IsPopupPassThrough)
UI_QUERY0(uint8_t, Ui_IsPopupSticky)
UI_QUERY0(uint32_t, Ui_IsBusyOverlayShown)
UI_CALL1(Ui_PopupKeyStep, int32_t)
UI_CALL0(Ui_PopupKeyEnter)
UI_CALL0(Ui_PopupKeyExit)
UI_RECORD_WEAK uint32_t Ui_RouteOverlayInput(uint32_t kind, uint32_t state, int32_t value)
{
    Line("Ui_RouteOverlayInput(%lu, %lu, %ld)", static_cast<unsigned long>(kind), static_cast<unsigned long>(state),
         static_cast<long>(value));
    return static_cast<uint32_t>(UiRecord_Answer("Ui_RouteOverlayInput"));
}
UI_CALL1(Ui_ControlSwitchFunction, uint32_t)
UI_CALL1(Ui_InjectKey, uint32_t)
UI_CALL1(Ui_ShowBpmOverlay, uint32_t)
UI_CALL0(Ui_TunerOffReset)
UI_CALL0(Ui_TunerOnDisplays)
UI_CALL0(Ui_RefreshPowerStatus)
UI_RECORD_WEAK void Ui_ShowLowBatteryPopup(uint32_t) { Line("Ui_ShowLowBatteryPopup()"); }
// Each screen has its own answer, set under "Ui_RightDisplayShows:" followed by the screen's name.
// The prefix takes 21 of the 47 usable characters, which leaves 26 for the name.
UI_RECORD_WEAK uint32_t Ui_RightDisplayShows(const char* screen)
{
    char key[48];
    std::snprintf(key, sizeof key, "Ui_RightDisplayShows:%s", screen);
    return static_cast<uint32_t>(UiRecord_Answer(key));
}
UI_CALL0(Ui_NamCaptureOpen)
UI_CALL0(Ui_NamCaptureLeave)
UI_CALL0(Ui_NamCaptureRecord)
UI_CALL0(Ui_NamCaptureUpload)
UI_CALL0(Ui_NamCaptureReady)
UI_CALL1(Ui_ShowAllBypassOverlay, uint32_t)
UI_CALL1(Ui_CloseAllBypassOverlay, uint32_t)
UI_RECORD_WEAK void Ui_BusyOverlayEnd(uint32_t) { Line("Ui_BusyOverlayEnd()"); }
UI_CALL0(Ui_SetDefaultDisplays)
UI_CALL0(SystemMenu_OpenFirmware)
UI_CALL0(SystemMenu_RegisterChangeRows)
UI_CALL0(SystemMenu_RegisterListeners)
UI_CALL0(FactoryReset_OnDone)
UI_CALL1(Bt_OnEnableResult, uint32_t)
UI_RECORD_WEAK void Bt_OnLocalName(const char* name)
{
    Line("Bt_OnLocalName(\"%s\")", name);
}
UI_RECORD_WEAK void Bt_OnStatus(const uint8_t* s)
{
    // Reads bytes 0, 4 and 8, so the caller's status block needs at least nine bytes.
    Line("Bt_OnStatus(%u, %u, %u)", s[0], s[4], s[8]);
}
UI_RECORD_WEAK uint32_t Tuner_NoteIndex(uint32_t note)
{
    // Folds the note into one octave: 60 gives 0 and 69 gives 9. Ui_TunerAnswer stores this index
    // and not the raw note.
    return note % 12;
}

// Answers under "encoder_delta", not under the function's name, because the setter below writes
// that key. A test that presets the delta has to use the same key.
UI_RECORD_WEAK int32_t get_var_encoder_delta(void)
{
    return UiRecord_Answer("encoder_delta");
}
UI_RECORD_WEAK void set_var_encoder_delta(int32_t v)
{
    UiRecord_SetAnswer("encoder_delta", v);
    Line("set_var_encoder_delta(%ld)", static_cast<long>(v));
}
UI_CALL1(set_var_master_level, int32_t)
UI_QUERY0(int32_t, get_var_program_number)
UI_RECORD_WEAK void set_var_text(const char* name, const char* text)
{
    // Text is logged and not kept: the answer table holds integers only, so a test checks texts
    // through the log.
    Line("%s = \"%s\"", name, text);
}
UI_RECORD_WEAK void set_var_int(const char* name, int32_t value)
{
    // The written value becomes the answer of the same name, so get_var_int reads it back.
    // Variables and query answers therefore share one table, and UiRecord_ResetAnswers sets both
    // back to 0.
    UiRecord_SetAnswer(name, value);
    Line("%s = %ld", name, static_cast<long>(value));
}
UI_RECORD_WEAK void set_var_ota_progress(int32_t value) { set_var_int("ota_progress", value); }
UI_RECORD_WEAK void set_var_ota_status_text(const char* text) { set_var_text("ota_status_text", text); }
UI_RECORD_WEAK void set_var_ota_message_text(const char* text) { set_var_text("ota_message_text", text); }
UI_RECORD_WEAK int32_t get_var_int(const char* name)
{
    return UiRecord_Answer(name);
}
UI_CALL0(Ui_RigListNamesDone)
UI_CALL0(Ui_RigListPlaceDeferred)
UI_RECORD_WEAK void Ui_RigNameStore(uint32_t index, const char* name) { Line("Ui_RigNameStore(%lu, \"%s\")", static_cast<unsigned long>(index), name); }
UI_CALL1(Wifi_OnList, uint32_t)
UI_RECORD_WEAK void UiChain_ApplyUnitList(const UiUnitList* l, uint32_t count)
{
    char units[200];
    int n = 0;
    for (uint32_t u = 0; u < count && u < 14 && n < 180; u++) {
        // A unit with neither category nor type adds nothing to the line, though it still counts
        // in count. With count 14 and only unit 2 filled, category 3 and subKind 1, the line reads
        // "UiChain_ApplyUnitList(14 2:3/1/0/0)". The type decides whether a unit appears but is
        // not printed.
        if (l->category[u] || l->type[u])
            n += std::snprintf(units + n, sizeof units - n, " %lu:%lu/%lu/%lu/%lu", static_cast<unsigned long>(u),
                               static_cast<unsigned long>(l->category[u]), static_cast<unsigned long>(l->subKind[u]),
                               static_cast<unsigned long>(l->missing[u]), static_cast<unsigned long>(l->source[u]));
    }
    units[n] = 0;
    Line("UiChain_ApplyUnitList(%lu%s)", static_cast<unsigned long>(count), units);
}
UI_QUERY0(uint32_t, UiChain_ShowsAnyUnit)
UI_CALL1(Ui_ApplySceneChange, int32_t)
UI_CALL0(Ui_TypeListClear)
UI_CALL1(Ui_TypeListScrollToInitial, uint32_t)
UI_CALL1(Ui_TypeListBuildChips, uint32_t)
UI_CALL1(Ui_TypeListSort, uint32_t)
UI_RECORD_WEAK void Ui_TypeListSetEntry(uint32_t index, uint32_t typeId, uint32_t unavailable, uint32_t share, uint32_t category,
                         uint32_t subKind, uint32_t source)
{
    Line("Ui_TypeListSetEntry(%lu, 0x%08lX, %lu, %lu, %lu, %lu, %lu)", static_cast<unsigned long>(index),
         static_cast<unsigned long>(typeId), static_cast<unsigned long>(unavailable), static_cast<unsigned long>(share),
         static_cast<unsigned long>(category), static_cast<unsigned long>(subKind),
         static_cast<unsigned long>(source));
}
UI_RECORD_WEAK void Ui_TypeListSetName(uint32_t index, const char* name)
{
    Line("Ui_TypeListSetName(%lu, \"%s\")", static_cast<unsigned long>(index), name);
}
UI_CALL0(Ui_EffectListLocate)
UI_CALL0(Ui_EffectListRestore)
UI_RECORD_WEAK uint32_t Ui_WifiRssiToLevel(int32_t rssi)
{
    // -60 and above gives 3, -61 to -70 gives 2 and anything weaker gives 1, so -65 reads as 2. No
    // input gives 0.
    return rssi >= -60 ? 3 : rssi >= -70 ? 2 : 1;
}
UI_CALL0(Ui_WifiMenuRefresh)
UI_RECORD_WEAK void Ui_WifiListClearRow(uint32_t row, const char*)
{
    Line("Ui_WifiListClearRow(%lu)", static_cast<unsigned long>(row));
}
UI_CALL1(Wifi_OnPowerResult, uint32_t)
UI_CALL1(Wifi_OnConnectResult, uint32_t)
UI_CALL0(Wifi_OnStatus)
UI_CALL1(Wifi_OnConnecting, uint32_t)
UI_CALL1(Wifi_OnCloudCredentials, uint32_t)
UI_RECORD_WEAK void WifiList_SetRssi(uint32_t, int32_t) {}
UI_RECORD_WEAK void Ui_RestartLabelScroll(const char* screen)
{
    Line("Ui_RestartLabelScroll(%s)", screen);
}
UI_CALL1(Ui_ClearRequestedScene, int32_t)
UI_RECORD_WEAK void Ui_SetFootswitchFunction(uint32_t k, uint32_t m)
{
    Line("Ui_SetFootswitchFunction(%lu, %lu)", static_cast<unsigned long>(k), static_cast<unsigned long>(m));
}
UI_CALL1(UiChain_SetOnfAssignMask, uint32_t)
UI_CALL1(Ui_ShowSaveButton, uint32_t)
UI_CALL1(RigMenu_OnExtSwitch, uint32_t)
UI_RECORD_WEAK void RigMenu_OnSwitchFunction(uint32_t index, uint32_t function)
{
    Line("RigMenu_OnSwitchFunction(%lu, %lu)", static_cast<unsigned long>(index), static_cast<unsigned long>(function));
}
UI_CALL1(Ui_ListUpdateAsync, uint32_t)
UI_CALL1(Ui_MarkActiveScene, int32_t)
UI_CALL1(RigMenu_OnRigVolume, uint32_t)
UI_RECORD_WEAK void RigMenu_OnProgramVolume(uint32_t scene, uint32_t level)
{
    Line("RigMenu_OnProgramVolume(%lu, %lu)", static_cast<unsigned long>(scene), static_cast<unsigned long>(level));
}
UI_CALL0(RigMenu_OnProgramNames)
UI_CALL1(RigMenu_OnPedalAssign, uint32_t)
UI_RECORD_WEAK void RigMenu_OnPedalRange(uint32_t a, uint32_t b, uint32_t c)
{
    Line("RigMenu_OnPedalRange(%lu, %lu, %lu)", static_cast<unsigned long>(a), static_cast<unsigned long>(b),
         static_cast<unsigned long>(c));
}
UI_CALL0(Ui_TypeListReturnHomeAsync)
UI_RECORD_WEAK void UiChain_SetRouting(uint32_t mode, uint32_t split, uint32_t mixer)
{
    Line("UiChain_SetRouting(%lu, %lu, %lu)", static_cast<unsigned long>(mode), static_cast<unsigned long>(split),
         static_cast<unsigned long>(mixer));
}
UI_CALL1(UiChain_SelectPreset, uint32_t)
UI_RECORD_WEAK void UiChain_SetSceneParams(uint32_t unit, const uint32_t v[4])
{
    // The array parameter is really a pointer, so the caller has to provide four readable values.
    Line("UiChain_SetSceneParams(%lu, %lu, %lu, %lu, %lu)", static_cast<unsigned long>(unit),
         static_cast<unsigned long>(v[0]), static_cast<unsigned long>(v[1]), static_cast<unsigned long>(v[2]),
         static_cast<unsigned long>(v[3]));
}
UI_CALL0(Ui_RepressAfterStep)
UI_RECORD_WEAK void UiChain_UpdateSlotView(uint32_t unit, uint32_t on)
{
    // Only logs: the state that UiChain_SlotOn answers does not follow this call, and a test that
    // needs the two to agree sets "UiChain_SlotOn:" plus the unit number itself.
    Line("UiChain_UpdateSlotView(%lu, %lu)", static_cast<unsigned long>(unit), static_cast<unsigned long>(on));
}
UI_RECORD_WEAK uint32_t UiChain_SlotOn(uint32_t unit)
{
    char key[32];
    std::snprintf(key, sizeof key, "UiChain_SlotOn:%lu", static_cast<unsigned long>(unit));
    return static_cast<uint32_t>(UiRecord_Answer(key));
}
UI_RECORD_WEAK uint32_t Ui_StompRefreshSlot(uint32_t unit)
{
    Line("Ui_StompRefreshSlot(%lu)", static_cast<unsigned long>(unit));
    // One answer serves all units, unlike UiChain_SlotOn, whose key carries the unit.
    return static_cast<uint32_t>(UiRecord_Answer("Ui_StompRefreshSlot"));
}
UI_CALL0(Ui_HomeSceneRefresh)
UI_CALL0(Ui_PrefetchInfoAck)
UI_RECORD_WEAK void Ui_StompSetCaption(uint32_t unit, const char* name)
{
    Line("Ui_StompSetCaption(%lu, \"%s\")", static_cast<unsigned long>(unit), name);
}
// The offset by one lets a footswitch without an answer read as -1 while unit 0 can still be a
// target. Ui_StompApplyAssign writes the same key, so after an assignment this query follows it
// without help from the test.
UI_RECORD_WEAK int32_t Ui_GetFootswitchTarget(uint32_t footswitch)
{
    char key[40];
    std::snprintf(key, sizeof key, "Ui_GetFootswitchTarget:%lu", static_cast<unsigned long>(footswitch));
    return UiRecord_Answer(key) - 1;  // answer target + 1; 0 = none
}
UI_RECORD_WEAK void Ui_TypeListSetCurrentType(uint32_t typeId)
{
    Line("Ui_TypeListSetCurrentType(0x%08lX)", static_cast<unsigned long>(typeId));
}
UI_CALL1(Ui_ShowEffectPicture, bool)
UI_CALL0(Ui_ListRefresh)
UI_CALL0(Ui_EditReturnHomeArm)
UI_CALL0(Ui_AssignReturnHomeAsync)
UI_CALL0(Ui_ApplyPendingSelect)
UI_CALL0(Ui_StompClearTargets)
UI_CALL1(RigMenu_OnRigMode, uint32_t)
UI_CALL0(Ui_MenuUpdateAsync)
UI_CALL0(Ui_RefreshLeds)
UI_RECORD_WEAK uint32_t Ui_StompApplyAssign(uint32_t k, uint32_t units)
{
    Line("Ui_StompApplyAssign(%lu, 0x%lX)", static_cast<unsigned long>(k), static_cast<unsigned long>(units));
    // The stand-in's target: the lowest unit of the set (answer target + 1).
    uint32_t target = 0;
    // Bit n stands for unit n, and the scan stops at the first bit set. For units 0x28, bits 3 and
    // 5, it stores 4 and Ui_GetFootswitchTarget then answers 3. An empty set keeps 0, no target;
    // bits from 14 up are not looked at.
    for (uint32_t u = 0; u < 14; u++)
        if (units & (1u << u)) {
            target = u + 1;
            break;
        }
    char key[40];
    std::snprintf(key, sizeof key, "Ui_GetFootswitchTarget:%lu", static_cast<unsigned long>(k));
    // The comparison has to come before the store, or it would find the new target already there.
    // The result is 1 only if the target differs from the stored one, so the same assignment made
    // twice returns 1 and then 0, provided it changed something the first time.
    const bool changed = UiRecord_Answer(key) != static_cast<int32_t>(target);
    UiRecord_SetAnswer(key, static_cast<int32_t>(target));
    return changed ? 1 : 0;
}
// Ui_ClearPendingSlot only logs, so a slot set as pending here stays pending until the test
// changes the answer.
UI_RECORD_WEAK bool Ui_IsPendingSlot(uint32_t unit)
{
    char key[32];
    std::snprintf(key, sizeof key, "Ui_IsPendingSlot:%lu", static_cast<unsigned long>(unit));
    return UiRecord_Answer(key) != 0;
}
UI_CALL1(Ui_ClearPendingSlot, uint32_t)
UI_RECORD_WEAK void Ui_PrefetchCountAck(uint32_t slot, int32_t count)
{
    Line("Ui_PrefetchCountAck(%lu, %ld)", static_cast<unsigned long>(slot), static_cast<long>(count));
}
UI_RECORD_WEAK void Ui_SetParamText(uint32_t p, const char* text)
{
    Line("Ui_SetParamText(%lu, \"%s\")", static_cast<unsigned long>(p), text);
}
UI_RECORD_WEAK void Ui_SetParamValue(uint32_t p, uint32_t v)
{
    Line("Ui_SetParamValue(%lu, %lu)", static_cast<unsigned long>(p), static_cast<unsigned long>(v));
}
UI_RECORD_WEAK void Ui_ChainPrefetchAck(uint32_t u, uint32_t p)
{
    Line("Ui_ChainPrefetchAck(%lu, %lu)", static_cast<unsigned long>(u), static_cast<unsigned long>(p));
    char key[40];
    std::snprintf(key, sizeof key, "Ui_IsParamValueKnown:%lu", static_cast<unsigned long>(p));
    // Ui_IsParamValueKnown reads this key, so the parameter counts as known from here on. The key
    // holds the parameter number alone: an answer for one unit marks that parameter for every
    // unit, until a test resets the answers.
    UiRecord_SetAnswer(key, 1);  // the value mask's bit
}
UI_RECORD_WEAK void UiChain_SetSlotCategory(uint32_t u, uint32_t c)
{
    Line("UiChain_SetSlotCategory(%lu, %lu)", static_cast<unsigned long>(u), static_cast<unsigned long>(c));
}
UI_CALL1(Ui_StompForgetUnit, uint32_t)
UI_CALL0(Ui_ResetChainEditState)
UI_CALL0(Ui_RefreshFootswitches)
UI_RECORD_WEAK void Ui_SetParamRow(uint32_t i, const char* name, int32_t minimum, int32_t maximum, int32_t value, uint32_t split,
                    uint32_t keepValue)
{
    // keepValue has no field of its own but puts "kept " before the value: with value 5 the field
    // reads "kept 5" instead of "5". The value stands before split, as in the parameter list.
    Line("Ui_SetParamRow(%lu, \"%s\", %ld, %ld, %s%ld, %lu)", static_cast<unsigned long>(i), name,
         static_cast<long>(minimum), static_cast<long>(maximum), keepValue ? "kept " : "", static_cast<long>(value),
         static_cast<unsigned long>(split));
}
UI_RECORD_WEAK void Ui_SetParamChoiceTexts(uint32_t i, const char* a, const char* b)
{
    Line("Ui_SetParamChoiceTexts(%lu, \"%s\", \"%s\")", static_cast<unsigned long>(i), a, b);
}
UI_RECORD_WEAK void Ui_SetHighlightA(uint32_t i, uint32_t on)
{
    Line("Ui_SetHighlightA(%lu, %lu)", static_cast<unsigned long>(i), static_cast<unsigned long>(on));
}
UI_RECORD_WEAK void Ui_SetHighlightB(uint32_t i, uint32_t on)
{
    Line("Ui_SetHighlightB(%lu, %lu)", static_cast<unsigned long>(i), static_cast<unsigned long>(on));
}
UI_CALL1(Ui_PrefetchDescAck, uint32_t)
UI_RECORD_WEAK uint32_t Ui_IsParamValueKnown(uint32_t i)
{
    char key[40];
    std::snprintf(key, sizeof key, "Ui_IsParamValueKnown:%lu", static_cast<unsigned long>(i));
    return static_cast<uint32_t>(UiRecord_Answer(key));
}
UI_CALL1(Ui_EditRefreshAfterTypeChange, uint32_t)
UI_CALL1(UiChain_ShowMoveWarning, uint32_t)
UI_RECORD_WEAK uint32_t Ui_ChainMoveMatches(uint32_t, uint32_t)
{
    // Neither argument is looked at or logged; one answer covers every move.
    return static_cast<uint32_t>(UiRecord_Answer("Ui_ChainMoveMatches"));
}
UI_CALL1(Ui_ChainMoveReply, uint32_t)
UI_RECORD_WEAK bool Ui_NoteChainMoved(void)
{
    // The result is fixed and not looked up, so UiRecord_SetAnswer has no effect on it.
    Line("Ui_NoteChainMoved()");
    return true;
}
UI_CALL0(Ui_RequestFootswitchStates)
UI_CALL1(Ui_CloseOverlays, uint32_t)

// The views' answers, recorded as the native variables they write.
UI_RECORD_WEAK void Ui_VersionAnswer(uint32_t which, const char* text)
{
    // The order is the meaning of which: 0, 1 and 2 pick the first three names, and 3 or anything
    // higher falls on the contents version, which keeps the index inside the table.
    static const char* const kNames[] = {"system_version_text", "boot1_version_text", "boot2_version_text",
                                         "contents_version_text"};
    set_var_text(kNames[which < 3 ? which : 3], text);
}
UI_RECORD_WEAK void Ui_BoardIdTextRefresh(void)
{
    // The six numbers are joined without separators, and int_236 comes second, before int_232.
    // With 231 to 236 holding 1, 3, 4, 5, 6 and 2 in that order the text is "123456". Room is for
    // 15 characters; more are cut off.
    char text[16];
    std::snprintf(text, sizeof text, "%ld%ld%ld%ld%ld%ld", static_cast<long>(get_var_int("int_231")),
                  static_cast<long>(get_var_int("int_236")), static_cast<long>(get_var_int("int_232")),
                  static_cast<long>(get_var_int("int_233")), static_cast<long>(get_var_int("int_234")),
                  static_cast<long>(get_var_int("int_235")));
    set_var_text("str_352", text);
}
UI_RECORD_WEAK void Ui_BoardIdAnswer(uint32_t id)
{
    // Has to be stored before the refresh, which builds its text from the stored variables and
    // would otherwise show the former id.
    set_var_int("int_231", static_cast<int32_t>(id));
    Ui_BoardIdTextRefresh();
}
UI_RECORD_WEAK void Ui_RomCheckTimeAnswer(const char* text) { set_var_text("rom_check_time_text", text); }
UI_RECORD_WEAK void Ui_RigAnswer(uint32_t rig) { set_var_int("rig_number", static_cast<int32_t>(rig)); }
UI_RECORD_WEAK void Ui_RigNameAnswer(const char* name) { set_var_text("rig_name", name); }
// A plain sum without limit or wrap-around: rig 10 with a step of -1 gives 9, and rig 0 with the
// same step gives -1.
UI_RECORD_WEAK int32_t Ui_RigStepAnswer(void) { return get_var_rig_number() + get_var_int("rig_step"); }
UI_RECORD_WEAK void Ui_ProgramNamesAnswer(const char* const names[4])
{
    // The keys count from 1, so names[0] goes to program_name_1. The menu is told after the loop,
    // when all four names are written.
    for (uint32_t i = 0; i < 4; i++) {
        char key[16];
        std::snprintf(key, sizeof key, "program_name_%u", static_cast<unsigned>(i + 1));
        set_var_text(key, names[i]);
    }
    RigMenu_OnProgramNames();
}
UI_RECORD_WEAK void Ui_StompModeAnswer(uint32_t mode)
{
    set_var_int("stomp_mode", static_cast<int32_t>(mode));
    // int_242 is the variable behind Ui_EngagedSceneAnswer and Ui_EngagedSceneShown. Mode 1 sets
    // it to -1, and other modes leave it as it is.
    if (mode == 1)
        set_var_int("int_242", -1);
}
UI_RECORD_WEAK uint32_t Ui_StompModeShown(void) { return static_cast<uint32_t>(get_var_int("stomp_mode")); }
UI_RECORD_WEAK uint32_t Ui_RigMenuTab(void) { return static_cast<uint32_t>(get_var_int("rig_menu_tab")); }
UI_RECORD_WEAK void Ui_RigListBegin(uint32_t total)
{
    set_var_int("rig_count", static_cast<int32_t>(total));
    // Rows from total up to 199 get an empty name, so names of a longer list before do not linger.
    // With the recording Ui_RigNameStore each row is a log line: a total of 3 writes 197 of them,
    // more than half of the log's 8192 bytes. From a total of 200 on the loop does nothing.
    for (uint32_t i = total; i < 200; ++i)
        Ui_RigNameStore(i, "");
}
UI_RECORD_WEAK void Ui_SceneAnswer(int32_t scene)
{
    // A scene answer also ends the request for that scene and sets the engaged scene to -1, so an
    // engaged scene has to be reported after this call, not before it.
    set_var_int("program_number", scene);
    Ui_ClearRequestedScene(scene);
    set_var_int("int_242", -1);
}
UI_RECORD_WEAK void Ui_EngagedSceneAnswer(int32_t scene) { set_var_int("int_242", scene); }
UI_RECORD_WEAK int32_t Ui_EngagedSceneShown(void) { return get_var_int("int_242"); }
UI_RECORD_WEAK int32_t Ui_FootswitchFunctionShown(uint32_t k)
{
    static const char* const kNames[4] = {"footswitch_function_1", "footswitch_function_2", "footswitch_function_3",
                                          "footswitch_function_4"};
    // The mask keeps the index inside the four names by wrapping: k of 4 reads the first one
    // again.
    return get_var_int(kNames[k & 3]);
}
UI_RECORD_WEAK void Ui_UnitTypeNameAnswer(const char* name) { set_var_text("unit_type_name", name); }
UI_RECORD_WEAK void Ui_EditUnitOnAnswer(uint32_t on) { set_var_int("edit_unit_on", static_cast<int32_t>(on)); }
UI_RECORD_WEAK void Ui_ParamCountAnswer(uint32_t count) { set_var_int("param_count", static_cast<int32_t>(count)); }
UI_RECORD_WEAK int32_t Ui_ParamCountShown(void) { return get_var_int("param_count"); }
UI_RECORD_WEAK void Ui_TypeListBegin(uint32_t count)
{
    // The old entries go before the new count is stored; a test sees the two lines in this order.
    Ui_TypeListClear();
    set_var_int("type_count", static_cast<int32_t>(count));
}
UI_RECORD_WEAK int32_t Ui_TypeListCount(void) { return get_var_int("type_count"); }
UI_RECORD_WEAK void Ui_TunerAnswer(uint32_t note, uint32_t arrows, int32_t cents)
{
    set_var_int("tuner_note", static_cast<int32_t>(Tuner_NoteIndex(note)));
    set_var_int("tuner_cents", cents);
    set_var_int("tuner_arrows", static_cast<int32_t>(arrows));
    // The state is 5 while the pitch is less than 4 cents off in either direction and 0 otherwise:
    // -3 gives 5, 4 and -4 give 0.
    set_var_int("tuner_state", (cents < 0 ? -cents : cents) < 4 ? 5 : 0);
}
UI_RECORD_WEAK void Ui_WifiOnAnswer(uint32_t on) { set_var_int("wifi_on", static_cast<int32_t>(on)); }
UI_RECORD_WEAK uint32_t Ui_WifiOnShown(void) { return static_cast<uint32_t>(get_var_int("wifi_on")); }
UI_RECORD_WEAK void Ui_WifiStateAnswer(int32_t state) { set_var_int("wifi_state", state); }
UI_RECORD_WEAK void Ui_WifiSsidAnswer(const char* name) { set_var_text("wifi_ssid", name); }
UI_RECORD_WEAK void Ui_WifiListCountAnswer(uint32_t count) { set_var_int("wifi_list_count", static_cast<int32_t>(count)); }
UI_RECORD_WEAK void Ui_WifiConnectAnswer(uint32_t result) { set_var_int("int_168", static_cast<int32_t>(result)); }
