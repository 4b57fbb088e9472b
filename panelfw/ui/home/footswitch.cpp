// Footswitch presses, LEDs and the tap-tempo hold.
#include "panelfw/ui/home/footswitch.h"

#include "panelfw/ui/edit/edit_home.h"
#include "panelfw/ui/home/box_touch.h"
#include "panelfw/ui/home/chain_view.h"
#include "panelfw/ui/home/home_actions.h"
#include "panelfw/ui/home/home_objects.h"
#include "panelfw/ui/home/overlays.h"
#include "panelfw/Core/hooks/midi_hooks.h"
#include "panelfw/Core/ipc_req.h"
#include "panelfw/Core/led.h"
#include "panelfw/Core/os.h"
#include "panelfw/Core/power.h"
#include "panelfw/Core/ui_calls.h"
#include "platform/freertos/freertos.h"

namespace {

// requestedProgram is a program asked for but not yet confirmed, -1 for none. The press fields are
// a snapshot from before the last footswitch press, which action_041 uses to go back. revertFlag
// and saveFlag are requests that are cleared when taken.
struct PressRecord {
    int32_t requestedProgram = -1;
    int32_t pressProgram = -1, pressEngaged = -1, pressFootswitch = -1;
    uint8_t pressFlag = 0, revertFlag = 0, saveFlag = 0;
} s_press;

// A second press waiting to be sent: its box, the engaged value from before the first press and
// the tick at which it was armed.
struct Repress {
    int32_t repressBox = -1, repressEngaged = -1;
    uint32_t repressTick = 0;
} s_touch;

// A nonzero blinkMask means a blink is running, with bit k for footswitch k. ledHold keeps the
// edit screen's LEDs unchanged until new unit data arrives.
struct LedState {
    uint8_t ledHold = 0;
    uint32_t blinkMask = 0, blinkStep = 0;
    lv_timer_t* blinkTimer = nullptr;
} s_led;

// The preset query the editor asked: which programs use preset `preset` of `unit`.
struct PresetQuery {
    bool valid = false;
    uint32_t unit = 0, preset = 0;
} s_query;

// tapTimer runs from the latest tap; tapActive tells the rest of the code that a hold is on.
struct TapTempo {
    lv_timer_t* tapTimer = nullptr;
    uint8_t tapActive = 0;
} s_tap;

struct BlinkStep {
    bool lit;
    uint32_t ms;
};
// Two 100 ms flashes within 800 ms. Step 0 is drawn dark by Ui_BlinkFootswitchLeds itself, so the
// first timer tick already moves to step 1.
constexpr BlinkStep kBlinkSteps[5] = {{false, 200}, {true, 100}, {false, 100}, {true, 100}, {false, 300}};

constexpr uint32_t kDark = 0, kWhiteGrey = 1, kBlue = 2, kRed = 3;

bool DarkMode(int32_t mode)
{
    return mode == 2 || mode == 3 || mode == 7 || mode == 13 || mode == 14 || mode == 16 || mode == 18;
}

// Does no range check: k must be 0 to 3. Ui_FootswitchFunction is the checked form.
int32_t Function(int32_t k) { return UiVar_Int(kVar_footswitch_function_1 + k); }

// Nonzero locked means the caller already holds the GUI mutex and fn runs directly. Otherwise the
// mutex is taken around fn, and if there is none yet, fn does not run at all.
void Guarded(uint32_t locked, void (*fn)())
{
    SemaphoreHandle_t m = locked ? nullptr : Gui_Mutex();
    if (!locked && !m)
        return;
    if (m)
        xSemaphoreTake(m, portMAX_DELAY);
    fn();
    if (m)
        xSemaphoreGive(m);
}

void EndBlink()
{
    if (s_led.blinkTimer) {
        lv_timer_delete(s_led.blinkTimer);
        s_led.blinkTimer = nullptr;
    }
    const bool running = s_led.blinkMask != 0;
    s_led.blinkMask = 0;
    s_led.blinkStep = 0;
    // Only a running blink releases the hold, so a hold set by Ui_HoldLedsInEdit survives a call
    // made with nothing blinking.
    if (running)
        s_led.ledHold = 0;
}

void BlinkTick(lv_timer_t* t)
{
    // Ui_ApplySceneChange ends a blink by clearing the mask alone; the timer left behind removes
    // itself here on its next tick.
    if (s_led.blinkMask == 0) {
        lv_timer_delete(t);
        s_led.blinkTimer = nullptr;
        return;
    }
    // Step 4 is the last. Moving past it stops the blink and gives the LEDs back to their normal
    // display.
    if (++s_led.blinkStep > 4) {
        EndBlink();
        if (!DarkMode(get_var_ui_mode()))
            Ui_RefreshFootswitchLeds(get_var_program_number());
        return;
    }
    const BlinkStep& st = kBlinkSteps[s_led.blinkStep];
    // With mask 0x5, footswitches 0 and 2 flash blue while 1 and 3 stay dark.
    for (uint32_t k = 0; k < 4; ++k)
        Led_SetSlot(k, kLedSteady, 0, (s_led.blinkMask >> k) & 1 && st.lit ? kBlue : kDark);
    lv_timer_set_period(t, st.ms);
}

void TapExpired(lv_timer_t* t)
{
    lv_timer_delete(t);
    // Forgetting the deleted timer makes the next Ui_TapTempoHold create a new one instead of
    // resetting this one.
    s_tap.tapTimer = nullptr;
    s_tap.tapActive = 0;
    IpcReq_TapTempoReset();
}

// Selects program n, updates the display at once, then asks for the data that depends on it: the
// edited slot's parameters, the unit list and the on/off assignments.
void ProgramChange(int32_t n)
{
    const uint32_t p = static_cast<uint32_t>(n);
    IpcReq_SceneSelect(p);
    set_var_int_242(-1);
    RigSet_NotifyStateChange();
    // Comes before Ui_ApplySceneChange so that in ui mode 1 its redraw does not show the old on
    // state under the new program. UiChain_ApplyUnitList lifts the hold once the list arrives; a
    // blink still running lifts it sooner.
    Ui_HoldLedsInEdit();
    Ui_ApplySceneChange(n);
    IpcReq_SceneParamGet(static_cast<uint32_t>(get_var_edit_slot()), p);
    IpcReq_PatchUnitListGet(static_cast<uint32_t>(get_var_rig_number()));
    IpcReq_OnOffAssignGet(p);
    if (get_var_ui_mode() == 1)
        for (int32_t i = 0; i < get_var_param_count(); ++i)
            IpcReq_ParamValueGet(static_cast<uint32_t>(get_var_edit_slot()), static_cast<uint32_t>(i));
}

// A full press and release sent without anyone touching the switch, followed by a fresh unit list.
void SlotToggle(int32_t k)
{
    IpcReq_SceneSlotNext(static_cast<uint32_t>(k));
    IpcReq_SceneSlotPrev(static_cast<uint32_t>(k));
    IpcReq_PatchUnitListGet(static_cast<uint32_t>(get_var_rig_number()));
}

}  // namespace

