// Pointer and keypad input: the events that traces of touches produce.
#include <functional>

#include "support/lvgl/lv_rig.h"

using namespace lvtest;

namespace {
// The next key for ReadKeypad to report; 0 means none. Reading it clears it, so one assignment
// gives one press.
uint32_t g_key_pending;
bool g_key_release;

// Hands out a waiting release before a waiting key. With neither set, d keeps the values that the
// caller filled in.
void ReadKeypad(lv_indev_t*, lv_indev_data_t* d)
{
    if (g_key_release) {
        d->state = LV_INDEV_STATE_RELEASED;
        g_key_release = false;
    } else if (g_key_pending) {
        d->key = g_key_pending;
        d->state = LV_INDEV_STATE_PRESSED;
        g_key_pending = 0;
    }
}

// Takes the input from the user data, so it has to be registered with that input as its last
// argument.
void ResetInput(lv_event_t* e) { lv_indev_reset(static_cast<lv_indev_t*>(lv_event_get_user_data(e)), nullptr); }
// Works only inside an event caused by an input, since it asks for the active one.
void WaitRelease(lv_event_t*) { lv_indev_wait_release(lv_indev_active()); }
// Logs under a name of its own before stopping, to show that it ran although the handlers after it
// do not.
void StopClass(lv_event_t* e)
{
    g_log.push_back("btn:PRE_PRESSED");
    lv_event_stop_processing(e);
}
void LogIndev(lv_event_t* e) { g_log.push_back(std::string("indev:") + CodeName(lv_event_get_code(e))); }

// Fixture with one simulated pointer. Tests change g_ptr through Press, MoveTo and Release, each
// of which also lets time pass so that the input is read. The members are public because the
// lambdas in TraceCase reach them through an Input reference.
class Input : public Rig {
public:
    void SetUp() override
    {
        Rig::SetUp();
        // A global, so a position or press left by the previous test must be cleared.
        g_ptr = {};
        scr = lv_screen_active();
        indev = lv_indev_create();
        lv_indev_set_type(indev, LV_INDEV_TYPE_POINTER);
        lv_indev_set_read_cb(indev, ReadPointer);
        lv_indev_set_display(indev, disp);
        // The traces depend on these numbers: a long press at 400 ms, a repeat after 100 more, and
        // scrolling once a drag exceeds 2 pixels.
        lv_indev_set_long_press_time(indev, 400);
        lv_indev_set_long_press_repeat_time(indev, 100);
        lv_indev_set_scroll_limit(indev, 2);
        lv_indev_set_read_period(indev, 10);
    }

    lv_obj_t* Button(lv_obj_t* parent, int32_t x, int32_t y, int32_t w, int32_t h)
    {
        lv_obj_t* b = lv_obj_create(parent);
        lv_obj_set_pos(b, x, y);
        lv_obj_set_size(b, w, h);
        return b;
    }

    // Lets one read period of 10 ms pass, so the press has been noticed on return. These 10 ms
    // count towards the holding time.
    void Press(int32_t x, int32_t y)
    {
        g_ptr = {true, x, y};
        Advance(10);
    }
    void Hold(uint32_t ms) { Advance(ms); }
    // Moves in a straight line, one step per millisecond, from wherever the pointer is. Going from
    // y = 60 to 130 in 300 ms, t = 150 gives 60 + 70 * 150 / 300 = 95. The last step lands exactly
    // on the target; with ms = 0 nothing moves.
    void MoveTo(int32_t x, int32_t y, uint32_t ms)
    {
        const int32_t x0 = g_ptr.x, y0 = g_ptr.y;
        for (uint32_t t = 1; t <= ms; ++t) {
            g_ptr.x = x0 + (x - x0) * int32_t(t) / int32_t(ms);
            g_ptr.y = y0 + (y - y0) * int32_t(t) / int32_t(ms);
            Advance(1);
        }
    }
    // Keeps the position and waits several read periods, so that the events following the release
    // are in the log.
    void Release()
    {
        g_ptr.pressed = false;
        Advance(60);
    }

