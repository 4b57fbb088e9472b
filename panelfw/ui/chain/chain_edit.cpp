/*
 * Lets the unit in edit_slot be moved along the chain, deleted or given another type. A move is
 * shown at once by swapping local slots, then sent to fxcore one request at a time, while s_m
 * records the wanted slot, the confirmed slot and the request under way. Replies and a repeating
 * timer push that record on until wanted and confirmed agree, after which the real chain is asked
 * for again. Box touches and encoder steps both end in Ui_ChainTryMove, and the armed flag decides
 * whether a turn moves the unit or the cursor.
 */
#include "panelfw/ui/chain/chain_edit.h"

#include "native_vars.h"
#include "panelfw/ui/chain/assign.h"
#include "panelfw/ui/chain/chain_rules.h"
#include "panelfw/ui/chain/stomp.h"
#include "panelfw/ui/chain/type_list.h"
#include "panelfw/ui/gui/ui_steps.h"
#include "panelfw/ui/edit/edit_param.h"
#include "panelfw/ui/home/chain_view.h"
#include "panelfw/ui/home/footswitch.h"
#include "panelfw/ui/home/home_actions.h"
#include "panelfw/ui/home/home_objects.h"
#include "panelfw/Core/ipc_req.h"
#include "platform/flow/flow.h"

#include <cstdio>

void action_default_display_left(void);
void action_default_display_right(void);

