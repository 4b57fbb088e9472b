#pragma once
// The lists' state and name cache, shared by the list actions and the row
// texts the screens' variables read (kept apart so that the variables do not
// pull in the actions and the screen set).
#include <cstdint>

#include "platform/lvgl/lvgl.h"

struct UiScreenSet;

constexpr int32_t kListRigs = 200;

struct ListState {
    uint8_t deletePending;
    uint8_t op;
    uint8_t kind;
    const char* exitScreenName;
    uint16_t exitRightScreen;
    uint16_t exitLeftScreen;
    uint8_t openedFromHome;
    char srcNumText[4];
    char srcName[33];
    char dstNumText[4];
    char dstName[33];
    char rigNameCache[kListRigs][33];
    uint8_t placeDeferred;
};
// -1: none.
struct ListCursor {
    int32_t markedRow, src, dst, rigListReturnRow;
};

ListState& UiList_State(void);
ListCursor& UiList_Cursor(void);
// The screen set whose objects the lists use.
void UiList_UseScreenSet(const UiScreenSet* set);
lv_obj_t* UiList_Named(const char* name);
lv_obj_t* UiList_RigListObject(void);
int32_t UiList_RigCount(void);
bool UiList_RigPicking(void);
bool UiList_ProgramPicking(void);
const char* UiList_RigName(int32_t index);
const char* UiList_ProgramName(int32_t index);
void UiList_Copy32(char out[33], const char* in);
