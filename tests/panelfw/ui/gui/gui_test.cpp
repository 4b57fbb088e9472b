// The GUI port: touch ownership, the temporary-mode cancel and idle check,
// then the port on the board in virtual time (the task, flushes to the
// panels, the deferred screen, the frame capture, the stop).
#include "panelfw/ui/gui/gui.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "native_vars.h"
#include "platform/lvgl/fonts/lv_fonts.h"
#include "panelfw/ui/gui/ui_screens.h"
#include "panelfw/Core/ipc_req.h"
#include "panelfw/Core/os.h"
#include "panelfw/ui/gui/ui_steps.h"
#include "panelfw/ui/edit/edit_later.h"
#include "panelfw/ui/gui/ui_popup.h"
#include "panelfw/Core/port_pins.h"
#include "panelfw/Core/spi.h"
#include "platform/freertos/sim_kernel.h"
#include "platform/panel_board/board_lcd.h"
#include "support/panel/panels_fixture.h"
#include "support/snapshot.h"
#include "ui_gen_screens.h"

namespace {

int g_kbdRefresh;
// A restless flow: every tick invalidates the left panel; each tick takes this long.
bool g_restless;
uint32_t g_tickMs;
}  // namespace

// The GUI's calls of the keyboard's highlight, counted (linked with
// --wrap=Kbd_Refresh: the keyboard's own stays in the program).
extern "C" void __wrap__Z11Kbd_Refreshv(void) { ++g_kbdRefresh; }

// The flow's tick (linked with --wrap=Ui_FlowTick): the real one, then, while
// the test asks, a change on screen each time.
extern "C" void __real__Z11Ui_FlowTickv(void);
extern "C" void __wrap__Z11Ui_FlowTickv(void)
{
    __real__Z11Ui_FlowTickv();
    if (lv_display_t* d = Gui_Display(0); d && g_restless)
        lv_obj_invalidate(lv_display_get_screen_active(d));
    if (g_tickMs)
        OS_Sleep(g_tickMs);
}

