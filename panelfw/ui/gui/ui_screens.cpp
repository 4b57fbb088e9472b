// The screen set and its life cycle. Until the screens' own descriptions
// land, every screen is a placeholder: a black 320×240 key object under its
// name, the group refill on its load; the program holds Home_L's start and
// the shared screen change.
#include "panelfw/ui/gui/ui_screens.h"
#include "panelfw/ui/list/ui_list.h"
#include "panelfw/ui/edit/edit_param.h"
#include "panelfw/ui/edit/menu_slider.h"
#include "panelfw/ui/home/footswitch.h"
#include "panelfw/ui/home/home_objects.h"
#include "panelfw/ui/menus/rig_menu.h"
#include "panelfw/ui/looper/looper.h"
#include "panelfw/ui/menus/system_menu.h"
#include "panelfw/ui/tuner/tuner.h"
#include "panelfw/ui/wifi/wifi.h"

#include <cstring>
#include <utility>

#include "native_vars.h"
#include "panelfw/ui/gui/gui_standin.h"
#include "panelfw/Core/hooks/hooks.h"
#include "panelfw/Core/ui_calls.h"
#include "panelfw/ui/vars/native_var_flow.h"
#include "panelfw/Core/log.h"
#include "platform/lvgl/fonts/lv_fonts.h"

// The capture and Daze Zazada screens' actions: only where that logic is linked
// (it needs the editor services): a hook point.
FX_HOOK void Ui_RegisterCaptureActions(void);

// The order must match UiScreen, since a position here is used as a screen index:
// Ui_TickRightScreen finds "Home_R" at position 1 and runs tick entry 1. A screen added to the
// enum needs its name at the same position.
const char* const kUiScreenNames[kUiScreenCount] = {
    "Home_L", "Home_R", "Edit_Parameter_L", "Edit_Parameter_R", "Type_Change_L", "Type_Change_R", "Edit_Unit_L",
    "Edit_Unit_R", "OnOff_Control_L", "OnOff_Control_R", "Stomp_Assign_L", "Stomp_Assign_R", "Rig_Menu_L",
    "Rig_Menu_R", "System_Menu_L", "System_Menu_R", "Menu_ResetAll_R", "Menu_Firmware_R", "Menu_Help_R",
    "Rig_List_L", "Rig_List_R", "Rig_List_Keyboard_R", "Program_List_L", "Program_List_R",
    "Program_List_Keyboard_R", "List_Move_R", "List_Copy_R", "Tuner_L", "Tuner_R", "Looper_L", "Looper_R",
    "Play_Studio_L", "Play_Studio_R", "Wifi_List_R", "Wifi_Keyboard_R", "Rhythm_L", "Rhythm_R", "Ota_Update_L",
    "Ota_Update_R", "Menu_Bt_Name_R", "Nam_Capture_L", "Nam_Capture_R",
};

namespace {

// Object names: the screens, then each screen's key object (none on the update screens).
const char* const kObjectNames[] = {
    "home_l", "home_r", "edit_parameter_l", "edit_parameter_r", "type_change_l", "type_change_r", "edit_unit_l",
    "edit_unit_r", "on_off_control_l", "on_off_control_r", "stomp_assign_l", "stomp_assign_r", "rig_menu_l",
    "rig_menu_r", "system_menu_l", "system_menu_r", "menu_reset_all_r", "menu_firmware_r", "menu_help_r",
    "rig_list_l", "rig_list_r", "rig_list_keyboard_r", "program_list_l", "program_list_r", "program_list_keyboard_r",
    "list_move_r", "list_copy_r", "tuner_l", "tuner_r", "looper_l", "looper_r", "play_studio_l", "play_studio_r",
    "wifi_list_r", "wifi_keyboard_r", "rhythm_l", "rhythm_r", "ota_update_l", "ota_update_r", "menu_bt_name_r",
    "nam_capture_l", "nam_capture_r",
    "back_black_home_l", "back_black_home_r", "back_black_editparameter_l", "back_black_editparameter_r",
    "back_black_typechange_l", "back_black_typechange_r", "back_edit_unit_l", "back_black_home_r_1",
    "back_edit_unit_l_1", "back_black_home_r_2", "back_edit_unit_l_2", "back_black_home_r_3",
    "back_black_rig_menu_l_1", "back_black_edit_system_menu_r", "back_black_system_menu_l",
    "back_black_system_menu_r", "back_black_reset_r", "back_black_firmware_r", "back_black_help_r",
    "back_black_rig_list_l", "back_black_rig_list_edit_r", "back_black_rig_list_keyboard_r", "back_black_rig_list_r",
    "back_black_rig_list_edit_l", "back_black_rig_list_keyboard_l", "back_black_list_move_r",
    "back_black_list_copy_r", "back_black_tuner_l", "back_black_tuner_r", "back_black_tuner_l_1",
    "back_black_tuner_r_1", "back_play_studio_l", "back_play_studio_r", "back_black_wifi_list",
    "back_black_wifi_keyboard_r", "back_black_tuner_l_3", "back_black_tuner_r_3", nullptr, nullptr,
    "back_black_bt_name_r", "back_black_nam_capture_l", "back_black_nam_capture_r",
};
constexpr uint32_t kKeySlot = kUiScreenCount;  // key object of screen i: slot 42 + i
// Ticks per screen, counted by the placeholder tick functions and read back through
// UiPlaceholder_Ticks; a set with tick functions of its own leaves them at 0.
uint32_t s_ticks[kUiScreenCount];
// Guards Ui_CreateGroups against making a second group; Ui_ScreensForget clears it so that a
// restarted GUI makes a new one.
bool s_groups_made;

}  // namespace

