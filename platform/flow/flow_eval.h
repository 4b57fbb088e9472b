#pragma once
// The expression machine of the flow runtime (internal).
#include "platform/flow/flow.h"

struct FlowEvalContext {
    const FlowAssets* assets;
    const FlowValue* locals;
    uint32_t nlocals;
    const FlowValue* globals;
    uint32_t nglobals;
    FlowVarGet var_get;
    const FlowValue* input;  // may be null
};

// An assignable expression: a global (or native variable) or a local.
struct FlowTarget {
    bool global;
    int32_t index;
};

// Global index → native variable id (the flow's own globals come first).
inline int32_t FlowEval_NativeId(uint32_t nglobals, int32_t index) { return index - int32_t(nglobals) + 1; }

bool FlowEval_Run(const FlowEvalContext& ctx, uint16_t expr, FlowValue* out);
bool FlowEval_Target(const FlowAssets* assets, uint16_t expr, FlowTarget* out);
bool FlowEval_Truth(const FlowValue& v);
bool FlowEval_Same(const FlowValue& a, const FlowValue& b);