// --- queries ---------------------------------------------------------------

int32_t Ui_FootswitchFunction(int32_t k) { return k >= 0 && k <= 3 ? Function(k) : 0; }
bool Ui_IsStompMode(void) { return get_var_stomp_mode() == 1; }
bool Ui_FootswitchStomps(int32_t k)
{
    if (!Ui_IsStompMode())
        return false;
    // In stomp mode, a number outside 0 to 3 also counts as stomping; inside that range only
    // function 0 does.
    return k > 3 || k < 0 || Function(k) == 0;
}
bool Ui_FootswitchIsCurrentProgram(int32_t k)
{
    return !Ui_IsStompMode() && k >= 0 && k <= 3 && Function(k) == 0 && get_var_program_number() == k;
}
uint32_t Ui_FootswitchTargetMissing(uint32_t k)
{
    if (!Ui_IsStompMode() || k > 3 || Function(static_cast<int32_t>(k)) != 0)
        return 0;
    const int32_t t = Ui_GetFootswitchTarget(k);
    return t >= 0 && t < kChainUnits && UiChain_SlotMissing(t) == 1 ? 1 : 0;
}
// Returns the target's colour index, or -1 when there is nothing to colour: no target, an empty
// slot, a missing unit, or a splitter or mixer. Category 11 gives 10, and category 23 with subKind
// 1 gives 3.
int32_t Ui_FootswitchTargetColour(int32_t k)
{
    if (k < 0 || k > 3)
        return -1;
    const int32_t t = Ui_GetFootswitchTarget(static_cast<uint32_t>(k));
    if (t < 0 || t >= kChainUnits)
        return -1;
    const uint32_t c = UiChain_SlotCategory(t);
    if (c == 0 || UiChain_SlotMissing(t) == 1 || UiChain_IsRoutingSlot(t))
        return -1;
    if (c <= 9)
        return static_cast<int32_t>(c);
    const uint32_t sub = UiChain_SlotSubKind(t);
    switch (c) {
    case 11: return 10;
    case 28: return 11;
    case 27: return 14;
    case 20:
    case 23: return sub == 1 ? 3 : (sub == 2 || sub == 4) ? 4 : (c == 20 ? 12 : 13);
    default: return 0;
    }
}

