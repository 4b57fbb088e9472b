// The GUI port: touch ownership, the temporary-mode cancel and idle check,
// then the port on the board in virtual time (the task, flushes to the
// panels, the deferred screen, the frame capture, the stop).
#include "panelfw/Core/UI/GUI/gui.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "native_vars.h"
#include "panelfw/Core/UI/GUI/ui_screens.h"
#include "panelfw/Core/os.h"
#include "panelfw/Core/port_pins.h"
#include "panelfw/Core/spi.h"
#include "platform/freertos/sim_kernel.h"
#include "platform/panel_board/board_lcd.h"
#include "support/panel_sim_fixture.h"
#include "ui_gen_screens.h"

namespace {

int g_kbdRefresh;
}  // namespace

// Strong in place of the recording stand-ins (the core's recorder also
// defines native variables, which the screens' own table holds here).
void Kbd_Refresh(void) { ++g_kbdRefresh; }
void Ui_SetRequestedScene(int32_t) {}
uint32_t Ui_FootswitchTargetMissing(uint32_t) { return 0; }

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

class GuiBoard : public PanelSimTest {
protected:
    void SetUp() override
    {
        PanelSimTest::SetUp();
        if (HasFatalFailure())
            return;
        SimKernel_SetIrqHandler(112, Spi0_IrqHandler);
        SimKernel_SetIrqHandler(139, Spi1_IrqHandler);
        Port_InitPins();
        ASSERT_EQ(Spi_InitPanels(), 0);
        NativeVar_ResetAll();
        Ui_UseScreenSet(&UiGenScreenSet);
        static bool done;
        done = false;
        xTaskCreate(
            [](void*) {
                Gui_Init();
                done = true;
                vTaskSuspend(nullptr);
            },
            "Main", 4096, nullptr, 13, nullptr);
        for (int i = 0; i < 2000 && !done; i++)
            ASSERT_EQ(SimKernel_Advance(1), 0);
        ASSERT_TRUE(done);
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

}  // namespace
