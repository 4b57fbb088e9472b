// The flow runtime: states, the step, screens, property access, events.
#include "platform/flow/flow.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/flow/flow_eval.h"

// One running instance of a flow: a screen, a user widget on it, or an action that was called or
// set off by an event. Runtime::states owns them all; owner and caller are plain links. An ended
// state runs nothing more but stays allocated until Reap finds nothing that refers to it.
struct FlowState {
    int32_t flow;
    int32_t screen;        // screen flows: the screen index, else −1
    int32_t first_slot;    // widget flows: the instance's first slot, else 0
    FlowState* owner;      // widget flows: the screen's (or outer instance's) state
    int32_t owner_component;
    FlowState* caller;     // called flows: who waits for the End
    int32_t caller_component;
    bool started;
    bool ended;
    bool transient;  // an action flow: over once nothing of it is queued
    std::vector<FlowValue> locals;
    std::vector<FlowValue> watch;  // per component: the last watched value
    // 0 until the watch has been evaluated once, so its first value fires whatever it is.
    std::vector<uint8_t> watched;
};

namespace {

// A value on its way to one component. Fire queues these and Drain runs them in order, so
// components never call each other directly and a loop in a flow cannot deepen the stack.
struct Pending {
    FlowState* state;
    int32_t component;
    int32_t input;
    FlowValue value;
};

struct Delayed {
    FlowState* state;
    int32_t component;
    uint32_t due;
};

// The tables, names, images and objects are held as bare pointers, so they must outlive the
// runtime. The states, globals, queue and delays are its own.
struct Runtime {
    const FlowAssets* assets = nullptr;
    lv_obj_t** objects = nullptr;
    uint32_t nobjects = 0;
    const FlowImage* images = nullptr;
    uint32_t nimages = 0;
    const FlowAction* actions = nullptr;
    uint32_t nactions = 0;
    const char* const* screen_names = nullptr;
    uint32_t nscreens = 0;
    FlowScreenFn create = nullptr, destroy = nullptr;
    FlowStyleFn style_add = nullptr, style_remove = nullptr;
    FlowVarGet var_get = nullptr;
    FlowVarSet var_set = nullptr;
    FlowLogFn log = nullptr;
    std::vector<FlowValue> globals;
    std::vector<FlowState*> states;
    std::vector<Pending> queue;
    std::vector<Delayed> delays;
    int32_t current = -1;
    FlowValue scratch{};
};

Runtime& R()
{
    static Runtime r;
    return r;
}

constexpr int kStepBudget = 4096;  // queued firings one step may run (a loop in a flow ends there)
// Call parameters from here up are native actions, lower ones are flow indexes: 68 runs actions[0]
// and 70 runs actions[2].
constexpr int32_t kActionBase = 68;

void Log(const char* text)
{
    if (R().log)
        R().log(text);
}

void Report(const char* error, const char* file, int line)
{
    char buf[200];
    std::snprintf(buf, sizeof buf, "%s at %s:%d", error, file ? file : "?", line);
    Log(buf);
}

const FlowDef* Def(const FlowState* s)
{
    return &R().assets->flows[s->flow];
}

const FlowComponent* Component(const FlowState* s, int32_t c)
{
    const FlowDef* d = Def(s);
    return c >= 0 && c < d->ncomponents ? &d->components[c] : nullptr;
}

// Returns null without assets or for a flow index out of range. The new state is listed but not
// started. Adding it may move the list's storage, so a loop that can lead here has to go by index.
FlowState* NewState(int32_t flow)
{
    if (!R().assets || flow < 0 || flow >= R().assets->nflows)
        return nullptr;
    FlowState* s = new FlowState{};
    s->flow = flow;
    s->screen = -1;
    s->owner_component = -1;
    s->caller_component = -1;
    const FlowDef& d = R().assets->flows[flow];
    s->locals.assign(d.nlocals, Flow_Int(0));  // a flow's own locals start at 0
    s->watch.assign(d.ncomponents, FlowValue{});
    s->watched.assign(d.ncomponents, 0);
    R().states.push_back(s);
    return s;
}

// Reads through the pointer, so it suits only pointers the runtime itself holds; those from
// outside go through Known.
bool Live(const FlowState* s)
{
    return s && !s->ended;
}

// A state handed in from outside: one of ours, still running (a handler may
// hold the state of a screen that was deleted since).
bool Known(const FlowState* s)
{
    if (!s)
        return false;
    // Compares addresses before reading anything, so the pointer of a deleted state is never
    // followed.
    for (const FlowState* k : R().states)
        if (k == s)
            return !s->ended;
    return false;
}

// Queues the value for each link on this output, in table order. Nothing runs before the next
// Drain, and an output without links drops the value.
void Fire(FlowState* s, int32_t component, int32_t output, const FlowValue& v)
{
    const FlowComponent* c = Component(s, component);
    if (!c)
        return;
    for (uint8_t i = 0; i < c->nlinks; ++i)
        if (c->links[i].output == output)
            R().queue.push_back({s, c->links[i].component, c->links[i].input, v});
}

// Evaluates expression `e` of a component (the component's input value `in`).
bool Eval(FlowState* s, uint16_t e, const FlowValue* in, FlowValue* out)
{
    // Works without a state too, with no locals. `in` is null where no firing is behind the
    // evaluation, as for watches and widget properties.
    FlowEvalContext ctx{R().assets, s ? s->locals.data() : nullptr, s ? uint32_t(s->locals.size()) : 0u,
                        R().globals.data(), uint32_t(R().globals.size()), R().var_get, in};
    return FlowEval_Run(ctx, e, out);
}

bool EvalProp(FlowState* s, const FlowComponent* c, int32_t p, const FlowValue* in, FlowValue* out)
{
    if (!c || p < 0 || p >= c->nprops)
        return false;
    return Eval(s, c->props[p], in, out);
}

void ReportExpr(uint16_t e, const char* what)
{
    const FlowAssets* a = R().assets;
    const FlowExpr& x = a->exprs[e < a->nexprs ? e : 0];
    Report(what, x.file < a->nfiles ? a->files[x.file] : "?", x.line);
}

// Stores a value in a local, a flow global or a native variable. Global indexes continue past the
// flow's own variables into the native ones: with 10 globals, index 9 is stored here and index 10
// goes to var_set. False when the target, the local or the setter is missing, or the setter
// refuses.
bool Assign(FlowState* s, uint16_t target, const FlowValue& v)
{
    FlowTarget t;
    if (!FlowEval_Target(R().assets, target, &t))
        return false;
    if (t.global) {
        if (t.index < int32_t(R().globals.size())) {
            R().globals[t.index] = v;
            return true;
        }
        return R().var_set && R().var_set(FlowEval_NativeId(uint32_t(R().globals.size()), t.index), v);
    }
    if (!s || t.index >= int32_t(s->locals.size()))
        return false;
    s->locals[t.index] = v;
    return true;
}

lv_obj_t* ObjectArg(FlowState* s, const FlowValue& v)
{
    if (v.type == kFlowObject)
        return v.obj;
    if (v.type != kFlowInt)
        return nullptr;
    // Slots count from the start of the widget instance: slot 3 in an instance that begins at 20
    // is objects[23].
    const int32_t slot = v.i + (s ? s->first_slot : 0);
    return slot >= 0 && uint32_t(slot) < R().nobjects ? R().objects[slot] : nullptr;
}

int32_t ScreenIndex(const char* name)
{
    for (uint32_t i = 0; i < R().nscreens; ++i)
        if (std::strcmp(R().screen_names[i], name) == 0)
            return int32_t(i);
    return -1;
}

void ShowScreen(int32_t index, lv_screen_load_anim_t anim, uint32_t time, uint32_t delay)
{
    // Screens take the first slots of the object table, so the index has to fit both the names and
    // the objects.
    if (index < 0 || uint32_t(index) >= R().nscreens || uint32_t(index) >= R().nobjects)
        return;
    // A screen may be made only when first shown; create is expected to fill its slot, which is
    // why the slot is read after the call.
    if (!R().objects[index] && R().create)
        R().create(index);
    lv_obj_t* scr = R().objects[index];
    if (!scr)
        return;
    // Recorded even when the screen is already active and no load follows.
    R().current = index;
    if (lv_display_get_screen_active(lv_obj_get_display(scr)) != scr)
        lv_screen_load_anim(scr, anim, time, delay, false);
}

const lv_image_dsc_t* ImageNamed(const char* name)
{
    for (uint32_t i = 0; i < R().nimages; ++i)
        if (std::strcmp(R().images[i].name, name) == 0)
            return R().images[i].image;
    return nullptr;
}

// Gives lv_obj_set_y the signature that an LVGL animation calls.
void AnimY(void* obj, int32_t v) { lv_obj_set_y(static_cast<lv_obj_t*>(obj), v); }

// Runs one LVGL operation; false when an argument failed.
bool RunOp(FlowState* s, const FlowLvglOp& op, const FlowValue* in)
{
    FlowValue a[8];
    const uint8_t n = op.nargs < 8 ? op.nargs : 8;
    // getWidth's second argument is a target, not a value
    const uint8_t values = op.op == kLvGetWidth ? 1 : n;
    for (uint8_t i = 0; i < values; ++i)
        if (!Eval(s, op.args[i], in, &a[i])) {
            ReportExpr(op.args[i], "Failed to evaluate LVGL action argument");
            return false;
        }
    switch (op.op) {
    case kLvChangeScreen:
        if (a[0].type != kFlowString)
            return false;
        // Animation, time and delay may be left out and then count as 0.
        ShowScreen(ScreenIndex(a[0].s), lv_screen_load_anim_t(n > 1 ? a[1].i : 0), n > 2 ? uint32_t(a[2].i) : 0,
                   n > 3 ? uint32_t(a[3].i) : 0);
        return true;
    case kLvImageSetSrc: {
        lv_obj_t* o = ObjectArg(s, a[0]);
        const lv_image_dsc_t* img = a[1].type == kFlowString ? ImageNamed(a[1].s) : nullptr;
        if (o && img)
            lv_image_set_src(o, img);
        return o && img;
    }
    case kLvStyleSetProperty: {
        lv_obj_t* o = ObjectArg(s, a[0]);
        if (!o || n < 5)
            return false;
        // The selector comes in two arguments, joined here into the one value LVGL takes.
        const lv_style_selector_t sel = lv_style_selector_t(a[3].i) | lv_style_selector_t(a[4].i);
        switch (a[1].i) {
        case kStyleBgColor: lv_obj_set_style_bg_color(o, lv_color_hex(uint32_t(a[2].i)), sel); break;
        case kStyleBgGradColor: lv_obj_set_style_bg_grad_color(o, lv_color_hex(uint32_t(a[2].i)), sel); break;
        case kStyleTextColor: lv_obj_set_style_text_color(o, lv_color_hex(uint32_t(a[2].i)), sel); break;
        case kStyleImageOpa: lv_obj_set_style_image_opa(o, lv_opa_t(a[2].i), sel); break;
        default: return false;
        }
        return true;
    }
    case kLvSetY:
    case kLvSetWidth:
    case kLvSetHeight: {
        lv_obj_t* o = ObjectArg(s, a[0]);
        if (!o)
            return false;
        if (op.op == kLvSetY)
            lv_obj_set_y(o, a[1].i);
        else if (op.op == kLvSetWidth)
            lv_obj_set_width(o, a[1].i);
        else
            lv_obj_set_height(o, a[1].i);
        return true;
    }
    case kLvGetWidth: {
        lv_obj_t* o = ObjectArg(s, a[0]);
        // Argument 1 names the variable that receives the width, so it goes to Assign unevaluated.
        return o && n > 1 && Assign(s, op.args[1], Flow_Int(lv_obj_get_width(o)));
    }
    case kLvAnimY: {
        lv_obj_t* o = ObjectArg(s, a[0]);
        if (!o || n < 5)
            return false;
        lv_anim_t an;
        lv_anim_init(&an);
        lv_anim_set_var(&an, o);
        lv_anim_set_exec_cb(&an, AnimY);
        lv_anim_set_values(&an, a[1].i, a[2].i);
        lv_anim_set_delay(&an, uint32_t(a[3].i));
        lv_anim_set_duration(&an, uint32_t(a[4].i));
        // Only the value 4 changes the path; otherwise LVGL's default stays.
        if (n > 7 && a[7].i == 4)
            lv_anim_set_path_cb(&an, lv_anim_path_overshoot);
        // LVGL keeps its own copy of the descriptor, so the local one may go out of scope.
        lv_anim_start(&an);
        return true;
    }
    }
    return false;
}

// The flag makes repeated calls harmless. The Start components only queue their firings here, so
// the flow begins at the next Drain.
void StartState(FlowState* s)
{
    if (s->started)
        return;
    s->started = true;
    const FlowDef* d = Def(s);
    for (uint16_t c = 0; c < d->ncomponents; ++c)
        if (d->components[c].kind == kFlowStart)
            Fire(s, c, 0, FlowValue{});
}

// Runs a flow as the child of a component. The arguments are evaluated in the caller's state and
// fill the child's first locals in order. The caller goes on from that component only when the
// child reaches an End.
void CallFlow(FlowState* caller, int32_t component, const FlowComponent* c, const FlowValue* in)
{
    FlowState* child = NewState(c->param);
    if (!child)
        return;
    child->caller = caller;
    child->caller_component = component;
    for (uint8_t p = 0; p < c->nprops && p < child->locals.size(); ++p)
        if (!EvalProp(caller, c, p, in, &child->locals[p]))
            ReportExpr(c->props[p], "Failed to evaluate CallAction argument");
    StartState(child);
}

// Carries out one queued firing and queues what follows from it. A state may have ended since the
// firing was queued, and the firing is then dropped. Output 0 simply passes control on, while
// EvalExpr, Switch and IsTrue send their results from output 1 up.
void Run(const Pending& p)
{
    FlowState* s = p.state;
    if (!Live(s))
        return;
    const FlowComponent* c = Component(s, p.component);
    if (!c)
        return;
    FlowValue v;
    switch (c->kind) {
    case kFlowStart:
    case kFlowInput:
    case kFlowWidget:
    case kFlowUserWidget:
        Fire(s, p.component, 0, p.value);
        break;
    case kFlowEnd:
        // From here on, firings of this flow that are still queued are skipped when their turn
        // comes.
        s->ended = true;
        if (Live(s->caller))
            Fire(s->caller, s->caller_component, 0, FlowValue{});
        break;
    case kFlowWatch:
        break;  // watches run in the step
    case kFlowEvalExpr:
        if (EvalProp(s, c, 0, &p.value, &v))
            Fire(s, p.component, 1, v);
        else
            ReportExpr(c->props[0], "Failed to evaluate EvalExpr");
        break;
    case kFlowSetVariable:
        // Properties come in pairs, target then value. Pairs run in order, so a later value sees
        // the earlier assignments. A failed pair is reported, the rest still run, and output 0
        // fires in the end.
        for (uint8_t i = 0; i + 1 < c->nprops; i += 2) {
            if (!EvalProp(s, c, i + 1, &p.value, &v)) {
                ReportExpr(c->props[i + 1], "Failed to evaluate SetVariable value");
                continue;
            }
            if (!Assign(s, c->props[i], v))
                ReportExpr(c->props[i], "Failed to assign SetVariable");
        }
        Fire(s, p.component, 0, FlowValue{});
        break;
    case kFlowSwitch:
        // Pairs of test and result, where the first true test wins. The pair at i = 4 is the third
        // and fires output 1 + 4 / 2 = 3. When no test is true nothing fires, and this path of the
        // flow ends.
        for (uint8_t i = 0; i + 1 < c->nprops; i += 2) {
            FlowValue cond;
            if (!EvalProp(s, c, i, &p.value, &cond)) {
                ReportExpr(c->props[i], "Failed to evaluate Switch test");
                continue;
            }
            if (FlowEval_Truth(cond)) {
                if (EvalProp(s, c, i + 1, &p.value, &v))
                    Fire(s, p.component, 1 + i / 2, v);
                break;
            }
        }
        break;
    case kFlowIsTrue:
        // Output 1 is true and 2 is false; both carry the tested value itself.
        if (EvalProp(s, c, 0, &p.value, &v))
            Fire(s, p.component, FlowEval_Truth(v) ? 1 : 2, v);
        else
            ReportExpr(c->props[0], "Failed to evaluate IsTrue");
        break;
    case kFlowCallAction:
        if (c->param >= kActionBase) {
            const uint32_t n = uint32_t(c->param - kActionBase);
            // The native action runs inside the step and is finished before output 0 is queued.
            if (n < R().nactions && R().actions[n])
                R().actions[n]();
            Fire(s, p.component, 0, FlowValue{});
        } else {
            CallFlow(s, p.component, c, &p.value);  // its End fires our output 0
        }
        break;
    case kFlowDelay: {
        int32_t ms = c->param;
        // An integer property takes the place of the fixed time, and a negative time counts as 0.
        // Even 0 waits for the next step, because Flow_Tick looks at the delays before it drains
        // the queue.
        if (c->nprops && EvalProp(s, c, 0, &p.value, &v) && v.type == kFlowInt)
            ms = v.i;
        R().delays.push_back({s, p.component, lv_tick_get() + uint32_t(ms > 0 ? ms : 0)});
        break;
    }
    case kFlowLvgl:
        // An operation that fails does not stop the ones after it.
        for (uint8_t i = 0; i < c->nops; ++i)
            RunOp(s, c->ops[i], &p.value);
        Fire(s, p.component, 0, FlowValue{});
        break;
    }
}

void Drain(int& budget)
{
    while (!R().queue.empty() && budget > 0) {
        // Copied and removed before it runs, because Run may add to the queue and move its
        // storage.
        const Pending p = R().queue.front();
        R().queue.erase(R().queue.begin());
        // The budget is shared by both drains of a step.
        --budget;
        Run(p);
    }
}

// Fires output 1 of a watch when its value differs from the last one seen. A failed evaluation
// leaves the last value in place, so coming back to that same value fires nothing.
void Watches()
{
    const size_t n = R().states.size();  // states made by a watch's firing wait for the next step
    for (size_t i = 0; i < n; ++i) {
        FlowState* s = R().states[i];
        if (!Live(s) || !s->started)
            continue;
        const FlowDef* d = Def(s);
        for (uint16_t c = 0; c < d->ncomponents; ++c) {
            const FlowComponent& k = d->components[c];
            if (k.kind != kFlowWatch)
                continue;
            FlowValue v;
            if (!EvalProp(s, &k, 0, nullptr, &v)) {
                ReportExpr(k.props[0], "Failed to evaluate WatchVariable");
                continue;
            }
            if (!s->watched[c] || !FlowEval_Same(s->watch[c], v)) {
                s->watched[c] = 1;
                s->watch[c] = v;
                Fire(s, c, 1, v);
            }
        }
    }
}

// Ends a state with the widget instances it owns and the flows it called, down the tree. It is
// marked before the search, and ended states are skipped, so the recursion stops. Nothing is freed
// here; that is left to Reap.
void EndTree(FlowState* s)
{
    s->ended = true;
    for (FlowState* o : R().states)
        if (!o->ended && (o->owner == s || o->caller == s))
            EndTree(o);
}

// Frees states that have ended, and transient ones with nothing left to do. A queued firing, a
// delay or another state's link keeps a state alive, since each holds its bare pointer. A parent
// listed before its child therefore goes one Reap later than the child.
void Reap()
{
    auto& st = R().states;
    for (size_t i = 0; i < st.size();) {
        FlowState* s = st[i];
        if (s->ended || s->transient) {
            bool used = false;
            for (const Pending& p : R().queue)
                used |= p.state == s;
            for (const Delayed& d : R().delays)
                used |= d.state == s;
            // This also keeps a transient flow that has nothing queued but still waits for a flow
            // it called.
            for (FlowState* o : st)
                used |= o->caller == s || o->owner == s;
            if (!used) {
                if (!s->ended)
                    EndTree(s);
                delete s;
                st.erase(st.begin() + long(i));
                continue;
            }
        }
        ++i;
    }
}

// Copies the owner's property values into the instance's first locals, one for each property. It
// runs when the instance is made and at the start of each step, so what the instance itself writes
// to such a local lasts only until the next step. A property that fails keeps its old value.
void RefreshWidgetLocals(FlowState* w)
{
    const FlowComponent* c = Component(w->owner, w->owner_component);
    if (!c)
        return;
    for (uint8_t p = 0; p < c->nprops && p < w->locals.size(); ++p) {
        FlowValue v;
        if (EvalProp(w->owner, c, p, nullptr, &v))
            w->locals[p] = v;
        else
            ReportExpr(c->props[p], "Failed to evaluate user widget property");
    }
}

}  // namespace