void Ui_SetFootswitchFunction(uint32_t k, uint32_t function)
{
    if (k <= 3)
        UiVar_SetInt(kVar_footswitch_function_1 + static_cast<int32_t>(k), static_cast<int32_t>(function));
}

// --- press record ----------------------------------------------------------

void Ui_SetRequestedScene(int32_t n) { s_press.requestedProgram = n; }
void Ui_ClearRequestedScene(int32_t n)
{
    if (s_press.requestedProgram == n)
        s_press.requestedProgram = -1;
}
int32_t Ui_EffectiveProgram(void)
{
    // A program still waiting for its answer counts as the current one, so quick presses in a row
    // compare against the latest choice.
    return s_press.requestedProgram >= 0 ? s_press.requestedProgram : get_var_program_number();
}
void Ui_RecordFootswitchPress(int32_t footswitch, int32_t flag)
{
    // Must run before the press is sent, while the program and engaged values are still the old
    // ones.
    s_press.pressProgram = Ui_EffectiveProgram();
    s_press.pressEngaged = get_var_int_242();
    s_press.pressFootswitch = footswitch;
    s_press.pressFlag = flag ? 1 : 0;
    // A revert asked for an earlier press must not be applied to this one.
    s_press.revertFlag = 0;
}
int32_t Ui_PressProgram(void) { return s_press.pressProgram; }
int32_t Ui_PressEngaged(void) { return s_press.pressEngaged; }
int32_t Ui_PressFootswitch(void) { return s_press.pressFootswitch; }
int32_t Ui_PressFlag(void) { return s_press.pressFlag; }
bool Ui_PressWasEngaged(void) { return s_press.pressEngaged == s_press.pressProgram; }
int32_t Ui_TakePressProgram(void)
{
    // Handing out the program also requests a revert, which action_041 or Ui_RevertStompPress
    // later takes.
    s_press.revertFlag = 1;
    return s_press.pressProgram;
}
bool Ui_TakeRevertRequest(void)
{
    const bool r = s_press.revertFlag != 0;
    s_press.revertFlag = 0;
    return r;
}
bool Ui_TakeSaveRequest(void)
{
    const bool s = s_press.saveFlag != 0;
    s_press.saveFlag = 0;
    return s;
}
void Ui_MarkSaveRequest(void) { s_press.saveFlag = 1; }

