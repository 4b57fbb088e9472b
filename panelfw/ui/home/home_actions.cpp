// Home's actions and the returns to Home.
#include "panelfw/ui/home/home_actions.h"

#include "panelfw/ui/edit/edit_home.h"
#include "panelfw/ui/edit/edit_later.h"
#include "panelfw/ui/gui/ui_screens.h"
#include "panelfw/ui/home/chain_view.h"
#include "panelfw/ui/home/footswitch.h"
#include "panelfw/ui/home/home_logic.h"
#include "panelfw/ui/home/home_objects.h"
#include "panelfw/ui/tuner/tuner.h"
#include "panelfw/Core/ipc_req.h"
#include "panelfw/Core/led.h"
#include "panelfw/Core/os.h"
#include "panelfw/Core/power.h"
#include "panelfw/Core/ui_calls.h"

#include <cstdio>

namespace {

// What a push of the panel button leaves for its release or long push. pushedBox is the footswitch
// (0 to 3) whose box was pushed, or -1. The stomp fields are read only while pushedBox is set, and
// RecordStomp renews the target in that same push, so an older one is not reused.
struct HomePush {
    int32_t pushedBox = -1;
    uint8_t unitPushPending = 0;
    int32_t stompTarget = -1;
    uint32_t stompTargetOn = 0;
} s_push;

// A non-null returnTimer is taken for a live LVGL timer, so whoever deletes the timer must clear
// the pointer with it.
struct ReturnHome {
    int32_t returnCount = 0;
    lv_timer_t* returnTimer = nullptr;
} s_return;

const char* const kUnitBoxes[14] = {"fx01_1", "fx02_1", "fx03_1", "fx04_1", "fx05_1", "fx06_1", "fx07_1",
                                    "fx08_1", "fx09_1", "fx10_1", "fx11_1", "fx12_1", "fx13_1", "fx14_1"};

lv_obj_t* Named(const char* fmt, int32_t n)
{
    char name[64];
    std::snprintf(name, sizeof name, fmt, static_cast<int>(n));
    return UiHome_Object(name);
}

// The program box background of footswitch k: the stage item's with the
// stage view in, else the Home box's.
lv_obj_t* ProgramBox(int32_t k)
{
    // Each stage screen numbers its two items from 1, so footswitch 2 is item 1 of stageview_r and
    // footswitch 3 is item 2, while Home counts home_scene1 to home_scene4.
    if (get_var_stage_view_shown() == 1)
        return Named(k < 2 ? "stageview_l__stage_view_item_%d__bg_2" : "stageview_r__stage_view_item_%d__bg_2",
                     k % 2 + 1);
    return Named("home_scene%d__bg", k + 1);
}

lv_obj_t* UnitBox(int32_t unit)
{
    char name[40];
    std::snprintf(name, sizeof name, "%s__panel_fxbox_dummy", kUnitBoxes[unit]);
    return UiHome_Object(name);
}

void Send(lv_obj_t* obj, lv_event_code_t code)
{
    if (obj)
        lv_obj_send_event(obj, code, nullptr);
}

// Target record of a stomp press (as the touch path keeps it).
void RecordStomp(int32_t k)
{
    // Cleared first, so that a footswitch that does not stomp leaves -1, which sends a later long
    // push to Ui_ArmRepress instead of the effect on/off request.
    s_push.stompTarget = -1;
    Ui_SetRepressEngaged(get_var_int_242());
    if (Ui_FootswitchStomps(k)) {
        const int32_t t = Ui_GetFootswitchTarget(static_cast<uint32_t>(k));
        if (t >= 0 && t < kChainUnits) {
            s_push.stompTarget = t;
            // Read before action_home_push sends the click, so this is the state from before the
            // press, which a long push can send back.
            s_push.stompTargetOn = static_cast<uint32_t>(UiChain_SlotVar(t));
        }
    }
}

void ReleasePushedBox()
{
    // A long push releases the box itself; the button release that follows finds -1 here and sends
    // nothing twice.
    if (s_push.pushedBox < 0)
        return;
    IpcReq_SceneSlotPrev(static_cast<uint32_t>(s_push.pushedBox));
    s_push.pushedBox = -1;
    IpcReq_PatchUnitListGet(static_cast<uint32_t>(get_var_rig_number()));
}

void ClosePopupIntoCursor()
{
    const int32_t k = get_var_fsw_popup_index();
    if (k < 0)
        return;
    set_var_fsw_popup_index(-1);
    Ui_SetPendingView(0, 0);
    // Moves the cursor from the popup's positions 240 and 241 to the box the popup belonged to:
    // footswitch 2 gives position 19.
    if (k <= 3)
        set_var_cursor_pos(17 + k);
}

void EditReturnTick(lv_timer_t* t)
{
    --s_return.returnCount;
    if (get_var_ui_mode() == 1) {
        lv_timer_delete(t);
        s_return.returnTimer = nullptr;
        Ui_ClearPendingEditSlot();
        Ui_ReturnHome();
        Ui_BlankEnd(1);
    } else if (s_return.returnCount <= 0) {
        lv_timer_delete(t);
        s_return.returnTimer = nullptr;
    }
}

// The mode travels in the user-data pointer and is compared again when the call runs, so a view
// that was left in the meantime is not sent Home.
void ReturnAsync(void* mode) { Ui_ReturnHomeIfMode(static_cast<int32_t>(reinterpret_cast<intptr_t>(mode))); }

}  // namespace