    lv_obj_t* scr = nullptr;
    lv_indev_t* indev = nullptr;
};

// One row of the table: run plays the trace, and the whole log must then equal expected, order
// included.
struct TraceCase {
    const char* name;
    std::function<void(Input&, lv_obj_t* scr, lv_obj_t* btn)> run;
    std::vector<std::string> expected;
};
}  // namespace

TEST_F(Input, PointerTracesGiveTheseEvents)
{
    // Times include the 10 ms of Press: Hold(440) ends at 450, after the long press at 400 but
    // before the repeat at 500, while Hold(540) passes both. After a long press the release still
    // gives CLICKED, but no SHORT_CLICKED.
    const TraceCase cases[] = {
        {"tap", [](Input& t, lv_obj_t*, lv_obj_t*) { t.Press(60, 60); t.Hold(100); t.Release(); },
         {"btn:PRESSED", "btn:RELEASED", "btn:SHORT_CLICKED", "btn:CLICKED"}},
        {"hold 450 ms", [](Input& t, lv_obj_t*, lv_obj_t*) { t.Press(60, 60); t.Hold(440); t.Release(); },
         {"btn:PRESSED", "btn:LONG_PRESSED", "btn:RELEASED", "btn:CLICKED"}},
        {"hold 550 ms", [](Input& t, lv_obj_t*, lv_obj_t*) { t.Press(60, 60); t.Hold(540); t.Release(); },
         {"btn:PRESSED", "btn:LONG_PRESSED", "btn:LONG_PRESSED_REPEAT", "btn:RELEASED", "btn:CLICKED"}},
        {"slide off with PRESS_LOCK",
         [](Input& t, lv_obj_t*, lv_obj_t*) { t.Press(60, 60); t.MoveTo(60, 130, 300); t.Release(); },
         {"btn:PRESSED", "btn:RELEASED", "btn:SHORT_CLICKED", "btn:CLICKED"}},
        {"slide off without PRESS_LOCK",
         [](Input& t, lv_obj_t*, lv_obj_t* btn) {
             // Without the lock, leaving the button (its last row is y = 99) ends its press and
             // starts a new one on the screen below.
             lv_obj_remove_flag(btn, LV_OBJ_FLAG_PRESS_LOCK);
             t.Press(60, 60);
             t.MoveTo(60, 130, 300);
             t.Release();
         },
         {"btn:PRESSED", "btn:PRESS_LOST", "scr:PRESSED", "scr:RELEASED", "scr:SHORT_CLICKED", "scr:CLICKED"}},
        {"wait_release after LONG_PRESSED",
         [](Input& t, lv_obj_t*, lv_obj_t* btn) {
             // From the long press on, the input is ignored until the finger lifts: no repeat,
             // release or click follows, yet the pressed state must be gone.
             lv_obj_add_event_cb(btn, WaitRelease, LV_EVENT_LONG_PRESSED, nullptr);
             t.Press(60, 60);
             t.Hold(700);
             t.Release();
             EXPECT_FALSE(lv_obj_has_state(btn, LV_STATE_PRESSED));
         },
         {"btn:PRESSED", "btn:LONG_PRESSED"}},
        {"reset mid-press",
         [](Input& t, lv_obj_t*, lv_obj_t* btn) {
             t.Press(60, 60);
             t.Hold(100);
             lv_indev_reset(t.indev, nullptr);
             // The finger is still down here; the reset must not let it start a new press or a
             // long press.
             t.Hold(500);
             t.Release();
             EXPECT_FALSE(lv_obj_has_state(btn, LV_STATE_PRESSED));
         },
         {"btn:PRESSED"}},
        {"PREPROCESS handler stops the class",
         [](Input& t, lv_obj_t*, lv_obj_t* btn) {
             // PREPROCESS runs the handler ahead of the object's class. The cast is needed because
             // combining two enum values gives an int.
             lv_obj_add_event_cb(btn, StopClass, static_cast<lv_event_code_t>(LV_EVENT_PRESSED | LV_EVENT_PREPROCESS), nullptr);
             t.Press(60, 60);
             // The class sets this state, so being stopped leaves it unset; the input itself
             // carries on to the click.
             EXPECT_FALSE(lv_obj_has_state(btn, LV_STATE_PRESSED));
             t.Hold(50);
             t.Release();
         },
         {"btn:PRE_PRESSED", "btn:RELEASED", "btn:SHORT_CLICKED", "btn:CLICKED"}},
        // Last: the input keeps its callbacks.
        {"reset in the input's PRESSED callback",
         [](Input& t, lv_obj_t*, lv_obj_t*) {
             // Logging is registered first, so the entry is written before the reset. The button
             // sees nothing, because the input's own callback comes before the object's event.
             lv_indev_add_event_cb(t.indev, LogIndev, LV_EVENT_PRESSED, nullptr);
             lv_indev_add_event_cb(t.indev, ResetInput, LV_EVENT_PRESSED, t.indev);
             t.Press(60, 60);
             t.Hold(500);
             t.Release();
         },
         {"indev:PRESSED"}},
    };
    for (const TraceCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Deletes the previous button together with its handlers; the screen stays and keeps its
        // own.
        lv_obj_clean(scr);
        lv_obj_t* btn = Button(scr, 20, 20, 100, 80);
        Watch(btn, "btn");
        Watch(scr, "scr");
        Advance(50);
        // Drops whatever setting up has logged, so that the trace starts from an empty log.
        g_log.clear();
        c.run(*this, scr, btn);
        EXPECT_EQ(g_log, c.expected);
        // Otherwise the next round's Watch would add a second recorder, and screen events would be
        // logged twice.
        lv_obj_remove_event_cb(scr, Record);
    }
}

