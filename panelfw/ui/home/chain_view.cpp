// The effect-chain view: icons, colours, on states and routing art.
#include "panelfw/ui/home/chain_view.h"

#include "panelfw/ui/home/footswitch.h"
#include "panelfw/ui/home/home_objects.h"

#include <cstdio>
#include <cstring>
#include <utility>

namespace {

// What was last reported for one slot. Category and type both 0 mean an empty slot; missing equal
// to 1 replaces the icon by icon_missing.
struct Unit {
    uint32_t category, subKind, type, missing;
};
Unit s_units[kChainUnits];
// Zero-based slots from the last UiChain_SetRouting; negative means there is none.
int32_t s_splitPos = -1;
int32_t s_mixerPos = -1;
// Routing mode 3 or 4 whose warning waits to be shown, 0 for none.
uint32_t s_pendingWarning;

constexpr uint32_t kCatDaz = 20, kCatNam = 23, kCatIr = 27, kCatTool = 28, kCatPedal = 11;

// Indexed by the result of IconIndex, so the order must match the cases there. The same index, 0
// to 14, also selects the colour in g_UiChainColours.
const char* const kCategoryIcons[15] = {"icon_add",   "icon_dynamics",  "icon_filter",     "icon_drive",
                                        "icon_amp",   "icon_cabinet",   "icon_modulation", "icon_sfx",
                                        "icon_delay", "icon_reverb",    "icon_pedal",      "icon_tool",
                                        "icon_amp_daz", "icon_amp_nam", "icon_cabinet_ir"};

bool Valid(int32_t n) { return n >= 0 && n < kChainUnits; }

// Icon index of a category (the table's first column).
int32_t IconIndex(uint32_t category)
{
    // Categories 0 to 9 are their own index. The higher ones have gaps and are packed into 10 to
    // 14, so category 27 gives 14; an unknown category gives 0 and shows icon_add.
    if (category <= 9)
        return static_cast<int32_t>(category);
    switch (category) {
    case kCatPedal: return 10;
    case kCatTool: return 11;
    case kCatDaz: return 12;
    case kCatNam: return 13;
    case kCatIr: return 14;
    default: return 0;
    }
}

const char* ToolIcon(uint32_t type)
{
    // The low byte alone decides: 0x1C000035 gives 0x35 and the line selector. A tool type not
    // listed here gets the volume icon.
    switch (type & 0xFF) {
    case 0x20: return "icon_fxloop";
    case 0x23: return "icon_send";
    case 0x26: return "icon_return";
    case 0x30: return "icon_splitter";
    case 0x35: return "icon_line_selector_on";
    case 0x40: return "icon_mixer";
    default: return "icon_volume";
    }
}

// The variable ids lie in two runs, split after slot 8, and step by two within each: slot 3 is
// kVar_slot_preset_1 + 6, slot 10 is kVar_slot_preset_10 + 2. SlotFlagId follows the same pattern.
int32_t SlotPresetId(int32_t n) { return n <= 8 ? kVar_slot_preset_1 + 2 * n : kVar_slot_preset_10 + 2 * (n - 9); }
int32_t SlotFlagId(int32_t n) { return n <= 8 ? kVar_slot_flag_1 + 2 * n : kVar_slot_flag_10 + 2 * (n - 9); }

void SetIcon(int32_t n, const char* icon) { UiVar_SetString(kVar_slot_icon_name_1 + n, icon); }
// Compares the icon shown and not the type, so a splitter or mixer displayed as icon_missing does
// not match.
bool IconIs(int32_t n, const char* icon) { return Valid(n) && std::strcmp(UiChain_SlotIcon(n), icon) == 0; }

// Returns the first match outside skip, or -1. Passing -1 as skip searches every slot.
int32_t FindIcon(int32_t skip, const char* icon)
{
    for (int32_t i = 0; i < kChainUnits; ++i)
        if (i != skip && IconIs(i, icon))
            return i;
    return -1;
}
// Searches by type id, which finds a line selector whichever of its two icons is showing.
int32_t FindType(int32_t skip, uint32_t type)
{
    for (int32_t i = 0; i < kChainUnits; ++i)
        if (i != skip && s_units[i].type == type)
            return i;
    return -1;
}

// The codes are the routing modes 3 and 4 themselves; any other code, 0 included, shows nothing.
void ShowRoutingWarning(uint32_t code, uint32_t lastFlag)
{
    static const PopupButton ok[] = {{"OK", nullptr, 0}};
    if (code == 3)
        Ui_ShowPopup(0, 1, "\u26A0 Split Point Required", "Add a Splitter or Line Selector before the Mixer.", ok, 1,
                     lastFlag);
    else if (code == 4)
        Ui_ShowPopup(0, 1, "\u26A0 Invalid Order",
                     UiChain_HasLineSelector() ? "Place the Line Selector before the Mixer."
                                               : "Place the Splitter before the Mixer.",
                     ok, 1, lastFlag);
}

// The ui modes in which the footswitch LEDs are not redrawn. DarkMode in footswitch.cpp holds the
// same list, and the two must stay equal.
bool NoRefreshMode(int32_t mode)
{
    return mode == 2 || mode == 3 || mode == 7 || mode == 13 || mode == 14 || mode == 16 || mode == 18;
}

}  // namespace

