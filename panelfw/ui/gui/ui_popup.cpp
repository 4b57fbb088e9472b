/*
 * Builds popups, toasts and the busy and blank overlays, and keeps their objects, timers and
 * requests in one shared state. Opening a popup dims both displays and fills a message box on one
 * of them. Key calls and click handlers only record steps or a close request; Ui_PopupApplyPending
 * later turns these into scrolling, a moved selection or the close that runs a button's callback.
 * Toasts and the busy and blank layers end through one-shot timers or explicit calls. A caller
 * that already holds GuiMutex must say so, or the lock is taken a second time.
 */
#include "panelfw/ui/gui/ui_popup.h"
#include "panelfw/ui/home/footswitch.h"

#include <cstring>
#include <initializer_list>

#include "panelfw/ui/gui/gui.h"
#include "panelfw/ui/gui/gui_later.h"
#include "panelfw/Core/os.h"
#include "platform/lvgl/fonts/lv_fonts.h"

namespace {

// One instance serves both displays: there is at most one popup, while toasts and layers have a
// slot per display. Null pointers and zeros mean "not there", which is why Ui_PopupForget can
// simply clear the whole struct.
struct PopupState {
    lv_obj_t* box;
    // Set by keys, clicks and the timeout, and consumed by Ui_PopupApplyPending. Volatile because
    // the key calls write it without taking the lock.
    volatile uint8_t closeRequest;
    lv_timer_t* timer;
    uint8_t selected;
    uint32_t shown;
    PopupButton button[2];
    lv_obj_t* buttonObj[2];
    uint8_t buttonCount;
    // While 0, selected still holds a valid index but no button is highlighted, and steps scroll
    // the text if there is a scrollBox.
    uint8_t selectionShown;
    uint8_t sticky;
    // Both are set while a popup is open, and the open functions use them as the "already open"
    // test. The box is a child of one of them.
    lv_obj_t* dim[2];
    // The message box's content when it takes key steps for scrolling; null when the text fits, so
    // that steps go straight to the buttons.
    lv_obj_t* scrollBox;
    uint8_t firstKey;
    uint8_t passThrough;
    lv_obj_t* text;
    // Net key steps since the last Ui_PopupApplyPending. It is changed atomically because
    // Ui_PopupKeyStep does not take the lock.
    volatile int32_t keyDelta;
    lv_obj_t* toast[2];
    lv_obj_t* toastTitle[2];
    lv_obj_t* toastText[2];
    ToastCallback toastCallback[2];
    uint8_t toastKind[2];
    lv_timer_t* toastTimer[2];
    lv_timer_t* blankTimer;
    lv_obj_t* blankLayer[2];
    lv_timer_t* busyTimer;
    lv_obj_t* busyLayer[2];
    uint32_t busyActive;
    // 1 when the busy overlay ends by its timer, 0 when it waits for Ui_BusyOverlayEnd. It decides
    // which later Begin or Finish calls have an effect.
    uint32_t busyTimed;
};
PopupState s_P;

// Takes GuiMutex unless the caller holds it; false before the port exists.
struct Lock {
    // take remembers whether this object took the mutex, so the destructor gives back only what
    // was taken here and a caller's lock stays held.
    explicit Lock(uint32_t locked) : take(!locked && GuiMutex)
    {
        if (take)
            OS_SemTake(GuiMutex, uint32_t(-1));
    }
    ~Lock()
    {
        if (take)
            OS_SemGive(GuiMutex);
    }
    bool take;
};

// The layer covers the whole display and, like any new LVGL object, is clickable, so it catches
// touches meant for the screen below until that flag is removed.
lv_obj_t* Layer(lv_display_t* d, lv_opa_t opa, bool spinner)
{
    lv_obj_t* l = lv_obj_create(lv_display_get_layer_top(d));
    lv_obj_set_pos(l, 0, 0);
    lv_obj_set_size(l, lv_display_get_horizontal_resolution(d), lv_display_get_vertical_resolution(d));
    lv_obj_set_style_bg_color(l, lv_color_black(), 0);
    lv_obj_set_style_bg_opa(l, opa, 0);
    lv_obj_set_style_border_width(l, 0, 0);
    lv_obj_set_style_radius(l, 0, 0);
    lv_obj_remove_flag(l, LV_OBJ_FLAG_SCROLLABLE);
    if (spinner) {
        lv_obj_t* s = lv_spinner_create(l);
        lv_obj_set_size(s, 48, 48);
        lv_obj_center(s);
    }
    return l;
}

// The EDITED state switches on the white 2 px border that AddButtons set up. Every button is
// visited, so the old highlight goes as the new one comes.
void Highlight()
{
    for (uint32_t i = 0; i < s_P.buttonCount; ++i) {
        if (s_P.selectionShown && i == s_P.selected)
            lv_obj_add_state(s_P.buttonObj[i], LV_STATE_EDITED);
        else
            lv_obj_remove_state(s_P.buttonObj[i], LV_STATE_EDITED);
    }
}

// The colour shows where key steps go: white while they scroll the text, grey once they move
// between the buttons. Does nothing without a scrollBox.
void Scrollbar(uint32_t rgb)
{
    if (s_P.scrollBox) {
        lv_obj_set_style_bg_color(s_P.scrollBox, lv_color_hex(rgb), LV_PART_SCROLLBAR);
        lv_obj_set_style_bg_opa(s_P.scrollBox, LV_OPA_COVER, LV_PART_SCROLLBAR);
    }
}

void ShowSelection()
{
    s_P.selectionShown = 1;
    s_P.selected = 0;
    Scrollbar(0x525457);
    Highlight();
}

// Clamps instead of wrapping around: with two buttons and selected 1, a step of +3 gives 4 and is
// cut back to 1. Needs at least one button, since last would otherwise be -1.
void MoveSelection(int32_t steps)
{
    int32_t s = int32_t(s_P.selected) + steps;
    const int32_t last = int32_t(s_P.buttonCount) - 1;
    s_P.selected = uint8_t(s < 0 ? 0 : s > last ? last : s);
    Highlight();
}

// Does nothing harmful when no popup is open: the pointers are null and the rest is reset again.
// With runCallback the selected button counts even if no highlight shows, so an exit key on a
// fresh popup runs button 0.
void ClosePopupNow(bool runCallback)
{
    if (runCallback && s_P.buttonCount && s_P.selected < s_P.buttonCount) {
        // Copied because the callback may itself close the popup, which resets the state. The
        // popup still exists while the callback runs, so a new popup requested from there is
        // dropped by the "already open" test.
        const PopupButton b = s_P.button[s_P.selected];
        if (b.callback)
            b.callback(b.arg);
    }
    if (s_P.timer)
        lv_timer_delete(s_P.timer);
    // Deleting a dim layer also deletes the message box, text and buttons inside it, so those
    // pointers are only cleared below and never deleted on their own.
    for (lv_obj_t*& d : s_P.dim) {
        if (d)
            lv_obj_delete(d);
        d = nullptr;
    }
    s_P.timer = nullptr;
    s_P.box = nullptr;
    s_P.scrollBox = nullptr;
    s_P.text = nullptr;
    s_P.firstKey = 0;
    s_P.buttonCount = 0;
    s_P.selected = 0;
    s_P.selectionShown = 0;
    s_P.sticky = 0;
    s_P.passThrough = 0;
    s_P.closeRequest = 0;
    s_P.shown = 0;
}

// Steps 2 and 3 of opening: inputs released, both displays dimmed.
void Dim()
{
    s_P.firstKey = 0;
    Gui_WaitTouchRelease();
    for (int i = 0; i < 2; ++i) {
        s_P.dim[i] = Layer(Gui_Display(i), 127, true);
        // Removes the spinner that Layer just added, leaving a plain half-transparent layer for
        // the message box.
        lv_obj_clean(s_P.dim[i]);
    }
}

// count must be at most 2, the size of the state's arrays; the callers cut it down. With count 0
// the buttons pointer is not read and no footer appears.
void AddButtons(const PopupButton* buttons, uint32_t count)
{
    lv_obj_t* footer = nullptr;
    for (uint32_t i = 0; i < count; ++i) {
        // Keeps a copy of the entry, so the caller's array need not outlive the call.
        s_P.button[i] = buttons[i];
        // A 1 px line between the two buttons. The first button has already made LVGL create the
        // footer, so there is a parent for it. It is also a footer child, which is why the buttons
        // are tracked in buttonObj and not by child index.
        if (i == 1) {
            lv_obj_t* sep = lv_obj_create(lv_msgbox_get_footer(s_P.box));
            lv_obj_set_size(sep, 1, lv_pct(100));
            lv_obj_set_style_bg_color(sep, lv_color_hex(0x525457), 0);
            lv_obj_set_style_bg_opa(sep, LV_OPA_COVER, 0);
            lv_obj_set_style_border_width(sep, 0, 0);
            lv_obj_set_style_radius(sep, 0, 0);
            lv_obj_remove_flag(sep, LV_OBJ_FLAG_CLICKABLE);
            lv_obj_remove_flag(sep, LV_OBJ_FLAG_SCROLLABLE);
        }
        lv_obj_t* b = lv_msgbox_add_footer_button(s_P.box, buttons[i].label ? buttons[i].label : "");
        footer = lv_msgbox_get_footer(s_P.box);
        lv_obj_set_flex_grow(b, 1);
        lv_obj_set_style_text_font(b, &INTER_24_regular, 0);
        lv_obj_set_style_text_color(b, lv_color_hex(0x0088FF), 0);
        lv_obj_set_style_shadow_width(b, 0, 0);
        lv_obj_set_style_bg_opa(b, LV_OPA_TRANSP, 0);
        lv_obj_set_style_border_width(b, 0, 0);
        lv_obj_set_style_border_color(b, lv_color_white(), LV_STATE_EDITED);
        lv_obj_set_style_border_width(b, 2, LV_STATE_EDITED);
        // Without the press lock, a finger that slides off the button loses the press, so lifting
        // it elsewhere does not click.
        lv_obj_remove_flag(b, LV_OBJ_FLAG_PRESS_LOCK);
        // The index travels as the user data and Ui_OnPopupButtonClicked casts it back into
        // selected.
        lv_obj_add_event_cb(b, Ui_OnPopupButtonClicked, LV_EVENT_CLICKED,
                            reinterpret_cast<void*>(static_cast<uintptr_t>(i)));
        s_P.buttonObj[i] = b;
    }
    s_P.buttonCount = uint8_t(count);
    s_P.selected = 0;
    s_P.selectionShown = 0;
    // Steps turned before this popup opened must not move its selection.
    s_P.keyDelta = 0;
    if (footer) {
        lv_obj_set_style_bg_color(footer, lv_color_hex(0x313131), 0);
        lv_obj_set_style_pad_all(footer, 0, 0);
        lv_obj_set_style_pad_row(footer, 0, 0);
        lv_obj_set_style_pad_column(footer, 0, 0);
        lv_obj_set_style_border_side(footer, LV_BORDER_SIDE_TOP, 0);
        lv_obj_set_style_border_width(footer, 1, 0);
        lv_obj_set_style_border_color(footer, lv_color_hex(0x525457), 0);
    }
}

// Tries the fonts from large to small and keeps the first whose text fits. In a content 130 px
// high, a text of 150 px at the first font and 120 px at the second stays at the second. If none
// fits, the smallest font stays and the content scrolls. Call it after AddButtons, because the
// footer takes height from the content.
void FitText()
{
    lv_obj_t* content = lv_msgbox_get_content(s_P.box);
    if (!s_P.text)
        return;
    const lv_font_t* fonts[] = {&INTER_24_regular, &INTER_20_regular, &INTER_18_regular};
    bool fits = false;
    for (const lv_font_t* f : fonts) {
        lv_obj_set_style_text_font(s_P.text, f, 0);
        // The new font changes the heights only after a layout pass; without it the test below
        // would compare old values.
        lv_obj_update_layout(s_P.box);
        if (lv_obj_get_height(s_P.text) <= lv_obj_get_content_height(content)) {
            fits = true;
            break;
        }
    }
    if (!fits) {
        s_P.scrollBox = content;
        Scrollbar(0xFFFFFF);
        return;
    }
    // Centred only when the text fits. An overflowing text keeps the start alignment from OpenBox,
    // so scrolling begins at its first line.
    lv_obj_set_flex_align(content, LV_FLEX_ALIGN_CENTER, LV_FLEX_ALIGN_CENTER, LV_FLEX_ALIGN_CENTER);
    lv_obj_set_scrollbar_mode(content, LV_SCROLLBAR_MODE_OFF);
    if (s_P.buttonCount) {
        // Padding above the text shifts it down to offset the footer. It is capped at the free
        // height so the text still fits: a footer of 48 px asks for 24, but with 10 px free only
        // 10 are added.
        const int32_t free = lv_obj_get_content_height(content) - lv_obj_get_height(s_P.text);
        int32_t push = lv_obj_get_height(lv_msgbox_get_footer(s_P.box)) / 2;
        push = push > free ? free : push;
        if (push > 0)
            lv_obj_set_style_pad_top(s_P.text, push, 0);
    }
}

// Safe to repeat on a display without a toast, as every pointer is then null. The callback runs
// only if asked for and set.
void CloseToastNow(uint32_t d, bool callback)
{
    if (s_P.toastTimer[d])
        lv_timer_delete(s_P.toastTimer[d]);
    s_P.toastTimer[d] = nullptr;
    if (s_P.toast[d])
        lv_obj_delete(s_P.toast[d]);
    // The callback is saved and the slot cleared before the call, so a callback may open a new
    // toast on the same display without it being wiped here.
    const ToastCallback cb = s_P.toastCallback[d];
    s_P.toast[d] = nullptr;
    s_P.toastTitle[d] = nullptr;
    s_P.toastText[d] = nullptr;
    s_P.toastCallback[d] = nullptr;
    s_P.toastKind[d] = 0;
    if (callback && cb)
        cb(d);
}

// Takes the array by reference, so the state's own pointers become null and a later Begin call
// creates fresh layers.
void DeleteLayers(lv_obj_t* (&layers)[2])
{
    for (lv_obj_t*& l : layers) {
        if (l)
            lv_obj_delete(l);
        l = nullptr;
    }
}

// Dims both displays and opens the message box with its title on one.
void OpenBox(uint32_t display, const char* title)
{
    Dim();
    lv_display_t* d = Gui_Display(int32_t(display));
    s_P.box = lv_msgbox_create(s_P.dim[display]);
    lv_obj_set_size(s_P.box, 90 * lv_display_get_horizontal_resolution(d) / 100,
                    90 * lv_display_get_vertical_resolution(d) / 100);
    lv_obj_center(s_P.box);
    lv_obj_set_style_text_font(s_P.box, &INTER_24_regular, 0);
    lv_obj_set_style_bg_color(s_P.box, lv_color_hex(0x313131), 0);
    lv_obj_set_style_border_width(s_P.box, 0, 0);
    if (title) {
        lv_obj_t* t = lv_msgbox_add_title(s_P.box, title);
        lv_obj_set_style_text_font(t, &INTER_24_regular, 0);
        lv_obj_set_style_text_color(t, lv_color_white(), 0);
        lv_obj_set_style_text_align(t, LV_TEXT_ALIGN_CENTER, 0);
        lv_obj_t* h = lv_msgbox_get_header(s_P.box);
        lv_obj_set_flex_align(h, LV_FLEX_ALIGN_CENTER, LV_FLEX_ALIGN_CENTER, LV_FLEX_ALIGN_CENTER);
        lv_obj_set_style_bg_color(h, lv_color_hex(0x313131), 0);
    }
    lv_obj_t* content = lv_msgbox_get_content(s_P.box);
    // The content takes all height left by the header and footer, which gives FitText a fixed
    // height to measure against.
    lv_obj_set_flex_grow(content, 1);
    lv_obj_set_flex_align(content, LV_FLEX_ALIGN_START, LV_FLEX_ALIGN_START, LV_FLEX_ALIGN_CENTER);
}

// A segment's legend: dot, name (dotted when too long) and "N %".
void LegendRow(lv_obj_t* parent, const UsageSegment& seg, int32_t marginBottom)
{
    // one text line high (the row's content height)
    const int32_t line = lv_font_get_line_height(&INTER_16_regular);
    lv_obj_t* row = lv_obj_create(parent);
    lv_obj_set_size(row, lv_pct(100), line);
    lv_obj_set_style_bg_opa(row, LV_OPA_TRANSP, 0);
    lv_obj_set_style_border_width(row, 0, 0);
    lv_obj_set_style_pad_all(row, 0, 0);
    lv_obj_set_style_pad_column(row, 6, 0);
    lv_obj_set_style_margin_bottom(row, marginBottom, 0);
    lv_obj_remove_flag(row, LV_OBJ_FLAG_CLICKABLE);
    lv_obj_remove_flag(row, LV_OBJ_FLAG_SCROLLABLE);
    lv_obj_set_flex_flow(row, LV_FLEX_FLOW_ROW);
    lv_obj_set_flex_align(row, LV_FLEX_ALIGN_START, LV_FLEX_ALIGN_CENTER, LV_FLEX_ALIGN_CENTER);
    lv_obj_t* dot = lv_obj_create(row);
    lv_obj_set_size(dot, 11, 11);
    lv_obj_set_style_radius(dot, LV_RADIUS_CIRCLE, 0);
    lv_obj_set_style_bg_color(dot, lv_color_hex(seg.colour), 0);
    lv_obj_set_style_bg_opa(dot, LV_OPA_COVER, 0);
    lv_obj_set_style_border_width(dot, 0, 0);
    lv_obj_remove_flag(dot, LV_OBJ_FLAG_CLICKABLE);
    lv_obj_t* name = lv_label_create(row);
    // Width 0 plus flex grow gives the name whatever the dot and the value leave over. The fixed
    // height of one line is what makes the label end in dots instead of wrapping.
    lv_obj_set_size(name, 0, line);
    lv_obj_set_flex_grow(name, 1);
    lv_label_set_long_mode(name, LV_LABEL_LONG_DOT);
    lv_label_set_text(name, seg.name ? seg.name : "");
    lv_obj_t* value = lv_label_create(row);
    lv_label_set_text_fmt(value, "%u %%", static_cast<unsigned>(seg.value));
    for (lv_obj_t* l : {name, value}) {
        lv_obj_set_style_text_font(l, &INTER_16_regular, 0);
        lv_obj_set_style_text_color(l, lv_color_white(), 0);
    }
}

// A plain filled object of the usage popup (line, bar, bar part).
lv_obj_t* Plain(lv_obj_t* parent, uint32_t rgb)
{
    lv_obj_t* o = lv_obj_create(parent);
    lv_obj_set_style_bg_color(o, lv_color_hex(rgb), 0);
    lv_obj_set_style_bg_opa(o, LV_OPA_COVER, 0);
    lv_obj_set_style_border_width(o, 0, 0);
    lv_obj_set_style_radius(o, 0, 0);
    lv_obj_set_style_pad_all(o, 0, 0);
    lv_obj_remove_flag(o, LV_OBJ_FLAG_CLICKABLE);
    lv_obj_remove_flag(o, LV_OBJ_FLAG_SCROLLABLE);
    return o;
}

}  // namespace