TEST_F(Input, ShortDragPastTheLimitScrollsTheListAndLosesThePress)
{
    lv_obj_t* list = lv_obj_create(scr);
    lv_obj_remove_style_all(list);
    lv_obj_set_size(list, 200, 120);
    lv_obj_set_flex_flow(list, LV_FLEX_FLOW_COLUMN);
    lv_obj_t* first = nullptr;
    for (int i = 0; i < 6; ++i) {
        lv_obj_t* it = lv_obj_create(list);
        lv_obj_set_size(it, 200, 40);
        first = first ? first : it;
    }
    Watch(first, "item");
    Watch(list, "list");
    Advance(50);
    g_log.clear();
    Press(50, 20);
    // Three pixels, one more than the limit of 2, and the list ends up scrolled by 1.
    MoveTo(50, 17, 30);
    Release();
    // The item loses its press when scrolling begins. It still gets RELEASED, but no click.
    const std::vector<std::string> want = {"item:PRESSED", "list:SCROLL_BEGIN", "item:PRESS_LOST", "list:SCROLL",
                                           "item:RELEASED", "list:SCROLL_END"};
    EXPECT_EQ(g_log, want);
    EXPECT_EQ(lv_obj_get_scroll_y(list), 1);
}

TEST_F(Input, SwipeOverAChildOfAFixedScreenIsAGestureOfTheScreen)
{
    // A screen that could scroll might take the drag as scrolling instead.
    lv_obj_remove_flag(scr, LV_OBJ_FLAG_SCROLLABLE);
    lv_obj_t* child = Button(scr, 0, 0, 320, 240);
    Watch(child, "child");
    Watch(scr, "scr");
    Advance(50);
    g_log.clear();
    Press(160, 180);
    MoveTo(160, 100, 100);
    Release();
    // The child is pressed, but the gesture goes up to the screen, and no click follows the
    // release.
    const std::vector<std::string> want = {"child:PRESSED", "scr:GESTURE", "child:RELEASED"};
    EXPECT_EQ(g_log, want);
    EXPECT_EQ(lv_indev_get_gesture_dir(indev), LV_DIR_TOP);
    lv_point_t p;
    lv_indev_get_point(indev, &p);
    EXPECT_EQ(p.x, 160);
    EXPECT_EQ(p.y, 100);  // kept after the release
}

