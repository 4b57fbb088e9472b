// The overlays' share of the inputs: which presses, steps and releases the
// BPM and all-bypass overlays and the footswitch popup take, checked at the
// link (AllBypassSet 0, TapTempoReset).
#include "native_vars.h"
#include "panelfw/ui/gui/gui_later.h"
#include "panelfw/ui/gui/gui_standin.h"
#include "panelfw/ui/gui/ui_popup.h"
#include "panelfw/ui/home/footswitch.h"
#include "panelfw/Core/ui_calls.h"
#include "support/panel/link_fixture.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Checks which inputs Ui_RouteOverlayInput takes for an overlay or popup, where 1 means taken and
// 0 means passed on. The fixture sets up a linked panel with two LVGL displays, and Overlay puts a
// toast of a given kind on one of them. Each test then feeds key events and reads back the toast
// kinds, the cursor variables or the commands queued on channel 2. The router remembers taken
// presses between calls, so the order of press, long press and release matters within a test.
uint32_t g_ms;
uint32_t Tick() { return g_ms; }
// LVGL waits for this signal before it reuses a draw buffer. The pixels are dropped, since the
// tests look at state and not at the picture.
void FlushAtOnce(lv_display_t* d, const lv_area_t*, uint8_t*) { lv_display_flush_ready(d); }

constexpr uint32_t kAllBypassSet = 202, kTapTempoReset = 234, kBpmSet = 132;
enum { kEnc = 0, kPush = 1, kFsw = 2, kPair = 3, kKey6 = 4, kTouch = 5 };
enum { kOn = 1, kOff = 2, kLong = 3 };

class OverlayRoute : public PanelLinkTest {
protected:
    void SetUp() override
    {
        PanelLinkTest::SetUp();
        // A fatal failure in the base SetUp only returns from that function, so it has to be
        // tested here before the GUI is built on top.
        if (HasFatalFailure())
            return;
        NativeVar_ResetAll();
        Ui_RouteForget();
        lv_init();
        lv_tick_set_cb(Tick);
        for (int i = 0; i < 2; ++i) {
            disp_[i] = lv_display_create(320, 240);
            // Twenty rows of 320 pixels at two bytes each, 12800 bytes. The buffers are members so
            // that they outlive the displays, which go with lv_deinit.
            buf_[i].assign(320 * 20 * 2, 0);
            lv_display_set_buffers(disp_[i], buf_[i].data(), nullptr, buf_[i].size(), LV_DISPLAY_RENDER_MODE_PARTIAL);
            lv_display_set_flush_cb(disp_[i], FlushAtOnce);
        }
        GuiStandin_Init(disp_[0], disp_[1]);
        // Drops whatever the start-up sent, so that a test sees its own commands only.
        Sent2();
    }
    void TearDown() override
    {
        Ui_PopupForget();
        lv_deinit();
        PanelLinkTest::TearDown();
    }
    // The commands sent on channel 2 since the last call, each with its first word.
    std::vector<std::pair<uint32_t, uint32_t>> Sent2() { return SentCommands(2); }
    // Kind 0 leaves the panel without an overlay, 2 is BPM and 3 is used for all bypass. The kind
    // is set after the toast is shown, and BPM also puts tap tempo on hold.
    void Overlay(uint32_t d, uint8_t kind)
    {
        if (kind == 0)
            return;
        Ui_ShowToastLocked(d, kind == 2 ? "BPM" : nullptr, kind == 2 ? "120" : "All Bypass", -1, nullptr, 1);
        Ui_SetToastKind(d, kind);
        if (kind == 2)
            Ui_TapTempoHold(1);
    }
    lv_display_t* disp_[2];
    std::vector<uint8_t> buf_[2];
};