void Ui_ShowUsagePopup(uint32_t display, const char* title, uint32_t used, uint32_t limit,
                       const UsageSegment* segments, uint32_t segmentCount, const PopupButton* buttons,
                       uint32_t buttonCount, uint32_t locked)
{
    if (!GuiMutex || display > 1)
        return;
    Lock lock(locked);
    // Only one popup at a time: a request made while another is open is dropped, not queued.
    if (s_P.dim[0] || s_P.dim[1])
        return;
    buttonCount = buttons ? (buttonCount > 2 ? 2 : buttonCount) : 0;
    if (!segments)
        segmentCount = 0;
    s_P.sticky = 0;
    OpenBox(display, title);
    AddButtons(buttons, buttonCount);
    lv_obj_t* c = lv_msgbox_get_content(s_P.box);
    // Set whether or not the content overflows, so key steps always go to scrolling first. If
    // there is nothing to scroll, the first downward step moves on to the buttons.
    s_P.scrollBox = c;
    lv_obj_set_style_pad_top(c, 4, 0);
    lv_obj_set_style_pad_bottom(c, 2, 0);
    lv_obj_set_style_pad_left(c, 10, 0);
    lv_obj_set_style_pad_right(c, 15, 0);
    lv_obj_set_style_pad_row(c, 0, 0);
    lv_obj_set_flex_align(c, LV_FLEX_ALIGN_START, LV_FLEX_ALIGN_START, LV_FLEX_ALIGN_START);
    lv_obj_set_scroll_dir(c, LV_DIR_VER);
    lv_obj_set_scrollbar_mode(c, LV_SCROLLBAR_MODE_ON);
    bool legends = false;
    for (uint32_t i = 0; i < segmentCount; i++)
        if (segments[i].legendOnly) {
            LegendRow(c, segments[i], 6);
            legends = true;
        }
    if (legends) {
        lv_obj_t* line = Plain(c, 0x525457);
        lv_obj_set_size(line, lv_pct(100), 1);
        lv_obj_set_style_margin_bottom(line, 6, 0);
    }
    lv_obj_t* total = lv_label_create(c);
    lv_label_set_text_fmt(total, "Used: %u %% / %u %%", static_cast<unsigned>(used), static_cast<unsigned>(limit));
    lv_obj_set_width(total, lv_pct(100));
    lv_obj_set_style_text_align(total, LV_TEXT_ALIGN_RIGHT, 0);
    lv_obj_set_style_text_font(total, &INTER_16_regular, 0);
    lv_obj_set_style_text_color(total, lv_color_white(), 0);
    lv_obj_set_style_margin_bottom(total, 3, 0);
    lv_obj_t* bar = Plain(c, 0x1C1C1E);
    lv_obj_set_size(bar, lv_pct(100), 10);
    lv_obj_set_flex_flow(bar, LV_FLEX_FLOW_ROW);
    lv_obj_set_style_margin_bottom(bar, 6, 0);
    bool first = true;
    for (uint32_t i = 0; i < segmentCount; i++) {
        if (segments[i].legendOnly)
            continue;
        // A separator goes before each part except the first, so skipped legendOnly entries leave
        // no stray lines.
        if (!first) {
            lv_obj_t* sep = Plain(bar, 0x313131);
            lv_obj_set_size(sep, 1, lv_pct(100));
        }
        first = false;
        lv_obj_t* part = Plain(bar, segments[i].colour);
        lv_obj_set_size(part, 0, lv_pct(100));
        // The value is the part's share of the bar's width. Flex grow is 8 bits wide, so values
        // above 255 are capped where a bare cast would turn 256 into 0. A zero value gets 1 and
        // stays visible.
        lv_obj_set_flex_grow(part, static_cast<uint8_t>(segments[i].value ? (segments[i].value > 255 ? 255 : segments[i].value) : 1));
    }
    // An invisible filler stands for the unused budget. With parts of 40 and 20, used 60 and limit
    // 100, the weights are 40, 20 and 40, so the parts fill about 60 % of the bar. At or over the
    // limit there is no filler, and limit - used cannot wrap.
    if (used < limit) {
        lv_obj_t* rest = lv_obj_create(bar);
        lv_obj_set_style_bg_opa(rest, LV_OPA_TRANSP, 0);
        lv_obj_set_style_border_width(rest, 0, 0);
        lv_obj_remove_flag(rest, LV_OBJ_FLAG_CLICKABLE);
        lv_obj_set_size(rest, 0, lv_pct(100));
        const uint32_t grow = limit - used;
        lv_obj_set_flex_grow(rest, static_cast<uint8_t>(grow > 255 ? 255 : grow));
    }
    for (uint32_t i = 0; i < segmentCount; i++)
        if (!segments[i].legendOnly)
            LegendRow(c, segments[i], 4);
    lv_obj_update_layout(s_P.box);
    Scrollbar(0xFFFFFF);
    s_P.passThrough = 0;
    s_P.shown = 1;
}