// Two halves of 42 slots: screen i at i, its key object at 42 + i. A slot is null while its object
// does not exist, and Ui_TickRightScreen relies on that to skip screens that are not there.
lv_obj_t* UiObjects[kUiScreenCount * 2];
static_assert(sizeof kObjectNames / sizeof kObjectNames[0] == kUiScreenCount * 2, "a name per slot");
const uint32_t kUiObjectCount = sizeof kObjectNames / sizeof kObjectNames[0];
lv_obj_t* tickTarget;
lv_group_t* keypad_group;

namespace {

// --- The placeholder program -------------------------------------------------
enum : uint16_t { kKInt0, kKHomeL, kKHomeR };
// Expressions refer to these by position, so the order is fixed: 0 is the zero, 1 and 2 the Home
// names, 3 to 9 the modes 1 to 7, and 10 to 17 the modes 11 to 18.
const FlowValue kConstants[] = {
    {kFlowInt, 0, nullptr, nullptr, {}, ""},
    {kFlowString, 0, nullptr, nullptr, {}, "Home_L"},
    {kFlowString, 0, nullptr, nullptr, {}, "Home_R"},
#define MODE(m) {kFlowInt, m, nullptr, nullptr, {}, ""}
    MODE(1), MODE(2), MODE(3), MODE(4), MODE(5), MODE(6), MODE(7), MODE(11), MODE(12), MODE(13), MODE(14),
    MODE(15), MODE(16), MODE(17), MODE(18),
#undef MODE
};
// The left screens, their ui_mode and entry action (−1: none).
struct LeftScreen {
    int32_t screen, mode, action;
};
// Home_L must stay first: kFlow0 takes its assignments from entry 0, and the loops that build the
// other flows start at 1. The modes jump from 7 to 11, which ModeExpr allows for; a mode of 8, 9
// or 10 would yield the expression of another mode.
constexpr LeftScreen kLeftScreens[] = {
    {kHome_L, 0, -1},           {kEdit_Parameter_L, 1, -1}, {kType_Change_L, 2, -1}, {kEdit_Unit_L, 3, -1},
    {kOnOff_Control_L, 4, -1},  {kStomp_Assign_L, 5, -1},   {kRig_Menu_L, 6, -1},    {kSystem_Menu_L, 7, 28},
    {kRig_List_L, 11, -1},      {kProgram_List_L, 12, -1},  {kTuner_L, 13, 34},      {kLooper_L, 14, -1},
    {kRhythm_L, 15, -1},        {kOta_Update_L, 16, -1},    {kNam_Capture_L, 17, -1}, {kPlay_Studio_L, 18, -1},
};
constexpr int kLeftCount = sizeof kLeftScreens / sizeof kLeftScreens[0];
// The flow's own globals take indices 0 to 10, so variable id 1 lands on 11, the first index after
// them. The result is a single byte and the code below writes 0 as the operand's high byte, so ids
// above 245 would wrap.
constexpr uint8_t G(int32_t var_id) { return uint8_t(10 + var_id); }  // global index of a native variable
// Each expression is a short run closed by kOpEnd. Locals take a one-byte operand and so fill 3
// bytes; constants and globals take two bytes, low byte first, and fill 4. The offsets in the
// margin are what kExprs points at, so inserting a run moves everything after it.
const uint8_t kCode[] = {
    kOpLocal, 0, kOpEnd,                                       // 0: local 0
    kOpLocal, 1, kOpEnd,                                       // 3: local 1
    kOpConst, kKInt0, 0, kOpEnd,                               // 6: 0
    kOpGlobal, G(kVar_right_screen_name), 0, kOpEnd,           // 10: right_screen_name
    kOpConst, kKHomeL, 0, kOpEnd,                              // 14: "Home_L"
    kOpConst, kKHomeR, 0, kOpEnd,                              // 18: "Home_R"
    kOpGlobal, G(kVar_stage_view_shown), 0, kOpEnd,            // 22: stage_view_shown
    kOpGlobal, G(kVar_ui_mode), 0, kOpEnd,                     // 26: ui_mode
    kOpGlobal, G(kVar_prev_ui_mode), 0, kOpEnd,                // 30: prev_ui_mode
    // 34 + 4k: the mode constants 3 + k
    kOpConst, 3, 0, kOpEnd, kOpConst, 4, 0, kOpEnd, kOpConst, 5, 0, kOpEnd, kOpConst, 6, 0, kOpEnd,
    kOpConst, 7, 0, kOpEnd, kOpConst, 8, 0, kOpEnd, kOpConst, 9, 0, kOpEnd, kOpConst, 10, 0, kOpEnd,
    kOpConst, 11, 0, kOpEnd, kOpConst, 12, 0, kOpEnd, kOpConst, 13, 0, kOpEnd, kOpConst, 14, 0, kOpEnd,
    kOpConst, 15, 0, kOpEnd, kOpConst, 16, 0, kOpEnd, kOpConst, 17, 0, kOpEnd,
};
// Indices into kExprs, in the same order. The components below name their values and assignment
// targets by these numbers, not by code offsets.
enum : uint16_t { kELocal0, kELocal1, kEZero, kERightName, kEHomeL, kEHomeR, kEStageView, kEUiMode, kEPrevUiMode,
                  kEMode1 };  // kEMode1 + k: the mode constants 1..7, 11..18 in order
// The first number is the byte offset into kCode. For mode 11, ModeExpr gives 9 + 7 = 16; entry 16
// starts at byte 62, which loads constant 10, and that holds 11.
const FlowExpr kExprs[] = {{0, 1, 0},  {3, 2, 0},  {6, 3, 0},  {10, 4, 0}, {14, 5, 0}, {18, 6, 0}, {22, 7, 0},
                           {26, 8, 0}, {30, 9, 0}, {34, 10, 0}, {38, 10, 0}, {42, 10, 0}, {46, 10, 0},
                           {50, 10, 0}, {54, 10, 0}, {58, 10, 0}, {62, 10, 0}, {66, 10, 0}, {70, 10, 0},
                           {74, 10, 0}, {78, 10, 0}, {82, 10, 0}, {86, 10, 0}, {90, 10, 0}};
// The expression of mode m (0 is the zero constant).
constexpr uint16_t ModeExpr(int32_t m) { return m == 0 ? uint16_t(kEZero) : uint16_t(kEMode1 + (m <= 7 ? m - 1 : m - 4)); }

// Flow 64: right display, right screen, left display, left screen, right_screen_name, End.
const uint16_t kShowRight[] = {kELocal1, kEZero, kEZero, kEZero};
// The first argument is the screen name, taken from the caller's local 0; the other three are
// zero.
const uint16_t kShowLeft[] = {kELocal0, kEZero, kEZero, kEZero};
const FlowLvglOp kOpRight[] = {{kLvChangeScreen, 4, kShowRight}};
const FlowLvglOp kOpLeft[] = {{kLvChangeScreen, 4, kShowLeft}};
// Assignments are listed as target, value pairs: right_screen_name takes local 1, the right
// screen's name.
const uint16_t kSetRight[] = {kERightName, kELocal1};
// Row i is the single output of component i and leads to component i + 1, which makes the flow a
// straight chain of seven components.
const FlowLink kL64[][1] = {{{0, 1, 0}}, {{0, 2, 0}}, {{0, 3, 0}}, {{0, 4, 0}}, {{0, 5, 0}}, {{0, 6, 0}}};
// An action k is called as 68 + k, while a flow is called by its plain index, as kFlow0 does with
// 64. Each display is made the default just before its screen change, and the left one comes last,
// so it remains the default when the flow ends.
const FlowComponent kFlow64[] = {
    {kFlowStart, 0, 0, 0, nullptr, 1, kL64[0], 0, nullptr},
    {kFlowCallAction, 68 + 1, 0, 0, nullptr, 1, kL64[1], 0, nullptr},
    {kFlowLvgl, 0, 0, 0, nullptr, 1, kL64[2], 1, kOpRight},
    {kFlowCallAction, 68 + 0, 0, 0, nullptr, 1, kL64[3], 0, nullptr},
    {kFlowLvgl, 0, 0, 0, nullptr, 1, kL64[4], 1, kOpLeft},
    {kFlowSetVariable, 0, 0, 2, kSetRight, 1, kL64[5], 0, nullptr},
    {kFlowEnd, 0, 0, 0, nullptr, 0, nullptr, 0, nullptr},
};
// Flow 0 (Home_L): Start → action 9 → stage_view_shown := 0 → flow 64 (Home_L, Home_R).
const uint16_t kSetStage[] = {kEStageView, kEZero};
// These become the locals of flow 64 in order: local 0 the left screen, local 1 the right one.
const uint16_t kHomeArgs[] = {kEHomeL, kEHomeR};
// Every left screen's flow begins with its screen component (output 0:
// SCREEN_LOAD_START) → prev_ui_mode := ui_mode, ui_mode := its mode → its
// entry action.
struct LeftFlow {
    // Two target, value pairs for one assignment component.
    uint16_t set[4];
    // Row 0 leads from the screen component to the assignment, row 1 from the assignment to the
    // entry action.
    FlowLink links[2][1];
    FlowComponent comps[3];
};
constexpr LeftFlow MakeLeft(const LeftScreen& l)
{
    LeftFlow f{};
    // The old mode must be saved first: with the pairs swapped, prev_ui_mode would receive the new
    // mode. Going from Home_L (0) to Tuner_L (13) leaves prev_ui_mode at 0 and ui_mode at 13.
    f.set[0] = kEPrevUiMode;
    f.set[1] = kEUiMode;
    f.set[2] = kEUiMode;
    f.set[3] = ModeExpr(l.mode);
    f.links[0][0] = {0, 1, 0};
    f.links[1][0] = {0, 2, 0};
    return f;
}
struct LeftFlows {
    LeftFlow f[kLeftCount];
    constexpr LeftFlows() : f{}
    {
        for (int i = 0; i < kLeftCount; ++i)
            f[i] = MakeLeft(kLeftScreens[i]);
    }
};
// Kept as a static object because the component tables store pointers into its assignments and
// links.
constexpr LeftFlows kLeftData;
// Links of components 2, 3 and 4 of kFlow0, the chain that runs from its start component.
const FlowLink kL0[][1] = {{{0, 3, 0}}, {{0, 4, 0}}, {{0, 5, 0}}};
const FlowLink kLeftLinks0[] = {{0, 1, 0}};
// Two separate chains share this flow. Components 0 and 1 run each time Home_L begins to load and
// set the mode; components 2 to 5 run from the start component and bring up both Home screens. The
// screen component must stay at index 0, where ScreenEvent sends its signal.
const FlowComponent kFlow0[] = {
    {kFlowWidget, 0, 0, 0, nullptr, 1, kLeftLinks0, 0, nullptr},
    {kFlowSetVariable, 0, 0, 4, kLeftData.f[0].set, 0, nullptr, 0, nullptr},
    {kFlowStart, 0, 0, 0, nullptr, 1, kL0[0], 0, nullptr},
    {kFlowCallAction, 68 + 9, 0, 0, nullptr, 1, kL0[1], 0, nullptr},
    {kFlowSetVariable, 0, 0, 2, kSetStage, 1, kL0[2], 0, nullptr},
    {kFlowCallAction, 64, 0, 2, kHomeArgs, 0, nullptr, 0, nullptr},
};
// The other left screens' flows.
struct LeftComps {
    FlowComponent c[kLeftCount][3];
    constexpr LeftComps() : c{}
    {
        // Entry 0 stays empty, as Home_L has kFlow0 instead.
        for (int i = 1; i < kLeftCount; ++i) {
            const LeftScreen& l = kLeftScreens[i];
            c[i][0] = {kFlowWidget, 0, 0, 0, nullptr, 1, kLeftData.f[i].links[0], 0, nullptr};
            // The number of outputs is 1 with an entry action and 0 without, so the chain ends
            // here for a screen whose action is -1.
            c[i][1] = {kFlowSetVariable, 0, 0, 4, kLeftData.f[i].set, uint8_t(l.action >= 0), kLeftData.f[i].links[1], 0,
                       nullptr};
            // System_Menu_L with action 28 gives 68 + 28 = 96. Without an action this slot still
            // gets a valid number, but no link leads to it and Flows counts just two components.
            c[i][2] = {kFlowCallAction, 68 + (l.action >= 0 ? l.action : 0), 0, 0, nullptr, 0, nullptr, 0, nullptr};
        }
    }
};
constexpr LeftComps kLeftComps;

constexpr uint16_t kFlowCount = 67;
// A screen's flow has the screen's own index, which is why ScreenEvent can go from slot to flow
// state directly. Screen indices end at 41, so the shared flow at 64 does not collide with them.
// Entries not filled here stay zero, with no components.
struct Flows {
    FlowDef defs[kFlowCount];
    constexpr Flows() : defs{}
    {
        defs[0] = {6, kFlow0, 0};
        for (int i = 1; i < kLeftCount; ++i)
            defs[kLeftScreens[i].screen] = {uint16_t(kLeftScreens[i].action >= 0 ? 3 : 2), kLeftComps.c[i], 0};
        // Seven components and two locals, the left and right screen names that the caller passes.
        defs[64] = {7, kFlow64, 2};
    }
};
constexpr Flows kFlows;

// The flow's globals 0..10.
const FlowValue kCategoryRows[15][3] = {
#define ROW(n, c, t) {{kFlowString, 0, nullptr, nullptr, {}, n}, {kFlowInt, c, nullptr, nullptr, {}, ""}, {kFlowInt, t, nullptr, nullptr, {}, ""}}
    ROW("ADD", 0xA0A0A0, 0xFFFFFF), ROW("DYNAMICS", 0xCB30E0, 0xFFFFFF), ROW("FILTER", 0xD4AF37, 0xFFFFFF),
    ROW("DRIVE", 0xFF383C, 0xFFFFFF), ROW("AMP", 0xFF8D28, 0xFFFFFF), ROW("CABINET", 0xFF8D28, 0xFFFFFF),
    ROW("MODULATION", 0x34C759, 0xFFFFFF), ROW("SFX", 0x99C92D, 0xFFFFFF), ROW("DELAY", 0x00C8B3, 0xFFFFFF),
    ROW("REVERB", 0x00C0E8, 0xFFFFFF), ROW("PEDAL", 0xF4EBB2, 0x000000), ROW("TOOL", 0xFFFFFF, 0x000000),
    ROW("DAZ", 0xFF383C, 0xFFFFFF), ROW("NAM", 0xFF8D28, 0xFFFFFF), ROW("IR", 0xFF8D28, 0xFFFFFF),
#undef ROW
};
// Takes the length with sizeof, so the argument must be a real array; a pointer would give a wrong
// count.
#define ARR(items) {kFlowArray, int32_t(sizeof items / sizeof items[0]), items, nullptr, {}, ""}
#define STR(s) {kFlowString, 0, nullptr, nullptr, {}, s}
// Each category is itself an array of three values: its name and two colours.
const FlowValue kCategories[15] = {
#define C(i) ARR(kCategoryRows[i])
    C(0), C(1), C(2), C(3), C(4), C(5), C(6), C(7), C(8), C(9), C(10), C(11), C(12), C(13), C(14),
#undef C
};
const FlowValue kRigTabs[] = {STR("Volume"), STR("BPM"), STR("Foot Switch"), STR("EXT Pedal"), STR("EXT Switch"),
                              STR("Rig Mode")};
const FlowValue kSystemPages[] = {STR("Master EQ"), STR("Audio Level"), STR("MIDI"), STR("USB"), STR("Eco"),
                                  STR("Display Brightness"), STR("LED Brightness"), STR("Bluetooth"),
                                  STR("Wi-Fi"), STR("Auto Save"), STR("Reset All Settings"), STR("Info"),
                                  STR("Help")};
const FlowValue kNotes[] = {STR("A"), STR("A#"), STR("B"), STR("C"), STR("C#"), STR("D"), STR("D#"),
                            STR("E"), STR("F"), STR("F#"), STR("G"), STR("G#"), STR("-"), STR("1"),
                            STR("2"), STR("3"), STR("4"), STR("5"), STR("6"), STR("7")};
const FlowValue kFswFunctions[] = {STR("On/Off"), STR("Tap"), STR("All Bypass"), STR("Looper"), STR("Rhythm")};
// The position is the global's index. The count of 11 is repeated in kAssets and built into G(),
// so adding a global means changing all three, or the native variables shift.
const FlowValue kGlobals[11] = {
    ARR(kCategories), {kFlowInt, 0, nullptr, nullptr, {}, ""}, STR(""), STR(""), {kFlowInt, 0, nullptr, nullptr, {}, ""},
    ARR(kRigTabs), ARR(kSystemPages), ARR(kNotes), ARR(kFswFunctions),
    {kFlowInt, 0, nullptr, nullptr, {}, ""}, {kFlowInt, 0, nullptr, nullptr, {}, ""},
};
#undef ARR
#undef STR

const char* const kFiles[] = {"panelfw/ui/gui/ui_screens.cpp"};
const FlowAssets kAssets = {kFlowCount, kFlows.defs, sizeof kCode, kCode,
                            sizeof kExprs / sizeof kExprs[0], kExprs, sizeof kConstants / sizeof kConstants[0],
                            kConstants, 11, kGlobals, 1, kFiles};

// --- Placeholder screens -------------------------------------------------------
int32_t ScreenOf(lv_obj_t* obj)
{
    // Looks at the screen half alone, so a key object gives -1. The object must not be null, since
    // null would match the first empty slot.
    for (int32_t i = 0; i < kUiScreenCount; ++i)
        if (UiObjects[i] == obj)
            return i;
    return -1;
}

// Runs as a screen starts to load: it points the keypad at that screen and starts the mode
// assignment in the screen's flow.
void ScreenEvent(lv_event_t* e)
{
    // The callback is registered for all events, so the rest are dropped here.
    if (lv_event_get_code(e) != LV_EVENT_SCREEN_LOAD_START)
        return;
    const int32_t i = ScreenOf(static_cast<lv_obj_t*>(lv_event_get_current_target(e)));
    // Without a group nothing further happens, the mode change included; Ui_CreateGroups therefore
    // has to run before the first screen loads.
    if (i < 0 || !keypad_group)
        return;
    // The group is shared by the screens, so it is emptied first; otherwise keys could still reach
    // the object of the screen being left. On an update screen, which has no key object, it stays
    // empty.
    lv_group_remove_all_objs(keypad_group);
    if (kObjectNames[kKeySlot + i])
        lv_group_add_obj(keypad_group, UiObjects[kKeySlot + i]);
    // The callback was registered with the flow state as user data. The event goes on to the flow
    // with null there, and the state is passed as its own argument.
    lv_event_set_user_data(e, nullptr);
    // Component 0, output 0 is the screen component's load signal; on a left screen it leads to
    // the mode assignment.
    Flow_Propagate(Flow_ScreenState(i), 0, 0, e);
}

// The screen must not exist yet: its slots are overwritten without a look at what they hold.
void PlaceholderCreate(int32_t i)
{
    FlowState* state = Flow_ScreenState(i);
    // A null parent makes a screen, and LVGL attaches it to the display that is the default at
    // this moment. The caller must have chosen the left or right display beforehand.
    lv_obj_t* scr = lv_obj_create(nullptr);
    UiObjects[i] = scr;
    lv_obj_set_pos(scr, 0, 0);
    lv_obj_set_size(scr, 320, 240);
    lv_obj_add_event_cb(scr, ScreenEvent, LV_EVENT_ALL, state);
    lv_obj_remove_flag(scr, LV_OBJ_FLAG_SCROLLABLE);
    // The update screens have no key object to cover them, so the screen itself is painted black.
    if (i == kOta_Update_L || i == kOta_Update_R)
        lv_obj_set_style_bg_color(scr, lv_color_hex(0x000000), 0);
    else
        lv_obj_set_style_text_font(scr, &INTER_24_regular, 0);
    // The key object: its KEY handler comes with the screen's own flow.
    if (kObjectNames[kKeySlot + i]) {
        // A child of the screen, so LVGL deletes it together with the screen.
        lv_obj_t* key = lv_obj_create(scr);
        UiObjects[kKeySlot + i] = key;
        lv_obj_set_pos(key, 0, 0);
        lv_obj_set_size(key, 320, 240);
        lv_obj_set_style_bg_color(key, lv_color_hex(0x000000), 0);
        lv_obj_set_style_bg_opa(key, LV_OPA_COVER, 0);
        // No border and no rounded corners, so that the opaque black fills the whole 320×240 and
        // nothing of the themed screen shows at the edges.
        lv_obj_set_style_border_width(key, 0, 0);
        lv_obj_set_style_radius(key, 0, 0);
    }
}

void PlaceholderTick(int32_t i)
{
    Flow_ScreenState(i);
    ++s_ticks[i];
}

// The screen must exist. Deleting it takes the key object along, so both slots are cleared, and
// the flow is told last that the screen is gone.
void PlaceholderDelete(int32_t i)
{
    lv_obj_delete(UiObjects[i]);
    UiObjects[i] = nullptr;
    UiObjects[kKeySlot + i] = nullptr;
    Flow_MarkDeleted(i);
}

// The table's functions take no argument, so the screen index is fixed in each function as a
// template parameter.
template <int I> void Create() { PlaceholderCreate(I); }
template <int I> void Tick() { PlaceholderTick(I); }
template <int I> void Delete() { PlaceholderDelete(I); }
template <int... I>
constexpr ScreenFuncTablesT MakeTables(std::integer_sequence<int, I...>)
{
    // Expands to Create<0>, Create<1> and so on up to 41, and likewise for the other two, so entry
    // i of each table serves screen i.
    return {{Create<I>...}, {Tick<I>...}, {Delete<I>...}};
}

// The right screens that Ui_TickRightScreen may tick; a name that is not listed gets no tick.
const char* const kRightTicked[] = {
    "Home_R", "Edit_Parameter_R", "Type_Change_R", "Edit_Unit_R", "OnOff_Control_R", "Stomp_Assign_R",
    "Rig_Menu_R", "System_Menu_R", "Ota_Update_R", "Nam_Capture_R", "Menu_Firmware_R", "Menu_Help_R",
    "Menu_ResetAll_R", "Rig_List_R", "Program_List_R", "Rig_List_Keyboard_R", "Program_List_Keyboard_R",
    "List_Move_R", "List_Copy_R", "Tuner_R", "Looper_R", "Play_Studio_R", "Wifi_List_R", "Wifi_Keyboard_R",
    "Menu_Bt_Name_R",
};
// The left screens made at startup. Ota_Update_L and Nam_Capture_L are left out; like the right
// screens, they can be made through the create callback given to the flow.
const int32_t kStartScreens[] = {kHome_L,    kEdit_Parameter_L, kType_Change_L, kEdit_Unit_L, kOnOff_Control_L,
                                 kStomp_Assign_L, kRig_Menu_L, kSystem_Menu_L, kRig_List_L, kProgram_List_L,
                                 kTuner_L, kLooper_L, kPlay_Studio_L, kRhythm_L};

// The line goes through "%s" so that a percent sign in it is not read as a format.
void FlowLog(const char* line) { Log_Print(0, "%s\n", line); }

// Indexed by action number, so action k of a component coded 68 + k is entry k. Entries are null
// until a register function fills them.
FlowAction s_actions[160];
}  // namespace
FlowAction* Ui_ActionTable(void) { return s_actions; }
// The chain editor's actions, where it is linked (a hook point).
FX_HOOK void Ui_RegisterChainActions(FlowAction*) {}
namespace {

const char* const kGroupNames[] = {"keypad_group"};
const char* const kStyleNames[] = {"drive"};
// Names and kFonts pair up by position, and the count of 13 is passed separately in
// Ui_CreateScreens; a new font needs all three changed.
const char* const kFontNames[] = {"INTER_12_regular", "INTER_14_regular", "INTER_16_regular", "INTER_16_bold",
                                  "INTER_18_regular", "INTER_20_regular", "INTER_20_bold", "INTER_24_regular",
                                  "INTER_28_regular", "INTER_28_SemiBold", "INTER_40_bold", "INTER_42_bold",
                                  "INTER_100_Bold"};
const lv_font_t* const kFonts[] = {&INTER_12_regular, &INTER_14_regular, &INTER_16_regular, &INTER_16_bold,
                                   &INTER_18_regular, &INTER_20_regular, &INTER_20_bold,    &INTER_24_regular,
                                   &INTER_28_regular, &INTER_28_SemiBold, &INTER_40_bold,   &INTER_42_bold,
                                   &INTER_100_Bold};

// The "drive" style: three styles made on first use.
lv_style_t s_drive_main, s_drive_items, s_drive_checked;
bool s_drive_made;

// Initialises the styles once. They are shared by all objects that use them, so a second
// lv_style_init would wipe properties still in use.
void MakeDrive()
{
    if (s_drive_made)
        return;
    s_drive_made = true;
    lv_style_init(&s_drive_main);
    lv_style_set_bg_opa(&s_drive_main, 0);
    lv_style_set_border_width(&s_drive_main, 0);
    lv_style_set_pad_top(&s_drive_main, 0);
    lv_style_set_pad_bottom(&s_drive_main, 0);
    lv_style_set_pad_left(&s_drive_main, 0);
    lv_style_set_pad_right(&s_drive_main, 0);
    lv_style_set_pad_row(&s_drive_main, 0);
    // The gap between columns is the sole spacing left; the outer padding and the row gap are
    // zero.
    lv_style_set_pad_column(&s_drive_main, 33);
    lv_style_init(&s_drive_items);
    lv_style_set_bg_color(&s_drive_items, lv_color_hex(0xFF383C));
    // Opacities run from 0 to 255, so 51 is 20 percent and 127 about half.
    lv_style_set_bg_opa(&s_drive_items, 51);
    lv_style_set_text_color(&s_drive_items, lv_color_hex(0xF2F2F7));
    lv_style_set_text_opa(&s_drive_items, 127);
    lv_style_set_text_font(&s_drive_items, &INTER_24_regular);
    lv_style_set_border_color(&s_drive_items, lv_color_hex(0xF2F2F7));
    lv_style_set_border_opa(&s_drive_items, 51);
    lv_style_set_border_width(&s_drive_items, 1);
    lv_style_set_shadow_width(&s_drive_items, 0);
    lv_style_set_shadow_offset_x(&s_drive_items, 0);
    // Holds just the properties for the checked state: text goes from 127 to 255 and the border
    // from 51 to 255.
    lv_style_init(&s_drive_checked);
    lv_style_set_bg_color(&s_drive_checked, lv_color_hex(0xFF383C));
    lv_style_set_border_opa(&s_drive_checked, 255);
    lv_style_set_text_opa(&s_drive_checked, 255);
}

}  // namespace

