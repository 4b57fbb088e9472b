// The GUI port and the task "GUI".
#include "panelfw/ui/gui/gui.h"

#include <cstdlib>
#include <cstring>

#include "native_vars.h"
#include "panelfw/ui/gui/gui_later.h"
#include "panelfw/ui/edit/edit_later.h"
#include "panelfw/ui/tuner/tuner.h"
#include "panelfw/ui/gui/ui_popup.h"
#include "panelfw/ui/gui/ui_keypad.h"
#include "panelfw/ui/gui/ui_screens.h"
#include "panelfw/Core/ctp.h"
#include "panelfw/Core/ipc_req.h"
#include "panelfw/Core/lcd.h"
#include "panelfw/Core/log.h"
#include "panelfw/Core/os.h"
#include "panelfw/Core/power.h"

// LVGL is not thread-safe, so other tasks need this before they touch its objects. Gui_Task holds
// it for a whole pass and releases it to sleep.
SemaphoreHandle_t GuiMutex;

namespace {

constexpr uint32_t kW = 320, kH = 240;
// One full screen of 16-bit pixels, 320 * 240 * 2 = 153600 bytes.
constexpr uint32_t kFrameBytes = kW * kH * 2;
constexpr uint32_t kGuiStackWords = 8192;
constexpr uint32_t kGuiPriority = 14;

// Gui_Forget clears this with memset, so members must stay plain data for which zero is the
// starting state.
struct GuiState {
    uint32_t invalidateCount;
    lv_display_t* display[2];
    uint32_t flushCount[2];
    uint8_t captureActive;
    lv_display_t* captureDisplay;
    SemaphoreHandle_t stopSem;
    uint8_t flowStarted;
    uint8_t holdActive, holdQuietPasses, holdPasses;
    lv_indev_t* touchInput[2];
    // 0 when no panel owns the touch, 1 for the left panel, 2 for the right.
    uint8_t touchOwner;
    uint8_t touchPressed[2];
    uint8_t lateScreenDone;
    uint32_t lateScreenFirstTick, lateScreenQuietTick;
    // 0 when idle, otherwise the display index plus 1, so that display 0 can be told from no
    // request.
    volatile uint8_t captureRequest;
    SemaphoreHandle_t captureDoneSem;
    TaskHandle_t guiTask;
    uint16_t captureFrame[kW * kH];
};

GuiState s_Gui;
volatile uint32_t s_RunFlag = 1;
volatile int32_t s_CaptureResult = -1;
// The row being edited when the last touch began; -1 when there was none or it has been taken.
int32_t s_PressToken = -1;
// Each display's two frame buffers.
alignas(32) uint8_t s_Frame[2][2][kFrameBytes];
// Invalidations seen at the previous pass (render hold).
uint32_t s_HoldLastCount;
// Who holds GuiMutex (taken through Gui_Lock).
TaskHandle_t s_Holder;

bool RightShows(int32_t screen)
{
    // A screen that has not been created gives false, so a null object never matches a display
    // without an active screen.
    lv_display_t* right = s_Gui.display[1];
    return right && Ui_Object(uint32_t(screen)) && lv_display_get_screen_active(right) == Ui_Object(uint32_t(screen));
}

// LVGL waits for lv_display_flush_ready before it reuses the buffer. The capture path and a result
// of 1 call it here; otherwise it comes from the driver's completion callback.
void FlushTo(uint32_t panel, lv_display_t* display, const lv_area_t* area, uint8_t* pixels)
{
    s_Gui.flushCount[panel]++;
    // While a capture runs, this display's pixels go to the capture frame and are not sent to the
    // panel.
    if (s_Gui.captureActive && s_Gui.captureDisplay == display) {
        const int32_t w = area->x2 - area->x1 + 1;
        for (int32_t y = area->y1; y <= area->y2; ++y) {
            // Areas arrive in pieces with rows packed at the area's own width, so source and
            // destination offsets differ. The high byte comes first: bytes F8 00 are stored as
            // 0xF800.
            const uint8_t* src = pixels + size_t(y - area->y1) * size_t(w) * 2;
            uint16_t* dst = &s_Gui.captureFrame[size_t(y) * kW + size_t(area->x1)];
            for (int32_t x = 0; x < w; ++x)
                dst[x] = uint16_t(src[2 * x] << 8 | src[2 * x + 1]);
        }
        lv_display_flush_ready(display);
        return;
    }
    const int32_t r = panel == 0
        ? Lcd_DrawAreaAsync0(uint32_t(area->x1), uint32_t(area->x2), uint32_t(area->y1), uint32_t(area->y2), pixels,
                             Gui_FlushDoneLeft)
        : Lcd_DrawAreaAsync1(uint32_t(area->x1), uint32_t(area->x2), uint32_t(area->y1), uint32_t(area->y2), pixels,
                             Gui_FlushDoneRight);
    // Nothing to send: the driver calls no completion.
    if (r == 1)
        lv_display_flush_ready(display);
}

// While a panel write is in flight the task sleeps instead of spinning, so
// lower tasks (and the DMA completion's own context) get the processor.
void FlushWait(lv_display_t*) { OS_Sleep(1); }

lv_display_t* MakeDisplay(uint32_t panel, lv_display_flush_cb_t flush, lv_indev_read_cb_t read)
{
    lv_display_t* d = lv_display_create(int32_t(kW), int32_t(kH));
    lv_display_set_color_format(d, LV_COLOR_FORMAT_RGB565_SWAPPED);
    // With two buffers LVGL can render into one while the other is being sent. Each holds a full
    // screen, so even a complete redraw fits in one.
    lv_display_set_buffers(d, s_Frame[panel][0], s_Frame[panel][1], kFrameBytes, LV_DISPLAY_RENDER_MODE_PARTIAL);
    lv_display_set_flush_cb(d, flush);
    lv_display_set_flush_wait_cb(d, FlushWait);
    lv_indev_t* in = lv_indev_create();
    lv_indev_set_type(in, LV_INDEV_TYPE_POINTER);
    lv_indev_set_read_cb(in, read);
    // Ties the pointer to its own panel; a new input device would otherwise belong to the default
    // display.
    lv_indev_set_display(in, d);
    lv_indev_set_long_press_time(in, 400);
    lv_indev_set_long_press_repeat_time(in, 100);
    lv_indev_set_scroll_limit(in, 2);
    lv_timer_set_period(lv_indev_get_read_timer(in), 10);
    // The device itself is the user data, which Gui_OnTouchPressed needs to reset it.
    lv_indev_add_event_cb(in, Gui_OnTouchPressed, LV_EVENT_PRESSED, in);
    s_Gui.touchInput[panel] = in;
    return d;
}

// Lets the flow settle before the first rendering. Ticks until three in a row invalidate nothing,
// limited to 12 ticks and 700 ms: if ticks 1 and 2 still change something, it ends after tick 5.
void FirstPass()
{
    s_Gui.flowStarted = 1;
    const uint32_t start = OS_GetTick();
    uint32_t ticks = 0, quiet = 0;
    while (quiet < 3 && ticks < 12 && OS_GetTick() - start < 700) {
        const uint32_t before = s_Gui.invalidateCount;
        Ui_FlowTick();
        ++ticks;
        quiet = s_Gui.invalidateCount == before ? quiet + 1 : 0;
    }
    if (quiet < 3)
        Log_Print(0, "[GUI] boot flow not settled (%lutick %lums)", static_cast<unsigned long>(ticks),
                  static_cast<unsigned long>(OS_GetTick() - start));
}

// The render hold; true while the pass holds.
bool HoldDecision()
{
    // A repeated change ends the hold at once, and a waiting one starts it or restarts its
    // counters. After the wait the hold goes on until the drawing has settled.
    const bool repeated = Api_IsPatchChangeRepeated() != 0;
    const bool waiting = Api_IsPatchChangeWaiting() != 0;
    bool hold = false;
    if (repeated) {
        s_Gui.holdActive = 0;
    } else if (waiting) {
        s_Gui.holdActive = 1;
        s_Gui.holdQuietPasses = 0;
        s_Gui.holdPasses = 0;
        hold = true;
    } else if (s_Gui.holdActive) {
        ++s_Gui.holdPasses;
        if (s_Gui.invalidateCount == s_HoldLastCount)
            ++s_Gui.holdQuietPasses;
        else
            s_Gui.holdQuietPasses = 0;
        // Rendering resumes on the second quiet pass in a row or on the eighth pass after the
        // wait, whichever comes first, so constant invalidation cannot hold it forever.
        if (s_Gui.holdQuietPasses <= 1 && s_Gui.holdPasses <= 7)
            hold = true;
        else
            s_Gui.holdActive = 0;
    }
    // Updated on every pass, holding or not, so that the comparison above covers exactly one pass.
    s_HoldLastCount = s_Gui.invalidateCount;
    return hold;
}

// The deferred screen, on the right display, unless it was made already (the
// editor may have been opened before it was due).
void MakeEditParameterRight()
{
    if (!Ui_Object(kEdit_Parameter_R) && s_Gui.display[1]) {
        // LVGL creates screens on the default display, so the right one is made default for the
        // creation and the left one restored for the code that follows.
        lv_display_set_default(s_Gui.display[1]);
        Ui_CreateScreenById(kEdit_Parameter_R);
        lv_display_set_default(s_Gui.display[0]);
    }
    s_Gui.lateScreenDone = 1;
}

// Postpones building the right editor screen until the GUI is idle: both displays have flushed and
// no touch was seen for 600 ms. After 3000 ms it is built regardless.
void LateScreen()
{
    if (s_Gui.lateScreenDone)
        return;
    // 0 marks "not yet": the first tick counts as 1.
    uint32_t now = OS_GetTick();
    if (!now)
        now = 1;
    if (!s_Gui.lateScreenFirstTick)
        s_Gui.lateScreenFirstTick = now;
    bool due = now - s_Gui.lateScreenFirstTick >= 3000;
    if (!due && s_Gui.flushCount[0] && s_Gui.flushCount[1]) {
        // A touch restarts the quiet time, so the build does not stall someone using the panels.
        if (s_Gui.touchOwner || !s_Gui.lateScreenQuietTick)
            s_Gui.lateScreenQuietTick = now;
        else if (now - s_Gui.lateScreenQuietTick >= 600)
            due = true;
    }
    if (due)
        MakeEditParameterRight();
}

// Runs in the GUI task with GuiMutex held and serves a request from Ui_CaptureScreen.
void Capture()
{
    if (!s_Gui.captureRequest)
        return;
    lv_display_t* d = s_Gui.display[s_Gui.captureRequest - 1];
    lv_obj_t* screen = d ? lv_display_get_screen_active(d) : nullptr;
    if (screen) {
        s_Gui.captureDisplay = d;
        s_Gui.captureActive = 1;
        // Invalidates the whole screen so that every pixel passes through FlushTo; otherwise the
        // frame would keep old content in unchanged areas.
        lv_obj_invalidate(screen);
        lv_refr_now(d);
        s_Gui.captureActive = 0;
        s_Gui.captureDisplay = nullptr;
        s_CaptureResult = 0;
    } else {
        s_CaptureResult = -1;
    }
    // Cleared before the semaphore is given, or a new request from the woken caller could be wiped
    // out.
    s_Gui.captureRequest = 0;
    OS_SemGive(s_Gui.captureDoneSem);
}

}  // namespace

