#pragma once
// The screen set: function tables by screen index, the object slots, the
// screen tick, the keypad group and the screens' life cycle.
#include <cstdint>

#include "platform/flow/flow.h"
#include "panelfw/Core/ui_calls.h"

constexpr int32_t kUiScreenCount = 42;
enum UiScreen : int32_t {
    kHome_L, kHome_R, kEdit_Parameter_L, kEdit_Parameter_R, kType_Change_L, kType_Change_R, kEdit_Unit_L,
    kEdit_Unit_R, kOnOff_Control_L, kOnOff_Control_R, kStomp_Assign_L, kStomp_Assign_R, kRig_Menu_L, kRig_Menu_R,
    kSystem_Menu_L, kSystem_Menu_R, kMenu_ResetAll_R, kMenu_Firmware_R, kMenu_Help_R, kRig_List_L, kRig_List_R,
    kRig_List_Keyboard_R, kProgram_List_L, kProgram_List_R, kProgram_List_Keyboard_R, kList_Move_R, kList_Copy_R,
    kTuner_L, kTuner_R, kLooper_L, kLooper_R, kPlay_Studio_L, kPlay_Studio_R, kWifi_List_R, kWifi_Keyboard_R,
    kRhythm_L, kRhythm_R, kOta_Update_L, kOta_Update_R, kMenu_Bt_Name_R, kNam_Capture_L, kNam_Capture_R,
};

typedef void (*UiScreenFn)(void);
struct ScreenFuncTablesT {
    UiScreenFn create[kUiScreenCount];
    UiScreenFn tick[kUiScreenCount];
    UiScreenFn destroy[kUiScreenCount];
};
extern const ScreenFuncTablesT ScreenFuncTables;
extern const char* const kUiScreenNames[kUiScreenCount];

// Object slots: screens 0..41, then each screen's key object (placeholders).
extern lv_obj_t* UiObjects[kUiScreenCount * 2];
extern const uint32_t kUiObjectCount;
extern lv_obj_t* tickTarget;
extern lv_group_t* keypad_group;

// A whole screen set: its function tables, slots with their names, program
// and pictures. The built-in one holds placeholder screens; the generated
// one (where the asset tools run) takes its place before Ui_FlowInit.
struct UiScreenSet {
    const ScreenFuncTablesT* tables;
    lv_obj_t** objects;
    const char* const* names;
    uint32_t count;
    const FlowAssets* assets;
    const FlowImage* images;
    uint32_t nimages;
};
const UiScreenSet* Ui_ScreenSet(void);
// Slot k of the screen set in use (null outside it).
lv_obj_t* Ui_Object(uint32_t slot);

void Ui_CreateGroups(void);
void Ui_FlowInit(void);
void Ui_CreateScreens(void);
void Ui_FlowTick(void);
void Ui_TickScreen(int32_t index);
void Ui_TickRightScreen(void);
void Ui_CreateScreenById(int32_t index);
void Ui_DeleteScreenById(int32_t index);

// Style index 0: "drive".
void Ui_AddStyle(lv_obj_t* obj, int32_t style);
void Ui_RemoveStyle(lv_obj_t* obj, int32_t style);
void Ui_AddStyleDrive(lv_obj_t* obj);

void action_default_display_left(void);
void action_default_display_right(void);

// Placeholder screens until each screen's own issue: ticks counted (tests).
uint32_t UiPlaceholder_Ticks(int32_t index);
// The 160 native actions (entries 0 and 1 here; the actions issue fills the rest).
FlowAction* Ui_ActionTable(void);
// Forgets groups, styles and slots after lv_deinit (tests start the GUI again).
void Ui_ScreensForget(void);
