/*
 * Judges whether a chain move or a new type breaks the routing rules, and shows the popup for a
 * refused placement. The two checks only read the chain and return a code, 0 meaning allowed, so a
 * caller can ask without changing anything. Their codes are separate numberings: 2 from
 * UiChain_CheckMove is an order error, while 2 from UiChain_CheckPlace is a row error. Only
 * placement codes belong in UiChain_ShowPlaceRefusal. Placement is judged for the slot in
 * get_var_edit_slot, so that variable must already name the unit being changed.
 */
#include "panelfw/ui/chain/chain_rules.h"

#include "native_vars.h"
#include "panelfw/ui/gui/ui_popup.h"
#include "panelfw/ui/edit/edit_later.h"
#include "panelfw/ui/chain/type_list.h"
#include "panelfw/ui/home/chain_view.h"
#include "panelfw/Core/ipc_req.h"

namespace {

constexpr int32_t kTopRowEnd = 6;
// The load report: total, limit, the unit left out, then 24 bytes a unit
// {load, present flag, name[21], pad} from offset 4.
constexpr uint32_t kLoadUnits = 4, kLoadEntry = 24, kLoadName = 21;

// Also true for -1, so a position that may be "not found" has to be tested for that first.
bool Top(int32_t x) { return x <= kTopRowEnd; }

// Where a routing unit at x ends when `from` moves to `to`.
int32_t Shifted(int32_t x, int32_t from, int32_t to)
{
    if (x == from)
        return to;
    // A move to the right closes the gap: from 2 to 5, the units at 3..5 each go one left, so x =
    // 4 gives 3.
    if (from < x && x <= to)
        return x - 1;
    // A move to the left opens a gap: from 5 to 2, the units at 2..4 each go one right, so x = 4
    // gives 5.
    if (to <= x && x < from)
        return x + 1;
    return x;
}

bool IsSplitPoint(uint32_t type) { return type == kTypeSplitter || type == kTypeLineSelector; }

uint32_t ColourOf(int32_t index)
{
    return Ui_IconColour(index);
}

const PopupButton kOk[] = {{"OK", nullptr, 0}};

void Refuse(const char* title, const char* text) { Ui_ShowPopup(0, 1, title, text, kOk, 1, 1); }

// The detailed overflow popup from the load report of the edited unit.
void ShowOverflowDetail(const uint8_t* report, const TypeListEntry* chosen)
{
    // One line for each chain unit plus one for the chosen type that did not fit.
    UsageSegment lines[kChainUnits + 1];
    uint32_t n = 0;
    for (int32_t u = 0; u < kChainUnits; ++u) {
        const uint8_t* e = report + kLoadUnits + kLoadEntry * static_cast<uint32_t>(u);
        // Units without the present flag or with zero load get no line.
        if (!e[1] || !e[0])
            continue;
        const int32_t colour = UiChain_ColourIndexFor(UiChain_SlotCategory(u), UiChain_SlotSubKind(u));
        // The name is passed as a pointer into the report, not as a copy.
        lines[n++] = {reinterpret_cast<const char*>(e + 2), e[0], ColourOf(colour), 0};
    }
    // Without a chosen entry the last line still appears, with a generic name and a share of 0.
    const char* name = chosen && chosen->name[0] ? chosen->name : "This effect";
    const int32_t colour = chosen ? UiChain_ColourIndexFor(chosen->category, chosen->subKind) : -1;
    lines[n++] = {name, chosen ? chosen->share : 0u, ColourOf(colour), 1};
    // A limit of 0 in the report is replaced by 100.
    Ui_ShowUsagePopup(1, "\u26A0 Process Overflow", report[0], report[1] ? report[1] : 100, lines, n, kOk, 1, 1);
}

}  // namespace

