/*
 * Drives the settings pages from one table, kPages, whose rows carry a range, get and set
 * requests, a raw offset, a listener id and callbacks. Opening a page sends its get requests and
 * marks those rows pending; answers come back by listener id, fill the four shared row widgets
 * and, once none is pending, show the page. Encoder, slider and press input ends in
 * SystemMenu_SetRow or a row's press callback. A second listener applies power, backlight, LED and
 * Bluetooth settings whichever page is open. The state s ties these steps together, so both
 * Register functions must run before answers are expected.
 */
#include "panelfw/ui/menus/system_menu.h"

#include <cstdio>
#include <cstring>

#include "native_vars.h"
#include "panelfw/ui/gui/gui.h"
#include "panelfw/ui/gui/ui_popup.h"
#include "panelfw/ui/gui/ui_screens.h"
#include "panelfw/ui/gui/ui_steps.h"
#include "panelfw/ui/edit/menu_rows.h"
#include "panelfw/ui/list/kbd.h"
#include "panelfw/ui/edit/menu_slider.h"
#include "panelfw/ui/home/home_actions.h"
#include "panelfw/ui/menu_rows/menu_cursor.h"
#include "panelfw/Core/api.h"
#include "panelfw/Core/ipc_req.h"
#include "panelfw/Core/backlight.h"
#include "panelfw/Core/led.h"
#include "panelfw/ui/edit/edit_objects.h"
#include "panelfw/ui/menus/rig_menu.h"
#include "platform/flow/flow.h"
#include "panelfw/Core/lcd_id.h"
#include "panelfw/Core/port_scan.h"
#include "panelfw/Core/power.h"
#include "panelfw/Core/ui_calls.h"

namespace {

constexpr uint32_t kRight = 1;

struct SystemMenuState {
    // At most one of the two is a page number, the other is -1: a page moves from loading to
    // loaded when its last answer is in. Both are -1 when no table page is open.
    int32_t loadingPage = -1, loadedPage = -1;
    // Bit i is set while row i of the loading page waits for its answer; four waiting rows give
    // 15.
    uint32_t pendingRows = 0;
    // The last levels answered while page 1 was shown, with the offset taken off. With all three
    // at 0, switching one on has to pass the battery check first.
    int32_t audioLevel[3] = {};
    uint8_t audioLevelConfirmed = 0;
    // The row and value held while the confirmation popup is open; -1 means nothing is waiting.
    int32_t audioLevelPendingRow = -1;
    int32_t audioLevelPendingValue = 0;
    uint8_t btActive = 0;
    // As BtStatusText reads it: 1 pairing, 2 connecting, 3 connected, other values not connected.
    int32_t btLinkState = 0;
    uint8_t btAudio = 0, btControl = 0;
    char btName[32] = "";
    uint8_t btNameLoaded = 0;
    char btStatusText[32] = "Not Connected";
    // Set just before a page is opened by an encoder push, so that action_system_menu_enter leaves
    // the cursor visible; the enter actions use it up.
    uint8_t iconPressed = 0;
    uint8_t keepCursor = 0;
    uint8_t btBusyPending = 0;
};
SystemMenuState s;
const char* s_kbdText = nullptr;  // tests without the keyboard

// --- the change callbacks and press callbacks ---------------------------
void SupplyChange(uint32_t raw)
{
    // Inverted: raw 0 (USB) passes 1 and raw 1 (Battery) passes 0. The LED brightness is worked
    // out again after the switch, not before it.
    Power_SetSupplyDetect(raw ? 0 : 1);
    Led_UpdateBrightness();
}
// The change callbacks get the raw answer with no offset taken off. That equals the row's value
// because the rows in kPages that have a change callback use offset 0; giving one an offset means
// subtracting it here.
void EcoChange(uint32_t raw) { Power_SetAutoPowerOff(raw ? 1 : 0); }
void DisplayBatteryChange(uint32_t raw) { Backlight_SetLevelBattery(raw); }
void DisplayExternalChange(uint32_t raw) { Backlight_SetLevelExternal(raw); }
void LedBatteryChange(uint32_t raw) { Led_SetBrightnessBattery(raw); }
void LedExternalChange(uint32_t raw) { Led_SetBrightnessExternal(raw); }
void BtStatusChange(uint32_t raw)
{
    const uint8_t on = raw ? 1 : 0;
    // Follows the answers on whichever page is open, so the Bluetooth rows and the pairing checks
    // can rely on it without page 7 having been loaded.
    s.btActive = on;
    Power_SetBluetoothActive(on);
    if (on && s.btBusyPending) {
        s.btBusyPending = 0;
        Ui_BusyOverlayBegin(-1, 0);
    }
}
// The four rows' heights (the rows follow each other).
void RowHeights(int32_t h0, int32_t h1, int32_t h2, int32_t h3)
{
    // Each row starts where the one before it ends: heights 83, 83, 55, 38 put the rows at y 0,
    // 83, 166 and 221. A widget that isn't found is skipped, but its height still counts for the
    // rows below.
    const int32_t h[4] = {h0, h1, h2, h3};
    int32_t y = 0;
    for (int32_t i = 0; i < 4; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "menu_param%d", static_cast<int>(i + 1));
        if (lv_obj_t* o = Ui_ObjectNamed(name)) {
            lv_obj_set_y(o, y);
            lv_obj_set_height(o, h[i]);
        }
        y += h[i];
    }
}
// Declared ahead because kPages names them, while their bodies need the popup helpers further
// down.
void BtNamePress();
void BtPairingPress();
void WifiNetworkPress();
// Fills the set slot of the Wi-Fi State row. That row has no get request and no listener, so its
// shown state comes from Wifi_RefreshMenu instead of an answer.
int32_t WifiSet(uint32_t on)
{
    Wifi_SetState(on);
    return 0;
}

const char* const kInstLine[] = {"Inst", "Line"};
const char* const kOffOn[] = {"Off", "On"};
const char* const kRxCh[] = {"Omni"};
const char* const kInThru[] = {"Off", "MIDI Out", "USB Out", "USB/MIDI"};
const char* const kPcMode[] = {"Bank", "Direct"};
const char* const kUsbMode[] = {"MIDI", "Audio+MIDI"};
const char* const kPower[] = {"USB", "Battery"};
const char* const kEco[] = {"Off", "10 h"};
const char* const kBright[] = {"Dark", "Medium", "Bright"};

