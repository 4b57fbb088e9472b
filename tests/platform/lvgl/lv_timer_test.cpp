// Timers, asynchronous calls and animations on the virtual tick.
#include "support/lvgl/lv_rig.h"

using namespace lvtest;

namespace {
int g_fired;
void Count(lv_timer_t*) { ++g_fired; }
// The user data is the address of the counter to raise, so calls queued with different counters
// can be told apart.
void AsyncCount(void* p) { ++*static_cast<int*>(p); }

class Timers : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Both globals outlive a test, so they are reset before the library starts reading the
        // tick.
        g_now = 0;
        g_fired = 0;
        lv_init();
        lv_tick_set_cb(Tick);
    }
    void TearDown() override { lv_deinit(); }
    // Moves the clock one millisecond at a time and runs the handler after each step, so a timer
    // due at tick 100 runs at 100 and not at the end of a larger jump.
    void Advance(uint32_t ms)
    {
        for (uint32_t i = 0; i < ms; ++i) {
            ++g_now;
            lv_timer_handler();
        }
    }
};

// Compares addresses only and never reads through t, so it can be asked about a timer that has
// already been deleted.
bool Exists(lv_timer_t* t)
{
    for (lv_timer_t* i = lv_timer_get_next(nullptr); i; i = lv_timer_get_next(i))
        if (i == t)
            return true;
    return false;
}

// SetUp does not clear this list, so a test that uses it must do so first.
std::vector<int32_t> g_values;
void Exec(void*, int32_t v) { g_values.push_back(v); }
}  // namespace

TEST_F(Timers, OneShotFiresOnceAndIsDeleted)
{
    lv_timer_t* t = lv_timer_create(Count, 100, nullptr);
    lv_timer_set_repeat_count(t, 1);
    Advance(99);
    EXPECT_EQ(g_fired, 0);
    EXPECT_TRUE(Exists(t));
    Advance(1);
    EXPECT_EQ(g_fired, 1);
    EXPECT_FALSE(Exists(t));
    Advance(500);
    EXPECT_EQ(g_fired, 1);
}

TEST_F(Timers, ResetPauseAndTheReturnedDelay)
{
    lv_timer_t* t = lv_timer_create(Count, 100, nullptr);
    lv_timer_create(Count, 250, nullptr);
    // The handler returns the milliseconds until the nearest timer is due, here the smaller of 100
    // and 250.
    EXPECT_EQ(lv_timer_handler(), 100u);
    Advance(80);
    // The reset at 80 starts the period anew, so t is next due at 180 instead of 100. The other
    // timer has 170 ms left, so the handler answers 100 again.
    lv_timer_reset(t);
    EXPECT_EQ(lv_timer_handler(), 100u);
    Advance(99);  // 179
    EXPECT_EQ(g_fired, 0);
    Advance(1);   // 180
    EXPECT_EQ(g_fired, 1);
    EXPECT_EQ(lv_timer_handler(), 70u);  // the other one at 250
    lv_timer_pause(t);
    Advance(300);  // 480: only the 250 ms timer
    EXPECT_EQ(g_fired, 2);
    // t last ran at 180 and was due again at 280, which passed during the pause. The other timer
    // ran at 250 and is not due before 500, so the third count at 481 can come only from t.
    lv_timer_resume(t);
    Advance(1);
    EXPECT_EQ(g_fired, 3);  // overdue: runs at once
    lv_timer_set_period(t, 10);
    lv_timer_set_user_data(t, &g_fired);
    EXPECT_EQ(lv_timer_get_user_data(t), &g_fired);
    lv_timer_delete(t);
    EXPECT_FALSE(Exists(t));
}

TEST_F(Timers, AsyncCallRunsOnceAtTheNextHandler)
{
    int n = 0, cancelled = 0;
    lv_async_call(AsyncCount, &n);
    lv_async_call(AsyncCount, &cancelled);
    // Cancelling matches the callback together with its data, so the call queued for n stays
    // although it uses the same function.
    lv_async_call_cancel(AsyncCount, &cancelled);
    EXPECT_EQ(n, 0);
    lv_timer_handler();
    EXPECT_EQ(n, 1);
    lv_timer_handler();
    EXPECT_EQ(n, 1);
    EXPECT_EQ(cancelled, 0);
    EXPECT_EQ(lv_timer_handler(), LV_NO_TIMER_READY);
}