void action_home_enter(void)
{
    Tuner_StopIfRunning();
    Ui_RestartLabelScroll("Home_L");
    Ui_RestartLabelScroll("Home_R");
    Ui_HookProgramLabels(0);
    Ui_HookRigNameLabel();
    set_var_fsw_popup_index(-1);
    Ui_EndMarkedPress(Ui_TakePendingView());
    Ui_HomeFocusSnap();
    Ui_HookHomeTouch();
    Ui_ResetRigMenuEdit();
    Led_EnablePolicies();
    Ui_RefreshLeds();
    Ui_RefreshFootswitchLeds(get_var_program_number());
    const uint32_t rig = static_cast<uint32_t>(get_var_rig_number());
    IpcReq_PatchUnitListGet(rig);
    IpcReq_PatchNameGet(rig);
    IpcReq_PatchListGet(rig);
    Ui_RequestFootswitchStates();
    IpcReq_OnOffAssignGet(static_cast<uint32_t>(get_var_program_number()));
    Ui_ShowSaveButton(0);
    IpcReq_AutoSaveGet();
    UiChain_ShowPendingRoutingWarning();
    set_var_power_status(static_cast<int32_t>(Power_GetSupplyState()));
}

void action_home_autosave(void) { IpcReq_AutoSaveNow(); }

void action_home_unloaded(void)
{
    ClosePopupIntoCursor();
    if (!Ui_IsRecentPress())
        set_var_cursor_visible(0);
}

// With the cursor hidden, a push only shows it. Otherwise most targets are clicked at once, but a
// unit box waits for the release, because a long push there must send a long press instead of a
// short click.
void action_home_push(void)
{
    if (get_var_fsw_popup_index() >= 0) {
        if (get_var_cursor_visible() == 0) {
            set_var_cursor_visible(1);
            return;
        }
        Ui_StampPress();
        const int32_t k = get_var_fsw_popup_index();
        Send(Named(get_var_cursor_pos() == 241 ? "fsw%d_popup__panel_onf_control" : "fsw%d_popup__panel_program_edit",
                   k + 1),
             LV_EVENT_CLICKED);
        return;
    }
    Ui_HomeFocusSnap();
    s_push.unitPushPending = 0;
    s_push.pushedBox = -1;
    if (get_var_cursor_visible() == 0) {
        set_var_cursor_visible(1);
        return;
    }
    const int32_t pos = get_var_cursor_pos();
    if (pos >= 3 && pos <= 16) {
        s_push.unitPushPending = 1;
    } else if (pos == 0 || pos == 1) {
        Ui_StampPress();
        Send(UiHome_Object(pos == 0 ? "menu_dummy" : "panel_rig_name_dummy"), LV_EVENT_CLICKED);
    } else if (pos == 2) {
        if (Ui_SaveButtonShown())
            Send(UiHome_Object("save_dummy_9"), LV_EVENT_CLICKED);
    } else if (pos >= 17 && pos <= 20) {
        const int32_t k = pos - 17;
        lv_obj_t* box = ProgramBox(k);
        if (!box)
            return;
        // A box that stomps or holds the current program is remembered for the release; a box of
        // another program gets just the click, and its release sends nothing. RecordStomp must run
        // before that click, which can change the state it reads.
        if (Ui_FootswitchStomps(k)) {
            s_push.pushedBox = k;
            RecordStomp(k);
        } else if (Ui_FootswitchIsCurrentProgram(k)) {
            s_push.pushedBox = k;
            RecordStomp(k);
            // Paired with the IpcReq_SceneSlotPrev that ReleasePushedBox sends on the release or
            // long push.
            IpcReq_SceneSlotNext(static_cast<uint32_t>(k));
            IpcReq_PatchUnitListGet(static_cast<uint32_t>(get_var_rig_number()));
        }
        if (Ui_FootswitchFunction(k) == 3) {
            Ui_SetPendingView(2, k);
            Ui_KeepPendingView();
        }
        Send(box, LV_EVENT_CLICKED);
    }
}