const ScreenFuncTablesT ScreenFuncTables = MakeTables(std::make_integer_sequence<int, kUiScreenCount>());

namespace {
const UiScreenSet kBuiltIn = {&ScreenFuncTables, UiObjects, kObjectNames, kUiObjectCount, &kAssets, nullptr, 0};
// Never null, so the functions below use it without a check.
const UiScreenSet* s_set = &kBuiltIn;
}  // namespace

// Null goes back to the built-in set. Only the pointer is kept, so the set must outlive its use.
// Flow_Init receives the set's arrays directly, so a later switch would leave the flow on the old
// ones.
void Ui_UseScreenSet(const UiScreenSet* set)
{
    s_set = set ? set : &kBuiltIn;
    UiHome_UseScreenSet(s_set);
}
const UiScreenSet* Ui_ScreenSet(void) { return s_set; }
lv_obj_t* Ui_Object(uint32_t slot) { return slot < s_set->count ? s_set->objects[slot] : nullptr; }

namespace {
struct DrivePart {
    lv_style_t* style;
    lv_style_selector_t selector;
};
// One list for adding and removing, because LVGL removes a style by the same style and selector
// pair it was added with.
const DrivePart kDriveParts[] = {
    {&s_drive_main, LV_PART_MAIN}, {&s_drive_items, LV_PART_ITEMS}, {&s_drive_checked, lv_style_selector_t(LV_PART_ITEMS) | lv_style_selector_t(LV_STATE_CHECKED)}};
}  // namespace