const char* UiChain_IconFor(uint32_t category, uint32_t type, uint32_t subKind, uint32_t source)
{
    if (category == kCatTool)
        return ToolIcon(type);
    if (category == kCatDaz)
        return subKind == 1 ? "icon_drive_daz" : subKind == 4 ? "icon_amp_cab_daz" : "icon_amp_daz";
    if (category == kCatNam) {
        const char* plain = subKind == 1 ? "icon_drive_nam" : subKind == 4 ? "icon_amp_cab_nam" : "icon_amp_nam";
        if (source != 0) {
            // The name is built only to look up the picture. The function then returns a literal,
            // since this buffer is gone after the return; without a picture the plain icon is
            // used.
            char t3k[32];
            std::snprintf(t3k, sizeof t3k, "%s_t3k", plain);
            if (UiHome_Image(t3k))
                return subKind == 1 ? "icon_drive_nam_t3k" : subKind == 4 ? "icon_amp_cab_nam_t3k" : "icon_amp_nam_t3k";
        }
        return plain;
    }
    return kCategoryIcons[IconIndex(category)];
}

int32_t UiChain_ColourIndexFor(uint32_t category, uint32_t subKind)
{
    // These two categories borrow the drive colour 3 or the amp colour 4 by subKind; other
    // subKinds keep their own. Category 23 with subKind 4 gives 4, with subKind 0 it gives 13.
    if (category == kCatDaz || category == kCatNam) {
        if (subKind == 1)
            return 3;
        if (subKind == 2 || subKind == 4)
            return 4;
    }
    return IconIndex(category);
}

bool UiChain_HasImage(const char* name) { return UiHome_Image(name) != nullptr; }

// Clears the mirror, the positions and the pending warning; the native variables keep their values
// until the next list or routing call.
void UiChain_Reset(void)
{
    for (Unit& u : s_units)
        u = {};
    s_splitPos = s_mixerPos = -1;
    s_pendingWarning = 0;
}

