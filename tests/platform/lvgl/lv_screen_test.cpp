// Screens: which display they belong to and what a load sends.
#include "support/lvgl/lv_rig.h"

using namespace lvtest;

namespace {
// Writes into the same g_log that holds the watched screens' events, under the prefix "disp:", so
// one comparison covers the order across the display and both screens.
void LogDisplay(lv_event_t* e)
{
    g_log.push_back(std::string("disp:") + CodeName(lv_event_get_code(e)));
}

using Screens = Rig;
}  // namespace

TEST_F(Screens, LoadSendsFourEventsInOrderAndTheShownScreenNothing)
{
    lv_obj_t* old_scr = lv_screen_active();
    lv_obj_t* next = lv_obj_create(nullptr);
    Watch(old_scr, "old");
    Watch(next, "new");
    lv_display_add_event_cb(disp, LogDisplay, LV_EVENT_SCREEN_LOAD_START, nullptr);
    lv_screen_load(next);
    // The two screens receive four events between them. The fifth entry is the display's own
    // LOAD_START, which comes after the new screen's.
    const std::vector<std::string> want = {"old:SCREEN_UNLOAD_START", "new:SCREEN_LOAD_START",
                                           "disp:SCREEN_LOAD_START", "new:SCREEN_LOADED", "old:SCREEN_UNLOADED"};
    EXPECT_EQ(g_log, want);
    EXPECT_EQ(lv_display_get_screen_active(disp), next);
    // From here next is already the active screen, so neither the plain nor the animated load may
    // add an entry.
    g_log.clear();
    lv_screen_load(next);
    lv_screen_load_anim(next, LV_SCR_LOAD_ANIM_NONE, 0, 0, false);
    EXPECT_TRUE(g_log.empty());
}

TEST_F(Screens, AScreenLoadsOnTheDisplayThatWasDefaultAtItsCreation)
{
    lv_display_t* right = MakeDisplay();
    EXPECT_EQ(lv_display_get_default(), disp);  // the first display stays default
    // The default is switched only around lv_obj_create and put back before the load, so the
    // target display can come only from the screen itself.
    lv_display_set_default(right);
    lv_obj_t* scr = lv_obj_create(nullptr);
    lv_display_set_default(disp);
    lv_obj_t* left_before = lv_display_get_screen_active(disp);
    lv_screen_load(scr);
    EXPECT_EQ(lv_display_get_screen_active(right), scr);
    EXPECT_EQ(lv_display_get_screen_active(disp), left_before);
    EXPECT_EQ(lv_obj_get_display(scr), right);
    EXPECT_NE(lv_display_get_layer_top(right), lv_display_get_layer_top(disp));
}

TEST_F(Screens, AnimatedLoadEndsAfterDelayAndTime)
{
    lv_obj_t* next = lv_obj_create(nullptr);
    Watch(next, "new");
    // The arguments are time 200 and delay 100, so the load ends at 300 ms: at 250 the old screen
    // is still active, at 350 next is. LOAD_START is sent by the call itself, not after the delay.
    lv_screen_load_anim(next, LV_SCR_LOAD_ANIM_MOVE_LEFT, 200, 100, false);
    EXPECT_EQ(g_log, std::vector<std::string>{"new:SCREEN_LOAD_START"});
    Advance(250);
    EXPECT_NE(lv_display_get_screen_active(disp), next);
    Advance(100);
    EXPECT_EQ(lv_display_get_screen_active(disp), next);
    EXPECT_EQ(lv_obj_get_x(next), 0);
}

TEST_F(Screens, DeletingAScreenTreeSendsDeleteAndCleanKeepsTheParent)
{
    lv_obj_t* scr = lv_obj_create(nullptr);
    lv_obj_t* a = lv_obj_create(scr);
    lv_obj_t* b = lv_obj_create(a);
    Watch(b, "b");
    EXPECT_EQ(lv_obj_get_child_count(scr), 1u);
    EXPECT_EQ(lv_obj_get_child(a, 0), b);
    // A negative index counts from the last child, so -1 is a, the only one.
    EXPECT_EQ(lv_obj_get_child(scr, -1), a);
    EXPECT_EQ(lv_obj_get_screen(b), scr);
    EXPECT_TRUE(lv_obj_check_type(b, &lv_obj_class));
    // Only b is watched, so its single DELETE shows that cleaning scr reaches grandchildren
    // through a. The screen itself survives and is deleted by hand below.
    lv_obj_clean(scr);
    EXPECT_EQ(g_log, std::vector<std::string>{"b:DELETE"});
    EXPECT_EQ(lv_obj_get_child_count(scr), 0u);
    lv_obj_delete(scr);
}