void Ui_AddStyleDrive(lv_obj_t* obj)
{
    MakeDrive();
    for (const DrivePart& d : kDriveParts)
        lv_obj_add_style(obj, d.style, d.selector);
}

void Ui_AddStyle(lv_obj_t* obj, int32_t style)
{
    if (style == 0)
        Ui_AddStyleDrive(obj);
}

void Ui_RemoveStyle(lv_obj_t* obj, int32_t style)
{
    // If the styles were never made, no object can carry them, so there is nothing to remove.
    if (style != 0 || !s_drive_made)
        return;
    for (const DrivePart& d : kDriveParts)
        lv_obj_remove_style(obj, d.style, d.selector);
}

// The amp capture's close control calls its action by name; the capture
// screens' logic (linked where the editor services are) fills the entry.
void action_capture_cancel(void)
{
    // The entry is null where the capture logic has not registered, and the call then does
    // nothing.
    if (FlowAction cancel = s_actions[141])
        cancel();
}

void action_default_display_left(void) { lv_display_set_default(Gui_Display(0)); }
void action_default_display_right(void) { lv_display_set_default(Gui_Display(1)); }

void Ui_CreateGroups(void)
{
    if (s_groups_made)
        return;
    s_groups_made = true;
    keypad_group = lv_group_create();
    Flow_SetGroups(kGroupNames, &keypad_group, 1);
}

