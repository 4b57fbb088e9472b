#pragma once
// Named objects and native variables by id for the home view's logic.
#include "native_vars.h"

#include "platform/lvgl/lvgl.h"

#include <cstdint>

struct UiScreenSet;
// The screen set in use (the screen set's own calls tell it).
void UiHome_UseScreenSet(const UiScreenSet* set);
// The object of that name in the screen set in use (null when absent).
lv_obj_t* UiHome_Object(const char* name);
// The picture of that name in the screen set's image table (null when absent
// or without image data).
const lv_image_dsc_t* UiHome_Image(const char* name);

inline int32_t UiVar_Int(int32_t id) { return NativeVarTable[id].get_int ? NativeVarTable[id].get_int() : 0; }
inline void UiVar_SetInt(int32_t id, int32_t v)
{
    if (NativeVarTable[id].set_int)
        NativeVarTable[id].set_int(v);
}
inline bool UiVar_Bool(int32_t id) { return NativeVarTable[id].get_bool && NativeVarTable[id].get_bool(); }
inline void UiVar_SetBool(int32_t id, bool v)
{
    if (NativeVarTable[id].set_bool)
        NativeVarTable[id].set_bool(v);
}
inline const char* UiVar_String(int32_t id)
{
    const char* s = NativeVarTable[id].get_string ? NativeVarTable[id].get_string() : nullptr;
    return s ? s : "";
}
inline void UiVar_SetString(int32_t id, const char* v)
{
    if (NativeVarTable[id].set_string)
        NativeVarTable[id].set_string(v);
}
