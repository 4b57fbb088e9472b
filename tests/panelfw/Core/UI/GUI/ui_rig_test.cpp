// The panel firmware in this process with the link peer as fxcore: start-up
// draws Home on both panels; with the peer's twelve-parameter unit a tap on
// unit 0 opens the editor with its rows and picture, saved and compared, and
// a turn in adjust mode changes the level.
#include "support/panel_ui_rig.h"

#include "native_vars.h"
#include "support/snapshot.h"
#include "ui_gen_screens.h"

#include <string>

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

}  // namespace
