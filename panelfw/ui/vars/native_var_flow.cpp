// Native variables read and assigned by the flow program, converted by kind.
#include "panelfw/ui/vars/native_var_flow.h"

#include <cstdio>
#include <cstring>

#include "native_vars.h"

// Id 0 and ids past the table yield kFlowNone. Only the type is written then, so the caller must
// check out->type before it reads a value.
void NativeVar_FlowGet(int32_t id, FlowValue* out)
{
    if (id <= 0 || id >= kNativeVarCount) {
        out->type = kFlowNone;
        return;
    }
    const NativeVarEntry& e = NativeVarTable[id];
    switch (e.kind) {
    case kNativeVarInt: *out = Flow_Int(e.get_int()); break;
    case kNativeVarBool: *out = Flow_Bool(e.get_bool()); break;
    case kNativeVarString: *out = Flow_String(e.get_string()); break;
    default: out->type = kFlowNone; break;
    }
}

// False means no setter was called: the id is out of range or the value's kind does not fit. Ints
// and bools stand in for each other, but a string is not parsed, so "5" written to an int variable
// is refused.
bool NativeVar_FlowSet(int32_t id, const FlowValue& v)
{
    if (id <= 0 || id >= kNativeVarCount)
        return false;
    const NativeVarEntry& e = NativeVarTable[id];
    const bool number = v.type == kFlowInt || v.type == kFlowBool;
    switch (e.kind) {
    case kNativeVarInt:
        if (!number)
            return false;
        e.set_int(v.i);
        return true;
    case kNativeVarBool:
        if (!number)
            return false;
        e.set_bool(v.i != 0);
        return true;
    case kNativeVarString:
        if (v.type == kFlowString) {
            e.set_string(v.s);
        } else if (number) {
            // A number goes into a string variable as decimal text, so 42 is passed on as "42".
            char text[16];
            std::snprintf(text, sizeof text, "%ld", static_cast<long>(v.i));
            e.set_string(text);
        } else {
            return false;
        }
        return true;
    default:
        return false;
    }
}