// The index is not checked here, nor in the delete function below; it must be 0 to 41.
void Ui_CreateScreenById(int32_t index) { s_set->tables->create[index](); }
void Ui_DeleteScreenById(int32_t index) { s_set->tables->destroy[index](); }

// Handed to Flow_Init as its create callback. Styles, fonts, group and theme come before the
// screens, because LVGL applies the theme while an object is being created.
void Ui_CreateScreens(void)
{
    Flow_SetStyles(kStyleNames, 1, Ui_AddStyle, Ui_RemoveStyle);
    Flow_SetFonts(kFontNames, kFonts, 13);
    Ui_CreateGroups();
    // Repeated because Ui_CreateGroups returns early when the group already exists, and the flow
    // would then not be given it.
    Flow_SetGroups(kGroupNames, &keypad_group, 1);
    // The theme is set on the current default display alone.
    lv_display_t* d = lv_display_get_default();
    lv_display_set_theme(d, lv_theme_default_init(d, lv_palette_main(LV_PALETTE_BLUE),
                                                  lv_palette_main(LV_PALETTE_RED), false, &INTER_24_regular));
    Flow_SetScreenNames(kUiScreenNames, kUiScreenCount);
    Flow_SetObjectNames(s_set->names, s_set->count);
    // Covers the case where Ui_UseScreenSet was never called and the built-in set is in use.
    UiHome_UseScreenSet(s_set);
    Flow_SetScreenCallbacks(Ui_CreateScreenById, Ui_DeleteScreenById);
    for (int32_t i : kStartScreens)
        s_set->tables->create[i]();
}