TEST_F(Input, DeletingThePressedObjectEndsThePress)
{
    lv_obj_t* btn = Button(scr, 20, 20, 100, 80);
    Watch(scr, "scr");
    Press(60, 60);
    lv_obj_delete(btn);
    // Cleared after the deletion, so that just the rest of the press is judged: it must not pass
    // to the screen underneath.
    g_log.clear();
    Hold(500);
    Release();
    EXPECT_TRUE(g_log.empty());
}

TEST_F(Input, ActiveObjectAndInactiveTime)
{
    lv_obj_t* btn = Button(scr, 20, 20, 100, 80);
    static lv_obj_t* seen;
    seen = nullptr;
    // Asks from within the input's own PRESSED callback, which shows that the active object is
    // already known at that point.
    lv_indev_add_event_cb(indev, [](lv_event_t*) { seen = lv_indev_get_active_obj(); }, LV_EVENT_PRESSED, nullptr);
    Advance(3000);
    // Leaves 10 ms of slack, one read period.
    EXPECT_GE(lv_display_get_inactive_time(disp), 2990u);
    Press(60, 60);
    EXPECT_EQ(seen, btn);
    Release();
    // A null display asks for the shortest time over all displays; Release itself lets 60 ms pass.
    EXPECT_LE(lv_display_get_inactive_time(nullptr), 70u);
    EXPECT_EQ(lv_indev_get_active_obj(), nullptr);
}

TEST_F(Input, KeypadSendsOtherKeysOnceToTheFocusedObject)
{
    lv_indev_t* kp = lv_indev_create();
    lv_indev_set_type(kp, LV_INDEV_TYPE_KEYPAD);
    lv_indev_set_read_cb(kp, ReadKeypad);
    // In event mode no timer reads the input, so just the calls to lv_indev_read below do.
    lv_indev_set_mode(kp, LV_INDEV_MODE_EVENT);
    lv_group_t* g = lv_group_create();
    lv_indev_set_group(kp, g);
    lv_obj_t* a = Button(scr, 0, 0, 50, 50);
    lv_obj_t* key_obj = Button(scr, 60, 0, 50, 50);
    lv_group_add_obj(g, a);
    // The first object held the focus. Emptying the group must take that state away and leave the
    // focus free for the next one added.
    lv_group_remove_all_objs(g);
    lv_group_add_obj(g, key_obj);
    EXPECT_EQ(lv_group_get_focused(g), key_obj);
    EXPECT_FALSE(lv_obj_has_state(a, LV_STATE_FOCUSED));
    Watch(key_obj, "key");
    Watch(scr, "scr");
    Advance(500);  // no read timer: nothing happens by itself
    g_key_pending = 33;
    lv_indev_read(kp);
    // Three reads in a row: the press, its release, and one with nothing new. They must give a
    // single KEY event.
    g_key_release = true;
    lv_indev_read(kp);
    lv_indev_read(kp);
    const std::vector<std::string> want = {"key:KEY(33)"};
    EXPECT_EQ(g_log, want);
    EXPECT_EQ(lv_indev_get_key(kp), 33u);
}