namespace {

constexpr int32_t kNone = -1;
// The settle time is both the timer's period and the quiet time after a local move. The send gap
// is how long an unanswered move blocks the next one, and the hold is how long a drag must stay
// refused before its popup shows.
constexpr uint32_t kSettleMs = 300, kSendGapMs = 500, kHoldMs = 300;
constexpr int32_t kLastUnit = kChainUnits - 1;
constexpr int32_t kHomeL = 1, kHomeR = 2;  // screen ids

// target is where the unit stands on screen, origin where fxcore is taken to have it, inFlight the
// slot asked for by an unanswered request. sentFrom and sentTo outlive the reply so that
// Ui_ChainMoveMatches can still compare them.
struct Move {
    int32_t target = kNone, origin = kNone, inFlight = kNone, sentFrom = kNone, sentTo = kNone;
    uint32_t lastSend = 0, lastLocal = 0;  // ms; lastLocal 0: no local move yet
    bool armed = false, canLeft = false, canRight = false, boxesUsed = false;
    bool refusalPending = false;
    int32_t refusalCode = 0;
    uint32_t refusalTime = 0;
};
Move s_m;
lv_timer_t* s_timer;

const PopupButton kOk[] = {{"OK", nullptr, 0}};

uint32_t Now() { return lv_tick_get(); }

// Leaves armed, canLeft, canRight and boxesUsed alone: they belong to the screen, not to one run
// of moves.
void ClearRecord()
{
    s_m.target = s_m.origin = s_m.inFlight = s_m.sentFrom = s_m.sentTo = kNone;
    s_m.lastSend = s_m.lastLocal = 0;
    s_m.refusalPending = false;
}

void PauseTimer()
{
    if (s_timer)
        lv_timer_pause(s_timer);
}

void RestartTimer()
{
    // Created on first use, then paused and resumed. The reset makes each local move start a full
    // 300 ms again.
    if (!s_timer)
        s_timer = lv_timer_create(Ui_ChainMoveSettled, kSettleMs, nullptr);
    lv_timer_reset(s_timer);
    lv_timer_resume(s_timer);
}

void ComputeCan()
{
    const int32_t u = get_var_edit_slot();
    // The range tests come first, so the rule check is never asked about a neighbour beyond either
    // end of the chain.
    s_m.canLeft = u > 0 && u <= kLastUnit && UiChain_CheckMove(u, u - 1) == 0;
    s_m.canRight = u >= 0 && u < kLastUnit && UiChain_CheckMove(u, u + 1) == 0;
}

void Arm()
{
    s_m.armed = true;
    ComputeCan();
    // Position 1 is the unit itself, between close at 0 and delete at 2.
    set_var_cursor_pos(1);
}

// The chain, the on/off marks and the stomp targets as fxcore has them.
void AskTruth()
{
    IpcReq_PatchUnitListGet(static_cast<uint32_t>(get_var_rig_number()));
    IpcReq_OnOffAssignGet(static_cast<uint32_t>(get_var_program_number()));
    if (Ui_IsStompMode())
        for (uint32_t k = 0; k < 4; ++k)
            IpcReq_StompAssignGet(k);
}

void ShowMoveRefusal(int32_t code)
{
    // A splitter and a line selector share the refusal codes, so the wording follows the one in
    // the chain. A code outside 1 to 3 shows nothing.
    const bool selector = UiChain_HasLineSelector();
    if (code == 1)
        Ui_ShowPopup(0, 1, "\u26A0 Invalid Position",
                     selector ? "Line Selector/Mixer stays on the top row." : "Splitter/Mixer stays on the top row.",
                     kOk, 1, 1);
    else if (code == 2)
        Ui_ShowPopup(0, 1, "\u26A0 Invalid Order",
                     selector ? "Place the Line Selector before the Mixer." : "Place the Splitter before the Mixer.",
                     kOk, 1, 1);
    else if (code == 3)
        Ui_ShowPopup(0, 1, "\u26A0 No Space", "No space on the top row.", kOk, 1, 1);
}

void ShowHomes()
{
    action_default_display_right();
    Flow_LoadScreen(kHomeR);
    action_default_display_left();
    Flow_LoadScreen(kHomeL);
    set_var_right_screen_name("Home_R");
}

void DeleteButton(uint32_t) { Ui_DeleteEditedUnit(); }

lv_obj_t* Box(int32_t p)
{
    char name[40];
    std::snprintf(name, sizeof name, "fx%02d_2__panel_fxbox_dummy_1", static_cast<int>(p + 1));
    return UiHome_Object(name);
}

void Click(const char* name)
{
    if (lv_obj_t* o = UiHome_Object(name))
        lv_obj_send_event(o, LV_EVENT_CLICKED, nullptr);
}

// The turn sum of the encoder (encoder_accum); 0 when there is none.
int32_t TakeTurn()
{
    // Both counters are read and then cleared, so a turn is used once: an accumulated 5 with a
    // delta of -2 gives 3.
    const int32_t sum = get_var_encoder_accum() + get_var_encoder_delta();
    set_var_encoder_delta(0);
    set_var_encoder_accum(0);
    return sum;
}

// A turn on a screen whose steps move its cursor: a hidden cursor is only
// shown.
void CursorTurn(UiStepFn step, void (*show)(void))
{
    const int32_t sum = TakeTurn();
    if (sum == 0)
        return;
    if (!get_var_cursor_visible())
        show();
    else
        Ui_RateLimitedStep(step, Ui_EncoderClamp(sum));
}

void ShowCursor() { set_var_cursor_visible(1); }

void EncoderTypeList() { CursorTurn(Ui_TypeListCursorStep, Ui_TypeListShowCursor); }

void EncoderChainEdit()
{
    if (!s_m.armed) {
        CursorTurn(Ui_ChainEditCursorStep, ShowCursor);
        return;
    }
    // The size of the turn is dropped: a sum of 4 still asks for one slot to the right.
    const int32_t sum = TakeTurn();
    if (sum != 0)
        Ui_RateLimitedStep(Ui_ChainMoveStep, sum > 0 ? 1 : -1);
}

void EncoderAssign() { CursorTurn(Ui_AssignCursorStep, ShowCursor); }

}  // namespace

bool Ui_ChainMoveSettling(void)
{
    // True while a request is unanswered or the shown slot differs from the confirmed one, and for
    // 300 ms after the last local move.
    if (s_m.inFlight != kNone || (s_m.target != kNone && s_m.target != s_m.origin))
        return true;
    return s_m.lastLocal != 0 && Now() - s_m.lastLocal < kSettleMs;
}

uint32_t Ui_ChainMoveMatches(uint32_t from, uint32_t to)
{
    return s_m.sentFrom == static_cast<int32_t>(from) && s_m.sentTo == static_cast<int32_t>(to) ? 1 : 0;
}