// kind 1 becomes a toast, kind 2 a sticky popup that survives screen loads, and kind 3 a popup
// that lets touches through to the screen. Any other kind is a plain modal popup.
void Ui_ShowPopup(uint32_t kind, uint32_t display, const char* title, const char* text, const PopupButton* buttons,
                  uint32_t count, uint32_t locked)
{
    if (!GuiMutex || display > 1)
        return;
    // Handed over before the Lock below is made, because Ui_ShowToastLocked takes the mutex
    // itself. Duration 0 selects the toast's default of 2000 ms.
    if (kind == 1) {
        Ui_ShowToastLocked(display, title, text, 0, nullptr, locked);
        return;
    }
    Lock lock(locked);
    if (s_P.dim[0] || s_P.dim[1])
        return;
    count = buttons ? (count > 2 ? 2 : count) : 0;
    OpenBox(display, title);
    if (text) {
        s_P.text = lv_msgbox_add_text(s_P.box, text);
        lv_obj_set_style_text_font(s_P.text, &INTER_24_regular, 0);
        lv_obj_set_style_text_align(s_P.text, LV_TEXT_ALIGN_CENTER, 0);
        lv_obj_set_style_text_color(s_P.text, lv_color_hex(0xB8B8BC), 0);
    }
    AddButtons(buttons, count);
    FitText();
    if (kind == 2) {
        s_P.sticky = 1;
    } else {
        s_P.sticky = 0;
        // Without buttons there is nothing to press, so a tap anywhere or 3 seconds closes the
        // popup. Sticky popups get neither.
        if (!count) {
            for (lv_obj_t* dim : s_P.dim) {
                lv_obj_add_flag(dim, LV_OBJ_FLAG_CLICKABLE);
                lv_obj_add_event_cb(dim, Ui_OnPopupDismiss, LV_EVENT_CLICKED, nullptr);
            }
            // The header and content lie on top of the box and would swallow a tap; bubbling
            // passes it up to the box's own dismiss handler.
            const uint32_t n = lv_obj_get_child_count(s_P.box);
            for (uint32_t i = 0; i < n; ++i)
                lv_obj_add_flag(lv_obj_get_child(s_P.box, int32_t(i)), LV_OBJ_FLAG_EVENT_BUBBLE);
            lv_obj_add_flag(s_P.box, LV_OBJ_FLAG_CLICKABLE);
            lv_obj_add_event_cb(s_P.box, Ui_OnPopupDismiss, LV_EVENT_CLICKED, nullptr);
            s_P.timer = lv_timer_create(Ui_PopupTimeout, 3000, nullptr);
            lv_timer_set_repeat_count(s_P.timer, 1);
        }
    }
    if (kind == 3) {
        // Runs after the block above, which may have just made the dim layers clickable. With the
        // flag gone, touches beside the box reach the screen underneath.
        for (lv_obj_t* dim : s_P.dim)
            lv_obj_remove_flag(dim, LV_OBJ_FLAG_CLICKABLE);
        s_P.passThrough = 1;
    } else {
        s_P.passThrough = 0;
    }
    // Set last, because the key functions test it without the lock and must not act on a
    // half-built popup.
    s_P.shown = 1;
}

