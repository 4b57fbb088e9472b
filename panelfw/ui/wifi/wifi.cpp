/*
 * Drives the Wi-Fi menu page and the network list as a small state machine. A user action sets the
 * step in s_w, starts a one-shot timer and sends a request; the matching Wifi_On function or the
 * timer then ends the step and shows the outcome. Answers are checked against the step, so one
 * that arrives after a timeout raises no popup. Separately, the connecting flag follows the link's
 * own reports and blocks switching and fetching. Timers and widgets are touched under GuiMutex,
 * which the list, connecting and credentials handlers take themselves.
 */
#include "panelfw/ui/wifi/wifi.h"

#include <cstdio>

#include "native_vars.h"
#include "panelfw/ui/gui/gui.h"
#include "panelfw/ui/gui/ui_popup.h"
#include "panelfw/ui/gui/ui_screens.h"
#include "panelfw/ui/gui/ui_steps.h"
#include "panelfw/ui/edit/edit_objects.h"
#include "panelfw/ui/edit/menu_rows.h"
#include "panelfw/ui/home/home_actions.h"
#include "panelfw/ui/list/ui_list.h"
#include "panelfw/ui/menus/system_menu.h"
#include "panelfw/ui/wifi/wifi_list.h"
#include "panelfw/Core/ipc_req.h"
#include "panelfw/Core/power.h"
#include "platform/lvgl/lvgl.h"
#include "panelfw/Core/ui_calls.h"

namespace {

constexpr uint32_t kRight = 1;
constexpr int32_t kWifiPage = 8, kSystemMenuMode = 7;
constexpr uint16_t kSystemMenuLId = kSystem_Menu_L + 1, kWifiListId = kWifi_List_R + 1;

// A timer pointer is null exactly when that timer is not pending, which Drop relies on. connecting
// is what the link reports, while connectRequested marks an attempt started from this panel, whose
// result it must show. markedRow counts from 0, with -1 for none.
struct WifiUi {
    lv_timer_t* guardTimer;
    lv_timer_t* stepTimer;
    lv_timer_t* statusTimer;
    uint8_t connecting;
    uint8_t step;
    uint8_t connectRequested;
    int32_t markedRow;
    lv_obj_t* hookedList;
};
WifiUi s_w = {nullptr, nullptr, nullptr, 0, 0, 0, -1, nullptr};

const PopupButton kOk[] = {{"OK", nullptr, 0}};

// Takes the pointer by reference and clears it, so dropping a timer twice is harmless.
void Drop(lv_timer_t*& t)
{
    if (t)
        lv_timer_delete(t);
    t = nullptr;
}
// A pending timer is replaced, so the wait starts afresh. LVGL deletes the timer after its single
// run, so each callback must clear its pointer; otherwise a later Drop would delete it again.
void OneShot(lv_timer_t*& t, lv_timer_cb_t cb, uint32_t ms)
{
    Drop(t);
    t = lv_timer_create(cb, ms, nullptr);
    lv_timer_set_repeat_count(t, 1);
}

// Does nothing until the mutex exists, so early notifications can still be handled.
void Lock()
{
    if (GuiMutex)
        Gui_Lock("Wifi");
}
void Unlock()
{
    if (GuiMutex)
        Gui_Unlock();
}

// A message on the right display after the one shown is closed.
void Say(const char* text, bool ok)
{
    Ui_ClosePopup(1);
    // With ok false the popup has no button, as for "Connected!".
    Ui_ShowPopup(0, kRight, "Wi-Fi", text, ok ? kOk : nullptr, ok ? 1 : 0, 1);
}

// Ends a switch-on or connection that the link never reported as finished, so after 90 s the menu
// rows can be used again.
void GuardExpired(lv_timer_t*)
{
    s_w.guardTimer = nullptr;  // a one-shot timer ends itself
    s_w.connecting = 0;
    if (s_w.step == kWifiSwitchingOn)
        s_w.step = kWifiIdle;
    Wifi_RefreshMenu();
}

// A fetch that times out returns to idle, a failed connection to the list. Clearing
// connectRequested keeps a late result from opening a second popup.
void StepExpired(lv_timer_t*)
{
    s_w.stepTimer = nullptr;
    if (s_w.step == kWifiFetching) {
        Ui_BusyOverlayEnd(1);
        Say("No networks found.", true);
        s_w.step = kWifiIdle;
    } else if (s_w.step == kWifiConnecting) {
        Ui_BusyOverlayEnd(1);
        Say("Couldn't connect.", true);
        s_w.connectRequested = 0;
        s_w.step = kWifiListed;
    }
    Wifi_RefreshMenu();
}

void Poll(lv_timer_t*) { IpcReq_WifiStatusGet(); }

void Guard()
{
    OneShot(s_w.guardTimer, GuardExpired, kWifiGuardMs);
}

// Also starts the 60 s limit, so both ways of connecting time out alike through StepExpired.
void ConnectingPopup()
{
    Ui_ClosePopup(1);
    Ui_ShowPopup(2, kRight, "Wi-Fi", "Connecting...", nullptr, 0, 1);
    OneShot(s_w.stepTimer, StepExpired, kWifiConnectMs);
}

// The typed pass phrase leaves the variable and the field.
void ForgetPassword()
{
    set_var_wifi_password("");
    if (lv_obj_t* field = Ui_ObjectNamed("wifi_password_ta"))
        lv_textarea_set_text(field, "");
}

bool PageShown() { return get_var_ui_mode() == kSystemMenuMode && get_var_system_menu_page() == kWifiPage; }

int32_t Count() { return get_var_wifi_list_count(); }

// Only eight label widgets exist, whatever the list's length, so the mark is set through the
// virtual list, which is given the row and the labels. For k = 0 the name is
// wifi_row_1__label_wifi_item.
void Mark()
{
    const VirtualList v = WifiList_VList();
    lv_obj_t* labels[8];
    for (int32_t k = 0; k < 8; ++k) {
        char name[40];
        std::snprintf(name, sizeof name, "wifi_row_%d__label_wifi_item", static_cast<int>(k + 1));
        labels[k] = Ui_ObjectNamed(name);
    }
    UiVList_MarkRow(&v, labels, 1, s_w.markedRow);
}

// Cursor 3 marks row 2; the close button (cursor 0) or a position past the list clears the mark.
void MarkCursor()
{
    const int32_t row = get_var_cursor_pos() - 1;
    s_w.markedRow = row >= 0 && row < Count() ? row : -1;
    Mark();
}

// Cursor 0 is the close button, 1 + i network row i.
void EnsureCursorRow()
{
    const int32_t pos = get_var_cursor_pos();
    if (pos < 1)
        return;
    const VirtualList v = WifiList_VList();
    UiVList_EnsureVisible(&v, pos - 1);
}

void OnListScroll(lv_event_t* e)
{
    lv_obj_t* list = lv_event_get_current_target_obj(e);
    if (lv_event_get_code(e) == LV_EVENT_SCROLL_BEGIN) {
        Ui_StopLabelScroll(list);
    } else {
        // After scrolling the labels may stand for other rows, so the mark is set again.
        Ui_StartLabelScroll(list);
        Mark();
    }
}

void Step(int32_t delta)
{
    if (Count() < 1)
        return;
    // The close button adds one position: five networks give positions 0 to 5.
    set_var_cursor_pos(Ui_StepIndex(get_var_cursor_pos(), Count() + 1, delta, 0));
    EnsureCursorRow();
    MarkCursor();
}

}  // namespace