void Gui_Lock(const char* who)
{
    // A second take by the same task would wait for itself forever, so it aborts with the caller's
    // name in the log. The unlocked read suffices: the holder equals the current task only if this
    // task stored it.
    if (s_Holder && s_Holder == xTaskGetCurrentTaskHandle()) {
        Log_Print(0, "[GUI] GuiMutex taken again by its holder (%s)", who);
        std::abort();
    }
    (void)who;
    OS_SemTake(GuiMutex, uint32_t(-1));
    s_Holder = xTaskGetCurrentTaskHandle();
}

void Gui_Unlock(void)
{
    // Cleared before the give; afterwards another task might already have entered itself as
    // holder, and its entry would be lost.
    s_Holder = nullptr;
    OS_SemGive(GuiMutex);
}

SemaphoreHandle_t Gui_Mutex(void) { return GuiMutex; }
uint32_t Gui_TickMs(void) { return OS_GetTick(); }
lv_display_t* Gui_Display(int32_t panel) { return panel == 0 || panel == 1 ? s_Gui.display[panel] : nullptr; }

// Takes displays made elsewhere and creates the mutex if there is none yet, without starting a
// task.
void Gui_UseDisplays(lv_display_t* left, lv_display_t* right)
{
    if (!GuiMutex)
        OS_SemCreate(&GuiMutex, 1);
    s_Gui.display[0] = left;
    s_Gui.display[1] = right;
}