void Ui_ChainTryMove(uint32_t to, bool report)
{
    const int32_t u = get_var_edit_slot(), t = static_cast<int32_t>(to);
    // Steps to the right may ask for the slot after the last one; that request ends here without a
    // popup.
    if (t > kLastUnit || u < 0 || u > kLastUnit || t == u)
        return;
    const int32_t code = UiChain_CheckMove(u, t);
    if (code != 0) {
        // A press or encoder step reports at once. A drag merely passing over a forbidden box must
        // not, so the same code has to persist: first refused at tick 2000, it pops up from 2300
        // on, and a different code starts the wait again.
        if (report) {
            s_m.refusalPending = false;
            ShowMoveRefusal(code);
        } else if (s_m.refusalPending && s_m.refusalCode == code) {
            if (Now() - s_m.refusalTime >= kHoldMs) {
                s_m.refusalPending = false;
                ShowMoveRefusal(code);
            }
        } else {
            s_m.refusalPending = true;
            s_m.refusalCode = code;
            s_m.refusalTime = Now();
        }
        return;
    }
    s_m.refusalPending = false;
    const int32_t step = t > u ? 1 : -1;
    // Neighbour swaps shift the units in between by one place and keep their order. From 2 to 5,
    // the units of slots 3, 4 and 5 end up in 2, 3 and 4.
    for (int32_t i = u; i != t; i += step)
        UiChain_SwapSlots(i, i + step);
    set_var_edit_slot(t);
    UiChain_RefreshEditIcon();
    ComputeCan();
    set_var_cursor_pos(1);
    s_m.target = t;
    // Set on the first move of a run and kept by later ones, since fxcore still has the unit there
    // until a request is taken as applied.
    if (s_m.origin == kNone)
        s_m.origin = u;
    // A tick of 0 is stored as 1, because 0 means that no local move was made.
    s_m.lastLocal = Now() ? Now() : 1;
    Ui_ChainMoveSend();
    RestartTimer();
}

void Ui_ChainMoveSend(void)
{
    if (s_m.target == kNone || s_m.target == s_m.origin)
        return;
    // One request at a time: its from slot must match fxcore's chain. If 2 to 3 is sent at 0 ms
    // and the unit moves on to 4 at 100 ms, a reply triggers 3 to 4; without one the timer holds
    // back at 400 ms and sends 3 to 4 at 700 ms.
    if (s_m.inFlight != kNone) {
        if (Now() - s_m.lastSend < kSendGapMs)
            return;
        // no answer within the gap: taken as applied
        s_m.origin = s_m.inFlight;
        s_m.inFlight = kNone;
        if (s_m.target == s_m.origin)
            return;
    }
    s_m.inFlight = s_m.target;
    s_m.lastSend = Now();
    s_m.sentFrom = s_m.origin;
    s_m.sentTo = s_m.target;
    IpcReq_EffectChainMove(static_cast<uint32_t>(s_m.origin), static_cast<uint32_t>(s_m.target));
}

void Ui_ChainMoveSettled(lv_timer_t*)
{
    // The timer keeps running while the slots differ, so a move held back by the gap is tried
    // again each period. Once they agree, the record is dropped and fxcore's state replaces the
    // local guess.
    if (s_m.target != kNone && s_m.target != s_m.origin) {
        Ui_ChainMoveSend();
        return;
    }
    ClearRecord();
    PauseTimer();
    AskTruth();
}

void Ui_ChainMoveReply(uint32_t error)
{
    // A reply with no request under way changes nothing.
    if (s_m.inFlight == kNone)
        return;
    if (error == 0) {
        // The confirmed slot becomes the start of the next request, which carries moves made while
        // waiting.
        s_m.origin = s_m.inFlight;
        s_m.inFlight = kNone;
        Ui_ChainMoveSend();
        return;
    }
    // After an error edit_slot returns to the last confirmed slot. The swapped slots are not
    // swapped back here; the chain is asked for again. Zeroing lastLocal ends the settling time at
    // once.
    if (s_m.origin != kNone)
        set_var_edit_slot(s_m.origin);
    s_m.target = s_m.origin = s_m.inFlight = kNone;
    s_m.lastLocal = 0;
    AskTruth();
}

void Ui_ResetChainEditState(void)
{
    if (get_var_ui_mode() != 3)
        return;
    ClearRecord();
    PauseTimer();
    ComputeCan();
    if (lv_obj_t* screen = lv_screen_active())
        lv_obj_invalidate(screen);
}