namespace {

TEST(GuiTouch, FirstPanelOwnsUntilBothAreFree)
{
    // One read of each input per row: which panels are touched, the owner
    // after the reads and what each input reports.
    struct Row {
        uint8_t left, right;
        uint8_t owner, leftPressed, rightPressed;
    };
    const Row leftFirst[] = {
        {1, 0, 1, 1, 0}, {1, 1, 1, 1, 0}, {0, 1, 1, 0, 0}, {0, 0, 0, 0, 0},
        {1, 0, 1, 1, 0}, {1, 1, 1, 1, 0}, {1, 0, 1, 1, 0}, {0, 0, 0, 0, 0},
    };
    const Row rightFirst[] = {
        {0, 1, 2, 0, 1}, {1, 1, 2, 0, 1}, {1, 0, 2, 0, 0}, {0, 0, 0, 0, 0},
        {0, 1, 2, 0, 1}, {1, 1, 2, 0, 1}, {0, 1, 2, 0, 1}, {0, 0, 0, 0, 0},
    };
    for (const auto* table : {leftFirst, rightFirst}) {
        for (int i = 0; i < 8; ++i) {
            const Row& r = table[i];
            const uint32_t l = Gui_TouchStep(0, r.left, r.right);
            const uint32_t rr = Gui_TouchStep(1, r.right, r.left);
            EXPECT_EQ(Gui_TouchOwner(), r.owner) << (table == leftFirst ? "left first, row " : "right first, row ") << i;
            EXPECT_EQ(l, r.leftPressed) << i;
            EXPECT_EQ(rr, r.rightPressed) << i;
        }
    }
}

TEST(GuiTouch, EachNewPressTakesTheEditedRow)
{
    NativeVar_ResetAll();
    set_var_ui_mode(14);
    set_var_looper_edit_row(2);
    Gui_TakePressToken();
    Gui_TouchStep(0, 1, 0);
    // The press ended the editing and kept the row it had.
    EXPECT_EQ(Gui_TakePressToken(), 2);
    EXPECT_EQ(get_var_looper_edit_row(), -1);
    EXPECT_EQ(Gui_TakePressToken(), -1);
    set_var_looper_edit_row(1);
    Gui_TouchStep(0, 1, 0);  // the same press: no new token
    EXPECT_EQ(Gui_TakePressToken(), -1);
    Gui_TouchStep(0, 0, 0);
    Gui_TouchStep(0, 1, 0);
    EXPECT_EQ(Gui_TakePressToken(), 1);
    Gui_TouchStep(0, 0, 0);
    Gui_TouchStep(1, 0, 0);
}

TEST(GuiCancel, TemporaryModesByUiMode)
{
    // Start values, then what the cancel leaves.
    struct Row {
        int32_t mode;
        bool adjust;
        int32_t cursor, edit, hidden, loopEdit, loopCursor;
        int32_t wantCursor, wantEdit, wantHidden, wantLoopEdit, wantLoopCursor;
        bool wantAdjust;
    };
    const Row rows[] = {
        {0, false, 1, 1, 0, 3, 3, 0, 1, 0, 3, 3, false},
        {1, true, 1, 1, 0, 3, 3, 0, 1, 0, 3, 3, false},
        {1, true, 0, 1, 0, 3, 3, 0, 1, 0, 3, 3, true},  // no cursor: adjust stays
        {6, true, 1, 1, 0, 3, 3, 1, 0, 1, 3, 3, true},
        {7, false, 1, 2, 0, 3, 3, 1, 0, 1, 3, 3, false},
        {13, false, 1, 2, 0, 3, 3, 1, 0, 1, 3, 3, false},
        {14, false, 1, 1, 0, 3, 3, 0, 1, 0, -1, -1, false},
        {18, true, 1, 1, 0, 3, 3, 0, 1, 0, 3, 3, true},
        {20, true, 1, 1, 0, 3, 3, 0, 1, 0, 3, 3, true},
    };
    for (const Row& r : rows) {
        NativeVar_ResetAll();
        set_var_ui_mode(r.mode);
        set_var_param_adjust(r.adjust);
        set_var_cursor_visible(r.cursor);
        set_var_menu_value_edit(r.edit);
        set_var_menu_cursor_hidden(r.hidden);
        set_var_looper_edit_row(r.loopEdit);
        set_var_looper_cursor_row(r.loopCursor);
        const int before = g_kbdRefresh;
        Ui_CancelTemporaryMode();
        EXPECT_EQ(get_var_cursor_visible(), r.wantCursor) << "mode " << r.mode;
        EXPECT_EQ(get_var_menu_value_edit(), r.wantEdit) << "mode " << r.mode;
        EXPECT_EQ(get_var_menu_cursor_hidden(), r.wantHidden) << "mode " << r.mode;
        EXPECT_EQ(get_var_looper_edit_row(), r.wantLoopEdit) << "mode " << r.mode;
        EXPECT_EQ(get_var_looper_cursor_row(), r.wantLoopCursor) << "mode " << r.mode;
        EXPECT_EQ(get_var_param_adjust(), r.wantAdjust) << "mode " << r.mode;
        EXPECT_EQ(g_kbdRefresh, before + 1);
    }
}

uint32_t g_ms;
uint32_t Tick() { return g_ms; }
void FlushAtOnce(lv_display_t* d, const lv_area_t*, uint8_t*) { lv_display_flush_ready(d); }

// The idle check without the task: displays of our own, time by hand.
class GuiIdle : public ::testing::Test {
protected:
    void SetUp() override
    {
        lv_init();
        lv_tick_set_cb(Tick);
        g_ms = 1000;
        for (int i = 0; i < 2; ++i) {
            disp[i] = lv_display_create(320, 240);
            lv_display_set_buffers(disp[i], buf[i], nullptr, sizeof buf[i], LV_DISPLAY_RENDER_MODE_PARTIAL);
            lv_display_set_flush_cb(disp[i], FlushAtOnce);
        }
        Gui_UseDisplays(disp[0], disp[1]);
        NativeVar_ResetAll();
    }
    void TearDown() override
    {
        lv_deinit();
        Gui_Forget();
        Ui_PopupForget();
    }
    lv_display_t* disp[2];
    uint8_t buf[2][320 * 20 * 2];
};

TEST_F(GuiIdle, CancelsAfterTenSecondsUnlessAValueIsBeingEdited)
{
    struct Row {
        int32_t mode;
        bool adjust;
        int32_t edit, loopEdit;
        bool cancels;
    };
    const Row rows[] = {
        {0, false, 0, -1, true},  {1, false, 0, -1, true}, {1, true, 0, -1, false}, {6, false, 0, -1, true},
        {6, false, 1, -1, false}, {7, false, 2, -1, false}, {13, false, 1, -1, false}, {13, false, 0, -1, true},
        {14, false, 0, 2, false}, {14, false, 0, -1, true}, {18, true, 1, 3, true},   {20, true, 1, 3, true},
    };
    for (const Row& r : rows) {
        set_var_ui_mode(r.mode);
        set_var_param_adjust(r.adjust);
        set_var_menu_value_edit(r.edit);
        set_var_looper_edit_row(r.loopEdit);
        lv_display_trigger_activity(nullptr);
        g_ms += 9999;
        int before = g_kbdRefresh;
        Gui_IdleTimer(nullptr);
        EXPECT_EQ(g_kbdRefresh, before) << "mode " << r.mode << ": not yet idle";
        g_ms += 1;
        Gui_IdleTimer(nullptr);
        EXPECT_EQ(g_kbdRefresh, before + (r.cancels ? 1 : 0)) << "mode " << r.mode;
    }
}

TEST_F(GuiIdle, LowBatteryOnlyWithTheLowState)
{
    // The board's battery is not in its low state here: no popup however idle.
    lv_display_trigger_activity(nullptr);
    g_ms += 60000;
    Gui_LowBatteryTimer(nullptr);
    EXPECT_EQ(Ui_IsPopupShown(), 0u);
}

class GuiBoard : public PanelsTest {
protected:
    void SetUp() override
    {
        PanelsTest::SetUp();
        if (HasFatalFailure())
            return;
        NativeVar_ResetAll();
        Ui_UseScreenSet(&UiGenScreenSet);
        RunAsMain(Gui_Init, 2000);
    }