void action_home_push_release(void)
{
    ReleasePushedBox();
    if (s_push.unitPushPending) {
        s_push.unitPushPending = 0;
        const int32_t pos = get_var_cursor_pos();
        // The cursor may have moved while the button was down, so the range is checked again
        // before position minus 3 indexes the unit boxes.
        if (pos >= 3 && pos <= 16) {
            Ui_StampPress();
            Send(UnitBox(pos - 3), LV_EVENT_SHORT_CLICKED);
        }
    }
}

void action_home_push_long(void)
{
    // Keeps the coming release from sending a short click on top of the long press.
    s_push.unitPushPending = 0;
    if (s_push.pushedBox >= 0) {
        const int32_t box = s_push.pushedBox;
        ReleasePushedBox();
        // Undoes the press: if unit 4 was on when pushed, stompTargetOn is 1 and the request asks
        // for unit 4 on again, whatever the click did. Without a stomp target, the box goes to the
        // re-press record instead.
        if (s_push.stompTarget >= 0) {
            IpcReq_EffectOnOffSet(static_cast<uint32_t>(s_push.stompTarget), s_push.stompTargetOn);
            IpcReq_PatchUnitListGet(static_cast<uint32_t>(get_var_rig_number()));
        } else {
            Ui_ArmRepress(box);
        }
        ClosePopupIntoCursor();
        return;
    }
    if (get_var_cursor_visible() == 0 || get_var_stage_view_shown() == 1)
        return;
    const int32_t pos = get_var_cursor_pos();
    if (pos >= 3 && pos <= 16) {
        Ui_StampPress();
        Send(UnitBox(pos - 3), LV_EVENT_LONG_PRESSED);
    } else if (pos >= 17 && pos <= 20) {
        const int32_t k = pos - 17;
        const int32_t f = Ui_FootswitchFunction(k);
        if (f != 0 && f != 3)
            return;
        if (f == 3) {
            Ui_SetPendingView(2, k);
            Ui_KeepPendingView();
        }
        Ui_StampPress();
        Send(ProgramBox(k), LV_EVENT_LONG_PRESSED);
    }
}

void action_fsw_popup_open(void)
{
    Ui_EndMarkedPress(240);
    const int32_t k = get_var_fsw_popup_index();
    if (k >= 0) {
        set_var_assign_footswitch(k);
        Ui_SetPendingView(2, k);
        Ui_KeepPendingView();
    }
}

void action_fsw_popup_close(void) { ClosePopupIntoCursor(); }
void Ui_ApplyPendingSelect(void) { ClosePopupIntoCursor(); }

bool Ui_TapTempoFocused(void)
{
    const int32_t pos = get_var_cursor_pos();
    return get_var_ui_mode() == 0 && get_var_fsw_popup_index() < 0 && get_var_cursor_visible() != 0 && pos >= 17 &&
           pos <= 20 && Ui_FootswitchFunction(pos - 17) == 1;
}