void Gui_Init(void)
{
    // The semaphores come first because the callbacks and the task rely on them. GuiMutex is not
    // taken during set-up, as the GUI task does not exist until the last line.
    OS_SemCreate(&GuiMutex, 1);
    OS_SemCreate(&s_Gui.stopSem, 0);
    OS_SemCreate(&s_Gui.captureDoneSem, 0);
    s_RunFlag = 1;
    lv_init();
    lv_tick_set_cb(Gui_TickMs);
    s_Gui.display[0] = MakeDisplay(0, Gui_FlushLeft, Gui_TouchReadLeft);
    s_Gui.display[1] = MakeDisplay(1, Gui_FlushRight, Gui_TouchReadRight);
    for (lv_display_t* d : s_Gui.display)
        lv_display_add_event_cb(d, Gui_OnScreenLoadStart, LV_EVENT_SCREEN_LOAD_START, nullptr);
    for (lv_display_t* d : s_Gui.display)
        lv_display_add_event_cb(d, Gui_OnInvalidate, LV_EVENT_INVALIDATE_AREA, nullptr);
    Ui_CreateGroups();
    g_UiKeypad.keypad = Ui_CreateKeypad();
    lv_indev_set_group(g_UiKeypad.keypad, keypad_group);
    // The default display decides where new screens go: the flow is set up on the left, then the
    // right home screen is made and loaded with the right as default, and the left is restored.
    lv_display_set_default(s_Gui.display[0]);
    Ui_FlowInit();
    lv_timer_create(Gui_IdleTimer, 500, nullptr);
    lv_timer_create(Gui_LowBatteryTimer, 1000, nullptr);
    lv_display_set_default(s_Gui.display[1]);
    Ui_CreateScreenById(kHome_R);
    lv_screen_load(Ui_Object(kHome_R));
    Ui_HookHomeSlots();
    Ui_HookProgramLabels(0);
    lv_display_set_default(s_Gui.display[0]);
    Lcd_InitPanels();
    // Started last, since the task uses the displays, flow and panels prepared above.
    OS_TaskCreate(Gui_Task, "GUI", kGuiStackWords, nullptr, kGuiPriority, &s_Gui.guiTask);
}