// Closes without running a button callback, whatever is selected. Harmless when no popup is open.
void Ui_ClosePopup(uint32_t locked)
{
    if (!GuiMutex)
        return;
    Lock lock(locked);
    ClosePopupNow(false);
}

void Ui_ShowLowBatteryPopup(uint32_t locked)
{
    static const PopupButton ok[] = {{"OK", nullptr, 0}};
    if (!GuiMutex)
        return;
    Lock lock(locked);
    if (s_P.dim[0] || s_P.dim[1])
        return;
    // The last argument is 1 because the mutex is already held here, by this function or by its
    // caller. The null callback means OK only closes the popup.
    Ui_ShowPopup(3, 1, "\xE2\x9A\xA0 Low Battery", "Battery is low. Please connect USB power.", ok, 1, 1);
}

void Ui_ShowLowBatteryPopupLocked(uint32_t locked) { Ui_ShowLowBatteryPopup(locked); }

uint32_t Ui_IsPopupShown(void) { return s_P.shown; }
uint8_t Ui_IsPopupSticky(void) { return s_P.sticky; }
uint8_t Ui_IsPopupPassThrough(void) { return s_P.passThrough; }
uint8_t Ui_GetPopupButtonCount(void) { return s_P.buttonCount; }

// Only the direction counts: a call with +5 adds 1. Opposite steps that arrive between two passes
// cancel out.
void Ui_PopupKeyStep(int32_t steps)
{
    if (steps)
        __atomic_fetch_add(&s_P.keyDelta, steps > 0 ? 1 : -1, __ATOMIC_RELAXED);
}