int32_t Ui_FootswitchOfObject(const lv_obj_t* obj)
{
    if (!obj)
        return -1;
    for (int32_t k = 0; k < 4; ++k) {
        lv_obj_t* roots[2] = {Named("home_scene%d", k + 1),
                              Named(k < 2 ? "stageview_l__stage_view_item_%d" : "stageview_r__stage_view_item_%d",
                                    k % 2 + 1)};
        // Climbs from the object through its parents, so a label inside home_scene3 gives 2. Roots
        // that do not exist are skipped, and an object outside all the boxes gives -1.
        for (lv_obj_t* root : roots)
            for (const lv_obj_t* o = obj; root && o; o = lv_obj_get_parent(o))
                if (o == root)
                    return k;
    }
    return -1;
}

// Without the cast to const the call would choose this same overload and recurse without end.
int32_t Ui_FootswitchOfObject(lv_obj_t* obj) { return Ui_FootswitchOfObject(static_cast<const lv_obj_t*>(obj)); }

void Ui_RefreshPowerStatus(void) { set_var_power_status(static_cast<int32_t>(Power_GetSupplyState())); }

void Ui_ReturnHome(void)
{
    lv_obj_t* l = UiHome_Object("home_l");
    lv_obj_t* r = UiHome_Object("home_r");
    lv_display_t* left = l ? lv_obj_get_display(l) : nullptr;
    lv_display_t* right = r ? lv_obj_get_display(r) : nullptr;
    // Each half's display is made the LVGL default before its screen loads. The left one comes
    // last, so it stays the default afterwards.
    if (right)
        lv_display_set_default(right);
    Flow_LoadScreen(kHome_R + 1);
    if (left)
        lv_display_set_default(left);
    Flow_LoadScreen(kHome_L + 1);
    set_var_right_screen_name("Home_R");
}

void Ui_ReturnHomeIfMode(int32_t mode)
{
    if (get_var_ui_mode() == mode)
        Ui_ReturnHome();
}

// 40 ticks of 10 ms: the editor, when it opens (or is open) meanwhile, goes
// back to Home at the next tick.
void Ui_RefreshCountdownArm(void)
{
    s_return.returnCount = 40;
    // Arming again restarts the running timer's period along with the full count, so a second
    // timer is not created.
    if (s_return.returnTimer)
        lv_timer_reset(s_return.returnTimer);
    else
        s_return.returnTimer = lv_timer_create(EditReturnTick, 10, nullptr);
}

void Ui_RefreshCountdownStop(void)
{
    if (s_return.returnTimer)
        lv_timer_delete(s_return.returnTimer);
    s_return.returnTimer = nullptr;
    s_return.returnCount = 0;
}

void Ui_EditReturnHomeArm(void)
{
    // Outside the editor nothing is begun, so the screens are not blanked without a return to
    // follow.
    if (get_var_ui_mode() != 1)
        return;
    Ui_RefreshCountdownArm();
    Ui_BlankBegin(1000, 1);
}

void Ui_AssignReturnHomeAsync(void)
{
    // Deferred with lv_async_call, so that the screens change from LVGL's timer handling and not
    // inside the caller, which may be running an event of the view being left.
    const int32_t mode = get_var_ui_mode();
    if (mode == 4 || mode == 5)
        lv_async_call(ReturnAsync, reinterpret_cast<void*>(static_cast<intptr_t>(mode)));
}

void Ui_TypeListReturnHomeAsync(void)
{
    if (get_var_ui_mode() == 2)
        lv_async_call(ReturnAsync, reinterpret_cast<void*>(static_cast<intptr_t>(2)));
}

void UiHome_RegisterHomeActions(void (**t)(void))
{
    t[17] = action_home_push;
    t[18] = action_home_unloaded;
    t[20] = action_home_enter;
    t[75] = action_home_autosave;
    t[118] = action_home_push_long;
    t[119] = action_home_push_release;
    t[132] = action_fsw_popup_open;
    t[133] = action_fsw_popup_close;
}

// Forgets the return timer without deleting it; ending a running countdown is the work of
// Ui_RefreshCountdownStop.
void UiHomeActions_Reset(void)
{
    s_push = {};
    s_return = {};
}