FlowValue Flow_Bool(bool v)
{
    FlowValue r{};
    r.type = kFlowBool;
    r.i = v;
    return r;
}

FlowValue Flow_Int(int32_t v)
{
    FlowValue r{};
    r.type = kFlowInt;
    r.i = v;
    return r;
}

FlowValue Flow_String(const char* s)
{
    FlowValue r{};
    r.type = kFlowString;
    // Null becomes an empty string, and text beyond kFlowStringMax characters is cut.
    std::strncpy(r.s, s ? s : "", kFlowStringMax);
    return r;
}

void Flow_Init(const FlowAssets* assets, lv_obj_t** objects, uint32_t nobjects, const FlowImage* images,
               uint32_t nimages, const FlowAction* actions, uint32_t nactions, void (*create_screens)(void))
{
    Runtime& r = R();
    r.assets = assets;
    r.objects = objects;
    r.nobjects = nobjects;
    r.images = images;
    r.nimages = nimages;
    r.actions = actions;
    r.nactions = nactions;
    // The globals are filled before create_screens runs, since building screens may already ask
    // for states and values.
    r.globals.assign(assets->globals, assets->globals + assets->nglobals);
    r.current = -1;
    if (create_screens)
        create_screens();
    // ShowScreen refuses every index while no names are set, so Flow_SetScreenNames has to come
    // before Flow_Init for the first screen to appear.
    ShowScreen(0, LV_SCR_LOAD_ANIM_NONE, 0, 0);
}