// Takes a full unit report: mirror first, then each slot's variables, then the edit icon, the
// stomp boxes and the LEDs. The later stages read what the earlier ones stored, so the order
// matters.
void UiChain_ApplyUnitList(const UiUnitList* list, uint32_t count)
{
    // A list that arrives while a chain move settles is dropped whole, leaving the mirror and the
    // variables as they were.
    if (!list || Ui_ChainMoveSettling())
        return;
    // More than 14 entries are cut off; with fewer, the slots beyond count keep their previous
    // contents.
    const int32_t n = count < static_cast<uint32_t>(kChainUnits) ? static_cast<int32_t>(count) : kChainUnits;
    for (int32_t i = 0; i < n; ++i) {
        Unit& u = s_units[i];
        u.category = list->category[i];
        u.subKind = list->subKind[i];
        u.missing = list->missing[i];
        u.type = list->type[i];
        UiVar_SetInt(kVar_slot_icon_index_1 + i, UiChain_ColourIndexFor(u.category, u.subKind));
        SetIcon(i, u.missing == 1 ? "icon_missing" : UiChain_IconFor(u.category, u.type, u.subKind, list->source[i]));
        // Runs after the mirror and the icon are set, because it reads the slot's type and
        // category and recognises splitters and mixers by icon name.
        UiChain_UpdateSlotView(static_cast<uint32_t>(i), list->on[i] != 0);
        UiVar_SetInt(SlotPresetId(i), static_cast<int32_t>(list->preset[i]));
    }
    const int32_t edit = get_var_edit_slot();
    // The edit screen's on state is refreshed only when the list covered the edited slot.
    if (edit >= 0 && static_cast<uint32_t>(edit) < count && edit < kChainUnits)
        UiVar_SetBool(kVar_edit_unit_on, (UiChain_SlotVar(edit) & 1) != 0);
    UiChain_RefreshEditIcon();
    Ui_StompRefreshBoxes();
    Ui_StompRefreshMarks();
    const int32_t mode = get_var_ui_mode();
    // In stomp mode the LEDs show units' on states, so a new list can change them on nearly every
    // screen. Outside it they are redrawn only in ui mode 1, where they show the edited unit.
    if (Ui_IsStompMode()) {
        Ui_StopBlink();
        if (!NoRefreshMode(mode))
            Ui_RefreshFootswitchLeds(get_var_program_number());
    }
    // Must precede the redraw: outside stomp mode, Ui_RefreshFootswitchLeds draws nothing in ui
    // mode 1 while the hold is set.
    Ui_ClearLedHold();
    if (mode == 1) {
        Ui_StopBlink();
        Ui_RefreshFootswitchLeds(get_var_program_number());
    }
}

uint32_t UiChain_ShowsAnyUnit(void)
{
    for (const Unit& u : s_units)
        if (u.category != 0 || u.type != 0)
            return 1;
    return 0;
}

void UiChain_SetSlotIcon(uint32_t unit, uint32_t category, uint32_t type, uint32_t subKind, uint32_t source)
{
    if (unit >= static_cast<uint32_t>(kChainUnits))
        return;
    // Only the type enters the mirror here. Category and subKind stay as stored, so the edit
    // icon's colour still follows the stored ones.
    s_units[unit].type = type;
    SetIcon(static_cast<int32_t>(unit), UiChain_IconFor(category, type, subKind, source));
    UiChain_RefreshEditIcon();
}

void UiChain_SetSlotCategory(uint32_t unit, uint32_t category)
{
    if (unit >= static_cast<uint32_t>(kChainUnits))
        return;
    s_units[unit].category = category;
    // Combines the new category with the subKind already in the mirror; the icon name is not
    // touched.
    UiVar_SetInt(kVar_slot_icon_index_1 + static_cast<int32_t>(unit),
                 UiChain_ColourIndexFor(category, s_units[unit].subKind));
}

// Turns the reported on state into the one displayed. Empty slots, splitters and mixers are shown
// as on whatever was reported: category 0 with on = 0 still stores true. A line selector with a
// category keeps its real state and swaps its icon to match.
void UiChain_UpdateSlotView(uint32_t unit, uint32_t on)
{
    if (unit >= static_cast<uint32_t>(kChainUnits))
        return;
    const int32_t n = static_cast<int32_t>(unit);
    const Unit& u = s_units[n];
    bool v = on != 0;
    if (u.type == kTypeLineSelector) {
        if (u.category == 0) {
            SetIcon(n, "icon_line_selector_on");
            v = true;
        } else {
            SetIcon(n, v ? "icon_line_selector_on" : "icon_line_selector_off");
            // The icon name may just have changed, and the edit screen holds its own copy of it.
            UiChain_RefreshEditIcon();
        }
    } else if (u.category == 0) {
        v = true;
    }
    if (IconIs(n, "icon_splitter") || IconIs(n, "icon_mixer"))
        v = true;
    UiVar_SetBool(kVar_slot_on_1 + n, v);
}

uint32_t UiChain_SlotOn(uint32_t unit) { return static_cast<uint32_t>(UiChain_SlotVar(static_cast<int32_t>(unit))); }