// Values run from -50 to 50 but travel as 0 to 100: the offset 50 is added on sending and taken
// off on receiving, so -20 is sent as 30.
#define EQ(label, name, id) \
    {label, -50, 50, 0, IpcReq_##name##Get, IpcReq_##name##Set, 50, id, nullptr, nullptr, nullptr, "%d"}
// Two-way row: 0 shows "Inst", 1 shows "Line", and the raw value is the same number.
#define LEVEL(label, name, id) \
    {label, 0, 1, 0, IpcReq_##name##Get, IpcReq_##name##Set, 0, id, nullptr, nullptr, kInstLine, nullptr}
// Stands in for the rows a page doesn't use. With min equal to max and no texts, it gives an empty
// value text and is treated as a row without a value.
const SettingsRow kNone = {"", 0, 0, 0, nullptr, nullptr, 0, kNoListener, nullptr, nullptr, nullptr, nullptr};

// Row fields in order: label, min, max, default, get, set, offset, listener id, change, press,
// texts, format. The code below tests page and row numbers directly (page 1 levels, 3 USB, 4 eco,
// 7 Bluetooth, 8 Wi-Fi), so moving an entry means changing those tests. Listener ids must stay
// unique, since an answer is matched to its row by id alone, and must keep clear of 18 to 21,
// which go to the tuner.
const SettingsPage kPages[kSettingsPages] = {
    {"Master EQ",
     4,
     {EQ("Low", MasterEqLow, 1), EQ("Low-Mid", MasterEqLoMid, 2), EQ("High-Mid", MasterEqHiMid, 3),
      EQ("High", MasterEqHigh, 4)}},
    {"Audio Level",
     3,
     {LEVEL("Output", InstLineOutput, 12), LEVEL("Send", InstLineSend, 13), LEVEL("Return", InstLineReturn, 14),
      kNone}},
    {"MIDI",
     4,
     {{"MIDI Rx Ch", 0, 16, 0, IpcReq_MidiBaseChGet, IpcReq_MidiBaseChSet, 0, 22, nullptr, nullptr, nullptr, "%d"},
      {"MIDI In-Thru", 0, 3, 0, IpcReq_MidiInThruGet, IpcReq_MidiInThruSet, 0, 23, nullptr, nullptr, kInThru, nullptr},
      {"Program Change Mode", 0, 1, 0, IpcReq_MidiPcModeGet, IpcReq_MidiPcModeSet, 0, 24, nullptr, nullptr, kPcMode,
       nullptr},
      {"Program Change Receive", 0, 1, 0, IpcReq_MidiPcRxGet, IpcReq_MidiPcRxSet, 0, 25, nullptr, nullptr, kOffOn,
       nullptr}}},
    {"USB",
     4,
     {{"Mode", 0, 1, 0, IpcReq_UsbModeGet, IpcReq_UsbModeSet, 0, 15, nullptr, nullptr, kUsbMode, nullptr},
      {"Power", 0, 1, 0, IpcReq_UsbPowerGet, IpcReq_UsbPowerSet, 0, 11, SupplyChange, nullptr, kPower, nullptr},
      {"Monitor Balance", 0, 100, 50, IpcReq_MonitorBalanceGet, IpcReq_MonitorBalanceSet, 0, 16, nullptr, nullptr,
       nullptr, "%d"},
      {"Recording Gain", -15, 15, 0, IpcReq_UsbRecGainGet, IpcReq_UsbRecGainSet, 15, 17, nullptr, nullptr, nullptr,
       "%d dB"}}},
    {"Eco Mode", 1, {{"Auto Power Off", 0, 1, 0, IpcReq_EcoGet, IpcReq_EcoSet, 0, 10, EcoChange, nullptr, kEco, nullptr},
                     kNone, kNone, kNone}},
    {"Display Brightness",
     2,
     {{"Battery", 0, 2, 0, IpcReq_DisplayBrightnessBatteryGet, IpcReq_DisplayBrightnessBatterySet, 0, 7,
       DisplayBatteryChange, nullptr, kBright, nullptr},
      {"USB Power", 0, 2, 0, IpcReq_DisplayBrightnessGet, IpcReq_DisplayBrightnessSet, 0, 6, DisplayExternalChange,
       nullptr, kBright, nullptr},
      kNone, kNone}},
    {"LED Brightness",
     2,
     {{"Battery", 0, 2, 0, IpcReq_LedBrightnessBatteryGet, IpcReq_LedBrightnessBatterySet, 0, 9, LedBatteryChange,
       nullptr, kBright, nullptr},
      {"USB Power", 0, 2, 0, IpcReq_LedBrightnessGet, IpcReq_LedBrightnessSet, 0, 8, LedExternalChange, nullptr,
       kBright, nullptr},
      kNone, kNone}},
    {"Bluetooth",
     3,
     {{"Status", 0, 1, 0, IpcReq_BluetoothOnfGet, IpcReq_BluetoothOnfSet, 0, 39, BtStatusChange, nullptr, kOffOn,
       nullptr},
      {"Device Name", 0, 0, 0, nullptr, nullptr, 0, kNoListener, nullptr, BtNamePress, nullptr, nullptr},
      {"", 0, 0, 0, nullptr, nullptr, 0, kNoListener, nullptr, BtPairingPress, nullptr, nullptr},
      kNone}},
    {"Wi-Fi",
     2,
     {{"State", 0, 1, 0, nullptr, WifiSet, 0, kNoListener, nullptr, nullptr, kOffOn, nullptr},
      {"Network", 0, 0, 0, nullptr, nullptr, 0, kNoListener, nullptr, WifiNetworkPress, nullptr, nullptr},
      kNone, kNone}},
    {"Auto Save", 1, {{"Auto Save", 0, 1, 0, IpcReq_AutoSaveGet, IpcReq_AutoSaveSet, 0, 5, nullptr, nullptr, kOffOn,
                       nullptr},
                      kNone, kNone, kNone}},
};
#undef EQ
#undef LEVEL

int32_t TextCount(const SettingsRow& r)
{
    if (!r.texts)
        return 0;
    if (r.texts == kRxCh)
        return 1;
    // One text per value in the range, so 0 to 3 needs four entries. A texts array shorter than
    // its range would be read past its end.
    return r.max - r.min + 1;
}

void Lock(const char* who)
{
    // Without a mutex the calls run unlocked; Unlock makes the same test, so the pair stays
    // balanced as long as GuiMutex isn't set up in between.
    if (GuiMutex)
        Gui_Lock(who);
}
void Unlock()
{
    if (GuiMutex)
        Gui_Unlock();
}

// A page being loaded wins over a loaded one, so answers that arrive during loading reach the new
// rows.
int32_t ShownPage() { return s.loadingPage >= 0 ? s.loadingPage : s.loadedPage; }
// The screen variables and the load state must agree: the row widgets are shared by the pages, and
// writing Bluetooth text while another page is open would overwrite its rows.
bool PageShown(int32_t page)
{
    return get_var_ui_mode() == 7 && get_var_system_menu_page() == page &&
           (s.loadingPage == page || s.loadedPage == page);
}

void LowBatteryPopup()
{
    Ui_ShowPopup(0, kRight, "\xE2\x9A\xA0 Low battery", "Please connect power.", nullptr, 0, 1);
}

void OkPopup(const char* title, const char* text)
{
    const PopupButton ok[1] = {{"OK", nullptr, 0}};
    Ui_ShowPopup(0, kRight, title, text, ok, 1, 1);
}

// --- Bluetooth rows ---------------------------------------------------------
// Pairing needs Bluetooth on and no pairing running; the name is changed
// only with Bluetooth off (a press while on explains why).
void BtRowLooks()
{
    SystemMenu_RowLook(0, true, false);
    // Dimmed but still enabled: a disabled LVGL object takes no presses, and BtNamePress has to
    // run to show why the name can't be changed.
    SystemMenu_RowLook(1, true, s.btActive != 0);
    SystemMenu_RowLook(2, s.btActive && s.btLinkState != 1, false);
    SystemMenu_RowLook(3, true, false);
}

void BtRefreshRows()
{
    if (!PageShown(7))
        return;
    // Replaces the plain Off/On text of the Status row with the link state. Row 2 has an empty
    // label in kPages and gets its wording here too.
    MenuRow_SetStatus(0, s.btStatusText);
    MenuRow_SetValue(1, 0, s.btName);
    MenuRow_SetStatus(2, "Start Pairing");
    BtRowLooks();
}

void BtStatusText()
{
    switch (s.btLinkState) {
    case 1: std::snprintf(s.btStatusText, sizeof s.btStatusText, "Pairing.."); break;
    case 2: std::snprintf(s.btStatusText, sizeof s.btStatusText, "Connecting.."); break;
    case 3:
        // The longest result is 21 bytes (6 + 3 + 9 + 3, as the mark takes three bytes in UTF-8),
        // which with its terminator fits the 32-byte buffer.
        std::snprintf(s.btStatusText, sizeof s.btStatusText, "Audio %s Control %s", s.btAudio ? "\xE2\x97\x8F" : "-",
                      s.btControl ? "\xE2\x97\x8F" : "-");
        break;
    default: std::snprintf(s.btStatusText, sizeof s.btStatusText, "Not Connected"); break;
    }
}

void PairingExecute(uint32_t) { IpcReq_BtPairingStart(); }
void AskPairing()
{
    const PopupButton b[2] = {{"Cancel", nullptr, 0}, {"Execute", PairingExecute, 0}};
    Ui_ShowPopup(0, kRight, "Pairing", "Start pairing?", b, 2, 1);
}

void BtNamePress()
{
    if (s.btActive) {
        OkPopup("Bluetooth", "Turn off Bluetooth to change the device name.");
        return;
    }
    // The keyboard opens with the current name; action_bt_name_apply later compares the typed text
    // with the same s.btName and sends nothing when they match.
    Kbd_SetInitialText(s.btName);
    set_var_cursor_pos(220);
    set_var_cursor_visible(get_var_menu_cursor_hidden() ? 0 : 1);
    set_var_right_screen_name("Menu_Bt_Name_R");
    // Flow_LoadScreen is given the screen constant plus one, here as in the other calls below.
    Flow_LoadScreen(kMenu_Bt_Name_R + 1);
    Flow_LoadScreen(kSystem_Menu_L + 1);
}

void BtPairingPress()
{
    // Checked again although the row is disabled in these states: an encoder push calls the press
    // callback directly and doesn't look at the widget's state.
    if (s.btActive && s.btLinkState != 1)
        AskPairing();
}

void WifiNetworkPress()
{
    if (get_var_wifi_on())
        Wifi_ChooseNetwork();
}

// --- audio level ------------------------------------------------------------
void AudioLevelApply()
{
    // The pending change is copied out and cleared before any test, so an early return can't leave
    // it behind to be applied later.
    const int32_t row = s.audioLevelPendingRow;
    const int32_t v = s.audioLevelPendingValue;
    s.audioLevelConfirmed = 0;
    s.audioLevelPendingRow = -1;
    if (row < 0 || row > 2)
        return;
    // Tested a second time because the battery may have dropped while the popup was open. It
    // matters just for the first output switched from Inst to Line; once one level is nonzero, the
    // others follow without it.
    if (v != 0 && !s.audioLevel[0] && !s.audioLevel[1] && !s.audioLevel[2] && Power_BatteryLimitReachedForLevel()) {
        LowBatteryPopup();
        return;
    }
    // Opened before the request goes out; SystemMenu_OnSetting closes it when an answer arrives
    // with page 1 open.
    Ui_BusyOverlayBegin(-1, 1);
    if (v != 0)
        Power_RearmBatteryCheck();
    const SettingsRow& r = kPages[1].rows[row];
    r.set(static_cast<uint32_t>(v + r.offset));
}
void AudioLevelExecute(uint32_t)
{
    s.audioLevelConfirmed = 1;
    AudioLevelApply();
}
void AudioLevelCancel(uint32_t)
{
    s.audioLevelConfirmed = 0;
    s.audioLevelPendingRow = -1;
}

// --- factory reset ----------------------------------------------------------
void FactoryResetExecute(uint32_t)
{
    // Stays up until FactoryReset_OnDone ends it.
    Ui_BusyOverlayBegin(-1, 1);
    IpcReq_FactoryReset();
}

// Two separate listeners for one id: this one updates the shown row, ChangeListener applies the
// setting to the hardware even when the row isn't on screen.
void Listener(uint32_t id, uint32_t raw) { SystemMenu_OnSetting(id, raw); }
void ChangeListener(uint32_t id, uint32_t raw) { SystemMenu_OnChange(id, raw); }

}  // namespace

const SettingsPage* SystemMenu_Page(int32_t page)
{
    // Null for page numbers outside the table, such as the reset page 10 and the firmware page 11
    // that Select handles by number; callers must test for it.
    return page >= 0 && page < kSettingsPages ? &kPages[page] : nullptr;
}

// Writes the text into the caller's buffer and returns that buffer; a null or zero-sized one gives
// a constant empty string. An In-Thru value of 2 gives "USB Out", a Recording Gain of -3 gives "-3
// dB".
const char* SystemMenu_ValueText(int32_t page, int32_t row, int32_t value, char* buf, uint32_t size)
{
    const SettingsPage* p = SystemMenu_Page(page);
    if (!buf || !size)
        return "";
    buf[0] = 0;
    if (!p || row < 0 || row > 3) {
        std::snprintf(buf, size, "%d", static_cast<int>(value));
        return buf;
    }
    const SettingsRow& r = p->rows[row];
    // The device name and network rows are handled before the press test below, which would
    // otherwise return them empty.
    if (page == 7 && row == 1) {
        std::snprintf(buf, size, "%s", s.btName);
        return buf;
    }
    if (page == 8 && row == 1) {
        const char* ssid = get_var_wifi_ssid();
        std::snprintf(buf, size, "%s", ssid && *ssid ? ssid : "Not Connected");
        return buf;
    }
    if (r.press || (r.min == r.max && !r.texts))
        return buf;  // a row that is pressed, not valued
    // Texts are indexed from the row's minimum. A value outside the range isn't looked up but
    // falls through to the number format.
    const int32_t k = value - r.min;
    if (r.texts && k >= 0 && k < TextCount(r)) {
        std::snprintf(buf, size, "%s", r.texts[k]);
        return buf;
    }
    std::snprintf(buf, size, r.format ? r.format : "%d", static_cast<int>(value));
    return buf;
}

void SystemMenu_RegisterChangeRows(void)
{
    // Covers the rows whose setting must take effect outside the menu as well: USB power source,
    // eco mode, the display and LED brightness pairs and Bluetooth status.
    for (const SettingsPage& p : kPages)
        for (int32_t i = 0; i < p.count; ++i)
            if (p.rows[i].change && p.rows[i].id != kNoListener)
                Api_AddListener(static_cast<uint32_t>(p.rows[i].id), ChangeListener);
}

void SystemMenu_RegisterListeners(void)
{
    for (const SettingsPage& p : kPages)
        for (int32_t i = 0; i < p.count; ++i)
            if (p.rows[i].id != kNoListener)
                Api_AddListener(static_cast<uint32_t>(p.rows[i].id), Listener);
    // These four ids have no row in kPages; SystemMenu_OnSetting passes them on to the tuner.
    for (uint32_t id = 18; id <= 21; ++id)
        Api_AddListener(id, Listener);
    RigMenu_RegisterCallbacks();
    Looper_RegisterCallbacks();
}

void SystemMenu_OnChange(uint32_t id, uint32_t raw)
{
    // Looks through the whole table and not just the shown page, so a setting is applied whatever
    // the screen shows.
    for (const SettingsPage& p : kPages)
        for (int32_t i = 0; i < p.count; ++i)
            if (p.rows[i].id == static_cast<int32_t>(id) && p.rows[i].change)
                p.rows[i].change(raw);
}

void SystemMenu_OnSetting(uint32_t id, uint32_t raw)
{
    // Handed on before Lock, so this function isn't holding the GUI lock when the tuner gets the
    // value.
    if (id >= 18 && id <= 21) {
        Tuner_OnSetting(id, raw);
        return;
    }
    Lock("SystemMenu_OnSetting");
    // An answer for a row of another page matches nothing and isn't drawn; that page asks again
    // when it is loaded.
    const int32_t page = ShownPage();
    const SettingsPage* p = SystemMenu_Page(page);
    for (int32_t i = 0; p && i < p->count; ++i) {
        const SettingsRow& r = p->rows[i];
        if (r.id != static_cast<int32_t>(id) || r.id == kNoListener)
            continue;
        // Made signed before the offset comes off, so that values below zero come out right: a Low
        // EQ answer of 30 gives -20.
        const int32_t v = static_cast<int32_t>(raw) - r.offset;
        char text[40];
        MenuRow_SetValue(i, v, SystemMenu_ValueText(page, i, v, text, sizeof text));
        if (page == 1)
            s.audioLevel[i] = v;
        // MenuRow_SetValue has just written Off or On; this puts the link status back and updates
        // which Bluetooth rows can be pressed. It reads s.btActive, which BtStatusChange sets
        // through the other listener.
        if (id == 39)
            BtRefreshRows();
        if (page == s.loadingPage) {
            // With four rows pending (15), the answer for row 2 leaves 11. The page is shown when
            // the mask reaches 0; a repeated answer clears a bit that is already clear and changes
            // nothing else.
            s.pendingRows &= ~(1u << i);
            if (!s.pendingRows) {
                set_var_system_menu_rows_shown(p->count);
                s.loadedPage = page;
                s.loadingPage = -1;
            }
        }
        break;
    }
    Unlock();
    // Ends the overlays SystemMenu_SetRow and AudioLevelApply opened: id 15 is the USB Mode row,
    // page 1 the audio levels.
    if (get_var_system_menu_page() == 1 || id == 15)
        Ui_BusyOverlayEnd(0);
}

// Makes the next SystemMenu_LoadPage ask for the values again, even for the page that was open.
void SystemMenu_ForgetPage(void) { s.loadingPage = s.loadedPage = -1; }

// Fills the four shared row widgets for a page and asks for its values. A page that is already
// loaded in full keeps its values and gets just its looks, flags and heights again.
void SystemMenu_LoadPage(int32_t page)
{
    const SettingsPage* p = SystemMenu_Page(page);
    if (!p) {
        s.loadingPage = s.loadedPage = -1;
        set_var_system_menu_rows_shown(0);
        return;
    }
    if (page == 8)
        IpcReq_WifiStatusGet();
    // Asked on each entry, even when the rows below are kept: pairing state, name and link status
    // aren't covered by the pending bits.
    if (page == 7) {
        IpcReq_BtPairingStateGet();
        IpcReq_BtLocalNameGet();
        IpcReq_BtStatusGet();
    }
    if (!(page == s.loadedPage && !s.pendingRows && get_var_system_menu_rows_shown() == p->count)) {
        s.loadingPage = page;
        s.loadedPage = -1;
        s.pendingRows = 0;
        set_var_system_menu_rows_shown(0);
        // Goes over all four widgets and not just p->count, so rows left from a longer page are
        // blanked with kNone.
        for (int32_t i = 0; i < 4; ++i) {
            const SettingsRow& r = i < p->count ? p->rows[i] : kNone;
            char text[40];
            // The default fills the row until its answer comes; rows_shown stays 0 meanwhile, so
            // the page counts no rows yet.
            MenuRow_Set(i, r.label, r.min, r.max, r.def, SystemMenu_ValueText(page, i, r.def, text, sizeof text), 7);
            // A range of exactly two values is shown as a pair of choices, such as "USB" and
            // "Battery".
            if (r.max - r.min == 1 && r.texts)
                MenuRow_SetChoices(i, r.texts[0], r.texts[1]);
            if (r.press || r.min == r.max)
                MenuRow_SetFlag(i, 1);
        }
        // The full mask is built before the first request is sent. If bits were added while
        // sending, an early answer could empty the mask and mark the page loaded with rows still
        // missing.
        for (int32_t i = 0; i < p->count; ++i)
            if (p->rows[i].get)
                s.pendingRows |= 1u << i;
        for (int32_t i = 0; i < p->count; ++i)
            if (p->rows[i].get)
                p->rows[i].get();
        // A page without get requests, such as Wi-Fi, gets no answer to finish on, so it counts as
        // loaded at once.
        if (!s.pendingRows) {
            set_var_system_menu_rows_shown(p->count);
            s.loadedPage = page;
            s.loadingPage = -1;
        }
    }
    // Clears the disabled and dimmed looks the last page left on the shared rows; the page cases
    // below then set their own.
    for (int32_t i = 0; i < 4; ++i)
        SystemMenu_RowLook(i, true, false);
    if (page == 7) {
        BtStatusText();
        MenuRow_SetFlag(1, 3);
        BtRefreshRows();
        // Needed as well, because BtRefreshRows returns without touching the looks when the system
        // menu isn't the current mode.
        BtRowLooks();
        RowHeights(83, 83, 55, 38);
    } else if (page == 3) {
        // Monitor Balance is a number from 0 to 100, so the loop above gave it no choices; its two
        // ends are named here.
        MenuRow_SetChoices(2, "Direct", "DAW");
        MenuRow_SetFlag(2, 2);
        RowHeights(55, 55, 83, 55);
    } else if (page == 8) {
        // With Wi-Fi off the network row is disabled too, matching the test in WifiNetworkPress.
        MenuRow_SetFlag(1, get_var_wifi_on() ? 4 : 1);
        SystemMenu_RowLook(1, get_var_wifi_on() != 0, false);
        RowHeights(55, 55, 55, 55);
        Wifi_RefreshMenu();  // the state row and, while connecting, no row at all
    } else {
        RowHeights(55, 55, 55, 55);
    }
}

// Checks a value and sends it as a request. The row isn't redrawn here: the new value shows when
// the answer reaches SystemMenu_OnSetting. The range isn't checked either, so callers clamp first.
void SystemMenu_SetRow(int32_t page, int32_t row, int32_t value)
{
    const SettingsPage* p = SystemMenu_Page(page);
    if (!p || row < 0 || row >= p->count)
        return;
    // A row still waiting for its first answer can't be changed, since the value it shows is just
    // the default.
    if (page == s.loadingPage && (s.pendingRows & (1u << row)))
        return;
    const SettingsRow& r = p->rows[row];
    if (!r.set)
        return;
    const uint32_t raw = static_cast<uint32_t>(value + r.offset);
    if (page == 7 && row == 0) {
        // The battery limit blocks switching on; switching off goes through at any level.
        if (value && Power_BatteryLimitReached()) {
            LowBatteryPopup();
            return;
        }
        // only switching on is answered (BluetoothOnResult): an overlay for
        // switching off would never end
        if (value)
            Ui_BusyOverlayBegin(-1, 1);
        r.set(raw);
        return;
    }
    if (page == 1) {
        // A first test before asking, so the popup isn't shown for a change that AudioLevelApply
        // would refuse.
        if (value != 0 && !s.audioLevel[0] && !s.audioLevel[1] && !s.audioLevel[2] &&
            Power_BatteryLimitReachedForLevel()) {
            LowBatteryPopup();
            return;
        }
        // Nothing is sent yet: the change waits here until Execute applies it or Cancel drops it.
        s.audioLevelPendingRow = row;
        s.audioLevelPendingValue = value;
        if (s.audioLevelConfirmed) {
            AudioLevelApply();
            return;
        }
        const PopupButton b[2] = {{"Cancel", AudioLevelCancel, 0}, {"Execute", AudioLevelExecute, 0}};
        Ui_ShowPopup(0, kRight, "Audio Level", "Unplug output devices first.\nA pop may be heard.", b, 2, 1);
        return;
    }
    // Changing the USB mode keeps the overlay up until the answer with id 15.
    if (page == 3 && row == 0)
        Ui_BusyOverlayBegin(-1, 1);
    r.set(raw);
    // The setting has already been sent; the popup is information and can't take it back.
    if (page == 4 && value == 0)
        OkPopup("\xE2\x9A\xA0 Warning", "The unit will not turn off automatically, increasing energy consumption.");
}

void SystemMenu_SetRowFromUi(int32_t row, int32_t value)
{
    const SettingsPage* p = SystemMenu_Page(get_var_system_menu_page());
    if (!p || row < 0 || row >= p->count)
        return;
    const SettingsRow& r = p->rows[row];
    // Input past an end stops at that end. If the result equals the cached value nothing is sent,
    // so pushing a slider further at its end causes no requests or popups.
    if (value < r.min)
        value = r.min;
    if (value > r.max)
        value = r.max;
    if (value == MenuRow_CachedValue(row))
        return;
    SystemMenu_SetRow(get_var_system_menu_page(), row, value);
}

// The step counts from start and not from the cached value: start 48 with delta 5 asks for 53,
// which an EQ row clamps to 50.
void SystemMenu_StepRow(int32_t row, int32_t start, int32_t delta) { SystemMenu_SetRowFromUi(row, start + delta); }

// False for rows that have no value to restore, that is pressed rows and rows without a set
// request. The value pointer may be null when just the yes or no is wanted.
bool SystemMenu_DefaultRow(int32_t row, int32_t* value)
{
    const SettingsPage* p = SystemMenu_Page(get_var_system_menu_page());
    if (!p || row < 0 || row >= p->count || p->rows[row].press || !p->rows[row].set)
        return false;
    if (value)
        *value = p->rows[row].def;
    return true;
}

void SystemMenu_SelectRow(int32_t row)
{
    if (row < 0 || row >= 4)
        return;
    const SettingsPage* p = SystemMenu_Page(get_var_system_menu_page());
    // Cursor positions 16 and up are the rows, so row 2 is 18.
    set_var_system_menu_cursor(16 + row);
    set_var_system_menu_row(row);
    set_var_int_403(0);
    // Rows with a press callback have no value to turn, so value editing isn't switched on for
    // them.
    if (!(p && row < p->count && p->rows[row].press))
        set_var_menu_value_edit(1);
    set_var_menu_cursor_hidden(1);
}

void SystemMenu_RowPressed(int32_t row)
{
    const SettingsPage* p = SystemMenu_Page(get_var_system_menu_page());
    if (p && row >= 0 && row < p->count && p->rows[row].press)
        p->rows[row].press();
}

void SystemMenu_RowLook(int32_t row, bool enabled, bool dimmed)
{
    char name[16];
    std::snprintf(name, sizeof name, "menu_param%d", static_cast<int>(row + 1));
    lv_obj_t* o = Ui_ObjectNamed(name);
    if (!o)
        return;
    if (enabled)
        lv_obj_remove_state(o, LV_STATE_DISABLED);
    else
        lv_obj_add_state(o, LV_STATE_DISABLED);
    // Dimming changes just the look: a dimmed row has the same opacity as a disabled one but still
    // takes presses.
    lv_obj_set_style_opa(o, enabled && !dimmed ? LV_OPA_COVER : 100, 0);
}

void SystemMenu_OpenFirmware(void)
{
    set_var_right_screen_name("System_Menu_R");
    Flow_LoadScreen(kSystem_Menu_L + 1);
    Flow_LoadScreen(kSystem_Menu_R + 1);
    s.iconPressed = 1;
    // Set before the enter action is called, because CommonSetUp places the cursor from this page
    // number.
    set_var_system_menu_page(11);
    action_firmware_menu_enter();
}

// --- Bluetooth --------------------------------------------------------------
void Bt_OnEnableResult(uint32_t ok)
{
    Lock("Bt_OnEnableResult");
    // Closes the overlay SystemMenu_SetRow opened when Bluetooth was switched on, for success and
    // failure alike; the popup comes after it.
    Ui_BusyOverlayEnd(1);
    if (!ok)
        OkPopup("Bluetooth", "Couldn't turn on Bluetooth.");
    Unlock();
}

void Bt_OnLocalName(const char* name)
{
    // An empty answer keeps the name known so far.
    if (!name || !*name)
        return;
    Lock("Bt_OnLocalName");
    // Longer names are cut to 31 bytes, which leaves room for the terminator in the 32-byte
    // buffer.
    std::snprintf(s.btName, sizeof s.btName, "%.31s", name);
    s.btNameLoaded = 1;
    if (PageShown(7))
        MenuRow_SetValue(1, 0, s.btName);
    Unlock();
}

// Takes no lock itself; Bt_OnStatus calls it with the lock held, as it touches the row widgets.
// The text is rebuilt even when page 7 is closed, so the page opens with the current status.
void Bt_OnStatusValues(int32_t state, int32_t audio, int32_t control)
{
    s.btLinkState = state;
    s.btAudio = audio ? 1 : 0;
    s.btControl = control ? 1 : 0;
    set_var_bt_connected(state == 3 ? 1 : 0);
    BtStatusText();
    BtRefreshRows();
}

void Bt_OnStatus(const uint8_t* st)
{
    if (!st)
        return;
    uint32_t w[3];
    // Copied because a byte pointer needn't be aligned for 32-bit reads. The caller must supply at
    // least 12 bytes: state, audio and control in the CPU's own byte order.
    std::memcpy(w, st, sizeof w);
    Lock("Bt_OnStatus");
    Bt_OnStatusValues(static_cast<int32_t>(w[0]), static_cast<int32_t>(w[1]), static_cast<int32_t>(w[2]));
    Unlock();
}

void action_bt_pairing_confirm(void)
{
    if (PageShown(7) && s.btActive && s.btLinkState != 1)
        AskPairing();
}

void action_bt_name_apply(void)
{
    const char* t = s_kbdText ? s_kbdText : Kbd_Text();
    // Compares the 31 bytes that would be stored, so a longer text that differs only after them
    // counts as unchanged.
    if (!t || !*t || std::strncmp(t, s.btName, 31) == 0)
        return;
    // The new name is stored and drawn before the request goes out, so the row doesn't wait for an
    // answer.
    std::snprintf(s.btName, sizeof s.btName, "%.31s", t);
    s.btNameLoaded = 0;
    if (s.loadingPage == 7 || s.loadedPage == 7)
        MenuRow_SetValue(1, 0, s.btName);
    IpcReq_BtLocalNameSet(s.btName);
}

void action_wifi_setup_hint(void)
{
    s.iconPressed = 0;
    Ui_IsRecentPress();
    OkPopup("Wi-Fi", "Set up Wi-Fi from the control app first.");
}

// --- factory reset ----------------------------------------------------------
void action_factory_reset_confirm(void)
{
    const PopupButton b[2] = {{"Cancel", nullptr, 0}, {"Execute", FactoryResetExecute, 0}};
    Ui_ShowPopup(0, kRight, "\xE2\x9A\xA0 Reset All Settings",
                 "All settings and Rigs will be reset.\nUnplug output devices first.\nA pop may be heard.", b, 2, 1);
}

void FactoryReset_OnDone(void)
{
    Lock("FactoryReset_OnDone");
    Ui_BusyOverlayEnd(1);
    // Asks again for the settings that have a change callback, so that power, brightness and
    // Bluetooth take on their reset values through ChangeListener.
    for (const SettingsPage& p : kPages)
        for (int32_t i = 0; i < p.count; ++i)
            if (p.rows[i].change && p.rows[i].get)
                p.rows[i].get();
    Tuner_ClearEditMarks();
    Looper_ResetCache();
    Unlock();
    IpcReq_LooperTimeGet();
    IpcReq_LooperLevelGet();
    IpcReq_LooperStopGet();
    IpcReq_PatchNameRead(0);
}

// --- pages ------------------------------------------------------------------
namespace {
// Shared start of the enter actions: clears the edit state, puts the cursor on the page's icon and
// hooks the row widgets up again.
void CommonSetUp()
{
    Ui_RestartLabelScroll("System_Menu_L");
    Ui_RestartLabelScroll("System_Menu_R");
    Tuner_ClearEditMarks();
    // Set aside here and put back at the end, so the enter action that called this can still read
    // them and then use them up.
    const uint8_t keep = s.keepCursor;
    const uint8_t icon = s.iconPressed;
    s.keepCursor = 0;
    s.iconPressed = 0;
    set_var_menu_cursor_hidden(Ui_IsRecentPress() ? 0 : 1);
    set_var_menu_value_edit(0);
    set_var_int_403(0);
    const int32_t page = get_var_system_menu_page();
    // Positions from 13 on aren't page icons, so such a page number puts the cursor on the first
    // icon.
    set_var_system_menu_cursor(page >= 13 ? 0 : page);
    set_var_system_menu_row(-1);
    static const char* const kRows[4] = {"menu_param1__panel_frame", "menu_param2__panel_frame",
                                         "menu_param3__panel_frame", "menu_param4__panel_frame"};
    static const char* const kSliders[4] = {"menu_param1__slider", "menu_param2__slider", "menu_param3__slider",
                                            "menu_param4__slider"};
    // The widgets are looked up by name on each entry and not kept, so the hooks go to the objects
    // that exist now.
    for (int32_t i = 0; i < 4; ++i)
        MenuRow_Hook(Ui_ObjectNamed(kRows[i]), Ui_ObjectNamed(kSliders[i]), i, 7);
    s.keepCursor = keep;
    s.iconPressed = icon;
}
}  // namespace

void action_system_menu_enter(void)
{
    CommonSetUp();
    const uint8_t keep = s.keepCursor;
    const uint8_t icon = s.iconPressed;
    // Cleared before loading, so an encoder push counts for one entry only.
    s.keepCursor = s.iconPressed = 0;
    const int32_t page = get_var_system_menu_page();
    SystemMenu_LoadPage(page);
    if (page < 0 || page >= kSettingsPages)
        return;
    if (!keep) {
        set_var_menu_value_edit(0);
        // Moves from the page icon to the first row. The cursor shows there if the page was opened
        // by an encoder push and stays hidden otherwise.
        set_var_system_menu_cursor(16);
        set_var_system_menu_row(0);
        set_var_menu_cursor_hidden(icon ? 0 : 1);
    }
}

void action_firmware_menu_enter(void)
{
    CommonSetUp();
    s.keepCursor = s.iconPressed = 0;
    IpcReq_SystemVersionGet();
    IpcReq_FsblVersionGet();
    IpcReq_FipVersionGet();
    IpcReq_ContentsVersionGet();
    IpcReq_BoardIdGet();
    // the ids beside the board id in the page's identification text
    set_var_int_232(static_cast<int32_t>(Lcd_GetPanelId(0)));
    set_var_int_233(static_cast<int32_t>(Lcd_GetPanelId(1)));
    set_var_int_234(static_cast<int32_t>(Port_GetAuxId(0)));
    set_var_int_235(static_cast<int32_t>(Port_GetAuxId(1)));
    set_var_int_236(static_cast<int32_t>(Port_GetHwIdBits()));
    // This page isn't in kPages, so the load state is dropped and the next table page asks for its
    // values afresh.
    s.loadingPage = s.loadedPage = -1;
    // One row, the update check: cursor 16 is the check and 17 the place that leads back to the
    // icons.
    set_var_system_menu_rows_shown(1);
}

void action_help_menu_enter(void)
{
    CommonSetUp();
    s.keepCursor = s.iconPressed = 0;
    s.loadingPage = s.loadedPage = -1;
    // No rows, so position 16 is itself the way back to the icons.
    set_var_system_menu_rows_shown(0);
}

void action_reset_menu_enter(void)
{
    CommonSetUp();
    s.keepCursor = s.iconPressed = 0;
    s.loadingPage = s.loadedPage = -1;
    // One row: pushing at 16 opens the reset confirmation from Select.
    set_var_system_menu_rows_shown(1);
}

void action_ota_check(void) { IpcReq_OtaCheck(); }

namespace {
void DefaultDisplay(int32_t panel)
{
    // Without a display for that panel the previous default stays.
    if (lv_display_t* d = Gui_Display(panel))
        lv_display_set_default(d);
}
}  // namespace

// Each update screen is made on its own panel: right first, then left.
void Ui_SetDefaultDisplays(void)
{
    DefaultDisplay(1);
    Flow_LoadScreen(kOta_Update_R + 1);
    // The left panel comes last and so remains the default display afterwards.
    DefaultDisplay(0);
    Flow_LoadScreen(kOta_Update_L + 1);
    set_var_right_screen_name("Ota_Update_R");
}

// --- encoder and press ------------------------------------------------------
namespace {
void Click(const char* name)
{
    // Sends a click event to the widget, so an encoder push runs the same handlers as a touch.
    if (lv_obj_t* o = Ui_ObjectNamed(name))
        lv_obj_send_event(o, LV_EVENT_CLICKED, nullptr);
}
void ClickIcon(int32_t i)
{
    char name[64];
    // The index counts from 0, the widget names from 1.
    std::snprintf(name, sizeof name, "system_menu_icon_%d__system_menubox_dummy", static_cast<int>(i + 1));
    Click(name);
}
void SystemCursorStep(int32_t steps)
{
    // Positions 0 to 12 are the page icons, 13 close, 14 the rig panel, 15 the system panel; from
    // 16 come the shown rows and then one more place that leads back to the icons.
    const int32_t cur = get_var_system_menu_cursor();
    if (cur < 16) {
        const int32_t next = Ui_StepIndex(cur, 16, steps, 13);
        set_var_system_menu_cursor(next);
        char name[32];
        std::snprintf(name, sizeof name, "system_menu_icon_%d", static_cast<int>(next + 1));
        if (next <= 12)
            if (lv_obj_t* icon = Ui_ObjectNamed(name))
                lv_obj_scroll_to_view(icon, LV_ANIM_OFF);  // a page icon comes into view
        return;
    }
    const int32_t shown = get_var_system_menu_rows_shown();
    int32_t at = cur - 16;
    // The number of rows may have changed since the cursor was placed: position 20 with two rows
    // shown is brought to 2, the way-back place, before the step is taken.
    if (at < 0 || at > shown)
        at = shown;
    const int32_t next = Ui_StepIndex(at, shown + 1, steps, shown);
    set_var_system_menu_cursor(16 + next);
    // The way-back place isn't a row, so no row is selected there.
    set_var_system_menu_row(next < shown ? next : -1);
}

// A turn on the edited row's value (not while the page's rows are loading).
void EditStep(int32_t sum)
{
    const int32_t page = get_var_system_menu_page();
    const SettingsPage* p = SystemMenu_Page(page);
    const int32_t row = get_var_system_menu_row();
    // The same wait as in SystemMenu_SetRow: a turn must not count from a default that hasn't been
    // answered yet.
    if (!p || row < 0 || row >= p->count || (page == s.loadingPage && (s.pendingRows & (1u << row))))
        return;
    const SettingsRow& r = p->rows[row];
    int32_t v = MenuRow_CachedValue(row) + sum;
    // Clamped before the comparison, so turning further at an end sends nothing.
    v = v < r.min ? r.min : v > r.max ? r.max : v;
    if (v != MenuRow_CachedValue(row))
        SystemMenu_SetRow(page, row, v);
}

void EditEnd(void) { set_var_int_403(0); }

// A push on a page icon, a menu panel, the close button or a row.
void Select(void)
{
    const int32_t cur = get_var_system_menu_cursor();
    const int32_t page = get_var_system_menu_page();
    const SettingsPage* p = SystemMenu_Page(page);
    const int32_t count = p ? p->count : 0;
    if (cur <= 11) {
        // Set before the click, because LVGL runs the handlers inside the call and the page's
        // enter action may read the flag there.
        s.iconPressed = 1;
        ClickIcon(cur);
    } else if (cur == 12) {
        ClickIcon(12);
    } else if (cur == 13) {
        Click("close_dummy_5");
    } else if (cur == 14) {
        Click("panel_rig_menu");
    } else if (cur == 15) {
        // Tested before the reset and firmware cases, so that on those pages the place after the
        // row leads back instead of running the action again.
        Click("panel_system");
    } else if (cur == 16 + get_var_system_menu_rows_shown()) {
        set_var_system_menu_cursor(page >= 13 ? 0 : page);
        set_var_system_menu_row(-1);
    } else if (page == 10) {
        action_factory_reset_confirm();
    } else if (page == 11) {
        action_ota_check();
    } else {
        const int32_t row = cur - 16;
        // When p is null, count is 0, so row >= count is true and p isn't read. Rows with a press
        // callback run it; the others go into value editing.
        if (page > 9 || row >= count || !p->rows[row].press) {
            MenuCursor_EditRow();
        } else {
            SystemMenu_RowPressed(row);
        }
    }
}

const MenuCursorOps kCursorOps = {EditStep, SystemCursorStep, Select, EditEnd};
}  // namespace

void SystemMenu_Encoder(int32_t sum) { MenuCursor_Turn(kCursorOps, sum); }

void SystemMenu_Press(void) { MenuCursor_Press(kCursorOps); }

void action_menu_encoder(void)
{
    // Both counters are taken together and zeroed in every mode, so a turn made in a mode without
    // a handler here is dropped and doesn't show up later.
    const int32_t sum = get_var_encoder_accum() + get_var_encoder_delta();
    set_var_encoder_accum(0);
    set_var_encoder_delta(0);
    if (get_var_ui_mode() == 7)
        SystemMenu_Encoder(sum);
    else if (get_var_ui_mode() == 13)
        Tuner_Encoder(sum);
}

void action_menu_press(void)
{
    if (get_var_ui_mode() == 7)
        SystemMenu_Press();
    else if (get_var_ui_mode() == 13)
        Tuner_Press();
}

namespace {
lv_obj_t* SysSlider(int32_t row)
{
    static const char* const kSliders[4] = {"menu_param1__slider", "menu_param2__slider", "menu_param3__slider",
                                            "menu_param4__slider"};
    return row >= 0 && row < 4 ? Ui_ObjectNamed(kSliders[row]) : nullptr;
}
void SysRange(int32_t row, int32_t* min, int32_t* max)
{
    const SettingsPage* p = SystemMenu_Page(get_var_system_menu_page());
    // A missing row gives the range 0 to 0 and not a null reference.
    const SettingsRow& r = p && row >= 0 && row < p->count ? p->rows[row] : kNone;
    *min = r.min;
    *max = r.max;
}
int32_t SysShown(int32_t row) { return MenuRow_CachedValue(row); }
// The slider code gets the same entry points as the other input, so a drag is clamped, checked and
// confirmed by the rules above.
const MenuSliderOps kSystemOps = {SysSlider, SysRange, SysShown, SystemMenu_SelectRow, SystemMenu_SetRowFromUi,
                                  SystemMenu_StepRow, SystemMenu_DefaultRow};
}  // namespace

void Ui_RegisterSystemMenuActions(void)
{
    // 7 is the mode number the encoder and press actions test for, so these operations serve the
    // system menu's sliders.
    MenuSlider_SetOps(7, &kSystemOps);
    FlowAction* t = Ui_ActionTable();
    t[28] = action_system_menu_enter;
    t[32] = action_firmware_menu_enter;
    t[37] = action_menu_encoder;
    t[87] = action_menu_press;
    t[52] = action_help_menu_enter;
    t[77] = action_factory_reset_confirm;
    t[78] = action_ota_check;
    t[88] = action_bt_pairing_confirm;
    t[99] = action_reset_menu_enter;
    t[121] = action_bt_name_apply;
    t[140] = action_wifi_setup_hint;
}

SystemMenuView SystemMenu_View(void)
{
    return {s.loadingPage, s.loadedPage, s.pendingRows, {s.audioLevel[0], s.audioLevel[1], s.audioLevel[2]},
            s.btActive, s.btLinkState, s.btName, s.btStatusText};
}

void SystemMenu_ResetForTest(void)
{
    // Resets just the state kept here; registered listeners and the screen variables stay as they
    // are.
    s = SystemMenuState{};
    s_kbdText = nullptr;
}

void SystemMenu_SetKeyboardTextForTest(const char* text) { s_kbdText = text; }

// The Firmware page's answers.
void Ui_VersionAnswer(uint32_t which, const char* text)
{
    // Numbers other than 0, 1 and 2 end up in the contents text.
    if (which == 0)
        set_var_system_version_text(text);
    else if (which == 1)
        set_var_boot1_version_text(text);
    else if (which == 2)
        set_var_boot2_version_text(text);
    else
        set_var_contents_version_text(text);
}

void Ui_BoardIdTextRefresh(void)
{
    char text[16];
    // Joins six numbers without separators, the board id first: 1, 2, 3, 4, 5, 6 gives "123456".
    // The result is cut at 15 characters.
    std::snprintf(text, sizeof text, "%ld%ld%ld%ld%ld%ld", static_cast<long>(get_var_int_231()),
                  static_cast<long>(get_var_int_236()), static_cast<long>(get_var_int_232()),
                  static_cast<long>(get_var_int_233()), static_cast<long>(get_var_int_234()),
                  static_cast<long>(get_var_int_235()));
    set_var_str_352(text);
}

void Ui_BoardIdAnswer(uint32_t id)
{
    // Stored first, since the refresh reads the number back. The text is rebuilt when this answer
    // arrives; the other five numbers were set on entering the page.
    set_var_int_231(static_cast<int32_t>(id));
    Ui_BoardIdTextRefresh();
}

void Ui_RomCheckTimeAnswer(const char* text) { set_var_rom_check_time_text(text); }
