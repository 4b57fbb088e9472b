// The OnOff_Control (ui_mode 4) and Stomp_Assign (ui_mode 5) screens: which
// units the current program's on/off control switches, which unit the
// edited footswitch toggles.
#include "panelfw/ui/chain/assign.h"

#include "native_vars.h"
#include "panelfw/ui/gui/ui_helpers.h"
#include "panelfw/ui/gui/ui_steps.h"
#include "panelfw/ui/chain/stomp.h"
#include "panelfw/ui/home/box_touch.h"
#include "panelfw/ui/home/chain_view.h"
#include "panelfw/ui/home/footswitch.h"
#include "panelfw/ui/home/home_actions.h"
#include "panelfw/ui/home/home_objects.h"
#include "panelfw/Core/ipc_req.h"
#include "panelfw/Core/log.h"
#include "panelfw/Core/ui_calls.h"

#include <cstdio>
#include <cstring>
#include <initializer_list>

void RigSet_NotifyStateChange(void);

namespace {

constexpr uint32_t kFootswitches = 4;

// Picks between the two screens' object names; a mode other than 5 is treated as the on/off
// control screen.
bool StompScreen() { return get_var_ui_mode() == 5; }

// Goes by the slot's icon name, not its type id, so a new routing unit with another icon would
// count as assignable.
bool Routing(int32_t u)
{
    return std::strcmp(UiChain_SlotIcon(u), "icon_splitter") == 0 || std::strcmp(UiChain_SlotIcon(u), "icon_mixer") == 0;
}

// A unit the screens can assign: an effect, not a splitter or mixer.
bool Assignable(int32_t u) { return u >= 0 && u < kChainUnits && UiChain_SlotCategory(u) != 0 && !Routing(u); }

// fmt must hold exactly one int conversion, and a name longer than 47 characters is cut and would
// not match its object.
lv_obj_t* Named(const char* fmt, int32_t n)
{
    char name[48];
    std::snprintf(name, sizeof name, fmt, static_cast<int>(n));
    return UiHome_Object(name);
}

// Footswitch box k (0..3) of the screen pair in use.
lv_obj_t* FootswitchBox(int32_t k)
{
    return Named(StompScreen() ? "onf_scene%d_1__bg" : "onf_scene%d__bg", k + 1);
}

void ShowNotAssignable()
{
    static const PopupButton ok[] = {{"OK", nullptr, 0}};
    Ui_ShowPopup(0, 1, "Not Assignable", "Splitter/Mixer has no on/off state.", ok, 1, 1);
}

void OnSlotClicked(lv_event_t* e)
{
    Ui_OnAssignSlotClicked(static_cast<int32_t>(reinterpret_cast<intptr_t>(lv_event_get_user_data(e))));
}

void OnLong(lv_event_t* e) { Ui_OnProgramBoxLongPressed(lv_event_get_current_target_obj(e), lv_event_get_indev(e)); }

// Removing the callback first keeps one handler per object when the screen is entered again.
void Hook(lv_obj_t* o, lv_event_cb_t cb, lv_event_code_t code, intptr_t data)
{
    if (!o)
        return;
    lv_obj_remove_event_cb(o, cb);
    lv_obj_add_event_cb(o, cb, code, reinterpret_cast<void*>(data));
}

// Bit k is set when footswitch k has function 0: functions 0, 3, 0, 0 give 0xD. The mask goes into
// the log line of Enter and decides nothing.
uint32_t AvailableMask()
{
    uint32_t m = 0;
    for (uint32_t k = 0; k < kFootswitches; ++k)
        if (Ui_FootswitchFunction(static_cast<int32_t>(k)) == 0)
            m |= 1u << k;
    return m;
}

void Enter(bool stomp)
{
    if (stomp) {
        Log_Print(0, "[StompMode] prepare edit_fsw=%d avail=0x%X cursor=%d\n",
                  static_cast<int>(get_var_assign_footswitch()), static_cast<unsigned>(AvailableMask()),
                  static_cast<int>(get_var_cursor_pos()));
        Ui_StompRefreshMarks();
        Ui_StompAssignLeds();
    }
    // The cursor starts on the first assignable unit, at unit index + 1. With units 0 and 1 empty
    // and an effect in unit 2, pos is 3; with none assignable it stays 0, the close button.
    int32_t pos = 0;
    for (int32_t u = 0; u < kChainUnits && pos == 0; ++u)
        if (Assignable(u))
            pos = u + 1;
    Ui_EndMarkedPress(pos);
    Ui_SetPendingView(2, get_var_assign_footswitch());
    for (int32_t k = 1; k <= 4; ++k)
        for (const char* fmt : {"home_scene%d__bg", "home_scene%d__label_scene", "onf_scene%d__bg",
                                "onf_scene%d__label_scene"})
            Hook(Named(fmt, k), OnLong, LV_EVENT_LONG_PRESSED, 0);
    Ui_HookProgramLabels(stomp ? 2 : 1);  // this pair's box labels, none scrolling
    const int32_t pair = stomp ? 4 : 3;
    for (int32_t n = 1; n <= kChainUnits; ++n) {
        char fmt[48];
        // The doubled percent sign survives this pass, so pair 4 gives a format starting
        // "fx%02d_4__", which Named fills with n. The hooked data is that 1-based n, as
        // Ui_OnAssignSlotClicked expects.
        std::snprintf(fmt, sizeof fmt, "fx%%02d_%d__panel_fxbox_onoff_control_dummy", static_cast<int>(pair));
        Hook(Named(fmt, n), OnSlotClicked, LV_EVENT_CLICKED, n);
    }
    if (stomp) {
        for (uint32_t k = 0; k < kFootswitches; ++k)
            IpcReq_StompAssignGet(k);
        Log_Print(0, "[StompMode] prepare done\n");
    }
}

}  // namespace

