// Keys injected from another task: each code one KEY event at the loaded
// screen's key object (none at the release reads), each then one flow step.
#include <gtest/gtest.h>

#include <vector>

#include "native_vars.h"
#include "panelfw/ui/gui/gui_standin.h"
#include "panelfw/ui/gui/ui_keypad.h"
#include "panelfw/ui/gui/ui_screens.h"
#include "platform/freertos/freertos.h"
#include "support/panel_sim_fixture.h"
#include "ui_gen_screens.h"
#include "support/panel/two_panels.h"

namespace {

uint32_t NoTime() { return 0; }
std::vector<uint32_t> g_keys;
int g_press, g_release;
void Press() { ++g_press; }
void Release() { ++g_release; }
void KeyWatch(lv_event_t* e)
{
    if (lv_event_get_code(e) == LV_EVENT_KEY)
        g_keys.push_back(lv_event_get_key(e));
}
SemaphoreHandle_t g_done;
void Injector(void*)
{
    Ui_InjectKey(kUiKeyFsw1On);
    Ui_InjectKey(kUiKeyFsw1Off);
    xSemaphoreGive(g_done);
    vTaskDelete(nullptr);
}

class GenInject : public PanelSimTest {};

TEST_F(GenInject, FromAnotherTaskOneKeyEventEach)
{
    lv_init();
    lv_tick_set_cb(NoTime);
    NativeVar_ResetAll();
    lv_display_t* disp[2];
    std::vector<uint8_t> buf[2];
    TwoPanels_Open(disp, buf);
    g_UiKeypad.keypad = Ui_CreateKeypad();
    lv_indev_set_group(g_UiKeypad.keypad, keypad_group);
    Ui_FlowInit();
    Ui_ActionTable()[40] = Press;
    Ui_ActionTable()[39] = Release;
    Ui_FlowTick();
    set_var_program_number(0);
    // the first step's shared change made and loaded Home_R: its key object holds the keys
    ASSERT_EQ(lv_group_get_focused(keypad_group), Ui_Object(kUiSlot_back_black_home_r));
    lv_obj_add_event_cb(Ui_Object(kUiSlot_back_black_home_r), KeyWatch, LV_EVENT_ALL, nullptr);
    g_done = xSemaphoreCreateBinary();
    ASSERT_EQ(xTaskCreate(Injector, "Main", 1024, nullptr, 11, nullptr), pdPASS);
    ASSERT_EQ(xSemaphoreTake(g_done, pdMS_TO_TICKS(1000)), pdTRUE);
    EXPECT_EQ(g_keys, (std::vector<uint32_t>{33, 34}));
    EXPECT_EQ(g_press, 1);    // the press's flow step ran
    EXPECT_EQ(g_release, 1);  // and the release's
    EXPECT_EQ(g_UiKeypad.pendingKey, 0u);
    Flow_Deinit();
    lv_deinit();
    Ui_ScreensForget();
    Ui_UseScreenSet(nullptr);
}

}  // namespace
