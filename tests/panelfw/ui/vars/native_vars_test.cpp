// The native variable table: kinds, start values, storage rules, computed
// values, setter side effects, the flow's road, and no allocation.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "native_vars.h"
#include "panelfw/ui/vars/native_var_flow.h"
#include "panelfw/ui/vars/ui_later.h"
#include "panelfw/ui/home/footswitch.h"

// The thread sanitizer's runtime owns operator new: no count there.
#if defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define NATIVE_VARS_NO_NEW_COUNT 1
#endif
#endif

namespace {
// Checks the variable table through each way in: typed accessors, table entries, names and the
// flow. Every test starts from the start values, because the fixture resets the table before and
// after. Two kinds of probe watch what the variables do beyond storing: a replaced operator new
// counts allocations, and linker wraps record calls to the mode hook and the looper request. The
// mode hook's wrap passes the call on, while the looper's replaces it.
int g_allocations;
}

#ifndef NATIVE_VARS_NO_NEW_COUNT
// Replaces the allocator for the whole test program, so an allocation in any code a setter reaches
// is counted, not just one in the accessors. Direct malloc calls are not counted.
void* operator new(std::size_t n)
{
    ++g_allocations;
    // A zero-size new must still give a non-null pointer, while malloc(0) may return null.
    void* p = std::malloc(n ? n : 1);
    if (!p)
        std::abort();
    return p;
}
// Both deletes have to use free, because the memory comes from malloc above; the sized form is the
// one a compiler may choose when it knows the size.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
#endif

// The ui_mode setter's hook, counted through the linker's wrap (the editor's
// own hook may be the one linked). The wrapped name is the mangled one:
// int32_t is "long" (l) where long has 32 bits, else "int" (i).
#if __SIZEOF_LONG__ == 4
#define MODE_HOOK_NAME _Z18Ui_OnUiModeChangedll
#else
// The 18 is the length of the function's name and each i is one int parameter. Renaming the hook
// or changing its parameters changes this name, and the linker's wrap option has to follow.
#define MODE_HOOK_NAME _Z18Ui_OnUiModeChangedii
#endif
// Two steps are needed because ## pastes its arguments unexpanded. Used directly, CAT2 would give
// __wrap_MODE_HOOK_NAME instead of the mangled name.
#define CAT2(a, b) a##b
#define CAT(a, b) CAT2(a, b)
namespace {
// Number of calls and the arguments of the last one.
struct {
    int calls;
    int32_t a, b;
} g_modeHook;
}  // namespace
// The looper's requests, by the same wrap (uint32_t: "unsigned long" there, else "unsigned int").
#if __SIZEOF_LONG__ == 4
#define LOOPER_REQ_NAME _Z20IpcReq_LooperControlm
#else
// Here 20 is the length of the name and j is the one unsigned int parameter.
#define LOOPER_REQ_NAME _Z20IpcReq_LooperControlj
#endif
namespace {
// The fixture does not clear this record, so a test that counts looper requests has to do it
// first.
struct {
    int calls;
    uint32_t op;
} g_looperReq;
}  // namespace
extern "C" {
// Takes the place of the real request: it notes the operation and returns 0, and nothing is sent.
// C linkage keeps the name from being mangled a second time.
int32_t CAT(__wrap_, LOOPER_REQ_NAME)(uint32_t op)
{
    g_looperReq = {g_looperReq.calls + 1, op};
    return 0;
}
// The linker binds this name to the real hook. Its wrap redirects only references that are
// undefined in the calling object file, so the hook and the setter that calls it have to stay in
// separate source files.
void CAT(__real_, MODE_HOOK_NAME)(int32_t, int32_t);
void CAT(__wrap_, MODE_HOOK_NAME)(int32_t a, int32_t b)
{
    g_modeHook = {g_modeHook.calls + 1, a, b};
    CAT(__real_, MODE_HOOK_NAME)(a, b);
}
}

namespace {

class NativeVars : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The hook record is cleared last, so that nothing the resets do is counted.
        NativeVar_ResetAll();
        UiLater_Reset();
        g_modeHook = {};
    }
    void TearDown() override { NativeVar_ResetAll(); }
    static int Calls(UiLaterCall c) { return UiLater_Record(c).calls; }
};