void Ui_ChainEditCursorStep(int32_t d)
{
    const int32_t n = Ui_EditedUnitEmpty() ? 2 : 3;  // delete only while shown
    int32_t at = get_var_cursor_pos();
    // A cursor left on delete when the unit became empty falls back to the unit.
    if (at < 0 || at >= n)
        at = 1;
    set_var_cursor_pos(Ui_StepIndex(at, n, d, 0));
}

void Ui_ChainMoveStep(int32_t direction)
{
    const int32_t u = get_var_edit_slot();
    // The left step needs its own test, since slot -1 would pass the upper limit in
    // Ui_ChainTryMove.
    if (direction > 0)
        Ui_ChainTryMove(static_cast<uint32_t>(u + 1), true);
    else if (direction < 0 && u > 0)
        Ui_ChainTryMove(static_cast<uint32_t>(u - 1), true);
}

void Ui_OnChainBoxPress(lv_event_t* e)
{
    const int32_t p = static_cast<int32_t>(reinterpret_cast<intptr_t>(lv_event_get_user_data(e)));
    // The first box touch after entry arms the move even if a push had disarmed it; later touches
    // leave the flag as it is.
    if (!s_m.boxesUsed) {
        s_m.boxesUsed = true;
        Arm();
        set_var_cursor_visible(0);
    }
    const lv_event_code_t code = lv_event_get_code(e);
    // A press soon after a local move is treated like a drag, so its refusal has to last before
    // the popup shows.
    if (code == LV_EVENT_PRESSED)
        Ui_ChainTryMove(static_cast<uint32_t>(p), s_m.lastLocal == 0 || Now() - s_m.lastLocal >= kSettleMs);
    else if (code == LV_EVENT_PRESSING)
        Ui_ChainTryMove(static_cast<uint32_t>(p), false);
}

// A slot whose effect is missing does not count as empty, so its delete button stays reachable.
bool Ui_EditedUnitEmpty()
{
    const int32_t u = get_var_edit_slot();
    return UiChain_SlotCategory(u) == 0 && UiChain_SlotTypeId(u) == 0 && UiChain_SlotMissing(u) != 1;
}

bool Ui_SlotMoveMode() { return s_m.armed; }
bool Ui_SlotCanMoveLeft() { return s_m.canLeft; }
bool Ui_SlotCanMoveRight() { return s_m.canRight; }

void action_chain_edit_enter(void)
{
    ClearRecord();
    PauseTimer();
    s_m.boxesUsed = false;
    // Entry arms the move, so the first encoder turn shifts the unit, not the cursor.
    Arm();
    for (int32_t p = 0; p < kChainUnits; ++p)
        if (lv_obj_t* box = Box(p)) {
            void* data = reinterpret_cast<void*>(static_cast<intptr_t>(p));
            lv_obj_remove_event_cb(box, Ui_OnChainBoxPress);
            lv_obj_add_event_cb(box, Ui_OnChainBoxPress, LV_EVENT_PRESSED, data);
            lv_obj_add_event_cb(box, Ui_OnChainBoxPress, LV_EVENT_PRESSING, data);
        }
}

void action_chain_edit_push(void)
{
    // A push while armed puts the unit down and shows the cursor on it; another push there picks
    // it up again.
    if (s_m.armed) {
        s_m.armed = s_m.canLeft = s_m.canRight = false;
        set_var_cursor_pos(1);
        set_var_cursor_visible(1);
        return;
    }
    if (!get_var_cursor_visible()) {
        set_var_cursor_visible(1);
        return;
    }
    switch (get_var_cursor_pos()) {
    case 0: Click("close_dummy_2"); break;
    case 2:
        if (!Ui_EditedUnitEmpty())
            Click("delete_dummy");
        break;
    default: Arm(); break;
    }
}

void action_delete_confirm(void)
{
    if (UiChain_SplitPointWithMixer(get_var_edit_slot())) {
        Ui_ShowPopup(0, 1, "\u26A0 Mixer Placed", "Delete the Mixer first.", kOk, 1, 1);
        return;
    }
    static const PopupButton buttons[] = {{"Cancel", nullptr, 0}, {"Execute", DeleteButton, 0}};
    Ui_ShowPopup(0, 1, "Delete Effect", "Are you sure?", buttons, 2, 1);
}

