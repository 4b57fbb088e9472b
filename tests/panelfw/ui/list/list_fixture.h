#pragma once
// The described list screens on two displays, their flow and the native
// variables, with the test as fxcore at the far end of the link.
#include "native_vars.h"
#include "panelfw/ui/gui/gui_standin.h"
#include "panelfw/ui/gui/ui_helpers.h"
#include "panelfw/ui/gui/ui_keypad.h"
#include "panelfw/ui/gui/ui_popup.h"
#include "panelfw/ui/gui/ui_screens.h"
#include "panelfw/ui/edit/edit_objects.h"
#include "panelfw/ui/home/home_actions.h"
#include "panelfw/ui/list/kbd.h"
#include "panelfw/ui/list/ui_list.h"
#include "panelfw/Core/reply/api_reply.h"
#include "panelfw/Core/ipc.h"
#include "tests/support/panel_ui_record/ui_record.h"
#include "ui_gen_screens.h"
#include "support/panel/link_fixture.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

namespace listtest {

extern uint32_t g_ms, g_stamp;
extern bool g_stamped;
void Press();  // the encoder press stamp (as the GUI port stamps it)

constexpr uint32_t kPatchNameRead = 64, kPatchListGet = 65, kPatchStoreReq = 66, kPatchMove = 67,
                   kPatchNameSet = 68, kProgramCopy = 69, kProgramMove = 70, kProgramNameSet = 71,
                   kPatchSelectReq = 26, kPatchInit = 28, kPatchUnitListGet = 29, kPatchNameGet = 30,
                   kPatchInfoGet = 31, kSceneSelect = 35, kSceneParamGet = 38, kCurrentSceneGet = 34,
                   kOnOffAssignGet = 43, kSceneSlotModeGet = 41;

struct Req {
    uint32_t cmd;
    std::vector<uint8_t> payload;
    uint32_t Word(size_t i) const
    {
        return payload.size() >= 4 * (i + 1) ? IpcMessage_ReadU32(&payload[4 * i]) : 0xFFFFFFFFu;
    }
    std::string Text(size_t off) const
    {
        return off < payload.size() ? std::string(reinterpret_cast<const char*>(&payload[off])).substr(0, 32) : "";
    }
};
using Reqs = std::vector<Req>;
using Cmds = std::vector<std::pair<uint32_t, uint32_t>>;  // command and first word

class ListScreens : public PanelLinkTest {
protected:
    void SetUp() override;
    void TearDown() override;
    Reqs Requests();
    // The requests as command and first word (without the save Home asks for when it is left).
    Cmds Sent2();
    // One flow step and the right display's screen.
    void Tick();
    void Timers(uint32_t ms);
    // Rig names "Rig NNN" in the cache and 200 rigs.
    void FillRigs(int32_t count = 200);
    void OpenRigList(int32_t rig);
    void OpenProgramList(bool fromHome);
    void Turn(void (*action)(), int32_t delta);
    // Loads a right screen on its own (as the flow's change does, the left one kept).
    void ShowRight(int32_t id, const char* name);
    // Presses popup button k (0 or 1).
    void PopupButton(int32_t k);
    lv_obj_t* Obj(const char* name) { return Ui_ObjectNamed(name); }
    void Click(lv_obj_t* o)
    {
        ASSERT_NE(o, nullptr);
        lv_obj_send_event(o, LV_EVENT_CLICKED, nullptr);
    }
    bool Hidden(const char* name)
    {
        lv_obj_t* o = Obj(name);
        return !o || lv_obj_has_flag(o, LV_OBJ_FLAG_HIDDEN);
    }
    lv_display_t* disp_[2] = {};
    std::vector<uint8_t> buf_[2];
};

}  // namespace listtest