TEST_F(NativeVars, KindsAndStartValues)
{
    int ints = 0, bools = 0, strings = 0;
    // Entry 0 is no variable, which leaves 485: 222 integers, 87 booleans and 176 strings. An
    // entry counts only if both its getter and its setter are there, so a missing one shows up as
    // a wrong sum.
    EXPECT_EQ(kNativeVarCount, 486);
    EXPECT_EQ(NativeVarTable[0].kind, uint32_t(kNativeVarNone));
    for (int32_t id = 1; id < kNativeVarCount; ++id) {
        const NativeVarEntry& e = NativeVarTable[id];
        ints += e.kind == kNativeVarInt && e.get_int && e.set_int;
        bools += e.kind == kNativeVarBool && e.get_bool && e.set_bool;
        strings += e.kind == kNativeVarString && e.get_string && e.set_string;
    }
    EXPECT_EQ(ints, 222);
    EXPECT_EQ(bools, 87);
    EXPECT_EQ(strings, 176);
    EXPECT_EQ(get_var_tuner_note(), 12);
    EXPECT_EQ(get_var_bpm(), 120);
    EXPECT_EQ(get_var_rig_volume(), 100);
    EXPECT_EQ(get_var_program_number(), -1);
    EXPECT_EQ(get_var_edit_icon_index(), 4);
    EXPECT_TRUE(get_var_cloud_credentials());
    EXPECT_FALSE(get_var_bool_001());
    EXPECT_STREQ(get_var_slot_icon_name_14(), "blank");
    EXPECT_STREQ(get_var_bpm_text(), "120");
    EXPECT_STREQ(get_var_routing_base_l(), "serial_l");
    EXPECT_STREQ(get_var_list_title(), "Rig List");
    EXPECT_STREQ(get_var_right_screen_name(), "");
    // The table must hold the very function that callers use by name.
    EXPECT_TRUE(NativeVarTable[kVar_right_screen_name].get_string == &get_var_right_screen_name);
    // Capacities include the closing zero, so 100 keeps 99 characters. A variable that is not a
    // string has capacity 0.
    EXPECT_EQ(NativeVar_Capacity(kVar_wifi_ssid), 32u);
    EXPECT_EQ(NativeVar_Capacity(kVar_stage_caption_1), 128u);
    EXPECT_EQ(NativeVar_Capacity(kVar_rig_name), 100u);
    EXPECT_EQ(NativeVar_Capacity(kVar_bpm), 0u);
}

TEST_F(NativeVars, StorageRules)
{
    std::string long_text(150, 'x');
    // Index 98 is the last character that fits in 100 bytes, so the mark shows that the text is
    // cut exactly there.
    long_text[98] = 'y';
    set_var_rig_name(long_text.c_str());
    EXPECT_EQ(std::strlen(get_var_rig_name()), 99u);
    EXPECT_EQ(get_var_rig_name()[98], 'y');
    set_var_bpm_text("1234567890");  // 8 bytes: 7 kept
    EXPECT_STREQ(get_var_bpm_text(), "1234567");
    set_var_wifi_ssid("home");
    // Null counts as empty text and clears the old value.
    set_var_wifi_ssid(nullptr);
    EXPECT_STREQ(get_var_wifi_ssid(), "");
    // These two are kept in one byte: 256 comes back as 0 and -1 as 255.
    set_var_ui_mode(256);
    EXPECT_EQ(get_var_ui_mode(), 0);
    set_var_looper_state(-1);
    EXPECT_EQ(get_var_looper_state(), 255);
    set_var_slot_on_3(true);
    EXPECT_TRUE(get_var_slot_on_3());
    // A computed variable ignores writes.
    set_var_type_first_row(7);
    EXPECT_EQ(get_var_type_first_row(), 0);
    // A reset brings back start values, not blanks: the bpm text is "120" again.
    NativeVar_ResetAll();
    EXPECT_STREQ(get_var_rig_name(), "");
    EXPECT_STREQ(get_var_bpm_text(), "120");
}