    void TearDown() override
    {
        // The task leaves its loop first: one cut off inside LVGL's timer
        // handler would leave LVGL there for the next test.
        if (!HasFatalFailure())
            InTask([] { Gui_Stop(); return int32_t(0); }, 700);
        PanelSimTest::TearDown();
        Flow_Deinit();
        lv_deinit();
        Ui_ScreensForget();
        Ui_UseScreenSet(nullptr);
        Gui_Forget();
        Ui_PopupForget();
    }

    // Runs fn in a task of its own while time passes (a test task blocked on
    // GuiMutex would stop virtual time).
    void Do(std::function<void()> fn)
    {
        static std::function<void()> s_fn;
        s_fn = std::move(fn);
        InTask([] { s_fn(); return int32_t(0); }, 500);
    }

    // Runs fn in a task of priority 12 while time passes; its answer.
    int32_t InTask(int32_t (*fn)(), uint32_t maxMs)
    {
        static int32_t (*s_fn)();
        static int32_t s_result;
        static bool s_done;
        s_fn = fn;
        s_done = false;
        xTaskCreate(
            [](void*) {
                s_result = s_fn();
                s_done = true;
                vTaskSuspend(nullptr);
            },
            "Caller", 4096, nullptr, 12, nullptr);
        for (uint32_t i = 0; i < maxMs && !s_done; i++)
            EXPECT_EQ(SimKernel_Advance(1), 0);
        EXPECT_TRUE(s_done);
        return s_result;
    }
};

TEST_F(GuiBoard, RunsDrawsCapturesAndStops)
{
    testing::internal::CaptureStdout();
    // Both panels drawn; the deferred screen 600 ms after both flushed.
    for (int i = 0; i < 400 && !(Gui_FlushCount(0) && Gui_FlushCount(1)); ++i)
        ASSERT_EQ(SimKernel_Advance(5), 0);
    ASSERT_GT(Gui_FlushCount(0), 0u);
    ASSERT_GT(Gui_FlushCount(1), 0u);
    EXPECT_EQ(Gui_LateScreenDone(), 0u);
    EXPECT_EQ(Ui_Object(kEdit_Parameter_R), nullptr);
    ASSERT_EQ(SimKernel_Advance(700), 0);
    EXPECT_EQ(Gui_LateScreenDone(), 1u);
    EXPECT_NE(Ui_Object(kEdit_Parameter_R), nullptr);
    EXPECT_TRUE(BoardLcd_DisplayOn(0));
    BoardLcd_SavePng(0, (std::string(FX_PNG_DIR) + "/gui_home_l.png").c_str());
    BoardLcd_SavePng(1, (std::string(FX_PNG_DIR) + "/gui_home_r.png").c_str());

    // A capture: the frame the panel shows, no flush to the panel.
    EXPECT_EQ(Ui_CaptureScreen(2, nullptr, nullptr, nullptr), -1);
    static const uint16_t* s_px;
    static uint32_t s_w, s_h;
    const uint32_t flushes = Gui_FlushCount(0);
    const int32_t r = InTask([] { return Ui_CaptureScreen(0, &s_px, &s_w, &s_h); }, 200);
    ASSERT_EQ(r, 0);
    EXPECT_EQ(s_w, 320u);
    EXPECT_EQ(s_h, 240u);
    EXPECT_GT(Gui_FlushCount(0), flushes);  // rendered into the capture
    int differ = 0;
    for (int y = 0; y < 240; ++y)
        for (int x = 0; x < 320; ++x)
            differ += s_px[y * 320 + x] != BoardLcd_Pixel(0, x, y);
    EXPECT_EQ(differ, 0);

    // A holder of GuiMutex: the capture gives up after 3000 ms.
    OS_SemTake(GuiMutex, uint32_t(-1));
    EXPECT_EQ(InTask([] { return Ui_CaptureScreen(1, &s_px, &s_w, &s_h); }, 3200), -9);
    // And the stop returns after 500 ms.
    EXPECT_EQ(InTask([] { Gui_Stop(); return int32_t(0); }, 700), 0);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("GUI task stop timeout"), std::string::npos) << out;
    OS_SemGive(GuiMutex);
}