void Ui_PrepareSaveView(void)
{
    Ui_MarkSaveRequest();
    Ui_RevertStompPress();
}

void Ui_RevertStompPress(void)
{
    // Outside stomp mode the test stops before Ui_TakeRevertRequest, so the request stays there
    // for action_041.
    if (!Ui_IsStompMode() || !Ui_TakeRevertRequest())
        return;
    const int32_t f = s_press.pressFootswitch;
    // A stomp press is undone by pressing again, which makes sense only if a slot press was sent
    // and the switch has function 0.
    if (s_press.pressFlag && f >= 0 && Ui_FootswitchFunction(f) == 0)
        SlotToggle(f);
}

// --- actions ---------------------------------------------------------------

void action_040(void)
{
    const int32_t k = get_var_touched_footswitch();
    if (get_var_ui_mode() != 1)
        Ui_ForgetMomentarySwitch();
    // Checked before the press is recorded, so a suppressed call leaves the earlier snapshot
    // intact.
    if (Ui_TakeBoxSuppression(k))
        return;  // the touch path already sent this press
    Ui_RecordFootswitchPress(k, 1);
    if (Ui_IsStompMode() && k >= 0 && k <= 3)
        Ui_MarkActiveScene(k);
    IpcReq_SceneSlotNext(static_cast<uint32_t>(k));
    // Function 0 can change units and needs a new list. Function 1 shows the BPM overlay, with 0
    // for footswitches 0 and 1 and 1 for the others.
    const int32_t f = Ui_FootswitchFunction(k);
    if (f == 0)
        IpcReq_PatchUnitListGet(static_cast<uint32_t>(get_var_rig_number()));
    else if (f == 1)
        Ui_ShowBpmOverlay(k <= 1 ? 0 : 1);
}

void action_039(void)
{
    const int32_t k = get_var_touched_footswitch();
    IpcReq_SceneSlotPrev(static_cast<uint32_t>(k));
    if (Ui_FootswitchFunction(k) == 0)
        IpcReq_PatchUnitListGet(static_cast<uint32_t>(get_var_rig_number()));
}

// Three uses in order of priority: finish a save, undo the recorded press, or select the program
// of the touched footswitch.
void action_041(void)
{
    const int32_t k = get_var_touched_footswitch();
    // Both requests are taken before either is acted on, so an early return cannot leave one
    // behind for the next call.
    const bool save = Ui_TakeSaveRequest();
    const bool revert = Ui_TakeRevertRequest();
    const int32_t p = s_press.pressProgram;
    if (save) {
        // The stored program is selected again only when the press had moved away from it.
        if (p >= 0 && p != Ui_EffectiveProgram())
            IpcReq_SceneSelectStored(static_cast<uint32_t>(p));
        return;
    }
    if (revert) {
        if (Ui_UndoMomentarySwitch())
            return;
        if (Ui_IsStompMode()) {
            const int32_t f = s_press.pressFootswitch;
            if (s_press.pressFlag && f >= 0 && Ui_FootswitchFunction(f) == 0)
                SlotToggle(f);
            return;
        }
        if (p < 0)
            return;
        // If the press changed the program, the old one is selected again, and pressed once more
        // if it was engaged then.
        if (p != Ui_EffectiveProgram()) {
            ProgramChange(p);
            if (Ui_PressWasEngaged()) {
                IpcReq_SceneSlotNext(static_cast<uint32_t>(p));
                IpcReq_PatchUnitListGet(static_cast<uint32_t>(get_var_rig_number()));
            }
        } else if (s_press.pressFlag) {
            // The program did not change, so the slot press only needs its release. If it was the
            // current program's own switch, a second press is armed to bring the engaged state
            // back.
            IpcReq_SceneSlotPrev(static_cast<uint32_t>(s_press.pressFootswitch));
            if (s_press.pressFootswitch == p && Ui_FootswitchFunction(p) == 0) {
                s_touch.repressEngaged = s_press.pressEngaged;
                Ui_ArmRepress(p);
            }
        }
        return;
    }
    if (k == get_var_program_number())
        return;
    // Flag 0 records that no slot press was sent, so a later revert changes the program back
    // without toggling or releasing a switch.
    Ui_RecordFootswitchPress(k, 0);
    if (k >= 0 && k <= 3)
        Ui_MarkActiveScene(k);
    ProgramChange(k);
}

