// The flow runtime on hand-written programs: components, expressions, screen
// changes over two displays, events into outputs and action flows.
#include <string>
#include <vector>

#include "support/lvgl/flow_fixture.h"

using namespace flowtest;

namespace {

// Native variables of the fixture: 1 an integer, 2 the right screen's name,
// 3 computed (assignments refused).
int32_t g_var1;
std::string g_right;
std::vector<std::string> g_log;
int g_action2;
lv_display_t* g_disp[2];

void VarGet(int32_t id, FlowValue* out)
{
    if (id == 1)
        *out = Flow_Int(g_var1);
    else if (id == 2)
        *out = Flow_String(g_right.c_str());
    else if (id == 3)
        *out = Flow_Int(g_var1 * 2);
}

bool VarSet(int32_t id, const FlowValue& v)
{
    if (id == 1 && v.type == kFlowInt)
        g_var1 = v.i;
    else if (id == 2 && v.type == kFlowString)
        g_right = v.s;
    else
        return false;
    return true;
}

void Log(const char* line) { g_log.push_back(line); }
void DefaultLeft() { lv_display_set_default(g_disp[0]); }
void DefaultRight() { lv_display_set_default(g_disp[1]); }
void Action2() { ++g_action2; }
const FlowAction kActions[] = {DefaultLeft, DefaultRight, Action2};

const char* const kScreens[] = {"A_L", "A_R", "B_L", "B_R"};
lv_obj_t* g_objects[8];
std::vector<std::string> g_loads;  // "name" per SCREEN_LOAD_START
int g_created[4];

void OnScreenEvent(lv_event_t* e)
{
    if (lv_event_get_code(e) == LV_EVENT_SCREEN_LOAD_START)
        g_loads.push_back(static_cast<const char*>(lv_event_get_user_data(e)));
}

void CreateScreen(int32_t i)
{
    ++g_created[i];
    g_objects[i] = lv_obj_create(nullptr);
    lv_obj_add_event_cb(g_objects[i], OnScreenEvent, LV_EVENT_ALL, const_cast<char*>(kScreens[i]));
    Flow_ScreenState(i);
}

void DeleteScreen(int32_t i)
{
    lv_obj_delete(g_objects[i]);
    g_objects[i] = nullptr;
    Flow_MarkDeleted(i);
}

void CreateStartScreens()
{
    Flow_SetScreenNames(kScreens, 4);
    Flow_SetScreenCallbacks(CreateScreen, DeleteScreen);
    Flow_SetNativeVars(VarGet, VarSet);
    Flow_SetLog(Log);
    CreateScreen(0);
    CreateScreen(2);
}

// Globals: 0..10 the flow's, 11 = variable 1, 12 = variable 2, 13 = variable 3.
constexpr uint16_t kVar1 = 11, kRight = 12, kComputed = 13;

class FlowRuntime : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_ms = 0;
        g_var1 = 0;
        g_right.clear();
        g_log.clear();
        g_loads.clear();
        g_action2 = 0;
        for (auto*& o : g_objects)
            o = nullptr;
        for (int& c : g_created)
            c = 0;
        lv_init();
        lv_tick_set_cb(Tick);
        for (int i = 0; i < 2; ++i) {
            g_disp[i] = lv_display_create(320, 240);
            buffers[i].assign(320 * 20 * 2, 0);
            lv_display_set_buffers(g_disp[i], buffers[i].data(), nullptr, buffers[i].size(),
                                   LV_DISPLAY_RENDER_MODE_PARTIAL);
            lv_display_set_flush_cb(g_disp[i], FlushAtOnce);
        }
        lv_display_set_default(g_disp[0]);
    }
    void TearDown() override
    {
        Flow_Deinit();
        lv_deinit();
    }

    // The screen change (locals 0 left, 1 right): right display, right
    // screen, left display, left screen, variable 2 := right, End.
    int AddChangeFlow()
    {
        const int f = p.Flow(2);
        const int start = p.Add(kFlowStart);
        const int right = p.Add(kFlowCallAction, {}, 68 + 1);
        const int show_r = p.Add(kFlowLvgl);
        p.AddOp(show_r, kLvChangeScreen, {p.Loc(1), p.Int(0), p.Int(0), p.Int(0)});
        const int left = p.Add(kFlowCallAction, {}, 68 + 0);
        const int show_l = p.Add(kFlowLvgl);
        p.AddOp(show_l, kLvChangeScreen, {p.Loc(0), p.Int(0), p.Int(0), p.Int(0)});
        const int set = p.Add(kFlowSetVariable, {p.Glob(kRight), p.Loc(1)});
        const int end = p.Add(kFlowEnd);
        p.Link(start, 0, right);
        p.Link(right, 0, show_r);
        p.Link(show_r, 0, left);
        p.Link(left, 0, show_l);
        p.Link(show_l, 0, set);
        p.Link(set, 0, end);
        return f;
    }
    // An action flow whose Input leads to the components added next.
    int Entry()
    {
        const int f = p.Flow();
        p.Add(kFlowInput);
        return f;
    }
    void Fire(int flow)
    {
        Flow_Propagate(nullptr, -1, flow, nullptr);
        Flow_Tick();
    }
    void Start() { Flow_Init(p.Build(), g_objects, 8, nullptr, 0, kActions, 3, CreateStartScreens); }

    Program p;
    std::vector<uint8_t> buffers[2];
};