void Flow_Deinit(void)
{
    Runtime& r = R();
    for (FlowState* s : r.states)
        delete s;
    // Callbacks, names and the log go too, so they must be set again before the next Flow_Init.
    r = Runtime{};
}

void Flow_SetScreenNames(const char* const* names, uint32_t n)
{
    R().screen_names = names;
    R().nscreens = n;
}

void Flow_SetObjectNames(const char* const*, uint32_t) {}  // names serve the designer's tools only
void Flow_SetFonts(const char* const*, const lv_font_t* const*, uint32_t) {}
void Flow_SetGroups(const char* const*, lv_group_t* const*, uint32_t) {}

void Flow_SetStyles(const char* const*, uint32_t, FlowStyleFn add, FlowStyleFn remove)
{
    R().style_add = add;
    R().style_remove = remove;
}

void Flow_SetScreenCallbacks(FlowScreenFn create, FlowScreenFn destroy)
{
    R().create = create;
    R().destroy = destroy;
}

void Flow_SetNativeVars(FlowVarGet get, FlowVarSet set)
{
    R().var_get = get;
    R().var_set = set;
}

void Flow_SetLog(FlowLogFn log) { R().log = log; }

// Screen and flow share one index. Returns the running state, or makes one; after Flow_MarkDeleted
// the next call therefore starts over with fresh locals.
FlowState* Flow_ScreenState(int32_t screen)
{
    if (!R().assets || screen < 0 || screen >= R().assets->nflows)
        return nullptr;
    for (FlowState* s : R().states)
        if (s->screen == screen && !s->ended)
            return s;
    FlowState* s = NewState(screen);
    if (!s)
        return nullptr;
    s->screen = screen;
    StartState(s);  // its Start fires at the next step
    return s;
}