// Fills the action table and installs the variable and log callbacks first, then starts the flow,
// so an action is in place before the flow can call it.
void Ui_FlowInit(void)
{
    s_actions[0] = action_default_display_left;
    s_actions[1] = action_default_display_right;
    Ui_RegisterEditActions();
    Ui_RegisterSliderActions();
    Ui_RegisterRigMenuActions();
    Ui_RegisterSystemMenuActions();
    Ui_RegisterLooperActions();
    Ui_RegisterTunerActions();
    UiHome_RegisterActions(s_actions);
    Ui_RegisterListActions();
    // Null where the capture logic is not linked, hence the test. The chain hook further down has
    // an empty default and can be called directly.
    if (Ui_RegisterCaptureActions)
        Ui_RegisterCaptureActions();
    Ui_RegisterWifiActions();
    Ui_RegisterChainActions(s_actions);
    Flow_SetNativeVars(NativeVar_FlowGet, NativeVar_FlowSet);
    Flow_SetLog(FlowLog);
    Flow_Init(s_set->assets, s_set->objects, s_set->count, s_set->images, s_set->nimages, s_actions, 160,
              Ui_CreateScreens);
}

void Ui_TickScreen(int32_t index)
{
    // Guards the table against an index outside 0 to 41, such as a negative one when no screen is
    // current.
    if (index < 0 || index >= kUiScreenCount)
        return;
    s_set->tables->tick[index]();
}

