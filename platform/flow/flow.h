#pragma once
// The flow runtime: interprets the screens' flow tables (components,
// connections, expressions compiled to bytecode), keeps one flow state per
// screen and user-widget instance, changes screens and forwards events.
// Every call is made with the GUI lock held.
#include <cstddef>
#include <cstdint>

#include "platform/lvgl/lvgl.h"

enum FlowType : uint8_t { kFlowNone, kFlowBool, kFlowInt, kFlowString, kFlowArray, kFlowEvent, kFlowObject };

constexpr size_t kFlowStringMax = 95;

// What a widget output carries into the flow.
struct FlowEvent {
    lv_event_code_t code;
    lv_obj_t* target;
    lv_obj_t* current_target;
    uint32_t key;           // KEY; a button matrix's VALUE_CHANGED: the button
    lv_dir_t gesture;       // of the active input device
    int32_t rotary;
};

struct FlowValue {
    FlowType type;
    int32_t i;                 // boolean, integer, array length
    const FlowValue* items;    // array elements
    lv_obj_t* obj;
    FlowEvent ev;
    char s[kFlowStringMax + 1];
};

FlowValue Flow_Bool(bool v);
FlowValue Flow_Int(int32_t v);
FlowValue Flow_String(const char* s);  // cut to kFlowStringMax bytes

// Expression: bytecode at `code` in the program's code block; file and line of
// its description for the failure messages.
struct FlowExpr {
    uint32_t code;
    uint16_t line;
    uint8_t file;  // index into FlowAssets::files
};

// Expression byte codes (operands little-endian).
enum FlowOp : uint8_t {
    kOpEnd,
    kOpConst,        // u16 constant index
    kOpGlobal,       // u16 global index (0..10 the flow's, 10 + id a native variable)
    kOpLocal,        // u8 local index
    kOpInput,        // the value that arrived at the component's input
    kOpAdd, kOpSub, kOpMul,
    kOpEq, kOpNe, kOpLt, kOpGt, kOpGe, kOpLe,
    kOpNot, kOpNeg,
    kOpAndJump,      // s16: top false → jump keeping it, else pop
    kOpOrJump,       // s16: top true → jump keeping it, else pop
    kOpJumpIfFalse,  // s16, pops
    kOpJump,         // s16
    kOpIndex,        // array, index → element
    kOpEventKey, kOpEventGesture, kOpEventTarget,  // of the value on top
    kOpToBool,
};

enum FlowKind : uint8_t {
    kFlowStart,          // fires output 0 when the state starts
    kFlowEnd,            // ends a called flow
    kFlowInput,          // action flow: fires output 0 with the value passed in
    kFlowWatch,          // prop 0; output 1 on the first value and on changes
    kFlowEvalExpr,       // prop 0 → output 1
    kFlowSetVariable,    // props (target, value) pairs → output 0
    kFlowSwitch,         // props (condition, value) pairs → output 1 + first true test
    kFlowIsTrue,         // prop 0 → output 1 true, 2 false
    kFlowCallAction,     // param: flow index (68 + n: native action n); props: the locals
    kFlowDelay,          // prop 0 ms → output 0
    kFlowUserWidget,     // param: flow index; slot: first child; props: the locals
    kFlowLvgl,           // ops in order → output 0
    kFlowWidget,         // an object: bound properties and event outputs
};

enum FlowLvglOpCode : uint8_t {
    kLvChangeScreen,     // screen name, animation, duration, delay
    kLvImageSetSrc,      // object, image name
    kLvStyleSetProperty, // object, property (below), value, part, state
    kLvSetY, kLvSetWidth, kLvSetHeight,  // object, pixels
    kLvGetWidth,         // object, target (assignable)
    kLvAnimY,            // object, start, end, delay, duration, relative, instant, path
};
enum FlowStyleProp : uint8_t { kStyleBgColor, kStyleBgGradColor, kStyleTextColor, kStyleImageOpa };

struct FlowLvglOp {
    FlowLvglOpCode op;
    uint8_t nargs;
    const uint16_t* args;  // expression indexes
};

struct FlowLink {
    uint8_t output;
    uint16_t component;  // in the same flow
    uint8_t input;
};