void UiChain_RefreshEditIcon(void)
{
    const int32_t n = get_var_edit_slot();
    if (!Valid(n))
        return;
    const char* icon = UiChain_SlotIcon(n);
    UiVar_SetString(kVar_edit_icon_name, icon);
    const Unit& u = s_units[n];
    int32_t index = IconIndex(u.category);
    // Yields the same index as UiChain_ColourIndexFor, so a change to either mapping belongs in
    // both.
    if (u.category == kCatDaz || u.category == kCatNam)
        index = u.subKind == 1 ? 3 : (u.subKind == 2 || u.subKind == 4) ? 4 : index;
    UiVar_SetInt(kVar_edit_icon_index, index);
    UiChain_ShowEditIconPicture(icon);
}

void UiChain_ShowEditIconPicture(const char* icon)
{
    const lv_image_dsc_t* img = icon ? UiHome_Image(icon) : nullptr;
    lv_obj_t* obj = UiHome_Object("fx_icon_param__fx_img_l_2");
    // When the picture or the object is not found, the image already on the screen stays.
    if (img && obj) {
        lv_image_set_src(obj, img);
        const bool selector = std::strcmp(icon, "icon_line_selector_on") == 0 ||
                              std::strcmp(icon, "icon_line_selector_off") == 0;
        // Other icons are drawn at 130 of 255, about half opacity.
        lv_obj_set_style_image_opa(obj, selector ? 255 : 130, 0);
    }
}

void UiChain_SetRouting(uint32_t mode, uint32_t split, uint32_t mixer)
{
    // The signed casts turn 0xFFFFFFFF into -1, meaning absent. p and q count from 1 to match the
    // numbers in the picture names, with -1 for absent.
    const int32_t s = static_cast<int32_t>(split), m = static_cast<int32_t>(mixer);
    const int32_t p = s < 0 ? -1 : s + 1, q = m < 0 ? -1 : m + 1;
    char left[24] = "serial_l", right[24] = "serial_r", leftTop[24] = "blank", rightTop[24] = "blank";
    auto splitLeft = [&] {
        // Positions 1 to 4 have their own left picture. Positions 5 to 7 share one and differ on
        // the right: p = 6 gives spritter_567_l and spritter_6_r. Other positions keep the serial
        // art.
        if (p >= 1 && p <= 4)
            std::snprintf(left, sizeof left, "spritter_%d_l", static_cast<int>(p));
        else if (p >= 5 && p <= 7)
            std::snprintf(left, sizeof left, "spritter_567_l");
        if (p >= 5 && p <= 7)
            std::snprintf(rightTop, sizeof rightTop, "spritter_%d_r", static_cast<int>(p));
    };
    auto mixerRight = [&] {
        // The mirror case: q = 3 gives mixer_234_r on the right and mixer_3_l over the left, while
        // q = 6 needs only mixer_6_r.
        if (q >= 2 && q <= 4) {
            std::snprintf(right, sizeof right, "mixer_234_r");
            std::snprintf(leftTop, sizeof leftTop, "mixer_%d_l", static_cast<int>(q));
        } else if (q >= 5 && q <= 7) {
            std::snprintf(right, sizeof right, "mixer_%d_r", static_cast<int>(q));
        }
    };
    // Mode 1 draws both ends, 2 the splitter alone, 3 the mixer alone and 4 a mixer ahead of its
    // splitter. Any other mode keeps the serial pictures set above.
    switch (mode) {
    case 1: splitLeft(); mixerRight(); break;
    case 2: splitLeft(); std::snprintf(right, sizeof right, "spritter_only_r"); break;
    case 3: std::snprintf(left, sizeof left, "mixer_only_l"); mixerRight(); break;
    case 4:
        std::snprintf(left, sizeof left, "mixer_only_l");
        std::snprintf(right, sizeof right, "spritter_only_r");
        break;
    default: break;
    }
    UiVar_SetString(kVar_routing_base_l, left);
    UiVar_SetString(kVar_routing_mixer_l, leftTop);
    UiVar_SetString(kVar_routing_base_r, right);
    UiVar_SetString(kVar_routing_splitter_r, rightTop);
    UiVar_SetBool(kVar_routing_split_labels, mode == 2);
    UiVar_SetBool(kVar_routing_mixer_only, mode == 3 || mode == 4);
    s_splitPos = s;
    s_mixerPos = m;
    // The warning pops up at once only in ui mode 3; elsewhere it waits for
    // UiChain_ShowPendingRoutingWarning. A routing without a warning also cancels one still
    // waiting.
    if (mode == 3 || mode == 4) {
        if (get_var_ui_mode() == 3) {
            s_pendingWarning = 0;
            ShowRoutingWarning(mode, 1);  // the callers hold GuiMutex
        } else {
            s_pendingWarning = mode;
        }
    } else {
        s_pendingWarning = 0;
    }
}