void Ui_ReleaseEmptyOnOffControl(void)
{
    // The check reads the units' local marks, so callers must clear a unit's mark before calling.
    // int_242 is reset before the state change is told, so that the notification finds the control
    // already released.
    const int32_t p = get_var_program_number();
    if (get_var_int_242() != p || UiChain_AnyOnfAssigned())
        return;
    set_var_int_242(-1);
    RigSet_NotifyStateChange();
    Ui_ApplySceneChange(p);
}

void Ui_StompAssignLeds(void) { Ui_RefreshFootswitchLeds(get_var_program_number()); }

void action_115(void) { Enter(false); }
void action_134(void) { Enter(true); }

void action_stomp_assign_select(void)
{
    Ui_StompRefreshMarks();
    Ui_StompAssignLeds();
    const int32_t f = get_var_assign_footswitch();
    if (f >= 0 && f < 4)
        Ui_MarkActiveScene(f);  // only the chosen box's label scrolls
}

void action_117(void)
{
    if (!get_var_cursor_visible()) {
        set_var_cursor_visible(1);
        return;
    }
    // Positions are 0 for close, 1 up to kChainUnits for units and 17 to 20 for the footswitch
    // boxes: 18 clicks box 1, named onf_scene2. The press clicks the same object a finger would,
    // so both take one path. A unit that is not assignable gets no click.
    Ui_StampPress();
    const int32_t pos = get_var_cursor_pos();
    if (pos == 0)
        Ui_ClickObject(UiHome_Object(StompScreen() ? "close_dummy_11" : "close_dummy_3"));
    else if (pos >= 1 && pos <= kChainUnits && Assignable(pos - 1))
        Ui_ClickObject(Named(StompScreen() ? "fx%02d_4__panel_fxbox_onoff_control_dummy"
                                           : "fx%02d_3__panel_fxbox_onoff_control_dummy",
                             pos));
    else if (pos >= 17 && pos <= 20)
        Ui_ClickObject(FootswitchBox(pos - 17));
}

void action_137(void)
{
    const int32_t k = get_var_touched_footswitch();
    if (k >= 0 && k <= 3)
        Ui_ClickObject(FootswitchBox(k));
}

void Ui_AssignCursorStep(int32_t delta)
{
    // Lists the positions the cursor may stop at, skipping empty and routing units. With units 0
    // and 3 assignable it is 0, 1, 4, 17, 18, 19, 20; from 4 the next entry is 17.
    int32_t ring[1 + kChainUnits + 4];
    int32_t n = 0;
    ring[n++] = 0;
    for (int32_t u = 0; u < kChainUnits; ++u)
        if (Assignable(u))
            ring[n++] = u + 1;
    for (int32_t p = 17; p <= 20; ++p)
        ring[n++] = p;
    // A cursor standing on a position no longer in the ring counts as being on the close button.
    int32_t index = 0;
    for (int32_t i = 0; i < n; ++i)
        if (ring[i] == get_var_cursor_pos())
            index = i;
    set_var_cursor_pos(ring[Ui_StepIndex(index, n, delta, 0)]);
}

void Ui_OnAssignSlotClicked(int32_t n)
{
    // While a press is recent the cursor keeps its place and stays visible. Otherwise a touch
    // hides it, and moves it if the unit can be assigned.
    if (Ui_IsRecentPress())
        return;
    set_var_cursor_visible(0);
    if (Assignable(n - 1))
        set_var_cursor_pos(n);
}

void action_043(void)
{
    const int32_t u = get_var_touched_slot();
    if (u < 0 || u >= kChainUnits)
        return;
    if (StompScreen()) {
        // An empty slot is ignored silently, while a splitter or mixer gets the popup.
        if (Routing(u) && UiChain_SlotCategory(u) != 0) {
            ShowNotAssignable();
            return;
        }
        if (!Assignable(u))
            return;
        const int32_t f = get_var_assign_footswitch();
        // Choosing the footswitch's present target clears it, another unit replaces it. No local
        // mark is changed here; the targets of all four footswitches are asked for again instead.
        if (Ui_GetFootswitchTarget(static_cast<uint32_t>(f)) == u)
            IpcReq_StompAssignClear(static_cast<uint32_t>(f), static_cast<uint32_t>(u));
        else
            IpcReq_StompAssignSet(static_cast<uint32_t>(f), static_cast<uint32_t>(u));
        for (uint32_t k = 0; k < kFootswitches; ++k)
            IpcReq_StompAssignGet(k);
        return;
    }
    if (UiChain_SlotCategory(u) == 0)
        return;
    if (Routing(u)) {
        ShowNotAssignable();
        return;
    }
    const int32_t p = get_var_program_number();
    // Unlike the stomp branch, the local mark is flipped at once without waiting for an answer. It
    // must happen before the release check: taking off the last assigned unit is what lets the
    // engaged control be released.
    const bool a = UiChain_SlotOnfAssigned(u);
    if (a)
        IpcReq_OnOffAssignRemove(static_cast<uint32_t>(p), static_cast<uint32_t>(u));
    else
        IpcReq_OnOffAssignSet(static_cast<uint32_t>(p), static_cast<uint32_t>(u));
    UiChain_SetSlotOnfAssigned(u, !a);
    Ui_ReleaseEmptyOnOffControl();
}

void Ui_RegisterAssignActions(void (**t)(void))
{
    t[43] = action_043;
    t[115] = action_115;
    t[117] = action_117;
    t[134] = action_134;
    t[135] = action_stomp_assign_select;
    t[137] = action_137;
}
