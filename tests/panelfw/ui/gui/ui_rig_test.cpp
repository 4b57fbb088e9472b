// The panel firmware in this process with the link peer as fxcore: start-up
// draws Home on both panels; with the peer's twelve-parameter unit a tap on
// unit 0 opens the editor with its rows and picture, saved and compared, and
// a turn in adjust mode changes the level; with the peer's programs a rig
// change by footswitches 3+4 undoes the single press first, however long the
// Main task is held between its two sends.
#include "support/panel_ui_rig.h"

#include "native_vars.h"
#include "panelfw/Core/ipc.h"
#include "panelfw/Core/ipc_req.h"
#include "support/snapshot.h"
#include "ui_gen_screens.h"

#include <atomic>
#include <cstring>
#include <string>

// The link's sends and channel-2 dispatch go through the linker's wrap: when
// armed, the Main task is held right after it queued the rig-step request
// (PatchInfoGet 1) until the test lets it go, and the arrival of the answer to
// that request at the link handler is noted.
namespace {
std::atomic<bool> s_HoldArmed{false}, s_MainHeld{false}, s_StepAnswered{false};
SemaphoreHandle_t s_Release;
}  // namespace

extern "C" {
int32_t __real__Z8Ipc_SendjPK9IpcMsgRef(uint32_t ch, const IpcMsgRef* msg);
void __real__Z15Ipc_DispatchCh2PK9IpcMsgRefPKhj(const IpcMsgRef* ref, const uint8_t* payload, uint32_t length);

int32_t __wrap__Z8Ipc_SendjPK9IpcMsgRef(uint32_t ch, const IpcMsgRef* msg)
{
    // Held from the send on: the answer may come (higher-priority tasks take
    // it) before Main gets to its wait, and counts all the same.
    const bool hold = ch == IPC_CH_UI && msg && msg->cmd == 31 && msg->length == 4 &&
                      IpcMessage_ReadU32(msg->payload) == 1 && std::strcmp(pcTaskGetName(nullptr), "Main") == 0 &&
                      s_HoldArmed.exchange(false);
    if (hold)
        s_MainHeld = true;
    const int32_t rc = __real__Z8Ipc_SendjPK9IpcMsgRef(ch, msg);
    if (hold) {
        xSemaphoreTake(s_Release, portMAX_DELAY);
        s_MainHeld = false;
    }
    return rc;
}

void __wrap__Z15Ipc_DispatchCh2PK9IpcMsgRefPKhj(const IpcMsgRef* ref, const uint8_t* payload, uint32_t length)
{
    if (ref && ref->cmd == 31 && ref->kind == RES && s_MainHeld)
        s_StepAnswered = true;
    __real__Z15Ipc_DispatchCh2PK9IpcMsgRefPKhj(ref, payload, length);
}
}

namespace {

int32_t Var(int32_t id) { return NativeVarTable[id].get_int(); }

class HomeRig : public PanelUiRig {};

TEST_F(HomeRig, StartUpDrawsHomeOnBothPanels)
{
    Advance(1000);
    int32_t mode = -1;
    Locked([&] { mode = get_var_ui_mode(); });
    EXPECT_EQ(mode, 0);
    SavePanels("rig_home");
    EXPECT_TRUE(PanelsMatch("rig_home", FX_GUI_SNAPSHOTS));
}

class FixtureRig : public PanelUiRig {
protected:
    std::string PeerArgs() const override { return "fixture"; }
};

TEST_F(FixtureRig, ATapOnUnitZeroOpensItsRowsAndPicture)
{
    // the chain from the peer: unit 0 is a drive
    ASSERT_TRUE(AdvanceUntil([] { return Var(kVar_slot_icon_index_1) == 3; }, 5000)) << PeerLog();
    Control("touch 0 53 80");
    Advance(30);
    Control("untouch 0");
    ASSERT_TRUE(AdvanceUntil([] { return get_var_ui_mode() == 1 && get_var_param_count() == 12; }, 5000))
        << PeerLog();
    Advance(1500);
    std::string name;
    int32_t level = -1, rows = -1;
    Locked([&] {
        name = get_var_unit_type_name();
        level = Var(kVar_param_value_1);
        rows = get_var_param_count();
    });
    EXPECT_EQ(name, "Demo Boost");
    EXPECT_EQ(level, 1200);
    EXPECT_EQ(rows, 12);
    SavePanels("rig_edit_fixture");
    EXPECT_TRUE(PanelsMatch("rig_edit_fixture", FX_GUI_SNAPSHOTS));
    // focus on Level, a push for adjust mode, a turn down: the peer's answer moves the row
    Control("turn +1");
    Advance(300);
    Control("press button");
    Advance(100);  // past the debounce
    Control("release button");
    Advance(300);
    Control("turn -3");
    EXPECT_TRUE(AdvanceUntil([] { return Var(kVar_param_value_1) < 1200; }, 3000)) << PeerLog();
}

class ProgramRig : public PanelUiRig {
protected:
    std::string PeerArgs() const override { return "programs"; }