struct FlowComponent {
    FlowKind kind;
    int32_t param;
    int32_t slot;               // user widget: first-child slot (relative inside a widget flow)
    uint8_t nprops;
    const uint16_t* props;      // expression indexes
    uint8_t nlinks;
    const FlowLink* links;
    uint8_t nops;
    const FlowLvglOp* ops;
};

struct FlowDef {
    uint16_t ncomponents;
    const FlowComponent* components;
    uint8_t nlocals;
};

// The program the generator writes.
struct FlowAssets {
    uint16_t nflows;
    const FlowDef* flows;
    uint32_t ncode;
    const uint8_t* code;
    uint16_t nexprs;
    const FlowExpr* exprs;
    uint16_t nconstants;
    const FlowValue* constants;
    uint16_t nglobals;          // the flow's own globals (start values)
    const FlowValue* globals;
    uint8_t nfiles;
    const char* const* files;
};

struct FlowImage {
    const char* name;
    const lv_image_dsc_t* image;
};

typedef void (*FlowAction)(void);
typedef void (*FlowScreenFn)(int32_t screen_index);
typedef void (*FlowStyleFn)(lv_obj_t* obj, int32_t style_index);
// Native variables by id: get fills `out`; set returns false when refused.
typedef void (*FlowVarGet)(int32_t id, FlowValue* out);
typedef bool (*FlowVarSet)(int32_t id, const FlowValue& value);
typedef void (*FlowLogFn)(const char* line);

struct FlowState;

// Starts the runtime: the program, the object slots, images, actions; calls
// create_screens (which registers the tables and makes the start screens),
// then shows screen 0 without animation.
void Flow_Init(const FlowAssets* assets, lv_obj_t** objects, uint32_t nobjects, const FlowImage* images,
               uint32_t nimages, const FlowAction* actions, uint32_t nactions, void (*create_screens)(void));
void Flow_Deinit(void);  // forgets everything (tests)

void Flow_SetScreenNames(const char* const* names, uint32_t n);
void Flow_SetObjectNames(const char* const* names, uint32_t n);
void Flow_SetFonts(const char* const* names, const lv_font_t* const* fonts, uint32_t n);
void Flow_SetStyles(const char* const* names, uint32_t n, FlowStyleFn add, FlowStyleFn remove);
void Flow_SetGroups(const char* const* names, lv_group_t* const* groups, uint32_t n);
void Flow_SetScreenCallbacks(FlowScreenFn create, FlowScreenFn destroy);
void Flow_SetNativeVars(FlowVarGet get, FlowVarSet set);
void Flow_SetLog(FlowLogFn log);

FlowState* Flow_ScreenState(int32_t screen);                 // made on first request
FlowState* Flow_WidgetState(FlowState* owner, int32_t first_slot);
void Flow_MarkDeleted(int32_t screen);

bool Flow_EvalBool(FlowState* s, int32_t component, int32_t property, const char* error, const char* file, int line);
int32_t Flow_EvalInt(FlowState* s, int32_t component, int32_t property, const char* error, const char* file, int line);
// The text stays valid until the next evaluation.
const char* Flow_EvalString(FlowState* s, int32_t component, int32_t property, const char* error, const char* file,
                            int line);
void Flow_AssignBool(FlowState* s, int32_t component, int32_t property, bool v, const char* error, const char* file,
                     int line);
void Flow_AssignInt(FlowState* s, int32_t component, int32_t property, int32_t v, const char* error,
                    const char* file, int line);
void Flow_AssignString(FlowState* s, int32_t component, int32_t property, const char* v, const char* error,
                       const char* file, int line);

// One runtime step: started states, due delays, queued outputs, watches.
void Flow_Tick(void);
int32_t Flow_CurrentScreen(void);
// Native code's screen load: id = screen index + 1; outside the screen table nothing.
void Flow_LoadScreen(int32_t id);
// Queues `event` into output `output` of `component`; component −1 starts
// action flow `output` with the event as its input. It runs at the next step.
void Flow_Propagate(FlowState* s, int32_t component, int32_t output, lv_event_t* event);

// Reads of the globals for tests and native code (index as in expressions).
FlowValue Flow_GetGlobal(int32_t index);
