#pragma once
// The described screens on two displays with the edit screens made, virtual
// milliseconds, and every channel-2 request the UI sends recorded.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "native_vars.h"
#include "panelfw/ui/gui/gui_standin.h"
#include "panelfw/ui/gui/ui_screens.h"
#include "panelfw/ui/edit/edit_objects.h"
#include "panelfw/ui/edit/edit_param.h"
#include "panelfw/ui/edit/menu_slider.h"
#include "panelfw/Core/ipc.h"
#include "ui_gen_screens.h"

struct SentRequest {
    uint32_t cmd;
    std::vector<uint32_t> words;
    std::vector<uint8_t> bytes;
};
extern std::vector<SentRequest> g_Sent;
extern uint32_t g_Ms;

class EditFixture : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    // The commands sent since the last call (and forgets them).
    std::vector<uint32_t> Cmds();
    std::vector<SentRequest> Take();
    // Unit u: an effect (icon 2) or a splitter.
    void SetUnit(int32_t u, int32_t icon, const char* name = "icon_drive");
    void Advance(uint32_t ms) { g_Ms += ms; }
    lv_display_t* disp[2];
    std::vector<uint8_t> buf[2];
};
