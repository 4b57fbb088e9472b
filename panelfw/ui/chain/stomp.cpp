/*
 * Keeps which chain unit each footswitch controls and mirrors that into the UI variables for
 * captions, on states, colours and unit marks. s_target is the one shared table:
 * Ui_StompApplyAssign fills it from a unit mask, and the refresh functions derive the variables
 * from it. Ui_StompAutoAssign does not write the table itself but sends requests, so the new
 * target shows up only once an assignment is applied. Ui_StompReset and Ui_StompSwapTargets change
 * the table alone, which leaves the variables as they were until a refresh.
 */
#include "panelfw/ui/chain/stomp.h"

#include "native_vars.h"
#include "panelfw/ui/home/chain_view.h"
#include "panelfw/ui/home/footswitch.h"
#include "panelfw/ui/home/home_objects.h"
#include "panelfw/Core/ipc_req.h"

#include <cstring>

namespace {

constexpr uint32_t kFootswitches = 4;
constexpr uint32_t kUnitBits = (1u << kChainUnits) - 1;  // bits 0..13

int32_t s_target[kFootswitches] = {-1, -1, -1, -1};

bool Usable(int32_t t)
{
    // The range test stands first so that the slot getters are not called with -1 or a unit beyond
    // the chain.
    if (t < 0 || t >= kChainUnits || UiChain_SlotCategory(t) == 0 || UiChain_SlotMissing(t) == 1)
        return false;
    const char* icon = UiChain_SlotIcon(t);
    // Splitter and mixer are recognised by their icon, and a box that targets one shows as off.
    return std::strcmp(icon, "icon_splitter") != 0 && std::strcmp(icon, "icon_mixer") != 0;
}

int32_t Colour(uint32_t k)
{
    const int32_t c = Ui_FootswitchTargetColour(static_cast<int32_t>(k));
    return c > 0 ? c : 0;
}

// On state and colour of box k from its target.
void RefreshBox(uint32_t k)
{
    const int32_t t = s_target[k];
    // Variables are addressed as base plus k, so the ids of the four boxes must stay consecutive.
    UiVar_SetBool(kVar_bool_432 + static_cast<int32_t>(k), Usable(t) && UiChain_SlotVar(t) != 0);
    UiVar_SetInt(kVar_int_452 + static_cast<int32_t>(k), Colour(k));
}

void Empty(uint32_t k)
{
    s_target[k] = -1;
    UiVar_SetString(kVar_str_428 + static_cast<int32_t>(k), "Empty");
    UiVar_SetBool(kVar_bool_432 + static_cast<int32_t>(k), false);
    UiVar_SetInt(kVar_int_452 + static_cast<int32_t>(k), 0);
}

}  // namespace

void Ui_StompReset(void)
{
    for (int32_t& t : s_target)
        t = -1;
}

int32_t Ui_GetFootswitchTarget(uint32_t k) { return k < kFootswitches ? s_target[k] : -1; }

uint32_t Ui_StompApplyAssign(uint32_t k, uint32_t mask)
{
    // While a chain move is settling the assignment is dropped and 0 is returned, so the caller
    // sees no change.
    if (k >= kFootswitches || Ui_ChainMoveSettling())
        return 0;
    const int32_t old = s_target[k];
    const uint32_t units = mask & kUnitBits;
    // Handled before the bit search because __builtin_ctz is undefined for 0; a mask with bits
    // only above 13 ends here too.
    if (units == 0) {
        Empty(k);
        if (old >= 0)
            Ui_StompRefreshMarks();
        return old >= 0 ? 1 : 0;
    }
    // A mask of 0b10100 gives unit 2; the higher bit is ignored.
    const int32_t t = __builtin_ctz(units);  // the lowest unit
    s_target[k] = t;
    // The box is refreshed even for an unchanged target, since the unit's state or colour may
    // differ; marks depend on the target, so they wait for a change.
    RefreshBox(k);
    if (t != old)
        Ui_StompRefreshMarks();
    return t != old ? 1 : 0;
}