void UiChain_SelectPreset(uint32_t preset)
{
    const int32_t p = static_cast<int32_t>(preset);
    set_var_edit_preset(p);
    if (lv_obj_t* buttons = UiHome_Object("buttons_preset_num")) {
        // All three are cleared first so that one at most is checked; a preset of 3 or more leaves
        // none checked.
        for (uint32_t b = 0; b < 3; ++b)
            lv_buttonmatrix_clear_button_ctrl(buttons, b, LV_BUTTONMATRIX_CTRL_CHECKED);
        if (preset < 3)
            lv_buttonmatrix_set_button_ctrl(buttons, preset, LV_BUTTONMATRIX_CTRL_CHECKED);
    }
    UiChain_SetSlotPreset(get_var_edit_slot(), p);
}

uint32_t UiChain_PendingWarning(void) { return s_pendingWarning; }

void UiChain_ShowPendingRoutingWarning(void)
{
    const uint32_t code = s_pendingWarning;
    // Cleared before the popup opens, so each stored warning is shown once.
    s_pendingWarning = 0;
    ShowRoutingWarning(code, 1);
}

void UiChain_ShowMoveWarning(uint32_t code)
{
    static const PopupButton ok[] = {{"OK", nullptr, 0}};
    if (code == 1)
        Ui_ShowPopup(0, 1, "\u26A0 Invalid Position",
                     UiChain_HasLineSelector() ? "Line Selector/Mixer stays on the top row."
                                               : "Splitter/Mixer stays on the top row.",
                     ok, 1, 1);
    else if (code == 2)
        Ui_ShowPopup(0, 1, "\u26A0 No Space", "No space on the top row.", ok, 1, 1);
}

void UiChain_SetOnfAssignMask(uint32_t mask)
{
    if (Ui_ChainMoveSettling())
        return;
    // Bit n belongs to slot n and every slot is written: mask 0x5 sets slots 0 and 2 and clears
    // the rest.
    for (int32_t n = 0; n < kChainUnits; ++n)
        UiVar_SetBool(SlotFlagId(n), ((mask >> n) & 1) != 0);
}

uint32_t UiChain_AnyOnfAssigned(void)
{
    for (int32_t n = 0; n < kChainUnits; ++n)
        if (UiVar_Bool(SlotFlagId(n)))
            return 1;
    return 0;
}