TEST_F(FlowRuntime, WatchFiresAtStartThenOnChangesOnly)
{
    // Screen 0's flow: Watch(variable 1) → global 1 := global 1 + 1.
    p.Flow();
    const int w = p.Add(kFlowWatch, {p.Glob(kVar1)});
    const int inc = p.Add(kFlowSetVariable, {p.Glob(1), p.E(Expr().Global(1).Const(p.K(Flow_Int(1))).Op(kOpAdd))});
    p.Link(w, 1, inc);
    for (int i = 1; i < 4; ++i)
        p.Flow();
    Start();
    EXPECT_EQ(Flow_GetGlobal(1).i, 0);
    Flow_Tick();
    EXPECT_EQ(Flow_GetGlobal(1).i, 1);  // the first value
    Flow_Tick();
    Flow_Tick();
    EXPECT_EQ(Flow_GetGlobal(1).i, 1);  // unchanged: nothing
    g_var1 = 5;
    Flow_Tick();
    Flow_Tick();
    EXPECT_EQ(Flow_GetGlobal(1).i, 2);
}

TEST_F(FlowRuntime, SwitchIsTrueDelayCallActionAndAssignments)
{
    for (int i = 0; i < 4; ++i)
        p.Flow();
    // Switch with two true tests: the first only (global 2 := 10; global 3 stays).
    const int sw_flow = Entry();
    const int sw = p.Add(kFlowSwitch, {p.E(Expr().Const(p.K(Flow_Bool(true)))), p.Int(10),
                                       p.E(Expr().Const(p.K(Flow_Int(1)))), p.Int(20)});
    const int put = p.Add(kFlowSetVariable, {p.Glob(2), p.E(Expr().Op(kOpInput))});
    const int put_other = p.Add(kFlowSetVariable, {p.Glob(3), p.E(Expr().Op(kOpInput))});
    p.Link(0, 0, sw);
    p.Link(sw, 1, put);
    p.Link(sw, 2, put_other);
    // IsTrue(variable 1 > 3): output 1 → global 4 := 1, output 2 → global 4 := 2.
    const int is_flow = Entry();
    const int is = p.Add(kFlowIsTrue, {p.E(Expr().Global(kVar1).Const(p.K(Flow_Int(3))).Op(kOpGt))});
    const int yes = p.Add(kFlowSetVariable, {p.Glob(4), p.Int(1)});
    const int no = p.Add(kFlowSetVariable, {p.Glob(4), p.Int(2)});
    p.Link(0, 0, is);
    p.Link(is, 1, yes);
    p.Link(is, 2, no);
    // Delay 250 ms, then native action 2 (CallAction 68 + 2).
    const int delay_flow = Entry();
    const int d = p.Add(kFlowDelay, {p.Int(250)});
    const int act = p.Add(kFlowCallAction, {}, 68 + 2);
    p.Link(0, 0, d);
    p.Link(d, 0, act);
    // The computed variable refuses its value; variable 1 takes 7.
    const int set_flow = Entry();
    const int set = p.Add(kFlowSetVariable, {p.Glob(kComputed), p.Int(99), p.Glob(kVar1), p.Int(7)});
    p.Link(0, 0, set);
    Start();

    Fire(sw_flow);
    EXPECT_EQ(Flow_GetGlobal(2).i, 10);
    EXPECT_EQ(Flow_GetGlobal(3).i, 0);

    Fire(is_flow);
    EXPECT_EQ(Flow_GetGlobal(4).i, 2);
    g_var1 = 4;
    Fire(is_flow);
    EXPECT_EQ(Flow_GetGlobal(4).i, 1);

    Fire(delay_flow);
    g_ms = 249;
    Flow_Tick();
    EXPECT_EQ(g_action2, 0);
    g_ms = 250;
    Flow_Tick();
    EXPECT_EQ(g_action2, 1);
    Flow_Tick();
    EXPECT_EQ(g_action2, 1);

    g_log.clear();
    Fire(set_flow);
    EXPECT_EQ(Flow_GetGlobal(kComputed).i, 14);  // still twice variable 1
    EXPECT_EQ(g_var1, 7);
    ASSERT_EQ(g_log.size(), 1u);
    EXPECT_EQ(g_log[0].rfind("Failed to assign", 0), 0u);
}