int32_t UiChain_CheckMove(int32_t f, int32_t t)
{
    const int32_t s = UiChain_FindSplitter(-1), m = UiChain_FindMixer(-1);
    if (s < 0 && m < 0)
        return 0;
    if (s < 0 || m < 0) {
        // one routing unit: it must stay on the top row
        const int32_t r = s < 0 ? m : s;
        // The routing unit itself is moved: leaving the top row is refused, but one already below
        // it may go anywhere.
        if (f == r)
            return t > kTopRowEnd && Top(r) ? 1 : 0;
        // Another unit is moved and may push the routing unit off the row: with it at 6, a move
        // from 9 to 3 shifts it to 7, which gives 3.
        return Top(r) && !Top(Shifted(r, f, t)) ? 3 : 0;
    }
    const int32_t s2 = Shifted(s, f, t), m2 = Shifted(m, f, t);
    const bool order = t < s2 && s < m;  // the mixer would land before the split point
    // The mixer itself is moved. With the split point at 2 and the mixer at 5, a move to 1 pushes
    // the split point to 3, and 1 < 3 gives 2; a move to 3 leaves it at 2 and is allowed.
    if (f == m) {
        if (Top(s2) && t <= kTopRowEnd)
            return order ? 2 : 0;
        if (Top(s) && Top(m))
            return 1;
        return order ? 2 : 0;
    }
    // Here the split point or an ordinary unit moves. If both routing units stay on top, or one
    // was already below, only a swapped order is refused: split point 2 to 5 with the mixer at 5
    // gives s2 = 5, m2 = 4 and code 2.
    if ((Top(m2) && Top(s2)) || !Top(m) || !Top(s))
        return m2 < s2 && s < m ? 2 : 0;
    // One of the two would drop off the top row: code 1 if the split point was moved there, 3 if
    // another unit pushed it.
    return f == s ? 1 : 3;
}

int32_t UiChain_CheckPlace(int32_t row)
{
    // Rows past the 100 the list can hold are not judged and count as allowed.
    if (row > 99)
        return 0;
    const TypeListEntry* e = Ui_TypeListRow(row);
    const uint32_t t = e ? e->type : 0;
    const int32_t u = get_var_edit_slot();
    if (IsSplitPoint(t)) {
        const int32_t at = UiChain_SplitterPos();
        if (u > kTopRowEnd)
            return 2;
        // Finding the split point in the edited slot itself is no conflict, so a Splitter can be
        // exchanged for a Line Selector in place.
        if (at >= 0 && at != u)
            return 3;
        const int32_t m = UiChain_FindMixer(u);
        if (m >= 0 && m < u)
            return 9;
    } else {
        // Tested before the type is looked at, so it applies to each type that is not a split
        // point.
        if (UiChain_SplitPointWithMixer(u))
            return 8;
        const bool out = UiChain_FindSubOutUser(u) >= 0, in = UiChain_FindSubInUser(u) >= 0;
        // The loop needs both jacks, so it is refused for either one; a send looks only at SUB OUT
        // and a return only at SUB IN.
        if (t == kTypeFxLoop) {
            if (out)
                return in ? 6 : 4;
            if (in)
                return 5;
        } else if (t == kTypeSend && out) {
            return 4;
        } else if (t == kTypeReturn && in) {
            return 5;
        } else if (t == kTypeMixer) {
            const int32_t at = UiChain_MixerPos(), s = UiChain_FindSplitter(u);
            if (u > kTopRowEnd)
                return 2;
            if (at >= 0 && at != u)
                return 3;
            if (s < 0)
                return 7;
            if (u < s)
                return 9;
        }
    }
    // The load comes last, so a routing refusal hides the overflow one when both apply.
    return e && e->unavailable ? 1 : 0;
}

bool UiChain_CanPlace(int32_t row) { return UiChain_CheckPlace(row) == 0; }

void UiChain_ShowPlaceRefusal(int32_t code, int32_t row)
{
    switch (code) {
    case 1: {
        const uint8_t* report = Api_GetUnitLoadReport();
        // The detailed popup is used only if the report is about the edited unit; otherwise its
        // loads would not explain this refusal.
        if (report && static_cast<int32_t>(report[2]) == get_var_edit_slot())
            ShowOverflowDetail(report, Ui_TypeListRow(row));
        else
            Refuse("\u26A0 Process Overflow", "Not enough processing power for this effect.");
        break;
    }
    case 2: Refuse("\u26A0 Invalid Position", "Splitter/Line Selector/Mixer can only be placed on the top row."); break;
    case 3: Refuse("\u26A0 Routing Limit", "Only one Splitter or Line Selector, and one Mixer, can be used."); break;
    case 4: Refuse("\u26A0 SUB OUT In Use", "SUB OUT is already used by another unit."); break;
    case 5: Refuse("\u26A0 SUB IN In Use", "SUB IN is already used by another unit."); break;
    case 6: Refuse("\u26A0 SUB OUT/IN In Use", "SUB OUT and SUB IN are already in use."); break;
    case 7: Refuse("\u26A0 Split Point Required", "Add a Splitter or Line Selector before the Mixer."); break;
    case 8: Refuse("\u26A0 Mixer Placed", "Delete the Mixer first."); break;
    case 9:
        Refuse("\u26A0 Invalid Order", UiChain_HasLineSelector() ? "Place the Line Selector before the Mixer."
                                                                 : "Place the Splitter before the Mixer.");
        break;
    default: break;
    }
}