int32_t UiChain_SlotPreset(int32_t n) { return Valid(n) ? UiVar_Int(SlotPresetId(n)) : 0; }
void UiChain_SetSlotPreset(int32_t n, int32_t p)
{
    if (Valid(n))
        UiVar_SetInt(SlotPresetId(n), p);
}
bool UiChain_SlotOnfAssigned(int32_t n) { return Valid(n) && UiVar_Bool(SlotFlagId(n)); }
void UiChain_SetSlotOnfAssigned(int32_t n, bool flag)
{
    if (Valid(n))
        UiVar_SetBool(SlotFlagId(n), flag);
}
int32_t UiChain_SlotVar(int32_t n) { return Valid(n) && UiVar_Bool(kVar_slot_on_1 + n) ? 1 : 0; }
uint32_t UiChain_SlotCategory(int32_t n) { return Valid(n) ? s_units[n].category : 0; }
uint32_t UiChain_SlotSubKind(int32_t n) { return Valid(n) ? s_units[n].subKind : 0; }
uint32_t UiChain_SlotTypeId(int32_t n) { return Valid(n) ? s_units[n].type : 0; }
// An invalid slot gives 3, which differs from the 1 that callers test for, so it is not taken for
// a missing unit.
uint32_t UiChain_SlotMissing(int32_t n) { return Valid(n) ? s_units[n].missing : 3; }
bool UiChain_IsLineSelector(int32_t n) { return Valid(n) && s_units[n].type == kTypeLineSelector; }
const char* UiChain_SlotIcon(int32_t n) { return Valid(n) ? UiVar_String(kVar_slot_icon_name_1 + n) : "blank"; }
// Line selectors are not included, although UiChain_FindSplitter accepts them as a split point.
bool UiChain_IsRoutingSlot(int32_t n) { return IconIs(n, "icon_splitter") || IconIs(n, "icon_mixer"); }
int32_t UiChain_SplitterPos(void) { return s_splitPos; }
int32_t UiChain_MixerPos(void) { return s_mixerPos; }
bool UiChain_HasLineSelector(void) { return FindType(-1, kTypeLineSelector) >= 0; }
int32_t UiChain_FindMixer(int32_t n) { return FindIcon(n, "icon_mixer"); }
int32_t UiChain_FindSplitter(int32_t n)
{
    const int32_t s = FindIcon(n, "icon_splitter");
    // A real splitter wins; a line selector is the fallback, found by type because its icon
    // changes with its state.
    return s >= 0 ? s : FindType(n, kTypeLineSelector);
}
int32_t UiChain_FindSubOutUser(int32_t n)
{
    const int32_t s = FindIcon(n, "icon_send");
    // An fxloop unit is the fallback here and in UiChain_FindSubInUser, so it counts as a user of
    // both the sub output and the sub input.
    return s >= 0 ? s : FindIcon(n, "icon_fxloop");
}
int32_t UiChain_FindSubInUser(int32_t n)
{
    const int32_t s = FindIcon(n, "icon_return");
    return s >= 0 ? s : FindIcon(n, "icon_fxloop");
}
bool UiChain_SplitPointWithMixer(int32_t n)
{
    if (!Valid(n) || UiChain_SlotIcon(n)[0] == '\0')
        return false;
    const bool split = IconIs(n, "icon_splitter") || s_units[n].type == kTypeLineSelector;
    // True only when slot n splits the chain and a mixer sits in some other slot.
    return split && FindIcon(n, "icon_mixer") >= 0;
}

void UiChain_SwapSlots(int32_t a, int32_t b)
{
    if (a == b || !Valid(a) || !Valid(b))
        return;
    std::swap(s_units[a], s_units[b]);
    // Both names are copied before either is written, so the first SetIcon cannot alter the name
    // the second one needs.
    char icon[2][40];
    std::snprintf(icon[0], sizeof icon[0], "%s", UiChain_SlotIcon(a));
    std::snprintf(icon[1], sizeof icon[1], "%s", UiChain_SlotIcon(b));
    SetIcon(a, icon[1]);
    SetIcon(b, icon[0]);
    const int32_t colour = UiVar_Int(kVar_slot_icon_index_1 + a);
    UiVar_SetInt(kVar_slot_icon_index_1 + a, UiVar_Int(kVar_slot_icon_index_1 + b));
    UiVar_SetInt(kVar_slot_icon_index_1 + b, colour);
    const bool on = UiVar_Bool(kVar_slot_on_1 + a);
    UiVar_SetBool(kVar_slot_on_1 + a, UiVar_Bool(kVar_slot_on_1 + b));
    UiVar_SetBool(kVar_slot_on_1 + b, on);
    const int32_t preset = UiChain_SlotPreset(a);
    UiChain_SetSlotPreset(a, UiChain_SlotPreset(b));
    UiChain_SetSlotPreset(b, preset);
    const bool flag = UiChain_SlotOnfAssigned(a);
    UiChain_SetSlotOnfAssigned(a, UiChain_SlotOnfAssigned(b));
    UiChain_SetSlotOnfAssigned(b, flag);
    // Precedes the redraws below, so the boxes, marks and LEDs are drawn from the exchanged
    // targets.
    Ui_StompSwapTargets(a, b);
    if (Ui_IsStompMode()) {
        Ui_StompRefreshBoxes();
        Ui_StompRefreshMarks();
        Ui_StopBlink();
        if (!NoRefreshMode(get_var_ui_mode()))
            Ui_RefreshFootswitchLeds(get_var_program_number());
    }
}