TEST_F(FlowRuntime, ExpressionsAndTheirFailures)
{
    static const FlowValue names[] = {Flow_String("A"), Flow_String("A#"), Flow_String("B")};
    FlowValue arr{};
    arr.type = kFlowArray;
    arr.i = 3;
    arr.items = names;
    p.globals[7] = arr;
    p.Flow();
    const uint16_t join = p.E(Expr().Const(p.K(Flow_String("Rig "))).Global(kVar1).Op(kOpAdd));
    const uint16_t cmp = p.E(Expr().Const(p.K(Flow_String("abc"))).Const(p.K(Flow_String("abd"))).Op(kOpLt));
    // variable 1 >= 2 ? "big" : "small"
    Expr c;
    c.Global(kVar1).Const(p.K(Flow_Int(2))).Op(kOpGe).Jump(kOpJumpIfFalse).Const(p.K(Flow_String("big")));
    c.Jump(kOpJump);
    // the false branch starts here: land the first jump by hand
    {
        Expr tmp;
        (void)tmp;
    }
    const size_t false_at = c.bytes.size();
    c.Const(p.K(Flow_String("small")));
    c.Land();  // the unconditional jump: to the end
    // the conditional jump's hole is at byte 5 (after Global 3 bytes, Const 3, Ge 1, op 1)
    {
        const size_t hole = 8;
        const int16_t off = int16_t(false_at - (hole + 2));
        c.bytes[hole] = uint8_t(off & 0xFF);
        c.bytes[hole + 1] = uint8_t(uint16_t(off) >> 8);
    }
    const uint16_t cond = p.E(c);
    // variable 1 != 0 && variable 1 < 10
    const uint16_t both = p.E(Expr()
                                  .Global(kVar1).Const(p.K(Flow_Int(0))).Op(kOpNe)
                                  .Jump(kOpAndJump)
                                  .Global(kVar1).Const(p.K(Flow_Int(10))).Op(kOpLt)
                                  .Land()
                                  .Op(kOpToBool));
    const uint16_t index = p.E(Expr().Global(7).Global(kVar1).Op(kOpIndex), 42);
    const uint16_t neg = p.E(Expr().Global(kVar1).Op(kOpNeg).Const(p.K(Flow_Int(3))).Op(kOpMul));
    p.Add(kFlowWidget, {join, cmp, cond, both, index, neg});
    for (int i = 1; i < 4; ++i)
        p.Flow();
    Start();
    FlowState* s = Flow_ScreenState(0);
    ASSERT_NE(s, nullptr);
    const char* f = "screens/a_l.cpp";
    g_var1 = 1;
    EXPECT_STREQ(Flow_EvalString(s, 0, 0, "x", f, 1), "Rig 1");
    EXPECT_TRUE(Flow_EvalBool(s, 0, 1, "x", f, 2));
    EXPECT_STREQ(Flow_EvalString(s, 0, 2, "x", f, 3), "small");
    EXPECT_TRUE(Flow_EvalBool(s, 0, 3, "x", f, 4));
    EXPECT_STREQ(Flow_EvalString(s, 0, 4, "x", f, 5), "A#");
    EXPECT_EQ(Flow_EvalInt(s, 0, 5, "x", f, 6), -3);
    g_var1 = 0;
    EXPECT_FALSE(Flow_EvalBool(s, 0, 3, "x", f, 7));
    g_var1 = 12;
    EXPECT_STREQ(Flow_EvalString(s, 0, 2, "x", f, 8), "big");
    EXPECT_FALSE(Flow_EvalBool(s, 0, 3, "x", f, 9));
    EXPECT_TRUE(g_log.empty());
    // An index out of range: the caller's text with its place, and 0 / false / "".
    g_var1 = 3;
    EXPECT_STREQ(Flow_EvalString(s, 0, 4, "Failed to evaluate Text in Label widget", f, 120), "");
    EXPECT_EQ(Flow_EvalInt(s, 0, 4, "Failed to evaluate Value in Bar widget", f, 121), 0);
    EXPECT_FALSE(Flow_EvalBool(s, 0, 4, "Failed to evaluate Hidden flag", f, 122));
    ASSERT_EQ(g_log.size(), 3u);
    EXPECT_EQ(g_log[0], "Failed to evaluate Text in Label widget at screens/a_l.cpp:120");
    EXPECT_EQ(g_log[2], "Failed to evaluate Hidden flag at screens/a_l.cpp:122");
    // A property or component that is not there.
    g_log.clear();
    EXPECT_EQ(Flow_EvalInt(s, 0, 9, "Failed to evaluate Value in Arc widget", f, 130), 0);
    EXPECT_EQ(Flow_EvalInt(s, 7, 0, "Failed to evaluate Value in Arc widget", f, 131), 0);
    EXPECT_EQ(g_log.size(), 2u);
}