void Ui_TickRightScreen(void)
{
    // Set by flow 64 after both screen changes, so this follows the right screen last shown there.
    // It is compared as a string and must not be null.
    const char* name = get_var_right_screen_name();
    for (const char* n : kRightTicked) {
        if (std::strcmp(n, name) != 0)
            continue;
        // Turns the name back into an index, and ticks the screen only if its object exists.
        for (int32_t i = 0; i < kUiScreenCount; ++i)
            if (std::strcmp(kUiScreenNames[i], n) == 0 && s_set->objects[i])
                s_set->tables->tick[i]();
        return;
    }
}

void Ui_FlowTick(void)
{
    // The flow runs first, so the ticks below go to the screens that are current after any change
    // it made.
    Flow_Tick();
    Ui_TickScreen(Flow_CurrentScreen());
    Ui_TickRightScreen();
}

uint32_t UiPlaceholder_Ticks(int32_t index) { return index >= 0 && index < kUiScreenCount ? s_ticks[index] : 0; }

// Drops pointers and flags without deleting anything, as lv_deinit has already freed the objects.
// The chosen screen set and the action table are kept.
void Ui_ScreensForget(void)
{
    s_groups_made = false;
    keypad_group = nullptr;
    // Makes the next use initialise the drive styles again.
    s_drive_made = false;
    tickTarget = nullptr;
    for (lv_obj_t*& o : UiObjects)
        o = nullptr;
    // The set in use may have its own slot array, so it is cleared as well; for the built-in set
    // this is the same array again.
    for (uint32_t i = 0; i < s_set->count; ++i)
        s_set->objects[i] = nullptr;
    for (uint32_t& t : s_ticks)
        t = 0;
}