// Asks the task to leave its loop and waits for the pass in progress to end. A caller holding
// GuiMutex would block that pass and run into the timeout.
void Gui_Stop(void)
{
    if (!s_Gui.guiTask)
        return;
    s_RunFlag = 0;
    if (OS_SemTake(s_Gui.stopSem, 500) != 0)
        Log_Print(0, "GUI task stop timeout");
}

void Gui_Task(void*)
{
    while (s_RunFlag) {
        Gui_Lock("Gui_Task");
        if (!s_Gui.flowStarted)
            FirstPass();
        Ui_FlowTick();
        Ui_ApplyStageLetterSpace();
        uint32_t delay = 15;
        // lv_timer_handler both runs timers and renders, so it is skipped during a hold. The touch
        // devices are read by hand instead, to keep input alive.
        if (HoldDecision()) {
            for (lv_indev_t* in : s_Gui.touchInput)
                if (in)
                    lv_indev_read(in);
        } else {
            delay = lv_timer_handler();
            // Kept within 5 to 30 ms: the lower bound leaves time for other tasks, the upper one
            // keeps the flow ticking when LVGL has no timer due soon.
            delay = delay < 5 ? 5 : delay > 30 ? 30 : delay;
        }
        Ui_PopupApplyPending();
        LateScreen();
        Capture();
        Gui_Unlock();
        // Sleeps after the unlock, so other tasks can take the mutex between passes.
        OS_Sleep(delay);
    }
    OS_SemGive(s_Gui.stopSem);
    // A FreeRTOS task function must not return, so the task parks here after reporting its end.
    for (;;)
        OS_Sleep(1000);
}

void Ui_PrepareEditView(void)
{
    // Opening the editor cannot wait for LateScreen, so its right screen is built now if still
    // due. This works on LVGL objects and needs GuiMutex.
    if (!s_Gui.lateScreenDone)
        MakeEditParameterRight();
    if (lv_obj_t* left = Ui_Object(kEdit_Parameter_L))
        lv_obj_invalidate(left);
}