// With a highlighted button, requests the close that runs its callback. On a scrolling popup
// without a highlight it asks for the selection to appear instead.
void Ui_PopupKeyEnter(void)
{
    if (!s_P.shown)
        return;
    if (s_P.selectionShown)
        s_P.closeRequest = 1;
    else if (s_P.scrollBox)
        s_P.firstKey = 1;
}

void Ui_PopupKeyExit(void)
{
    if (s_P.shown)
        s_P.closeRequest = 1;
}

// Call with GuiMutex held. A button callback run from here therefore has to pass locked = 1 to
// functions of this module.
void Ui_PopupApplyPending(void)
{
    // Reads and zeroes in one operation, so a step added at the same moment is either taken now or
    // kept for the next pass.
    const int32_t steps = __atomic_exchange_n(&s_P.keyDelta, 0, __ATOMIC_RELAXED);
    if (s_P.box) {
        if (s_P.firstKey && s_P.buttonCount) {
            s_P.firstKey = 0;
            if (!s_P.selectionShown)
                ShowSelection();
        }
        // Without scrolling text, the first step both shows and moves the selection: from the
        // initial 0, +1 highlights the second of two buttons, while -1 is clamped and highlights
        // the first.
        if (steps && s_P.buttonCount && !s_P.scrollBox) {
            s_P.selectionShown = 1;
            MoveSelection(steps);
        } else if (steps && s_P.scrollBox && !s_P.selectionShown) {
            // Downward steps scroll until the end of the text is reached; the next one hands
            // control to the buttons.
            if (steps > 0 && lv_obj_get_scroll_bottom(s_P.scrollBox) <= 0) {
                if (s_P.buttonCount)
                    ShowSelection();
            } else {
                // Positive steps go down the text, which means moving the content up: +2 scrolls
                // by -48 px. The bounded call stops at both ends.
                lv_obj_scroll_by_bounded(s_P.scrollBox, 0, steps * -24, LV_ANIM_OFF);
            }
        } else if (steps && s_P.scrollBox) {
            // Stepping back from the first button returns control to the text and turns the
            // scrollbar white again.
            if (steps < 0 && s_P.selected == 0) {
                s_P.selectionShown = 0;
                Scrollbar(0xFFFFFF);
                Highlight();
            } else {
                MoveSelection(steps);
            }
        }
    }
    // Handled after the steps, so a step and a confirm pending together run the button that the
    // step ended on.
    if (s_P.closeRequest)
        ClosePopupNow(true);
}