FlowState* Flow_WidgetState(FlowState* owner, int32_t first_slot)
{
    if (!Known(owner))
        return nullptr;
    for (FlowState* s : R().states)
        if (s->owner == owner && s->first_slot == first_slot && !s->ended)
            return s;
    const FlowDef* d = Def(owner);
    for (uint16_t c = 0; c < d->ncomponents; ++c) {
        const FlowComponent& k = d->components[c];
        // Component slots are relative to their owner, so nested instances add up: slot 5 in an
        // owner that begins at 20 matches first_slot 25.
        if (k.kind != kFlowUserWidget || k.slot + owner->first_slot != first_slot)
            continue;
        FlowState* w = NewState(k.param);
        if (!w)
            return nullptr;
        w->owner = owner;
        w->owner_component = c;
        w->first_slot = first_slot;
        // Filled at once, so the properties can be read before the first step.
        RefreshWidgetLocals(w);
        StartState(w);
        return w;
    }
    return nullptr;
}

// Ends the screen's state and all that hangs on it. States still named by a queued firing or a
// delay are freed by a later Reap.
void Flow_MarkDeleted(int32_t screen)
{
    for (FlowState* s : R().states)
        if (s->screen == screen && !s->ended)
            EndTree(s);
    Reap();
}

namespace {
bool EvalChecked(FlowState* s, int32_t component, int32_t property, FlowValue* out, const char* error,
                 const char* file, int line)
{
    if (Known(s) && EvalProp(s, Component(s, component), property, nullptr, out))
        return true;
    Report(error, file, line);
    return false;
}

void AssignChecked(FlowState* s, int32_t component, int32_t property, const FlowValue& v, const char* error,
                   const char* file, int line)
{
    // A state that is no longer known is reported like any other failure, and nothing is written.
    const FlowComponent* c = Known(s) ? Component(s, component) : nullptr;
    if (!c || property < 0 || property >= c->nprops || !Assign(s, c->props[property], v))
        Report(error, file, line);
}
}  // namespace