void Gui_FlushLeft(lv_display_t* d, const lv_area_t* a, uint8_t* p) { FlushTo(0, d, a, p); }
void Gui_FlushRight(lv_display_t* d, const lv_area_t* a, uint8_t* p) { FlushTo(1, d, a, p); }
void Gui_FlushDoneLeft(uint32_t) { lv_display_flush_ready(s_Gui.display[0]); }
void Gui_FlushDoneRight(uint32_t) { lv_display_flush_ready(s_Gui.display[1]); }

// Lets one panel at a time be pressed; the first one touched keeps the touch until both are free.
// If the left owns it and is released while the right is still held, the right stays unpressed
// until it is lifted too. When both start together, the left wins.
uint32_t Gui_TouchStep(uint32_t panel, uint32_t self, uint32_t other)
{
    uint8_t& owner = s_Gui.touchOwner;
    uint32_t pressed = 0;
    if (panel == 0) {
        if (self) {
            if (owner == 0 || owner == 1) {
                owner = 1;
                pressed = 1;
            }
        } else if (!other) {
            owner = 0;
        } else if (owner == 0) {
            owner = 2;
        }
    } else {
        if (other) {
            if (owner == 0)
                owner = 1;
        } else if (!self) {
            owner = 0;
        } else if (owner == 0) {
            owner = 2;
        }
        pressed = owner == 2 && self;
    }
    // Reports the start once, on the change from released to pressed, not on each read.
    if (pressed && !s_Gui.touchPressed[panel])
        Gui_OnTouchStart();
    s_Gui.touchPressed[panel] = uint8_t(pressed);
    return pressed;
}

uint32_t Gui_TouchOwner(void) { return s_Gui.touchOwner; }

namespace {
void TouchRead(uint32_t panel, lv_indev_data_t* data)
{
    uint16_t x = 0, y = 0, ox = 0, oy = 0;
    const uint32_t self = panel == 0 ? Ctp_GetPoint1(&x, &y) : Ctp_GetPoint2(&x, &y);
    // Both panels are sampled on either read, because ownership depends on the other one as well.
    const uint32_t other = panel == 0 ? Ctp_GetPoint2(&ox, &oy) : Ctp_GetPoint1(&ox, &oy);
    if (Gui_TouchStep(panel, self, other)) {
        data->point.x = x;
        data->point.y = y;
        data->state = LV_INDEV_STATE_PRESSED;
        Ui_TypeListCloseSortOnTouch(panel, x, y);
    } else {
        data->state = LV_INDEV_STATE_RELEASED;
    }
}
}  // namespace

void Gui_TouchReadLeft(lv_indev_t*, lv_indev_data_t* data) { TouchRead(0, data); }
void Gui_TouchReadRight(lv_indev_t*, lv_indev_data_t* data) { TouchRead(1, data); }

void Gui_OnTouchStart(void)
{
    // Read before the cancel, which clears editing variables.
    s_PressToken = get_var_edited_row();
    Ui_CancelTemporaryMode();
}

// Works once per touch: the first press handler gets the row and later ones get -1.
int32_t Gui_TakePressToken(void)
{
    const int32_t t = s_PressToken;
    s_PressToken = -1;
    return t;
}

// The touch in progress is ignored until the finger lifts, so it does not act on whatever appears
// under it.
void Gui_WaitTouchRelease(void)
{
    for (lv_indev_t* in : s_Gui.touchInput)
        if (in)
            lv_indev_wait_release(in);
}

void Gui_OnTouchPressed(lv_event_t* e)
{
    if (Ui_IsPopupShown())
        return;
    lv_indev_t* in = static_cast<lv_indev_t*>(lv_event_get_user_data(e));
    const int32_t index = Ui_FootswitchOfObject(lv_indev_get_active_obj());
    // When the overlay takes the press, the device is reset so that the object underneath gets no
    // click from the same touch.
    if (Ui_RouteOverlayInput(5, 0, index) == 1)
        lv_indev_reset(in, nullptr);
}

// FirstPass and HoldDecision compare this counter to see whether anything was redrawn.
void Gui_OnInvalidate(lv_event_t*) { ++s_Gui.invalidateCount; }
void Gui_OnScreenLoadStart(lv_event_t*) { Ui_OverlaysOnScreenLoad(); }