void Ui_DeleteEditedUnit(void)
{
    const int32_t u = get_var_edit_slot();
    IpcReq_EffectDelete(static_cast<uint32_t>(u));
    IpcReq_PatchUnitListGet(static_cast<uint32_t>(get_var_rig_number()));
    IpcReq_OnOffAssignGet(static_cast<uint32_t>(get_var_program_number()));
    // The mark is cleared locally first, because the release check counts marks and would still
    // find the deleted unit.
    UiChain_SetSlotOnfAssigned(u, false);
    Ui_ReleaseEmptyOnOffControl();
    ShowHomes();
}

void action_missing_effect(void)
{
    Ui_ShowPopup(0, 1, "Missing Effect", "This effect could not be found.", kOk, 1, 1);
}

void action_type_pick(void)
{
    const int32_t row = get_var_type_chosen();
    if (row < 0 || row > 99)
        return;
    if (!Ui_IsRecentPress()) {
        set_var_cursor_visible(0);
        // List rows start at cursor position 21, so row 3 is position 24.
        set_var_cursor_pos(row + 21);
    }
    Ui_TypeListMarkRow(row);
    // Checked before anything is sent or changed locally, so a refused type leaves the slot as it
    // was, with just the row marked.
    const int32_t code = UiChain_CheckPlace(row);
    if (code != 0) {
        UiChain_ShowPlaceRefusal(code, row);
        return;
    }
    const TypeListEntry* e = Ui_TypeListRow(row);
    const uint32_t t = e ? e->type : 0;
    if (t == 0)
        return;
    const int32_t u = get_var_edit_slot();
    // Read now because the category written below makes the slot non-empty. Just a newly filled
    // slot gets the automatic footswitch; changing an existing effect's type does not.
    const bool wasEmpty = Ui_EditedUnitEmpty();
    IpcReq_EffectTypeChange(static_cast<uint32_t>(u), t);
    Ui_EditSkipPresetReport();
    IpcReq_SceneParamGet(static_cast<uint32_t>(u), static_cast<uint32_t>(get_var_program_number()));
    if (wasEmpty)
        Ui_StompAutoAssign(static_cast<uint32_t>(u), t);
    set_var_type_current_index(row < Ui_TypeListRowCount() ? row : -1);
    UiChain_SetSlotCategory(static_cast<uint32_t>(u), e->category);
    UiChain_SetSlotIcon(static_cast<uint32_t>(u), e->category, t, e->subKind, e->source);
    // Splitter and mixer have no on/off state, so the unit is shown on and its on/off mark
    // removed, which may release the control.
    if (t == kTypeSplitter || t == kTypeMixer) {
        UiChain_UpdateSlotView(static_cast<uint32_t>(u), 1);
        set_var_edit_unit_on(true);
        UiChain_SetSlotOnfAssigned(u, false);
        Ui_ReleaseEmptyOnOffControl();
    }
}

void Ui_RegisterChainActions(UiChainAction* t)
{
    t[8] = action_type_list_refresh;
    t[13] = action_missing_effect;
    t[23] = action_type_list_open;
    t[27] = action_type_list_top;
    t[100] = action_type_chip_1;
    t[101] = action_type_chip_2;
    t[102] = action_type_chip_3;
    t[103] = action_type_sort_menu;
    t[104] = action_type_sort_default;
    t[105] = action_type_sort_az;
    t[107] = action_type_list_push;
    t[26] = action_type_pick;
    t[33] = action_delete_confirm;
    t[112] = action_chain_edit_enter;
    t[114] = action_chain_edit_push;
    Ui_RegisterAssignActions(t);
    // the encoder actions of these screens, unless the editor fills them
    const struct {
        int index;
        UiChainAction fn;
    } turns[] = {{106, EncoderTypeList}, {113, EncoderChainEdit}, {116, EncoderAssign}};
    // An entry already present wins, so the table must arrive with these three either null or
    // validly set.
    for (const auto& e : turns)
        if (!t[e.index])
            t[e.index] = e.fn;
}

ChainMoveView Ui_ChainMoveState(void)
{
    return {s_m.target, s_m.origin, s_m.inFlight, s_m.sentFrom, s_m.sentTo, s_m.armed, s_m.refusalPending};
}

void Ui_ChainEditResetForTest(void)
{
    s_m = Move{};
    s_timer = nullptr;
}
