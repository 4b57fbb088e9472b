// The touch path of the program boxes on Home.
#include "panelfw/ui/home/box_touch.h"

#include "native_vars.h"
#include "panelfw/ui/home/chain_view.h"
#include "panelfw/ui/home/footswitch.h"
#include "panelfw/ui/home/home_actions.h"
#include "panelfw/ui/home/home_objects.h"
#include "panelfw/Core/ipc_req.h"
#include "panelfw/Core/os.h"
#include "panelfw/Core/ui_calls.h"

#include <cstdio>
#include <cstdlib>
#include <initializer_list>

namespace {

// State of the touch in progress; -1 in a box or target field means none. A box moves from
// armedBox to sentBox when its press goes out, and sentBox is cleared by the matching release. The
// stomp target and its earlier on state stay after that release, because the long press needs
// them.
struct ProgramBoxTouch {
    int32_t suppressBox = -1;
    uint32_t suppressTick = 0;
    int32_t armedBox = -1;
    uint32_t armTick = 0;
    lv_point_t armPoint = {0, 0};
    int32_t sentBox = -1;
    int32_t stompTarget = -1;
    uint32_t stompTargetOn = 0;
} s_t;

constexpr int32_t kMovePx = 12;
constexpr uint32_t kArmMs = 120;

lv_obj_t* Named(const char* fmt, int32_t a, int32_t b = 0)
{
    // A format with a single %d ignores the second argument, so one helper serves both kinds of
    // name.
    char name[64];
    std::snprintf(name, sizeof name, fmt, static_cast<int>(a), static_cast<int>(b));
    return UiHome_Object(name);
}

uint32_t Rig() { return static_cast<uint32_t>(get_var_rig_number()); }

void ReleaseSent()
{
    // Sends a release only for a press that went out, and only once: a second lift event finds
    // sentBox at -1.
    if (s_t.sentBox < 0)
        return;
    IpcReq_SceneSlotPrev(static_cast<uint32_t>(s_t.sentBox));
    s_t.sentBox = -1;
    IpcReq_PatchUnitListGet(Rig());
}

lv_point_t PointOf(lv_event_t* e)
{
    lv_point_t p = {0, 0};
    if (lv_indev_t* in = lv_event_get_indev(e))
        lv_indev_get_point(in, &p);
    return p;
}

void OnPressed(lv_event_t* e)
{
    const lv_point_t p = PointOf(e);
    Ui_OnProgramBoxPressed(static_cast<int32_t>(reinterpret_cast<intptr_t>(lv_event_get_user_data(e))), &p);
}
void OnPressing(lv_event_t* e)
{
    const lv_point_t p = PointOf(e);
    Ui_OnProgramBoxPressing(&p);
}
void OnReleased(lv_event_t*) { Ui_OnProgramBoxReleased(false); }
void OnLost(lv_event_t*) { Ui_OnProgramBoxReleased(true); }
void OnLong(lv_event_t* e) { Ui_OnProgramBoxLongPressed(lv_event_get_current_target_obj(e), lv_event_get_indev(e)); }
void OnClicked(lv_event_t* e)
{
    Ui_OnHomeObjectClicked(static_cast<int32_t>(reinterpret_cast<intptr_t>(lv_event_get_user_data(e))));
}

void Hook(lv_obj_t* o, lv_event_cb_t cb, lv_event_code_t code, intptr_t data)
{
    if (!o)
        return;
    // Removing the callback first keeps one registration per object, so Ui_HookHomeTouch can run
    // again. It matches by callback and not by event code, which is why each touch phase has its
    // own function.
    lv_obj_remove_event_cb(o, cb);
    lv_obj_add_event_cb(o, cb, code, reinterpret_cast<void*>(data));
}

void HookBox(lv_obj_t* o, int32_t k)
{
    Hook(o, OnPressed, LV_EVENT_PRESSED, k);
    Hook(o, OnPressing, LV_EVENT_PRESSING, k);
    Hook(o, OnReleased, LV_EVENT_RELEASED, k);
    Hook(o, OnLost, LV_EVENT_PRESS_LOST, k);
    // Boxes 0 to 3 are cursor positions 17 to 20 on Home.
    Hook(o, OnClicked, LV_EVENT_CLICKED, 17 + k);
}

}  // namespace

void Ui_HookHomeTouch(void)
{
    for (int32_t k = 0; k < 4; ++k) {
        // Boxes 0 and 1 are items 1 and 2 of the left stage view, 2 and 3 those of the right: k =
        // 2 gives side r, item 1.
        const char side = k < 2 ? 'l' : 'r';
        const int32_t item = k % 2 + 1;
        lv_obj_t* boxes[5] = {Named("home_scene%d__bg", k + 1), Named("home_scene%d__label_scene", k + 1),
                              nullptr, nullptr, nullptr};
        char name[64];
        std::snprintf(name, sizeof name, "stageview_%c__stage_view_item_%d__bg_2", side, static_cast<int>(item));
        boxes[2] = UiHome_Object(name);
        std::snprintf(name, sizeof name, "stageview_%c__stage_view_item_%d__label", side, static_cast<int>(item));
        boxes[3] = UiHome_Object(name);
        std::snprintf(name, sizeof name, "stageview_%c__stage_view_item_%d__label_func", side, static_cast<int>(item));
        boxes[4] = UiHome_Object(name);
        for (lv_obj_t* o : boxes)
            HookBox(o, k);
        for (const char* fmt : {"home_scene%d__bg", "home_scene%d__label_scene", "onf_scene%d__bg",
                                "onf_scene%d__label_scene"})
            Hook(Named(fmt, k + 1), OnLong, LV_EVENT_LONG_PRESSED, k);
    }
    for (int32_t u = 0; u < kChainUnits; ++u)
        Hook(Named("fx%02d_1__panel_fxbox_dummy", u + 1), OnClicked, LV_EVENT_CLICKED, 3 + u);
}