// Blocks until the GUI task has served the request, so it must be called from another task that
// does not hold GuiMutex. Returns 0, -1 for a bad display, no set-up or no active screen, and -9
// after 3000 without an answer.
int32_t Ui_CaptureScreen(uint32_t display, const uint16_t** pixels, uint32_t* width, uint32_t* height)
{
    if (display > 1 || !s_Gui.captureDoneSem)
        return -1;
    // Drops a leftover signal from a capture that finished after its caller had given up; it would
    // end this wait too early.
    OS_SemTryTake(s_Gui.captureDoneSem);
    s_CaptureResult = -1;
    s_Gui.captureRequest = uint8_t(display + 1);
    if (OS_SemTake(s_Gui.captureDoneSem, 3000) != 0) {
        s_Gui.captureRequest = 0;
        return -9;
    }
    const int32_t r = s_CaptureResult;
    if (r == 0) {
        // Points at the shared frame, which the next capture overwrites.
        if (pixels)
            *pixels = s_Gui.captureFrame;
        if (width)
            *width = kW;
        if (height)
            *height = kH;
    }
    return r;
}

void Ui_CancelTemporaryMode(void)
{
    const int32_t m = get_var_ui_mode();
    // Checked before the mode: on these two screens the cursor and the menu edit end together,
    // whatever ui_mode is.
    if (RightShows(kWifi_List_R) || RightShows(kMenu_Bt_Name_R)) {
        set_var_cursor_visible(0);
        set_var_menu_value_edit(0);
        set_var_menu_cursor_hidden(1);
    } else if (m == 6 || m == 7 || m == 13) {
        set_var_menu_value_edit(0);
        set_var_menu_cursor_hidden(1);
    } else if (m == 14) {
        set_var_looper_edit_row(-1);
        set_var_cursor_visible(0);
        set_var_looper_cursor_row(-1);
    } else if (m == 18) {
        set_var_cursor_visible(0);
    } else if (get_var_cursor_visible()) {
        set_var_cursor_visible(0);
        // In the parameter editor, hiding the cursor also ends value adjustment.
        if (m == 1 && get_var_param_adjust())
            set_var_param_adjust(false);
    }
    Kbd_Refresh();
}

void Gui_IdleTimer(lv_timer_t*)
{
    // The null display makes LVGL return the shortest inactive time of all displays, so a touch on
    // either panel delays this. It acts from 10 seconds on.
    if (lv_display_get_inactive_time(nullptr) <= 9999)
        return;
    if (RightShows(kWifi_List_R) || RightShows(kMenu_Bt_Name_R)) {
        Ui_CancelTemporaryMode();
        return;
    }
    const int32_t m = get_var_ui_mode();
    // A value edit in progress is kept; just the bare cursor or selection is dropped after the
    // idle time.
    bool cancel = true;
    if (m == 1)
        cancel = !get_var_param_adjust();
    else if (m == 6 || m == 7 || m == 13)
        cancel = get_var_menu_value_edit() == 0;
    else if (m == 14)
        cancel = get_var_looper_edit_row() < 0;
    if (cancel)
        Ui_CancelTemporaryMode();
}

void Gui_LowBatteryTimer(lv_timer_t*)
{
    // Waits for 5 seconds without input and no other popup, and tries again each second. Timers
    // run inside lv_timer_handler with GuiMutex already held, so taking it again here would abort.
    if (Power_GetBatteryState() == 1 && Power_GetSupplyState() != 4 && !Ui_IsPopupShown() &&
        lv_display_get_inactive_time(nullptr) >= 5000)
        Ui_ShowLowBatteryPopupLocked(1);
}

void Ui_TunerTimer(lv_timer_t*) { Ui_TunerPlaceNeedle(get_var_tuner_cents()); }

// Returns the variables to their starting values but does not delete the semaphores, displays or
// task.
void Gui_Forget(void)
{
    std::memset(&s_Gui, 0, sizeof s_Gui);
    GuiMutex = nullptr;
    s_RunFlag = 1;
    s_CaptureResult = -1;
    s_PressToken = -1;
    s_HoldLastCount = 0;
    s_Holder = nullptr;
}

uint32_t Gui_FlushCount(uint32_t display) { return display < 2 ? s_Gui.flushCount[display] : 0; }
uint32_t Gui_LateScreenDone(void) { return s_Gui.lateScreenDone; }
uint32_t Gui_HoldActive(void) { return s_Gui.holdActive; }