    // Lets time pass until ok() (read without GuiMutex, which a held Main task keeps).
    bool AdvanceUntilUnlocked(const std::function<bool()>& ok, uint32_t maxMs)
    {
        for (uint32_t t = 0; t < maxMs && !HasFatalFailure(); ++t) {
            if (ok())
                return true;
            Advance(1);
        }
        return ok();
    }

    // Where line stands in the peer's log after the start offset, npos when not there.
    size_t PeerLine(const std::string& line, size_t from) const { return PeerLog().find(line + "\n", from); }
};

TEST_F(ProgramRig, APairUndoesTheSinglePressBeforeTheRigChangeWhenMainIsHeldBetweenItsSends)
{
    // rig 0 with its program A (the peer's rig n keeps program n % 4)
    ASSERT_TRUE(AdvanceUntil([] { return get_var_rig_number() == 0 && get_var_program_number() == 0; }, 5000))
        << PeerLog();
    const size_t start = PeerLog().size();
    s_Release = xSemaphoreCreateBinary();
    s_HoldArmed = true;
    // footswitch 3 alone selects program C; footswitch 4 20 ms later makes the pair
    Cmd("press fsw3");
    Advance(20);
    Cmd("press fsw4");
    // the pair's rig-step request is out and Main is held before its undo;
    // fxcore's answer to the request reaches the panel in the meantime
    ASSERT_TRUE(AdvanceUntilUnlocked([] { return s_MainHeld.load(); }, 3000)) << PeerLog();
    ASSERT_TRUE(AdvanceUntilUnlocked([] { return s_StepAnswered.load(); }, 60000)) << PeerLog();
    xSemaphoreGive(s_Release);
    ASSERT_TRUE(AdvanceUntilUnlocked([&] { return PeerLine("rig 1 loaded with program 1", start) != std::string::npos; },
                                     60000))
        << PeerLog();
    Cmd("release fsw3 fsw4");
    // fxcore saw the single press, then the undo on rig 0, then the rig change:
    // rig 0's file keeps program A and rig 1 comes with its own program
    const size_t press = PeerLine("rig 0 program 2", start);
    const size_t undo = PeerLine("rig 0 program 0 (direct)", start);
    const size_t kept = PeerLine("rig 0 kept program 0", start);
    EXPECT_NE(press, std::string::npos) << PeerLog().substr(start);
    EXPECT_NE(undo, std::string::npos) << PeerLog().substr(start);
    EXPECT_NE(kept, std::string::npos) << PeerLog().substr(start);
    EXPECT_LT(press, undo) << PeerLog().substr(start);
    EXPECT_LT(undo, kept) << PeerLog().substr(start);
    EXPECT_EQ(PeerLine("rig 1 program 0 (direct)", start), std::string::npos) << PeerLog().substr(start);
    // the panel, once the answer to the undo is in, shows rig 1 with its program
    EXPECT_TRUE(AdvanceUntil(
        [] { return !Api_IsSceneSelectStored() && get_var_rig_number() == 1 && get_var_program_number() == 1; }, 5000))
        << PeerLog().substr(start);
}

}  // namespace