void UiHome_RegisterActions(UiHomeAction* t)
{
    t[9] = action_home_status;
    t[39] = action_039;
    t[40] = action_040;
    t[41] = action_041;
    UiHome_RegisterHomeActions(t);
}

void action_home_status(void)
{
    set_var_power_status(static_cast<int32_t>(Power_GetSupplyState()));
    Ui_RefreshLeds();
}

void Ui_SetRepressEngaged(int32_t engaged)
{
    // A new press cancels a second press still waiting from an earlier one.
    s_touch.repressBox = -1;
    s_touch.repressEngaged = engaged;
}

void Ui_ArmRepress(int32_t box)
{
    s_touch.repressBox = box;
    s_touch.repressTick = OS_GetTick();
}

void Ui_RepressAfterStep(void)
{
    if (s_touch.repressBox < 0)
        return;
    const int32_t box = s_touch.repressBox;
    // Cleared before the tests, so an armed press gets one chance. It goes out only within 1000 ms
    // and only if the engaged value changed: -1 before and 2 now sends it, 2 before and 2 now does
    // not.
    s_touch.repressBox = -1;
    if (OS_GetTick() - s_touch.repressTick < 1000 && get_var_int_242() != s_touch.repressEngaged)
        SlotToggle(box);
}

// --- LEDs ------------------------------------------------------------------

void Ui_RefreshLeds(void)
{
    const int32_t mode = get_var_ui_mode();
    if (mode == 13 || mode == 14 || mode == 18 || Led_ArePoliciesHeld())
        return;
    Led_SetMain(kLedSteady, 0, Ui_IsStompMode() ? kRed : kBlue);
}

void Ui_RefreshFootswitchLeds(int32_t p)
{
    const int32_t mode = get_var_ui_mode();
    // While a footswitch is being assigned, it alone is lit. Colour index c becomes LED colour c +
    // 6, so 3 gives 9; with no colour, or index 0, it is white-grey.
    if (mode == 5) {
        const int32_t a = get_var_assign_footswitch();
        const int32_t c = Ui_FootswitchTargetColour(a);
        for (int32_t k = 0; k < 4; ++k)
            Led_SetSlot(static_cast<uint32_t>(k), kLedSteady, 0,
                        k == a ? (c < 1 ? kWhiteGrey : static_cast<uint32_t>(c + 6)) : kDark);
        return;
    }
    // In the edit view outside stomp mode, the LEDs show the edited unit, and a hold leaves them
    // as they are.
    if (mode == 1 && !Ui_IsStompMode()) {
        if (!s_led.ledHold)
            Ui_EditFootswitchLeds(p);
        return;
    }
    const uint32_t bpm = static_cast<uint32_t>(get_var_bpm());
    for (int32_t k = 0; k < 4; ++k) {
        const uint32_t slot = static_cast<uint32_t>(k);
        const int32_t f = Function(k);
        // Tested ahead of the stomp branch, so a function 1 switch shows the beat in both modes.
        if (f == 1) {
            Led_SetSlot(slot, kLedBeat, bpm, kWhiteGrey);
        } else if (Ui_IsStompMode()) {
            const int32_t t = Ui_GetFootswitchTarget(slot);
            const int32_t c = Ui_FootswitchTargetColour(k);
            const bool lit = f == 0 && t >= 0 && c > 0 && UiChain_SlotVar(t) != 0;
            Led_SetSlot(slot, kLedSteady, 0, lit ? static_cast<uint32_t>(c + 6) : kDark);
        } else {
            // Engaged takes precedence over current: if footswitch p is also the engaged one, it
            // is white-grey and not blue.
            Led_SetSlot(slot, kLedSteady, 0, k == get_var_int_242() ? kWhiteGrey : k == p ? kBlue : kDark);
        }
    }
}