void Ui_StompSetCaption(uint32_t unit, const char* name)
{
    const int32_t u = static_cast<int32_t>(unit);
    if (u < 0 || !name)
        return;
    // A missing unit shows "Missing" whatever name was passed in.
    const char* text = u < kChainUnits && UiChain_SlotMissing(u) == 1 ? "Missing" : name;
    for (uint32_t k = 0; k < kFootswitches; ++k)
        if (s_target[k] == u)
            UiVar_SetString(kVar_str_428 + static_cast<int32_t>(k), text);
}

void Ui_StompClearTargets(void)
{
    for (uint32_t k = 0; k < kFootswitches; ++k)
        Empty(k);
    Ui_StompRefreshMarks();
}

void Ui_StompRefreshMarks(void)
{
    const int32_t f = get_var_assign_footswitch();
    // Publishes the target of the footswitch being assigned, or -1 if the selection is outside
    // 0..3.
    set_var_int_472(f >= 0 && f <= 3 ? s_target[f] : -1);
    for (int32_t n = 0; n < kChainUnits; ++n) {
        bool marked = false;
        // A target counts for the mark only while its footswitch has function 0; several
        // footswitches on one unit still give one mark.
        for (uint32_t k = 0; k < kFootswitches; ++k)
            marked = marked || (s_target[k] == n && Ui_FootswitchFunction(static_cast<int32_t>(k)) == 0);
        UiVar_SetBool(kVar_slot_stomp_assigned_1 + n, marked);
    }
}

void Ui_StompRefreshBoxes(void)
{
    for (uint32_t k = 0; k < kFootswitches; ++k)
        RefreshBox(k);
}

void Ui_StompSwapTargets(int32_t a, int32_t b)
{
    // One pass with a nested choice, so no target is swapped back: with a = 2 and b = 5, {2, 5,
    // -1, 2} becomes {5, 2, -1, 5}.
    for (int32_t& t : s_target)
        t = t == a ? b : t == b ? a : t;
}

uint32_t Ui_StompRefreshSlot(uint32_t unit)
{
    const int32_t u = static_cast<int32_t>(unit);
    if (!Ui_IsStompMode() || u < 0)
        return 0;
    uint32_t found = 0;
    for (uint32_t k = 0; k < kFootswitches; ++k)
        if (s_target[k] == u) {
            // Only the on state is written; caption and colour stay. The result tells whether some
            // box shows this unit.
            UiVar_SetBool(kVar_bool_432 + static_cast<int32_t>(k), Usable(u) && UiChain_SlotVar(u) != 0);
            found = 1;
        }
    return found;
}

void Ui_StompForgetUnit(uint32_t unit)
{
    const int32_t u = static_cast<int32_t>(unit);
    if (u < 0 || u >= kChainUnits)
        return;
    bool any = false;
    // No early exit, because more than one footswitch can target the same unit.
    for (uint32_t k = 0; k < kFootswitches; ++k)
        if (s_target[k] == u) {
            Empty(k);
            any = true;
        }
    if (!any)
        return;
    Ui_StompRefreshMarks();
    if (Ui_IsStompMode()) {
        Ui_StopBlink();
        const int32_t m = get_var_ui_mode();
        // Blinking stops in every mode, but in the listed ones the LEDs are not redrawn.
        if (!(m == 2 || m == 3 || m == 7 || m == 13 || m == 14 || m == 16 || m == 18))
            Ui_RefreshFootswitchLeds(get_var_program_number());
    }
}

void Ui_StompAutoAssign(uint32_t unit, uint32_t type)
{
    if (!Ui_IsStompMode() || type == kTypeSplitter || type == kTypeMixer)
        return;
    // Takes the first footswitch with function 0 and no target; if there is none, nothing is sent.
    for (uint32_t k = 0; k < kFootswitches; ++k)
        if (Ui_FootswitchFunction(static_cast<int32_t>(k)) == 0 && s_target[k] < 0) {
            IpcReq_StompAssignSet(k, unit);
            // All four are read back after the set, and the table changes through those answers.
            for (uint32_t f = 0; f < kFootswitches; ++f)
                IpcReq_StompAssignGet(f);
            return;
        }
}