// Settles the start-up: both panels drawn, the deferred screen made.
void Settle()
{
    for (int i = 0; i < 400 && !Gui_LateScreenDone(); ++i)
        ASSERT_EQ(SimKernel_Advance(10), 0);
    ASSERT_EQ(Gui_LateScreenDone(), 1u);
}

// A change of what Home shows, made as a link handler does (lock held).

TEST_F(GuiBoard, PatchChangeHoldsTheRenderUntilQuiet)
{
    // A change of what Home shows, made as a link handler does (lock held).
    auto ChangeHome = [this](int32_t rig) {
        static int32_t s_rig;
        s_rig = rig;
        Do([] {
            OS_SemTake(GuiMutex, uint32_t(-1));
            set_var_rig_number(s_rig);
            OS_SemGive(GuiMutex);
        });
    };
    Settle();
    ASSERT_EQ(SimKernel_Advance(100), 0);
    // A patch request whose answers come in pieces: nothing reaches the panels.
    IpcReq_PatchSelectReq(3);
    const uint32_t held = Gui_FlushCount(0);
    for (int32_t piece = 0; piece < 6; ++piece) {
        ChangeHome(piece + 10);
        Api_MarkPatchAnswer(uint32_t(piece));
        ASSERT_EQ(SimKernel_Advance(60), 0);
        EXPECT_EQ(Gui_FlushCount(0), held) << piece;
        EXPECT_EQ(Gui_HoldActive(), 1u);
    }
    ChangeHome(42);
    Api_MarkPatchAnswer(6);  // all in: the hold runs out after quiet passes
    ASSERT_EQ(SimKernel_Advance(15), 0);
    EXPECT_EQ(Gui_FlushCount(0), held);
    ASSERT_EQ(SimKernel_Advance(200), 0);
    EXPECT_EQ(Gui_HoldActive(), 0u);
    EXPECT_GT(Gui_FlushCount(0), held);
    // Drawn once, with the last state.
    const uint32_t after = Gui_FlushCount(0);
    ASSERT_EQ(SimKernel_Advance(200), 0);
    EXPECT_EQ(Gui_FlushCount(0), after);

    // A request within 150 ms of the last wait's end renders without a hold.
    IpcReq_PatchSelectReq(4);
    for (uint32_t b = 0; b < 7; ++b)
        Api_MarkPatchAnswer(b);
    ASSERT_EQ(SimKernel_Advance(20), 0);
    EXPECT_EQ(Api_IsPatchChangeWaiting(), 0u);
    IpcReq_PatchSelectReq(5);
    EXPECT_EQ(Api_IsPatchChangeRepeated(), 1u);
    ChangeHome(7);
    ASSERT_EQ(SimKernel_Advance(100), 0);
    EXPECT_EQ(Gui_HoldActive(), 0u);
    EXPECT_GT(Gui_FlushCount(0), after);
    // The link's wait ends here (its state outlives the test).
    for (uint32_t b = 0; b < 7; ++b)
        Api_MarkPatchAnswer(b);
    ASSERT_EQ(SimKernel_Advance(700), 0);
    EXPECT_EQ(Api_IsPatchChangeWaiting(), 0u);
    EXPECT_EQ(Api_IsPatchChangeRepeated(), 0u);
}