TEST_F(NativeVars, ComputedRows)
{
    struct Case {
        int32_t mode, cursor_visible, param_adjust, menu_cursor_hidden, menu_value_edit;
        int32_t selected, edited;
    };
    // param_index 3, rig_menu_row 5, system_menu_row 2, looper rows 1 / 4
    const Case cases[] = {
        {1, 1, 0, 0, 0, 3, -1}, {1, 1, 1, 0, 0, -1, 3}, {1, 0, 0, 0, 0, -1, -1},
        {6, 0, 0, 0, 0, 5, -1},  {6, 0, 0, 1, 1, -1, 5}, {7, 0, 0, 0, 1, 2, 2},
        {13, 0, 0, 1, 0, -1, -1}, {14, 0, 0, 1, 0, 1, 4}, {0, 1, 1, 0, 1, -1, -1},
    };
    // Each source has its own number, so a row taken from the wrong variable can't match by
    // chance.
    set_var_param_index(3);
    set_var_rig_menu_row(5);
    set_var_system_menu_row(2);
    set_var_looper_cursor_row(1);
    set_var_looper_edit_row(4);
    for (const Case& c : cases) {
        set_var_ui_mode(c.mode);
        set_var_cursor_visible(c.cursor_visible);
        set_var_param_adjust(c.param_adjust != 0);
        set_var_menu_cursor_hidden(c.menu_cursor_hidden);
        set_var_menu_value_edit(c.menu_value_edit);
        EXPECT_EQ(get_var_selected_row(), c.selected) << c.mode;
        EXPECT_EQ(get_var_edited_row(), c.edited) << c.mode;
    }
    set_var_edit_unit_on(true);
    EXPECT_STREQ(get_var_unit_onoff_text(), "On");
    set_var_edit_unit_on(false);
    EXPECT_STREQ(get_var_unit_onoff_text(), "Off");
}

TEST_F(NativeVars, SetterSideEffects)
{
    set_var_ui_mode(3);
    set_var_ui_mode(3);  // the same value: the hook runs (and does nothing)
    EXPECT_EQ(g_modeHook.calls, 2);
    EXPECT_EQ(g_modeHook.a, 3);
    EXPECT_EQ(g_modeHook.b, 3);
    // Leaving the looper; entering the rig menu while it runs.
    set_var_program_number(2);
    set_var_ui_mode(14);
    set_var_looper_state(1);
    // Cleared after the setup writes, so that only the change from mode 14 to 6 is counted.
    g_looperReq = {};
    set_var_ui_mode(6);
    EXPECT_EQ(g_looperReq.calls, 1);
    EXPECT_EQ(g_looperReq.op, 4u);
    set_var_looper_state(0);
    set_var_ui_mode(14);
    set_var_ui_mode(6);
    EXPECT_EQ(g_looperReq.calls, 1);  // nothing while it is idle
    // int_277: a write records a press, a read takes its program for a revert.
    set_var_int_277(9);
    EXPECT_EQ(Ui_PressFootswitch(), -1);
    EXPECT_EQ(Ui_PressFlag(), 0);
    EXPECT_EQ(Ui_PressProgram(), 2);
    EXPECT_EQ(get_var_int_277(), 2);
    EXPECT_TRUE(Ui_TakeRevertRequest());
    // The captions' setters fit the stage view's captions.
    set_var_program_name_3("Verse");
    EXPECT_STREQ(get_var_stage_caption_3(), "Verse");
    set_var_str_431("Boost");
    EXPECT_STREQ(get_var_stage_stomp_caption_4(), "Boost");
}