// Toasts end as if timed out, with their callback. The popup closes without one, and a sticky
// popup stays.
void Ui_OverlaysOnScreenLoad(void)
{
    CloseToastNow(0, true);
    CloseToastNow(1, true);
    if (s_P.shown && !s_P.sticky)
        ClosePopupNow(false);
    Ui_TapTempoCancel(1);
}

// Only records the choice. The close happens in Ui_PopupApplyPending, so the button is not deleted
// during its own click event.
void Ui_OnPopupButtonClicked(lv_event_t* e)
{
    s_P.selected = uint8_t(reinterpret_cast<uintptr_t>(lv_event_get_user_data(e)));
    s_P.closeRequest = 1;
}

void Ui_OnPopupDismiss(lv_event_t*) { s_P.closeRequest = 1; }

void Ui_PopupTimeout(lv_timer_t*)
{
    // LVGL deletes the timer itself after its single run, so ClosePopupNow must not find the
    // pointer and delete it again.
    s_P.timer = nullptr;
    s_P.closeRequest = 1;
}

// Takes no lock, so the caller must hold GuiMutex; Ui_ShowToastLocked does this. Duration 0 means
// 2000 ms and -1 means until closed. A toast already on that display is reused: its texts,
// callback and time are replaced, and the old callback is not called.
void Ui_ShowToast(uint32_t display, const char* title, const char* text, int32_t durationMs, ToastCallback callback)
{
    if (!text || display > 1 || !GuiMutex)
        return;
    const uint32_t period = durationMs == 0 ? 2000 : uint32_t(durationMs);
    if (!s_P.toast[display]) {
        lv_obj_t* t = lv_obj_create(lv_display_get_layer_top(Gui_Display(int32_t(display))));
        lv_obj_set_size(t, 250, 130);
        lv_obj_center(t);
        lv_obj_set_style_bg_color(t, lv_color_hex(0x313131), 0);
        lv_obj_set_style_bg_opa(t, LV_OPA_COVER, 0);
        lv_obj_set_style_border_width(t, 0, 0);
        lv_obj_set_style_radius(t, 8, 0);
        lv_obj_remove_flag(t, lv_obj_flag_t(LV_OBJ_FLAG_CLICK_FOCUSABLE | LV_OBJ_FLAG_SCROLLABLE |
                                             LV_OBJ_FLAG_SCROLL_ELASTIC | LV_OBJ_FLAG_SCROLL_MOMENTUM |
                                             LV_OBJ_FLAG_SCROLL_CHAIN_HOR | LV_OBJ_FLAG_SCROLL_CHAIN_VER |
                                             LV_OBJ_FLAG_SCROLL_WITH_ARROW | LV_OBJ_FLAG_SNAPPABLE |
                                             LV_OBJ_FLAG_PRESS_LOCK));
        for (lv_obj_t** l : {&s_P.toastTitle[display], &s_P.toastText[display]}) {
            *l = lv_label_create(t);
            lv_obj_set_style_text_font(*l, &INTER_24_regular, 0);
            lv_obj_set_style_text_color(*l, lv_color_white(), 0);
        }
        lv_obj_align(s_P.toastTitle[display], LV_ALIGN_TOP_MID, 0, 0);
        s_P.toast[display] = t;
    }
    if (title) {
        lv_label_set_text(s_P.toastTitle[display], title);
        lv_obj_remove_flag(s_P.toastTitle[display], LV_OBJ_FLAG_HIDDEN);
        // Sits 10 px below the middle to leave room for the title. Without a title the text moves
        // back to the centre, which matters when a toast is reused.
        lv_obj_align(s_P.toastText[display], LV_ALIGN_CENTER, 0, 10);
    } else {
        lv_label_set_text(s_P.toastTitle[display], "");
        lv_obj_add_flag(s_P.toastTitle[display], LV_OBJ_FLAG_HIDDEN);
        lv_obj_center(s_P.toastText[display]);
    }
    lv_label_set_text(s_P.toastText[display], text);
    s_P.toastCallback[display] = callback;
    // Each show resets the kind, so Ui_SetToastKind has to come after it.
    s_P.toastKind[display] = 1;
    if (durationMs == -1) {
        if (s_P.toastTimer[display])
            lv_timer_delete(s_P.toastTimer[display]);
        s_P.toastTimer[display] = nullptr;
    } else if (s_P.toastTimer[display]) {
        lv_timer_set_period(s_P.toastTimer[display], period);
        // A new period alone would still count from the old start; the reset gives the reused
        // toast its full time.
        lv_timer_reset(s_P.toastTimer[display]);
    } else {
        s_P.toastTimer[display] =
            lv_timer_create(Ui_ToastTimeout, period, reinterpret_cast<void*>(static_cast<uintptr_t>(display)));
        lv_timer_set_repeat_count(s_P.toastTimer[display], 1);
    }
}