// While the link is connecting, the request is dropped and the row is redrawn with the stored
// state.
void Wifi_SetState(uint32_t on)
{
    if (s_w.connecting) {
        Wifi_RefreshMenu();
        return;
    }
    if (on) {
        // on becomes 0 here, so the variable below is stored as off and no request is sent.
        if (Power_BatteryLimitReached()) {
            on = 0;  // refused without a message
        } else {
            s_w.connectRequested = 0;
            s_w.step = kWifiSwitchingOn;
            Guard();
            IpcReq_WifiOn();
        }
    } else {
        // Switching off abandons whatever was pending: timers, overlay and popup go before the
        // request is sent.
        s_w.step = kWifiIdle;
        Drop(s_w.stepTimer);
        Drop(s_w.guardTimer);
        Ui_BusyOverlayEnd(1);
        Ui_ClosePopup(1);
        IpcReq_WifiOff();
    }
    // Stored before the link has answered; Ui_WifiOnAnswer overwrites it with the reported state.
    set_var_wifi_on(on ? 1 : 0);
    Wifi_RefreshMenu();
}

void Wifi_ChooseNetwork(void)
{
    if (!get_var_wifi_on() || s_w.connecting || s_w.step == kWifiSwitchingOn)
        return;
    // Set before the request, because Wifi_OnList opens the list only in this step. The overlay
    // stays until that answer or the 30 s limit.
    s_w.step = kWifiFetching;
    Ui_BusyOverlayBegin(0, 1);
    OneShot(s_w.stepTimer, StepExpired, kWifiListMs);
    IpcReq_WifiHistoryGet(0);
}

uint32_t Wifi_IsBusy(void) { return s_w.connecting || s_w.step == kWifiSwitchingOn ? 1 : 0; }