bool Flow_EvalBool(FlowState* s, int32_t component, int32_t property, const char* error, const char* file, int line)
{
    FlowValue v;
    return EvalChecked(s, component, property, &v, error, file, line) && FlowEval_Truth(v);
}

int32_t Flow_EvalInt(FlowState* s, int32_t component, int32_t property, const char* error, const char* file, int line)
{
    FlowValue v;
    if (!EvalChecked(s, component, property, &v, error, file, line))
        return 0;
    // Only integers and booleans convert; other types are reported and give 0.
    if (v.type == kFlowInt || v.type == kFlowBool)
        return v.i;
    Report(error, file, line);
    return 0;
}

const char* Flow_EvalString(FlowState* s, int32_t component, int32_t property, const char* error, const char* file,
                            int line)
{
    // The returned text lives in this shared value, so a caller must use or copy it before the
    // next Flow_EvalString.
    FlowValue& v = R().scratch;
    if (!EvalChecked(s, component, property, &v, error, file, line))
        return "";
    if (v.type != kFlowString) {
        if (v.type != kFlowInt && v.type != kFlowBool) {
            Report(error, file, line);
            return "";
        }
        // Numbers become decimal text, and a true boolean becomes "1".
        std::snprintf(v.s, sizeof v.s, "%ld", static_cast<long>(v.i));
    }
    return v.s;
}