// The deferred right screen of the editor, when the editor comes first (by
// its own preparation, or made by the flow's screen change): made once, on the
// right display; the GUI task's later turn keeps it.
class GuiEarlyEditor : public GuiBoard, public testing::WithParamInterface<bool> {};

TEST_P(GuiEarlyEditor, MakesTheDeferredScreenOnlyOnce)
{
    static bool s_byFlow;
    s_byFlow = GetParam();
    ASSERT_EQ(SimKernel_Advance(50), 0);
    ASSERT_EQ(Gui_LateScreenDone(), 0u);
    ASSERT_EQ(Ui_Object(kEdit_Parameter_R), nullptr);
    Do([] {
        Gui_Lock("test");
        if (s_byFlow) {
            lv_display_set_default(Gui_Display(1));
            Ui_CreateScreenById(kEdit_Parameter_R);
            lv_display_set_default(Gui_Display(0));
        } else {
            Ui_PrepareEditView();
        }
        Gui_Unlock();
    });
    lv_obj_t* right = Ui_Object(kEdit_Parameter_R);
    ASSERT_NE(right, nullptr);
    EXPECT_EQ(lv_obj_get_display(right), Gui_Display(1));
    EXPECT_EQ(Gui_LateScreenDone(), s_byFlow ? 0u : 1u);
    ASSERT_EQ(SimKernel_Advance(3500), 0);
    EXPECT_EQ(Gui_LateScreenDone(), 1u);
    EXPECT_EQ(Ui_Object(kEdit_Parameter_R), right);
}

INSTANTIATE_TEST_SUITE_P(, GuiEarlyEditor, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& i) { return i.param ? "ByTheFlow" : "ByTheEditor"; });

int g_steps;
void CountSteps(int32_t n) { g_steps += n; }

TEST_F(GuiBoard, SingleStepsWithin30MsGoThroughOnce)
{
    g_steps = 0;
    EXPECT_EQ(Ui_RateLimitedStep(nullptr, 1), 0u);
    EXPECT_EQ(Ui_RateLimitedStep(CountSteps, 0), 0u);
    EXPECT_EQ(Ui_RateLimitedStep(CountSteps, 1), 1u);
    ASSERT_EQ(SimKernel_Advance(20), 0);
    EXPECT_EQ(Ui_RateLimitedStep(CountSteps, 1), 0u);
    EXPECT_EQ(Ui_RateLimitedStep(CountSteps, 3), 1u);  // larger turns are never held back
    ASSERT_EQ(SimKernel_Advance(30), 0);
    EXPECT_EQ(Ui_RateLimitedStep(CountSteps, -1), 1u);
    EXPECT_EQ(g_steps, 3);
}

}  // namespace