void Wifi_RefreshMenu(void)
{
    if (!PageShown())
        return;
    const bool on = get_var_wifi_on() != 0;
    const char* ssid = get_var_wifi_ssid();
    // A running attempt takes precedence over the stored name, and an empty or null name counts as
    // not connected.
    const char* network = s_w.connecting ? "Connecting.." : ssid && *ssid ? ssid : "Not Connected";
    MenuRow_SetValue(0, on ? 1 : 0, on ? "On" : "Off");
    MenuRow_SetValue(1, 0, network);
    MenuRow_SetFlag(1, on ? 4 : 1);
    SystemMenu_RowLook(0, !s_w.connecting, false);
    SystemMenu_RowLook(1, !s_w.connecting && on, false);
}

void Ui_WifiMenuRefresh(void)
{
    if (!GuiMutex)
        return;  // no timers before the GUI runs
    const char* ssid = get_var_wifi_ssid();
    if (get_var_wifi_on() && ssid && *ssid) {
        // Repeated calls leave a running timer alone, so frequent refreshes neither postpone the
        // next poll nor send extra ones.
        if (!s_w.statusTimer) {
            s_w.statusTimer = lv_timer_create(Poll, kWifiPollMs, nullptr);
            IpcReq_WifiStatusGet();  // at once, then every period
        }
    } else {
        Drop(s_w.statusTimer);
    }
}

uint32_t Wifi_ListShown(void) { return Ui_RightDisplayShows("Wifi_List_R"); }

// A failure message appears only if this panel was switching on; other power changes just redraw
// the menu. The guard timer is kept while connecting, since it also limits that.
void Wifi_OnPowerResult(uint32_t on)
{
    if (s_w.step == kWifiSwitchingOn) {
        if (!on) {
            Drop(s_w.stepTimer);
            Say("Couldn't turn on Wi-Fi.", true);
        }
        s_w.step = kWifiIdle;
    }
    if (!s_w.connecting)
        Drop(s_w.guardTimer);
    Wifi_RefreshMenu();
}

void Wifi_OnConnectResult(uint32_t result)
{
    // Results of attempts not started here, or already timed out, only refresh the menu. Either
    // outcome leads back to the list, so another network can be tried.
    if (s_w.step == kWifiConnecting && s_w.connectRequested) {
        s_w.connectRequested = 0;
        Drop(s_w.stepTimer);
        if (result != 0)
            Say("Couldn't connect.", true);
        else
            Say("Connected!", false);
        s_w.step = kWifiListed;
    }
    Wifi_RefreshMenu();
}

void Wifi_OnStatus(void) { Wifi_RefreshMenu(); }

void Wifi_OnList(uint32_t total)
{
    Lock();
    if (s_w.step == kWifiFetching) {
        Drop(s_w.stepTimer);
        Ui_BusyOverlayEnd(1);
        Ui_ClosePopup(1);
        if (total < 1) {
            Say("Select a network from the control app.", true);
            s_w.step = kWifiIdle;
        } else if (PageShown()) {
            // The list opens only if its menu page is still showing; a user who has moved on is
            // not pulled back.
            s_w.step = kWifiListed;
            Ui_ShowScreenPair(kSystemMenuLId, kWifiListId, "Wifi_List_R");
        } else {
            s_w.step = kWifiIdle;
        }
    }
    Wifi_RefreshMenu();
    Unlock();
}

void Wifi_OnConnecting(uint32_t active)
{
    Lock();
    s_w.connecting = active ? 1 : 0;
    // Each active report restarts the 90 s guard.
    if (active)
        Guard();
    else
        Drop(s_w.guardTimer);
    Wifi_RefreshMenu();
    Unlock();
}

void Wifi_OnCloudCredentials(uint32_t present)
{
    Lock();
    set_var_cloud_credentials(present != 0);
    Wifi_RefreshMenu();
    Unlock();
}

void action_wifi_list_enter(void)
{
    Ui_RestartLabelScroll("Wifi_List_R");
    const VirtualList v = WifiList_VList();
    // Handlers are added once per list object; adding them at each entry would run OnListScroll
    // several times per scroll.
    if (v.list && v.list != s_w.hookedList) {
        lv_obj_add_event_cb(v.list, OnListScroll, LV_EVENT_SCROLL_BEGIN, nullptr);
        lv_obj_add_event_cb(v.list, OnListScroll, LV_EVENT_SCROLL_END, nullptr);
        s_w.hookedList = v.list;
    }
    UiVList_ScrollToRow(&v, 0);
    set_var_cursor_pos(1);
    set_var_cursor_visible(Ui_IsRecentPress() ? 1 : 0);
    Ui_TickScreen(kWifi_List_R);
    s_w.markedRow = -1;
    Mark();
    // A connection under way keeps its step, or Wifi_OnConnectResult would ignore its result.
    if (s_w.step != kWifiConnecting)
        s_w.step = kWifiListed;
}