void Flow_AssignBool(FlowState* s, int32_t component, int32_t property, bool v, const char* error, const char* file,
                     int line)
{
    AssignChecked(s, component, property, Flow_Bool(v), error, file, line);
}

void Flow_AssignInt(FlowState* s, int32_t component, int32_t property, int32_t v, const char* error,
                    const char* file, int line)
{
    AssignChecked(s, component, property, Flow_Int(v), error, file, line);
}

void Flow_AssignString(FlowState* s, int32_t component, int32_t property, const char* v, const char* error,
                       const char* file, int line)
{
    AssignChecked(s, component, property, Flow_String(v), error, file, line);
}

// Runs one step: refresh widget properties, queue the delays that are due, drain, compare the
// watches, drain again, then free what is over. The watches come after the first drain so that
// they see what it changed; changes made by the second drain are noticed in the next step.
void Flow_Tick(void)
{
    if (!R().assets)
        return;
    int budget = kStepBudget;
    // widget instances see their owner's property values
    for (size_t i = 0; i < R().states.size(); ++i)
        if (Live(R().states[i]) && R().states[i]->owner)
            RefreshWidgetLocals(R().states[i]);
    const uint32_t now = lv_tick_get();
    for (size_t i = 0; i < R().delays.size();) {
        const Delayed d = R().delays[i];
        // The signed difference stays right when the tick counter wraps: with due at 5 and now at
        // 0xFFFFFFF0 it is −21, so not yet due, and at now = 16 it is 11.
        if (int32_t(now - d.due) >= 0) {
            R().delays.erase(R().delays.begin() + long(i));
            if (Live(d.state))
                Fire(d.state, d.component, 0, FlowValue{});
            // The index stays, because the erase moved the next delay into this place.
            continue;
        }
        ++i;
    }
    Drain(budget);
    Watches();
    Drain(budget);
    if (!R().queue.empty()) {
        Log("Flow step ran out of budget");
        // The remaining firings are dropped, so a flow that loops cannot carry its backlog into
        // the next step.
        R().queue.clear();
    }
    Reap();
}