void Ui_OnProgramBoxPressed(int32_t k, const lv_point_t* point)
{
    // Other boxes stay unarmed, so their touch sends no footswitch press and acts through the
    // click alone.
    if (!Ui_FootswitchStomps(k) && !Ui_FootswitchIsCurrentProgram(k))
        return;
    if (Ui_IsStompMode()) {
        s_t.suppressBox = k;
        s_t.suppressTick = OS_GetTick();
    }
    s_t.armedBox = k;
    s_t.armTick = OS_GetTick();
    s_t.armPoint = point ? *point : lv_point_t{0, 0};
}

void Ui_OnProgramBoxPressing(const lv_point_t* point)
{
    if (s_t.armedBox < 0)
        return;
    const lv_point_t p = point ? *point : lv_point_t{0, 0};
    // Each axis is measured from the first contact: 12 pixels still count as a press, 13 cancel
    // it.
    if (std::abs(p.x - s_t.armPoint.x) > kMovePx || std::abs(p.y - s_t.armPoint.y) > kMovePx) {
        s_t.armedBox = -1;  // a scroll
        return;
    }
    if (OS_GetTick() - s_t.armTick >= kArmMs)
        Ui_SendPendingBoxPress();
}

void Ui_SendPendingBoxPress(void)
{
    // Called from the hold, the tap's release and the long press. Clearing armedBox makes the
    // first of them send and the others do nothing.
    const int32_t k = s_t.armedBox;
    if (k < 0)
        return;
    s_t.sentBox = k;
    s_t.stompTarget = -1;
    s_t.armedBox = -1;
    // The engaged value is stored before the press goes out, so Ui_RepressAfterStep can tell
    // whether the press changed it.
    Ui_SetRepressEngaged(get_var_int_242());
    if (Ui_FootswitchStomps(k)) {
        const int32_t t = Ui_GetFootswitchTarget(static_cast<uint32_t>(k));
        if (t >= 0) {
            s_t.stompTarget = t;
            // Read before the press switches the unit; a long press sends this value back.
            s_t.stompTargetOn = static_cast<uint32_t>(UiChain_SlotVar(t));
        }
    }
    IpcReq_SceneSlotNext(static_cast<uint32_t>(k));
    IpcReq_PatchUnitListGet(Rig());
}

void Ui_OnProgramBoxReleased(bool lost)
{
    // A lost touch drops a press not yet sent, while one already sent still gets its release
    // below.
    if (lost) {
        s_t.suppressBox = -1;
        s_t.armedBox = -1;
    } else {
        Ui_SendPendingBoxPress();  // a tap shorter than 120 ms
    }
    ReleaseSent();
}

void Ui_OnProgramBoxLongPressed(lv_obj_t* pressed, lv_indev_t* indev)
{
    Ui_SendPendingBoxPress();
    if (s_t.sentBox >= 0) {
        // Copied because ReleaseSent clears sentBox and Ui_ArmRepress still needs the number.
        const int32_t box = s_t.sentBox;
        ReleaseSent();
        // With a stomp target, the unit returns to the on state it had before the touch. Otherwise
        // a second press is armed, to be sent by Ui_RepressAfterStep.
        if (s_t.stompTarget >= 0) {
            IpcReq_EffectOnOffSet(static_cast<uint32_t>(s_t.stompTarget), s_t.stompTargetOn);
            IpcReq_PatchUnitListGet(Rig());
        } else {
            Ui_ArmRepress(box);
        }
    }
    const int32_t k = Ui_FootswitchOfObject(pressed);
    lv_obj_t* screen = pressed ? lv_obj_get_screen(pressed) : nullptr;
    const bool home = screen && (screen == UiHome_Object("home_l") || screen == UiHome_Object("home_r"));
    if (home && k >= 0 && k <= 3 && Ui_FootswitchFunction(k) == 3) {
        Ui_SetPendingView(2, k);
        Ui_KeepPendingView();
    }
    // LVGL then reports no click for this touch, so Ui_OnHomeObjectClicked does not also run at
    // the lift.
    if (indev)
        lv_indev_wait_release(indev);
}

void Ui_OnHomeObjectClicked(int32_t position)
{
    if (Ui_IsRecentPress())
        return;
    set_var_cursor_visible(0);
    set_var_cursor_pos(position);
    if (position >= 17 && position <= 20 && Ui_FootswitchFunction(position - 17) == 3) {
        Ui_SetPendingView(2, position - 17);
        Ui_KeepPendingView();
    }
}

bool Ui_TakeBoxSuppression(int32_t k)
{
    if (k != s_t.suppressBox)
        return false;
    // One use only: the mark is cleared even when it is 1000 ms old or more and no longer
    // suppresses. A different k leaves it in place.
    s_t.suppressBox = -1;
    return OS_GetTick() - s_t.suppressTick < 1000;
}

// Assigning {} brings back the member defaults, so the box fields return to -1 and not to 0.
void UiBoxTouch_Reset(void) { s_t = {}; }