TEST_F(Timers, AnimationsRunTheirPathAndOvershootSettlesOnTheEnd)
{
    int dummy;
    g_values.clear();
    lv_anim_t a;
    lv_anim_init(&a);
    // The variable's address only identifies the animation. Exec ignores it, so dummy needs no
    // value.
    lv_anim_set_var(&a, &dummy);
    lv_anim_set_exec_cb(&a, Exec);
    lv_anim_set_values(&a, 0, 100);
    lv_anim_set_duration(&a, 330);
    lv_anim_set_delay(&a, 99);
    lv_anim_start(&a);
    EXPECT_EQ(g_values, std::vector<int32_t>{0});  // applied early
    Advance(99);
    EXPECT_EQ(g_values.size(), 1u);
    // 165 ms is half of the 330 ms duration, where a linear path stands at about 50. The tolerance
    // of 11 units equals roughly 36 ms of motion and allows for values being applied in steps.
    Advance(165 + 1);
    ASSERT_GE(g_values.size(), 2u);
    EXPECT_NEAR(g_values.back(), 50, 11);
    Advance(400);
    EXPECT_EQ(g_values.back(), 100);
    EXPECT_EQ(lv_anim_count_running(), 0u);

    g_values.clear();
    // The descriptor is reused once its first run has ended: variable, callback and the 330 ms
    // duration stay, while delay, path and end value change.
    lv_anim_set_delay(&a, 0);
    lv_anim_set_path_cb(&a, lv_anim_path_overshoot);
    lv_anim_set_values(&a, 0, 1000);
    lv_anim_start(&a);
    Advance(600);
    // The path must pass 1000 on its way, yet the last value applied must be exactly the end
    // value.
    EXPECT_GT(*std::max_element(g_values.begin(), g_values.end()), 1000);
    EXPECT_EQ(g_values.back(), 1000);

    lv_anim_set_repeat_count(&a, LV_ANIM_REPEAT_INFINITE);
    lv_anim_start(&a);
    Advance(2000);
    EXPECT_NE(lv_anim_get(&dummy, Exec), nullptr);
    // A null callback matches any animation of this variable, so the endless one is removed
    // without naming Exec.
    EXPECT_TRUE(lv_anim_delete(&dummy, nullptr));
    EXPECT_EQ(lv_anim_get(&dummy, Exec), nullptr);
}

TEST(Colors, MixDarkenPalette)
{
    const lv_color_t c = lv_color_hex(0xFF8040);
    // 51 of 255 is a fifth towards black, which leaves 204/255 of each channel: 255 becomes 204,
    // 0x80 becomes 102 and 0x40 becomes 51, rounded down.
    const lv_color_t d = lv_color_darken(c, 51);
    EXPECT_EQ(d.red, 255 * 204 / 255);
    EXPECT_EQ(d.green, 0x80 * 204 / 255);
    EXPECT_EQ(d.blue, 0x40 * 204 / 255);
    const lv_color_t m = lv_color_mix(lv_color_white(), lv_color_black(), 255);
    EXPECT_TRUE(lv_color_eq(m, lv_color_white()));
    EXPECT_EQ(lv_color_to_u32(lv_palette_main(LV_PALETTE_BLUE)), 0xFF2196F3u);
    // These constants are checked as plain numbers. The four directions are separate bits, so they
    // can be combined in one mask.
    EXPECT_EQ(LV_SIZE_CONTENT, 1073741823);
    EXPECT_EQ(LV_DIR_LEFT, 1);
    EXPECT_EQ(LV_DIR_RIGHT, 2);
    EXPECT_EQ(LV_DIR_TOP, 4);
    EXPECT_EQ(LV_DIR_BOTTOM, 8);
}