int32_t Flow_CurrentScreen(void) { return R().current; }

void Flow_LoadScreen(int32_t id)
{
    // Ids count from 1 here, unlike the index from Flow_CurrentScreen: id 1 is screen 0.
    if (id < 1 || uint32_t(id) > R().nscreens)
        return;
    ShowScreen(id - 1, LV_SCR_LOAD_ANIM_NONE, 0, 0);
}

void Flow_Propagate(FlowState* s, int32_t component, int32_t output, lv_event_t* event)
{
    FlowValue v{};
    v.type = kFlowEvent;
    if (event) {
        v.ev.code = lv_event_get_code(event);
        v.ev.target = static_cast<lv_obj_t*>(lv_event_get_target(event));
        v.ev.current_target = static_cast<lv_obj_t*>(lv_event_get_current_target(event));
        if (v.ev.code == LV_EVENT_KEY) {
            v.ev.key = lv_event_get_key(event);
        } else if (v.ev.code == LV_EVENT_VALUE_CHANGED && v.ev.target &&
                   lv_obj_check_type(v.ev.target, &lv_buttonmatrix_class) && lv_event_get_param(event)) {
            // For a button matrix the event's parameter points to the index of the button, which
            // is passed on as the key.
            v.ev.key = *static_cast<const uint32_t*>(lv_event_get_param(event));
        }
        if (v.ev.code == LV_EVENT_GESTURE && lv_indev_active())
            v.ev.gesture = lv_indev_get_gesture_dir(lv_indev_active());
        if (v.ev.code == LV_EVENT_ROTARY)
            v.ev.rotary = lv_event_get_rotary_diff(event);
    }
    // With a component index, the event fires that component's output in the given state. A
    // negative index means that `output` is the number of a flow, which gets a new state of its
    // own.
    if (component >= 0) {
        if (Known(s))
            Fire(s, component, output, v);
        return;
    }
    FlowState* a = NewState(output);
    if (!a)
        return;
    // Set by hand because StartState would send an empty value; here the Input and Start
    // components both pass on the event.
    a->started = true;
    const FlowDef* d = Def(a);
    for (uint16_t c = 0; c < d->ncomponents; ++c)
        if (d->components[c].kind == kFlowInput || d->components[c].kind == kFlowStart)
            Fire(a, c, 0, v);
    // Such a flow needs no End: Reap frees it once nothing refers to it.
    a->transient = true;
}

// Indexes run on from the flow's globals into the native variables, as in Assign. A negative
// index, or a native one without a getter, gives the zeroed value.
FlowValue Flow_GetGlobal(int32_t index)
{
    FlowValue v{};
    if (index >= 0 && index < int32_t(R().globals.size()))
        return R().globals[index];
    if (R().var_get && index >= int32_t(R().globals.size()))
        R().var_get(FlowEval_NativeId(uint32_t(R().globals.size()), index), &v);
    return v;
}