TEST_F(OverlayRoute, PressesAndStepsByOverlay)
{
    struct Case {
        const char* what;
        uint8_t left, right;
        int32_t tapFootswitch;  // the footswitch whose function is tap tempo, -1 none
        int kind, state, index;
        // The sent list is compared as a whole, so the order of the commands counts as well as
        // their values.
        uint32_t want;
        uint8_t leftAfter, rightAfter;
        std::vector<std::pair<uint32_t, uint32_t>> sent;
    };
    // For the step of -2 the tap-tempo reset goes out first, then the new tempo 118, two below the
    // 120 on the overlay. With both overlays up, a touch on footswitch 1 closes them while tap
    // tempo sits on 0; a touch on 0 itself leaves BPM alone.
    const Case cases[] = {
        {"no overlay", 0, 0, -1, kFsw, kOn, 1, 0, 0, 0, {}},
        {"no overlay, a step", 0, 0, -1, kEnc, 0, 3, 0, 0, 0, {}},
        {"the tap-tempo footswitch drives the BPM overlay", 2, 0, 2, kFsw, kOn, 2, 0, 2, 0, {}},
        {"another footswitch closes it", 2, 0, 2, kFsw, kOn, 1, 1, 0, 0, {{kTapTempoReset, 0}}},
        {"a step changes the tempo, the overlay stays", 0, 2, -1, kEnc, 0, -2, 1, 0, 2,
         {{kTapTempoReset, 0}, {kBpmSet, 118}}},
        {"a step closes the all-bypass overlay", 0, 3, -1, kEnc, 0, 1, 1, 0, 0, {{kAllBypassSet, 0}}},
        {"a scene touch closes both", 3, 2, 0, kTouch, 0, 1, 1, 0, 0, {{kAllBypassSet, 0}, {kTapTempoReset, 0}}},
        {"a touch on the tap footswitch keeps BPM on both", 2, 2, 0, kTouch, 0, 0, 0, 2, 2, {}},
        {"the push key closes BPM off Home's cursor", 0, 2, 1, kPush, kOn, 0, 1, 0, 0, {{kTapTempoReset, 0}}},
        {"key 6 closes all bypass", 3, 0, -1, kKey6, kOn, 0, 1, 0, 0, {{kAllBypassSet, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Overlay(0, c.left);
        Overlay(1, c.right);
        void (*const set[])(int32_t) = {set_var_footswitch_function_1, set_var_footswitch_function_2,
                                        set_var_footswitch_function_3, set_var_footswitch_function_4};
        // Writes all four functions each time, so the tap-tempo footswitch of the row before does
        // not linger.
        for (int32_t i = 0; i < 4; i++)
            set[i](i == c.tapFootswitch ? 1 : 0);
        Sent2();
        EXPECT_EQ(Ui_RouteOverlayInput(c.kind, c.state, c.index), c.want);
        EXPECT_EQ(Ui_GetToastKind(0), c.leftAfter);
        EXPECT_EQ(Ui_GetToastKind(1), c.rightAfter);
        EXPECT_EQ(Sent2(), c.sent);
        Ui_CloseToast(0, 1);
        Ui_CloseToast(1, 1);
        Ui_TapTempoCancel(1);
        // The rows press keys without releasing them. Forgetting the taken presses keeps one row
        // from deciding the next.
        Ui_RouteForget();
    }
}

// The overlay is gone after the first press, yet the rest of that key's events must still be
// taken. Otherwise the screen below would get a long press or release whose press it never saw.
TEST_F(OverlayRoute, AConsumedPressTakesItsLongPressAndReleaseToo)
{
    Overlay(1, 2);  // BPM; no footswitch drives it
    EXPECT_EQ(Ui_RouteOverlayInput(kFsw, kOn, 3), 1u);
    EXPECT_EQ(Ui_GetToastKind(1), 0u);
    EXPECT_EQ(Ui_RouteOverlayInput(kFsw, kLong, 3), 1u);
    EXPECT_EQ(Ui_RouteOverlayInput(kPair, 0, 0), 1u) << "a pair while a footswitch press was taken";
    EXPECT_EQ(Ui_RouteOverlayInput(kFsw, kOff, 3), 1u);
    EXPECT_EQ(Ui_RouteOverlayInput(kFsw, kOff, 3), 0u) << "the release cleared the key";
    EXPECT_EQ(Ui_RouteOverlayInput(kPair, 0, 0), 0u);
    EXPECT_EQ(Ui_RouteOverlayInput(kFsw, kOff, 2), 0u) << "a key whose press went on";
    EXPECT_EQ(Ui_RouteOverlayInput(kTouch, kOff, 0), 0u);
}

TEST_F(OverlayRoute, TheFootswitchPopupClosesIntoTheCursor)
{
    struct Case {
        int kind, index;
    };
    // Every round opens the popup again, because the round before closed it. The cursor starts at
    // 0, so the 19 must come from closing the popup at index 2.
    for (const Case c : {Case{kFsw, 0}, Case{kPair, 0}, Case{kKey6, 0}}) {
        set_var_fsw_popup_index(2);
        set_var_cursor_pos(0);
        EXPECT_EQ(Ui_RouteOverlayInput(c.kind, kOn, c.index), 1u) << c.kind;
        EXPECT_EQ(get_var_fsw_popup_index(), -1);
        EXPECT_EQ(get_var_cursor_pos(), 19);
    }
    // The loop sent presses only, so the releases of the footswitch and of key 6 are still owed to
    // the router.
    EXPECT_EQ(Ui_RouteOverlayInput(kFsw, kOff, 0), 1u) << "the footswitch's press was taken";
    EXPECT_EQ(Ui_RouteOverlayInput(kKey6, kOff, 0), 1u);
    EXPECT_EQ(Ui_RouteOverlayInput(kPush, kOn, 0), 0u) << "the push key with no popup and no overlay";
}

}  // namespace