TEST_F(FlowRuntime, ScreenChangeMakesTheRightScreenOnItsDisplayAndLeavesTheLeftCurrent)
{
    // Screen 0's flow: Start → change to (B_L, B_R); a key into its widget
    // component 1 → change to (A_L, A_R).
    p.Flow();
    const int st = p.Add(kFlowStart);
    const int call = p.Add(kFlowCallAction, {p.Str("B_L"), p.Str("B_R")}, 4);
    const int after = p.Add(kFlowSetVariable, {p.Glob(5), p.Int(1)});
    p.Link(st, 0, call);
    p.Link(call, 0, after);
    for (int i = 1; i < 4; ++i)
        p.Flow();
    ASSERT_EQ(AddChangeFlow(), 4);
    Start();
    // Flow_Init made the start screens on display 0 and showed A_L.
    EXPECT_EQ(Flow_CurrentScreen(), 0);
    EXPECT_EQ(lv_display_get_screen_active(g_disp[0]), g_objects[0]);
    EXPECT_EQ(g_loads, (std::vector<std::string>{"A_L"}));
    EXPECT_EQ(g_right, "");
    Flow_Tick();
    // B_R made on display 1 and loaded before B_L (made at start on display 0).
    ASSERT_NE(g_objects[3], nullptr);
    EXPECT_EQ(lv_obj_get_display(g_objects[3]), g_disp[1]);
    EXPECT_EQ(lv_display_get_screen_active(g_disp[1]), g_objects[3]);
    EXPECT_EQ(lv_display_get_screen_active(g_disp[0]), g_objects[2]);
    EXPECT_EQ(g_loads, (std::vector<std::string>{"A_L", "B_R", "B_L"}));
    EXPECT_EQ(g_right, "B_R");
    EXPECT_EQ(Flow_CurrentScreen(), 2);
    EXPECT_EQ(lv_display_get_default(), g_disp[0]);
    EXPECT_EQ(Flow_GetGlobal(5).i, 1);  // the caller went on after the End
    EXPECT_EQ(g_created[3], 1);
    // A load of what each display shows sends nothing; by id outside 1..4 nothing.
    g_loads.clear();
    Flow_LoadScreen(3);
    Flow_LoadScreen(4);
    Flow_LoadScreen(0);
    Flow_LoadScreen(5);
    EXPECT_TRUE(g_loads.empty());
    EXPECT_EQ(Flow_CurrentScreen(), 3);
    Flow_LoadScreen(1);
    EXPECT_EQ(g_loads, (std::vector<std::string>{"A_L"}));
    EXPECT_EQ(Flow_CurrentScreen(), 0);
    // Deleted and changed to again: made anew, its flow state fresh.
    FlowState* old = Flow_ScreenState(3);
    DeleteScreen(3);
    Flow_LoadScreen(4);
    EXPECT_EQ(g_created[3], 2);
    ASSERT_NE(g_objects[3], nullptr);
    EXPECT_EQ(lv_display_get_screen_active(lv_obj_get_display(g_objects[3])), g_objects[3]);
    (void)old;
}