void Ui_EditFootswitchLeds(int32_t p)
{
    s_led.ledHold = 0;
    const int32_t u = get_var_edit_slot();
    int32_t colour = -1;
    bool on = false;
    // Splitters and mixers, like empty slots, leave colour at -1, and the current program's
    // footswitch then stays dark.
    if (u >= 0 && u < kChainUnits && !UiChain_IsRoutingSlot(u)) {
        const uint32_t c = UiChain_SlotCategory(u);
        const uint32_t sub = UiChain_SlotSubKind(u);
        int32_t idx = -1;
        if (c >= 1 && c <= 9)
            idx = static_cast<int32_t>(c);
        else if (c == 11)
            idx = 10;
        else if (c == 28)
            idx = 11;
        else if (c == 27)
            idx = 14;
        else if (c == 20 || c == 23)
            idx = sub == 1 ? 3 : (sub == 2 || sub == 4) ? 4 : (c == 20 ? 12 : 13);
        if (idx >= 0) {
            colour = idx + 6;
            on = UiChain_SlotVar(u) != 0;
        }
    }
    const uint32_t bpm = static_cast<uint32_t>(get_var_bpm());
    for (int32_t k = 0; k < 4; ++k) {
        const uint32_t slot = static_cast<uint32_t>(k);
        const int32_t f = Function(k);
        // A footswitch of function 1 keeps the beat. Of the rest, only the current program's can
        // light, and only with function 0: in the unit's full colour when it is on, dimmed when it
        // is off.
        if (f == 1)
            Led_SetSlot(slot, kLedBeat, bpm, kWhiteGrey);
        else if (k == p && f == 0 && colour >= 0 && on)
            Led_SetSlot(slot, kLedSteady, 0, static_cast<uint32_t>(colour));
        else if (k == p && f == 0 && colour >= 0)
            Led_SetSlotDim(slot, static_cast<uint32_t>(colour));
        else
            Led_SetSlot(slot, kLedSteady, 0, kDark);
    }
}

void Ui_ApplySceneChange(int32_t n)
{
    const bool running = s_led.blinkMask != 0;
    // Clearing the mask is enough to end a blink here: BlinkTick sees 0 and deletes its own timer.
    s_led.blinkMask = 0;
    s_led.blinkStep = 0;
    if (running)
        s_led.ledHold = 0;
    if (!DarkMode(get_var_ui_mode()))
        Ui_RefreshFootswitchLeds(n);
}

void Ui_HomeSceneRefresh(void)
{
    s_led.ledHold = 0;
    if (get_var_ui_mode() == 1) {
        EndBlink();
        Ui_RefreshFootswitchLeds(get_var_program_number());
    }
}

void Ui_LedsOnModeChange(int32_t old_mode, int32_t new_mode)
{
    if (old_mode == new_mode)
        return;
    // Ended before the redraw, so a leftover tick cannot paint blink colours over the new mode's
    // LEDs.
    EndBlink();
    if (DarkMode(new_mode)) {
        Led_SetSlots(0, 0, 0);
        return;
    }
    Ui_RefreshFootswitchLeds(get_var_program_number());
}

void Ui_HoldLedsInEdit(void)
{
    if (get_var_ui_mode() == 1)
        s_led.ledHold = 1;
}
void Ui_ClearLedHold(void) { s_led.ledHold = 0; }
bool Ui_LedHold(void) { return s_led.ledHold != 0; }
void Ui_StopBlink(void) { EndBlink(); }
uint32_t Ui_BlinkMask(void) { return s_led.blinkMask; }