TEST_F(Input, EventBubblingAndCodeSentEventsHaveNoInput)
{
    lv_obj_t* parent = Button(scr, 0, 0, 200, 200);
    lv_obj_t* child = Button(parent, 0, 0, 50, 50);
    lv_obj_add_flag(child, LV_OBJ_FLAG_EVENT_BUBBLE);
    // Static because the callback below is a lambda without captures.
    static std::vector<std::pair<void*, void*>> seen;
    static std::vector<lv_indev_t*> inputs;
    seen.clear();
    inputs.clear();
    lv_obj_add_event_cb(parent, [](lv_event_t* e) {
        // With bubbling, the target stays the child that was clicked, while the current target is
        // the parent whose handler runs.
        seen.push_back({lv_event_get_target(e), lv_event_get_current_target(e)});
        inputs.push_back(lv_event_get_indev(e));
    }, LV_EVENT_CLICKED, nullptr);
    lv_obj_send_event(child, LV_EVENT_CLICKED, nullptr);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].first, child);
    EXPECT_EQ(seen[0].second, parent);
    EXPECT_EQ(inputs[0], nullptr);
    Press(30, 30);
    Release();
    ASSERT_EQ(inputs.size(), 2u);
    EXPECT_EQ(inputs[1], indev);
    // Removal by user data leaves the other handler.
    static int hits;
    hits = 0;
    // Kept in a variable so that adding and removing use the same function; the user data tells
    // the two registrations apart.
    auto count = [](lv_event_t* e) { hits += *static_cast<int*>(lv_event_get_user_data(e)); };
    static int one = 1, ten = 10;
    lv_obj_add_event_cb(child, count, LV_EVENT_VALUE_CHANGED, &one);
    lv_obj_add_event_cb(child, count, LV_EVENT_VALUE_CHANGED, &ten);
    lv_obj_remove_event_cb_with_user_data(child, count, &one);
    lv_obj_send_event(child, LV_EVENT_VALUE_CHANGED, nullptr);
    // 11 would mean that nothing was removed, 1 that the wrong handler was.
    EXPECT_EQ(hits, 10);
}

TEST_F(Input, ThrownListsKeepScrollingAndElasticOnesSpringBack)
{
    lv_obj_t* list = lv_obj_create(scr);
    lv_obj_remove_style_all(list);
    lv_obj_add_flag(list, LV_OBJ_FLAG_SCROLLABLE);
    lv_obj_set_size(list, 200, 120);
    lv_obj_set_flex_flow(list, LV_FLEX_FLOW_COLUMN);
    for (int i = 0; i < 20; ++i)
        lv_obj_set_size(lv_obj_create(list), 200, 40);
    Watch(list, "list");
    Advance(50);
    // A quick flick up: the content goes on after the release, then stops.
    Press(50, 100);
    MoveTo(50, 40, 60);
    // Lifted by hand instead of through Release, which would wait 60 ms and let the throw run on
    // before the position is noted.
    g_ptr.pressed = false;
    Advance(10);
    const int32_t at_release = lv_obj_get_scroll_y(list);
    Advance(400);
    EXPECT_GT(lv_obj_get_scroll_y(list), at_release);
    // As the last entry it shows that the throw came to rest within the 400 ms.
    EXPECT_EQ(g_log.back(), "list:SCROLL_END");
    // Pulled down past the top: it follows at half the speed, and springs back.
    lv_obj_scroll_to_y(list, 0, LV_ANIM_OFF);
    Press(50, 20);
    MoveTo(50, 80, 120);
    EXPECT_LT(lv_obj_get_scroll_y(list), 0);
    // The finger moved 60 pixels; a list following at full speed would be at -60.
    EXPECT_GT(lv_obj_get_scroll_y(list), -60);
    Release();
    Advance(400);
    EXPECT_EQ(lv_obj_get_scroll_y(list), 0);
    // Without the elastic flag the top holds.
    lv_obj_remove_flag(list, LV_OBJ_FLAG_SCROLL_ELASTIC);
    Press(50, 20);
    MoveTo(50, 80, 120);
    // Checked while the finger is still down, so a spring back cannot hide an overshoot.
    EXPECT_EQ(lv_obj_get_scroll_y(list), 0);
    Release();
}