TEST_F(FlowRuntime, EventsReachOutputsAndActionFlowsWithTheirValue)
{
    // Screen 0: widget component 0, output 1 (KEY) → EvalExpr(key of the
    // event) → global 6 := it.
    p.Flow();
    const int w = p.Add(kFlowWidget);
    const int ev = p.Add(kFlowEvalExpr, {p.E(Expr().Op(kOpInput).Op(kOpEventKey))});
    const int put = p.Add(kFlowSetVariable, {p.Glob(6), p.E(Expr().Op(kOpInput))});
    p.Link(w, 1, ev);
    p.Link(ev, 1, put);
    for (int i = 1; i < 4; ++i)
        p.Flow();
    // Action flow 4: Input → width of the event's target := 0, then back to 50.
    p.Flow(1);
    const int in = p.Add(kFlowInput);
    const int lv = p.Add(kFlowLvgl);
    const uint16_t target = p.E(Expr().Op(kOpInput).Op(kOpEventTarget));
    p.AddOp(lv, kLvGetWidth, {target, p.Loc(0)});
    p.AddOp(lv, kLvSetWidth, {target, p.Int(0)});
    p.AddOp(lv, kLvSetWidth, {target, p.E(Expr().Local(0).Const(p.K(Flow_Int(10))).Op(kOpAdd))});
    p.Link(in, 0, lv);
    Start();
    FlowState* s = Flow_ScreenState(0);
    static FlowState* state;
    state = s;
    lv_obj_t* obj = lv_obj_create(g_objects[0]);
    lv_obj_set_width(obj, 40);
    lv_obj_add_event_cb(
        obj,
        [](lv_event_t* e) {
            if (lv_event_get_code(e) == LV_EVENT_KEY)
                Flow_Propagate(state, 0, 1, e);
            if (lv_event_get_code(e) == LV_EVENT_CLICKED)
                Flow_Propagate(state, -1, 4, e);
        },
        LV_EVENT_ALL, nullptr);
    uint32_t key = 36;
    lv_obj_send_event(obj, LV_EVENT_KEY, &key);
    EXPECT_EQ(Flow_GetGlobal(6).i, 0);  // queued until the step
    Flow_Tick();
    EXPECT_EQ(Flow_GetGlobal(6).i, 36);
    lv_obj_send_event(obj, LV_EVENT_CLICKED, nullptr);
    Flow_Tick();
    EXPECT_EQ(lv_obj_get_width(obj), 50);
    // A handler still holding the state of a deleted screen reaches nothing,
    // and evaluations on it fail cleanly.
    Flow_MarkDeleted(0);
    uint32_t other = 39;
    lv_obj_send_event(obj, LV_EVENT_KEY, &other);
    Flow_Tick();
    EXPECT_EQ(Flow_GetGlobal(6).i, 36);
    EXPECT_EQ(Flow_EvalInt(state, 0, 0, "Failed to evaluate Value in Bar widget", "a_l.cpp", 9), 0);
    FlowState* fresh = Flow_ScreenState(0);  // a fresh one on request
    ASSERT_NE(fresh, nullptr);
    state = fresh;
    lv_obj_send_event(obj, LV_EVENT_KEY, &other);
    Flow_Tick();
    EXPECT_EQ(Flow_GetGlobal(6).i, 39);
}

}  // namespace
