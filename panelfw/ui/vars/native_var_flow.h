#pragma once
// The flow runtime's road to the native variables (Flow_SetNativeVars).
#include "platform/flow/flow.h"

void NativeVar_FlowGet(int32_t id, FlowValue* out);
bool NativeVar_FlowSet(int32_t id, const FlowValue& value);