void Ui_BlinkFootswitchLeds(uint32_t mask)
{
    // A blink already running is replaced, and the new one starts from step 0.
    if (s_led.blinkTimer) {
        lv_timer_delete(s_led.blinkTimer);
        s_led.blinkTimer = nullptr;
    }
    s_led.blinkStep = 0;
    if (mask != 0) {
        s_led.blinkMask = mask & 0xF;
        Led_SetSlots(0, 0, 0);
        s_led.blinkTimer = lv_timer_create(BlinkTick, kBlinkSteps[0].ms, nullptr);
        return;
    }
    EndBlink();
    if (!DarkMode(get_var_ui_mode()))
        Ui_RefreshFootswitchLeds(get_var_program_number());
}

void Ui_RememberPresetQuery(uint32_t unit, uint32_t preset) { s_query = {true, unit, preset}; }

void Ui_BlinkProgramsWithPreset(uint32_t unit, const uint32_t presets[4])
{
    // An answer for another unit leaves the remembered query waiting for its own.
    if (!presets || !s_query.valid || s_query.unit != unit)
        return;
    const uint32_t q = s_query.preset;
    // Used up before the mode test, so an answer that arrives after leaving ui mode 1 cannot cause
    // a blink later.
    s_query = {};
    if (get_var_ui_mode() != 1)
        return;
    uint32_t mask = 0;
    // Asking for preset 0 with answers 0, 2, 0, 1 gives mask 0x5. No match gives 0, which ends any
    // blink and redraws the LEDs.
    for (uint32_t k = 0; k < 4; ++k)
        if (presets[k] == q)
            mask |= 1u << k;
    Ui_BlinkFootswitchLeds(mask);
}

// The answer to the scene-parameter list: the unit's preset in each program.
void UiChain_SetSceneParams(uint32_t unit, const uint32_t values[4]) { Ui_BlinkProgramsWithPreset(unit, values); }

// --- tap tempo -------------------------------------------------------------

void Ui_TapTempoHold(uint32_t locked)
{
    Guarded(locked, [] {
        s_tap.tapActive = 1;
        // Each further tap restarts the 3000 ms, so the hold ends three seconds after the last
        // one.
        if (s_tap.tapTimer) {
            lv_timer_reset(s_tap.tapTimer);
        } else {
            s_tap.tapTimer = lv_timer_create(TapExpired, 3000, nullptr);
        }
    });
}

void Ui_TapTempoCancel(uint32_t locked)
{
    Guarded(locked, [] {
        // With nothing held, no reset message is sent.
        if (!s_tap.tapActive && !s_tap.tapTimer)
            return;
        if (s_tap.tapTimer)
            lv_timer_delete(s_tap.tapTimer);
        s_tap = {};
        IpcReq_TapTempoReset();
    });
}

// This form is for callers that already hold the GUI mutex.
void Ui_TapTempoCancel(void) { Ui_TapTempoCancel(1); }

bool Ui_IsTapTempoActive(void) { return s_tap.tapActive != 0; }

void UiFootswitch_Reset(void)
{
    UiBoxTouch_Reset();
    s_press = {};
    s_touch = {};
    s_led = {};
    s_tap = {};
    s_query = {};
}

void Ui_SceneAnswer(int32_t scene)
{
    // Set before the request is cleared, so Ui_EffectiveProgram does not fall back to the old
    // program in between. A request for a different program stays pending.
    set_var_program_number(scene);
    Ui_ClearRequestedScene(scene);
    set_var_int_242(-1);
}

void Ui_EngagedSceneAnswer(int32_t scene) { set_var_int_242(scene); }
int32_t Ui_EngagedSceneShown(void) { return get_var_int_242(); }

int32_t Ui_FootswitchFunctionShown(uint32_t k)
{
    // The mask wraps larger numbers into 0 to 3: k = 5 reads footswitch 1.
    return UiVar_Int(kVar_footswitch_function_1 + static_cast<int32_t>(k & 3));
}