void Ui_ShowToastLocked(uint32_t display, const char* title, const char* text, int32_t durationMs,
                        ToastCallback callback, uint32_t locked)
{
    if (!GuiMutex)
        return;
    Lock lock(locked);
    Ui_ShowToast(display, title, text, durationMs, callback);
}

void Ui_SetToastText(uint32_t display, const char* text, uint32_t locked)
{
    if (!GuiMutex || display > 1)
        return;
    Lock lock(locked);
    if (s_P.toast[display] && text)
        lv_label_set_text(s_P.toastText[display], text);
}

// Drops the callback without calling it, unlike a timeout or a screen load.
void Ui_CloseToast(uint32_t display, uint32_t locked)
{
    if (!GuiMutex || display > 1)
        return;
    Lock lock(locked);
    CloseToastNow(display, false);
}

// Starts the current period again from now. A toast shown with -1 has no timer and is left alone.
void Ui_RestartToastTimer(uint32_t display, uint32_t locked)
{
    if (!GuiMutex || display > 1)
        return;
    Lock lock(locked);
    if (s_P.toastTimer[display])
        lv_timer_reset(s_P.toastTimer[display]);
}

void Ui_SetToastKind(uint32_t display, uint8_t kind)
{
    if (display < 2 && s_P.toast[display])
        s_P.toastKind[display] = kind;
}