TEST_F(NativeVars, FlowRoadConvertsByKind)
{
    FlowValue v{};
    EXPECT_TRUE(NativeVar_FlowSet(kVar_rig_number, Flow_Int(42)));
    NativeVar_FlowGet(kVar_rig_number, &v);
    EXPECT_EQ(v.type, kFlowInt);
    EXPECT_EQ(v.i, 42);
    // An integer written to a string variable becomes its decimal text, but a string is not turned
    // into a number for an integer variable.
    EXPECT_TRUE(NativeVar_FlowSet(kVar_bpm_text, Flow_Int(95)));
    EXPECT_STREQ(get_var_bpm_text(), "95");
    EXPECT_TRUE(NativeVar_FlowSet(kVar_slot_on_1, Flow_Int(1)));
    EXPECT_TRUE(get_var_slot_on_1());
    EXPECT_FALSE(NativeVar_FlowSet(kVar_rig_number, Flow_String("x")));
    // 0 and the table's count are the first ids outside the valid range on either side.
    EXPECT_FALSE(NativeVar_FlowSet(0, Flow_Int(1)));
    EXPECT_FALSE(NativeVar_FlowSet(kNativeVarCount, Flow_Int(1)));
    // v still holds the integer 42, so this also shows that a get with a bad id overwrites the
    // result with no value.
    NativeVar_FlowGet(0, &v);
    EXPECT_EQ(v.type, kFlowNone);
}

TEST_F(NativeVars, ByNameReachesEveryVariableOfItsKindOnly)
{
    // the first and last names in byte order, and ones between
    EXPECT_EQ(NativeVar_Find("assign_footswitch"), kVar_assign_footswitch);
    EXPECT_EQ(NativeVar_Find("wifi_state"), kVar_wifi_state);
    EXPECT_EQ(NativeVar_Find("bool_001"), kVar_bool_001);
    EXPECT_EQ(NativeVar_Find("param_count"), kVar_param_count);
    EXPECT_EQ(NativeVar_Find("int_242"), kVar_int_242);
    // Names must match in full; a name one letter short finds nothing. The 0 returned can't be
    // mistaken for a variable, as valid ids start at 1.
    EXPECT_EQ(NativeVar_Find("param_coun"), 0);
    EXPECT_EQ(NativeVar_Find(""), 0);
    EXPECT_EQ(NativeVar_Find(nullptr), 0);
    int32_t found = 0;
    for (const char* n : {"rig_number", "rig_name", "edit_unit_on", "slot_icon_name_14", "system_version_text"})
        found += NativeVar_Find(n) != 0;
    EXPECT_EQ(found, 5);

    set_var_int("param_count", 18);
    EXPECT_EQ(get_var_param_count(), 18);
    EXPECT_EQ(get_var_int("param_count"), 18);
    // Any nonzero number makes a boolean true, and it reads back as 1, not 7.
    set_var_int("edit_unit_on", 7);
    EXPECT_TRUE(get_var_edit_unit_on());
    EXPECT_EQ(get_var_int("edit_unit_on"), 1);
    set_var_text("rig_name", "Lead");
    EXPECT_STREQ(get_var_rig_name(), "Lead");
    // another kind or an unknown name: nothing written, 0 read
    set_var_int("rig_name", 5);
    set_var_text("param_count", "3");
    set_var_int("no_such_variable", 1);
    EXPECT_STREQ(get_var_rig_name(), "Lead");
    EXPECT_EQ(get_var_param_count(), 18);
    EXPECT_EQ(get_var_int("rig_name"), 0);
    EXPECT_EQ(get_var_int("no_such_variable"), 0);
}

TEST_F(NativeVars, NoAccessorAllocates)
{
#ifdef NATIVE_VARS_NO_NEW_COUNT
    GTEST_SKIP() << "operator new belongs to the thread sanitizer here";
#endif
    // No test macro runs between this and the comparison, since gtest may allocate for its own
    // messages.
    const int before = g_allocations;
    // Two rounds take each string through both branches: an empty one gets the long text and is
    // then cleared, and a filled one goes the other way. Side effects of the setters, such as the
    // mode hook, fall under the count too.
    for (int round = 0; round < 2; ++round)
        for (int32_t id = 1; id < kNativeVarCount; ++id) {
            const NativeVarEntry& e = NativeVarTable[id];
            if (id == kVar_stage_view_shown)
                continue;  // its hook starts the stage view's LVGL timer
            if (e.kind == kNativeVarInt)
                e.set_int(e.get_int() + 1);
            else if (e.kind == kNativeVarBool)
                e.set_bool(!e.get_bool());
            else
                e.set_string(e.get_string()[0] ? "" : "a text of some length for the copy");
        }
    EXPECT_EQ(g_allocations, before);
}

}  // namespace