namespace {

int g_clicked[2];
uint32_t g_clickArg;
void Clicked(uint32_t arg)
{
    ++g_clicked[arg & 1];
    g_clickArg = arg;
}
int g_toastDone[2];
void ToastDone(uint32_t display) { ++g_toastDone[display & 1]; }

void Png(const char* name)
{
    for (int p = 0; p < 2; ++p)
        BoardLcd_SavePng(p, (std::string(FX_PNG_DIR) + "/" + name + (p ? "_r" : "_l") + ".png").c_str());
}

TEST_F(GuiBoard, PopupButtonsKeysAndClosing)
{
    Settle();
    const PopupButton five[] = {{"Cancel", Clicked, 10}, {"Save", Clicked, 11}, {"x", Clicked, 12},
                                {"y", Clicked, 13}, {"z", Clicked, 14}};
    g_clicked[0] = g_clicked[1] = 0;
    Do([&] { Ui_ShowPopup(0, 0, "Save", "Save the rig?", five, 5, 0); });
    EXPECT_EQ(Ui_IsPopupShown(), 1u);
    EXPECT_EQ(Ui_GetPopupButtonCount(), 2u);
    // A second popup while one is open is dropped.
    Do([&] { Ui_ShowPopup(0, 1, "Other", "text", five, 1, 0); });
    EXPECT_EQ(Ui_GetPopupButtonCount(), 2u);
    ASSERT_EQ(SimKernel_Advance(200), 0);
    Png("popup_two_buttons");
    EXPECT_TRUE(SnapshotMatches("popup_two_buttons_l", FX_GUI_SNAPSHOTS));
    EXPECT_TRUE(SnapshotMatches("popup_two_buttons_r", FX_GUI_SNAPSHOTS));
    // Enter without a shown selection and without scrolling does nothing.
    Ui_PopupKeyEnter();
    ASSERT_EQ(SimKernel_Advance(50), 0);
    EXPECT_EQ(Ui_IsPopupShown(), 1u);
    Ui_PopupKeyStep(5);  // one step: the selection shows and moves to button 1
    ASSERT_EQ(SimKernel_Advance(50), 0);
    EXPECT_EQ(Ui_PopupSelection(), 1);
    Ui_PopupKeyEnter();
    ASSERT_EQ(SimKernel_Advance(50), 0);
    EXPECT_EQ(Ui_IsPopupShown(), 0u);
    EXPECT_EQ(g_clicked[1], 1);
    EXPECT_EQ(g_clicked[0], 0);
    EXPECT_EQ(g_clickArg, 11u);

    // No buttons: closes after 3000 ms without a callback.
    Do([&] { Ui_ShowPopup(0, 1, nullptr, "Saved", nullptr, 0, 0); });
    ASSERT_EQ(SimKernel_Advance(2900), 0);
    EXPECT_EQ(Ui_IsPopupShown(), 1u);
    ASSERT_EQ(SimKernel_Advance(200), 0);
    EXPECT_EQ(Ui_IsPopupShown(), 0u);

    // Sticky: survives a screen load until closed.
    Do([&] { Ui_ShowPopup(2, 0, "Updating", "Please wait", nullptr, 0, 0); });
    Do([] {
        OS_SemTake(GuiMutex, uint32_t(-1));
        lv_display_set_default(Gui_Display(1));
        lv_screen_load(Ui_Object(kEdit_Parameter_R));
        lv_display_set_default(Gui_Display(0));
        OS_SemGive(GuiMutex);
    });
    ASSERT_EQ(SimKernel_Advance(4000), 0);
    EXPECT_EQ(Ui_IsPopupShown(), 1u);
    EXPECT_EQ(Ui_IsPopupSticky(), 1u);
    Do([] { Ui_ClosePopup(0); });
    EXPECT_EQ(Ui_IsPopupShown(), 0u);
}

TEST_F(GuiBoard, LongTextShrinksThenScrollsOntoTheButtons)
{
    Settle();
    const PopupButton ok[] = {{"OK", Clicked, 0}, {"Back", Clicked, 1}};
    Do([&] { Ui_ShowPopup(0, 1, "Note", "A text that needs two lines", ok, 2, 0); });
    EXPECT_EQ(Ui_PopupScrollBox(), nullptr);
    Do([] { Ui_ClosePopup(0); });
    std::string lines;
    for (int i = 0; i < 14; ++i)
        lines += "Line of the long text " + std::to_string(i) + "\n";
    Do([&] { Ui_ShowPopup(0, 1, "Help", lines.c_str(), ok, 2, 0); });
    ASSERT_NE(Ui_PopupScrollBox(), nullptr);
    EXPECT_EQ(Ui_PopupTextFont(), &INTER_18_regular);
    ASSERT_EQ(SimKernel_Advance(100), 0);
    Png("popup_scrolling");
    lv_obj_t* box = Ui_PopupScrollBox();
    Ui_PopupKeyStep(1);
    ASSERT_EQ(SimKernel_Advance(40), 0);
    EXPECT_EQ(lv_obj_get_scroll_y(box), 24);
    EXPECT_EQ(Ui_PopupSelection(), -1);
    for (int i = 0; i < 60 && Ui_PopupSelection() < 0; ++i) {
        Ui_PopupKeyStep(1);
        ASSERT_EQ(SimKernel_Advance(40), 0);
    }
    EXPECT_EQ(Ui_PopupSelection(), 0);  // past the bottom: button 0
    Ui_PopupKeyStep(-1);
    ASSERT_EQ(SimKernel_Advance(40), 0);
    EXPECT_EQ(Ui_PopupSelection(), -1);  // back to scrolling
    Do([] { Ui_ClosePopup(0); });
}

// The labels' texts under obj, depth first.
void Texts(lv_obj_t* obj, std::vector<std::string>* out)
{
    if (lv_obj_check_type(obj, &lv_label_class))
        out->push_back(lv_label_get_text(obj));
    for (uint32_t i = 0; i < lv_obj_get_child_count(obj); ++i)
        Texts(lv_obj_get_child(obj, int32_t(i)), out);
}

TEST_F(GuiBoard, UsagePopupListsTheBudgetAndScrolls)
{
    Settle();
    const UsageSegment segs[] = {{"Reserved by the system", 10, 0x8E8E93, 1},
                                 {"Amp", 35, 0xFF383C, 0},
                                 {"Cabinet", 0, 0x0088FF, 0},
                                 {"Delay with a very long name that does not fit", 22, 0x34C759, 0},
                                 {"Reverb", 20, 0xAF52DE, 0}};
    const PopupButton ok[] = {{"OK", Clicked, 6}};
    g_clicked[0] = 0;
    Do([&] { Ui_ShowUsagePopup(1, "Effect Usage", 87, 100, segs, 5, ok, 1, 0); });
    ASSERT_EQ(Ui_IsPopupShown(), 1u);
    EXPECT_EQ(Ui_IsPopupSticky(), 0u);
    Do([&] { Ui_ShowPopup(0, 0, "Other", "text", ok, 1, 0); });  // one popup at a time
    EXPECT_EQ(Ui_GetPopupButtonCount(), 1u);
    lv_obj_t* c = Ui_PopupScrollBox();
    ASSERT_NE(c, nullptr);
    std::vector<std::string> texts;
    Texts(c, &texts);
    const std::vector<std::string> want = {"Reserved by the system", "10 %", "Used: 87 % / 100 %", "Amp", "35 %",
                                           "Cabinet", "0 %", "Delay with a very long name that does not fit",
                                           "22 %", "Reverb", "20 %"};
    EXPECT_EQ(texts, want);
    // legend, line, total, bar, four legends; the bar: 4 parts, 3 separators, the unused 13 %
    ASSERT_EQ(lv_obj_get_child_count(c), 8u);
    lv_obj_t* bar = lv_obj_get_child(c, 3);
    EXPECT_EQ(lv_obj_get_child_count(bar), 8u);
    EXPECT_EQ(lv_obj_get_height(bar), 10);
    ASSERT_EQ(SimKernel_Advance(200), 0);
    Png("popup_usage");
    // the parts share the bar by their values (an empty one counts as 1)
    EXPECT_GT(lv_obj_get_width(lv_obj_get_child(bar, 0)), lv_obj_get_width(lv_obj_get_child(bar, 6)));
    EXPECT_GT(lv_obj_get_width(lv_obj_get_child(bar, 2)), 0);
    for (int i = 0; i < 60 && Ui_PopupSelection() < 0; ++i) {
        Ui_PopupKeyStep(1);
        ASSERT_EQ(SimKernel_Advance(40), 0);
    }
    EXPECT_EQ(Ui_PopupSelection(), 0);
    Ui_PopupKeyEnter();
    ASSERT_EQ(SimKernel_Advance(50), 0);
    EXPECT_EQ(Ui_IsPopupShown(), 0u);
    EXPECT_EQ(g_clicked[0], 1);
}

TEST_F(GuiBoard, ToastsAndTheBusyOverlay)
{
    Settle();
    g_toastDone[0] = g_toastDone[1] = 0;
    Do([&] { Ui_ShowToastLocked(1, "Tap Tempo", "120 BPM", 0, ToastDone, 0); });
    Do([&] { Ui_ShowToastLocked(0, nullptr, "Saved", -1, ToastDone, 0); });
    Do([&] { Ui_ShowToastLocked(0, nullptr, nullptr, 0, ToastDone, 0); });  // no text: ignored
    EXPECT_EQ(Ui_GetToastKind(1), 1u);
    ASSERT_EQ(SimKernel_Advance(100), 0);
    Png("toast");
    ASSERT_EQ(SimKernel_Advance(1850), 0);
    EXPECT_NE(Ui_ToastBox(1), nullptr);
    ASSERT_EQ(SimKernel_Advance(100), 0);
    EXPECT_EQ(Ui_ToastBox(1), nullptr);
    EXPECT_EQ(g_toastDone[1], 1);
    ASSERT_EQ(SimKernel_Advance(5000), 0);
    EXPECT_NE(Ui_ToastBox(0), nullptr);  // -1: no time-out
    Do([&] { Ui_CloseToast(0, 0); });
    EXPECT_EQ(g_toastDone[0], 0);  // an explicit close calls nothing

    // A timed busy overlay does not replace an untimed one.
    Do([&] { Ui_BusyOverlayBegin(0, 0); });
    ASSERT_EQ(SimKernel_Advance(100), 0);
    Png("busy_overlay");
    Do([&] { Ui_BusyOverlayBegin(500, 0); });
    ASSERT_EQ(SimKernel_Advance(800), 0);
    EXPECT_EQ(Ui_IsBusyOverlayShown(), 1u);
    Do([] { Ui_BusyOverlayFinish(0); });
    EXPECT_EQ(Ui_IsBusyOverlayShown(), 1u);
    Do([] { Ui_BusyOverlayEnd(0); });
    EXPECT_EQ(Ui_IsBusyOverlayShown(), 0u);
    Do([&] { Ui_BusyOverlayBegin(500, 0); });
    ASSERT_EQ(SimKernel_Advance(600), 0);
    EXPECT_EQ(Ui_IsBusyOverlayShown(), 0u);
}

// The first pass of the flow at start-up: it ends after three quiet ticks, or
// after 12 ticks or 700 ms of a flow that keeps changing the screens, which
// it reports.
struct BootCase {
    const char* name;
    bool restless;
    uint32_t tickMs;
    const char* line;  // nullptr: no report
};
void PrintTo(const BootCase& c, std::ostream* os) { *os << c.name; }

class GuiBoot : public GuiBoard, public testing::WithParamInterface<BootCase> {
protected:
    void SetUp() override
    {
        g_restless = GetParam().restless;
        g_tickMs = GetParam().tickMs;
        testing::internal::CaptureStdout();
        GuiBoard::SetUp();
    }
    void TearDown() override
    {
        g_restless = false;
        g_tickMs = 0;
        GuiBoard::TearDown();
    }
};

TEST_P(GuiBoot, FirstPassEndsQuietOrReportsWhyNot)
{
    ASSERT_EQ(SimKernel_Advance(1000), 0);
    g_restless = false;
    g_tickMs = 0;
    ASSERT_EQ(SimKernel_Advance(100), 0);
    const std::string out = testing::internal::GetCapturedStdout();
    const std::string head = "[GUI] boot flow not settled (";
    const size_t at = out.find(head);
    if (!GetParam().line) {
        EXPECT_EQ(at, std::string::npos) << out;
    } else {
        EXPECT_NE(out.find(head + GetParam().line + ")"), std::string::npos) << out;
        EXPECT_EQ(out.find(head, at + 1), std::string::npos) << out;  // once
    }
    // The port runs on and draws whatever the first pass did.
    EXPECT_GT(Gui_FlushCount(0), 0u);
    EXPECT_GT(Gui_FlushCount(1), 0u);
}

INSTANTIATE_TEST_SUITE_P(, GuiBoot,
                         testing::Values(BootCase{"Quiet", false, 0, nullptr},
                                         BootCase{"SlowButQuiet", false, 100, nullptr},
                                         BootCase{"Restless", true, 0, "12tick 0ms"},
                                         BootCase{"RestlessAndSlow", true, 100, "7tick 700ms"}),
                         [](const testing::TestParamInfo<BootCase>& i) { return std::string(i.param.name); });

}  // namespace