uint8_t Ui_GetToastKind(uint32_t display) { return display < 2 ? s_P.toastKind[display] : 0; }

// Nothing in the system makes a notice object: there is none to delete.
void Ui_CloseNotice(uint32_t, uint32_t) {}

// The timer's user data is the display index. The timer pointer is cleared before CloseToastNow,
// which would otherwise delete the running timer.
void Ui_ToastTimeout(lv_timer_t* t)
{
    const uint32_t d = uint32_t(reinterpret_cast<uintptr_t>(lv_timer_get_user_data(t)));
    if (d > 1)
        return;
    s_P.toastTimer[d] = nullptr;  // a one-shot timer ends itself
    CloseToastNow(d, true);
}

void Ui_BusyOverlayBegin(int32_t durationMs, uint32_t locked)
{
    if (!GuiMutex)
        return;
    Lock lock(locked);
    // A timed request must not shorten an open-ended one: after Begin(0), Begin(500) is ignored
    // and the overlay waits for Ui_BusyOverlayEnd. In the other order, Begin(0) drops the timer
    // and makes the overlay open-ended.
    if (s_P.busyActive && !s_P.busyTimed && durationMs > 0)
        return;
    Gui_WaitTouchRelease();
    // Existing layers are kept, so a repeated Begin only changes the time and does not stack a
    // second dimming.
    for (int i = 0; i < 2; ++i)
        if (!s_P.busyLayer[i])
            s_P.busyLayer[i] = Layer(Gui_Display(i), 127, true);
    s_P.busyActive = 1;
    if (s_P.busyTimer)
        lv_timer_delete(s_P.busyTimer);
    s_P.busyTimer = nullptr;
    if (durationMs > 0) {
        s_P.busyTimer = lv_timer_create(Ui_BusyTimeout, uint32_t(durationMs), nullptr);
        lv_timer_set_repeat_count(s_P.busyTimer, 1);
        s_P.busyTimed = 1;
    } else {
        s_P.busyTimed = 0;
    }
}

void Ui_BusyOverlayEnd(uint32_t locked)
{
    if (!GuiMutex)
        return;
    Lock lock(locked);
    if (s_P.busyTimer)
        lv_timer_delete(s_P.busyTimer);
    s_P.busyTimer = nullptr;
    DeleteLayers(s_P.busyLayer);
    s_P.busyActive = 0;
    s_P.busyTimed = 0;
}

// Ends the overlay early only if a timer would have ended it anyway; an open-ended one stays until
// Ui_BusyOverlayEnd.
void Ui_BusyOverlayFinish(uint32_t locked)
{
    if (s_P.busyTimed)
        Ui_BusyOverlayEnd(locked);
}

uint32_t Ui_IsBusyOverlayShown(void) { return s_P.busyActive; }

// Does the work of Ui_BusyOverlayEnd without taking the lock or deleting the timer, which LVGL
// removes after this single run.
void Ui_BusyTimeout(lv_timer_t*)
{
    s_P.busyTimer = nullptr;
    DeleteLayers(s_P.busyLayer);
    s_P.busyActive = 0;
    s_P.busyTimed = 0;
}

// Covers both displays with opaque black. The latest call sets the time: a positive duration
// restarts the timer, while zero or less removes it and leaves the displays blank until
// Ui_BlankEnd.
void Ui_BlankBegin(int32_t durationMs, uint32_t locked)
{
    if (!GuiMutex)
        return;
    Lock lock(locked);
    for (int i = 0; i < 2; ++i)
        if (!s_P.blankLayer[i])
            s_P.blankLayer[i] = Layer(Gui_Display(i), LV_OPA_COVER, false);
    if (s_P.blankTimer)
        lv_timer_delete(s_P.blankTimer);
    s_P.blankTimer = nullptr;
    if (durationMs > 0) {
        s_P.blankTimer = lv_timer_create(Ui_BlankTimeout, uint32_t(durationMs), nullptr);
        lv_timer_set_repeat_count(s_P.blankTimer, 1);
    }
}

void Ui_BlankEnd(uint32_t locked)
{
    if (!GuiMutex)
        return;
    Lock lock(locked);
    if (s_P.blankTimer)
        lv_timer_delete(s_P.blankTimer);
    s_P.blankTimer = nullptr;
    DeleteLayers(s_P.blankLayer);
}

void Ui_BlankTimeout(lv_timer_t*)
{
    s_P.blankTimer = nullptr;
    DeleteLayers(s_P.blankLayer);
}

lv_obj_t* Ui_PopupBox(void) { return s_P.box; }
lv_obj_t* Ui_PopupScrollBox(void) { return s_P.scrollBox; }
int32_t Ui_PopupSelection(void) { return s_P.selectionShown ? s_P.selected : -1; }
lv_obj_t* Ui_ToastBox(uint32_t display) { return display < 2 ? s_P.toast[display] : nullptr; }
// Tells which size FitText settled on. Null for the usage popup, which has no text label in the
// state.
const lv_font_t* Ui_PopupTextFont(void) { return s_P.text ? lv_obj_get_style_text_font(s_P.text, 0) : nullptr; }
// Drops the pointers without deleting anything, since lv_deinit has already freed the objects and
// timers they named.
void Ui_PopupForget(void) { std::memset(&s_P, 0, sizeof s_P); }