// Adds the new delta to what was left over; 1 and -1 cancel out and nothing moves. The first turn
// with a hidden cursor only reveals it, and that turn is used up.
void action_wifi_list_encoder(void)
{
    const int32_t sum = get_var_encoder_accum() + get_var_encoder_delta();
    set_var_encoder_delta(0);
    set_var_encoder_accum(sum);
    if (sum == 0)
        return;
    if (get_var_cursor_visible() == 0) {
        set_var_cursor_visible(1);
        EnsureCursorRow();
    } else {
        Ui_RateLimitedStep(Step, Ui_EncoderClamp(sum));
    }
    set_var_encoder_accum(0);
}

// Like the first turn, a press with a hidden cursor only shows it, so nothing is chosen unseen.
void action_wifi_list_press(void)
{
    if (get_var_cursor_visible() == 0) {
        set_var_cursor_visible(1);
        EnsureCursorRow();
        return;
    }
    // Stamped before connecting, because action_wifi_connect_row asks Ui_IsRecentPress whether to
    // keep the cursor visible.
    Ui_StampPress();
    const int32_t pos = get_var_cursor_pos();
    if (pos >= 1) {
        set_var_wifi_selected_row(pos - 1);
        action_wifi_connect_row();
    } else if (lv_obj_t* close = Ui_ObjectNamed("wifi_close_1")) {
        lv_obj_send_event(close, LV_EVENT_CLICKED, nullptr);
    }
}

void action_wifi_connect_row(void)
{
    const int32_t i = get_var_wifi_selected_row();
    const char* name = WifiList_Name(i);
    if (i < 0 || i >= kWifiListRows || !name[0])
        return;
    // Without a recent press the row was chosen some other way, so the cursor is hidden and moved
    // there: row 2 becomes cursor 3. This must precede MarkCursor, which reads that position.
    if (!Ui_IsRecentPress()) {
        set_var_cursor_visible(0);
        set_var_cursor_pos(i + 1);
    }
    MarkCursor();
    set_var_wifi_selected_ssid(name);
    s_w.connectRequested = 1;
    s_w.step = kWifiConnecting;
    ConnectingPopup();
    IpcReq_WifiHistoryConnect(get_var_wifi_selected_ssid());
}

void action_wifi_password_connect(void)
{
    Ui_CloseNotice(0, 1);
    const char* ssid = get_var_wifi_selected_ssid();
    if (ssid && ssid[0]) {
        s_w.connectRequested = 1;  // its result is this panel's to show
        s_w.step = kWifiConnecting;
        ConnectingPopup();
        IpcReq_WifiConnect(ssid, get_var_wifi_password());
    } else {
        s_w.step = kWifiListed;
    }
    // Must follow IpcReq_WifiConnect, which is given the pass phrase from the variable cleared
    // here. It also runs when no network was selected.
    ForgetPassword();
}

void action_wifi_keyboard_cancel(void)
{
    Ui_CloseNotice(0, 1);
    s_w.step = kWifiListed;
    ForgetPassword();
}

// Returns the dialogue to idle without dropping the step timer; if that still fires, StepExpired
// matches no step and only refreshes the menu.
void action_wifi_menu_refresh(void)
{
    s_w.step = kWifiIdle;
    Wifi_RefreshMenu();
}

void Ui_RegisterWifiActions(void)
{
    WifiList_UseScreenSet(Ui_ScreenSet());
    FlowAction* t = Ui_ActionTable();
    t[2] = action_wifi_list_enter;
    t[3] = action_wifi_connect_row;
    t[4] = action_wifi_password_connect;
    t[5] = action_wifi_menu_refresh;
    t[6] = action_wifi_keyboard_cancel;
    t[129] = action_wifi_list_encoder;
    t[130] = action_wifi_list_press;
}

// Timers are reported as pending or not, so tests never hold their pointers.
WifiView Wifi_View(void)
{
    return {s_w.step, s_w.connecting, s_w.connectRequested, s_w.guardTimer != nullptr, s_w.stepTimer != nullptr,
            s_w.statusTimer != nullptr, s_w.markedRow};
}

void Wifi_ResetForTest(void) { s_w = {nullptr, nullptr, nullptr, 0, 0, 0, -1, nullptr}; }

// The Wi-Fi page's answers.
void Ui_WifiOnAnswer(uint32_t on) { set_var_wifi_on(static_cast<int32_t>(on)); }
uint32_t Ui_WifiOnShown(void) { return static_cast<uint32_t>(get_var_wifi_on()); }
void Ui_WifiStateAnswer(int32_t state) { set_var_wifi_state(state); }
void Ui_WifiSsidAnswer(const char* name) { set_var_wifi_ssid(name); }
void Ui_WifiListCountAnswer(uint32_t count) { set_var_wifi_list_count(static_cast<int32_t>(count)); }
void Ui_WifiConnectAnswer(uint32_t result) { set_var_int_168(static_cast<int32_t>(result)); }
