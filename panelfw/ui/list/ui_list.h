#pragma once
// The rig list and the program list: selecting, moving, copying, renaming
// and deleting rigs and programs, their cursor, confirmations and texts, and
// the cache of all rig names the list scrolls through.
#include <cstdint>

#include "panelfw/ui/list/ui_vlist.h"
#include "panelfw/Core/ui_calls.h"

enum : uint8_t { kListKindRig = 0, kListKindProgram = 1 };
enum : uint8_t { kListOpNone = 0, kListOpMove = 1, kListOpCopy = 2, kListOpRename = 3 };

void Ui_ShowScreenPair(uint16_t leftId, uint16_t rightId, const char* rightName);
void Ui_ListExitConfirm(uint16_t leftId, uint16_t rightId, const char* rightName);
void Ui_ListMarkRow(void);
void Ui_ListFormatEntry(int32_t index, char numText[4], char name[33]);
const char* Ui_RigRowName(int32_t row);
const char* Ui_ProgramRowName(int32_t row);
int32_t Ui_ListShownRig(void);
int32_t Ui_ListShownProgram(void);
const char* Ui_RigNameCached(int32_t index);
void Ui_ListOnUpdate(uint32_t what);
// The rig list's descriptor (objects of the screen set in use).
VirtualList Ui_RigVList(void);

// Inspection (tests).
struct UiListView {
    uint8_t deletePending, op, kind, openedFromHome, placeDeferred;
    int32_t markedRow, src, dst, rigListReturnRow;
};
UiListView Ui_ListState(void);
void Ui_ListReset(void);

void action_rig_list_enter(void);
void action_program_list_enter(void);
void action_rig_list_encoder(void);
void action_program_list_encoder(void);
void action_rig_list_press(void);
void action_program_list_press(void);
void action_list_encoder(void);
void action_list_press(void);
void action_rig_list_select(void);
void action_program_list_select(void);
void action_rig_move_start(void);
void action_rig_copy_start(void);
void action_program_move_start(void);
void action_program_copy_start(void);
void action_rig_rename_start(void);
void action_program_rename_start(void);
void action_rig_rename_apply(void);
void action_program_rename_apply(void);
void action_rig_delete_confirm(void);
void action_list_execute(void);
void action_123(void);
void action_list_close_home(void);
void action_list_close_program(void);
void action_list_close_rig(void);

// Fills the action table's entries of the lists and the keyboards.
void Ui_RegisterListActions(void);
