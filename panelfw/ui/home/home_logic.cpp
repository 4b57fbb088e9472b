// Home view logic: focus ring, save button, stage captions, stage view.
#include "panelfw/ui/home/home_logic.h"

#include "panelfw/ui/gui/ui_steps.h"
#include "panelfw/ui/home/home_actions.h"
#include "panelfw/ui/home/home_objects.h"
#include "panelfw/Core/ui_calls.h"
#include "platform/lvgl/fonts/lv_fonts.h"

#include <cstdio>
#include <cstring>

namespace {

constexpr int32_t kStageWidth = 152;
// Entries 0 to 3 belong to the program captions, 4 to 7 to the stomp captions of the same
// footswitches.
int8_t s_letterSpace[8];
lv_timer_t* s_hideTimer;

const char* const kCoveredBoxes[18] = {"fx01_1", "fx02_1", "fx03_1", "fx04_1", "fx05_1", "fx06_1",
                                       "fx07_1", "fx08_1", "fx09_1", "fx10_1", "fx11_1", "fx12_1",
                                       "fx13_1", "fx14_1", "home_scene1", "home_scene2", "home_scene3",
                                       "home_scene4"};

void SetCoveredHidden(bool hidden)
{
    for (const char* name : kCoveredBoxes)
        if (lv_obj_t* o = UiHome_Object(name)) {
            if (hidden)
                lv_obj_add_flag(o, LV_OBJ_FLAG_HIDDEN);
            else
                lv_obj_remove_flag(o, LV_OBJ_FLAG_HIDDEN);
        }
}

// LVGL timers repeat, so this one deletes itself to run once. The stage view is checked again,
// since it may have gone during the 150 ms and the boxes must then stay visible.
void HideTimer(lv_timer_t* t)
{
    lv_timer_delete(t);
    s_hideTimer = nullptr;
    if (get_var_stage_view_shown() == 1)
        SetCoveredHidden(true);
}

// Each glyph's width takes the next character into account, for kerning. The letter space counts
// only between characters: ten characters at -2 come out 18 px narrower.
int32_t Width(const lv_font_t* font, const char* s, size_t len, int32_t space)
{
    int32_t w = 0;
    for (size_t i = 0; i < len; ++i)
        w += lv_font_get_glyph_width(font, static_cast<uint8_t>(s[i]),
                                     i + 1 < len ? static_cast<uint8_t>(s[i + 1]) : 0);
    return len > 1 ? w + space * static_cast<int32_t>(len - 1) : w;
}

// strchr also finds the terminating null, so '\0' has to be ruled out first.
bool IsMark(char c) { return c != '\0' && std::strchr("+-/._", c) != nullptr; }

constexpr int kMaxLines = 8;
struct Lines {
    char text[kMaxLines][128];
    int count;   // lines made (only the first eight are recorded)
    bool fit;    // every recorded line fits
};

// Greedy fill: pieces end at spaces (dropped), after a mark (rule 1) or
// before a mark that is not a word's first character (rule 2).
void Fill(const lv_font_t* font, const char* s, int rule, int32_t space, Lines* out)
{
    // Rule 0 breaks only at spaces. The text AB-CD stays one piece by rule 0, becomes AB- and CD
    // by rule 1, and AB and -CD by rule 2.
    out->count = 0;
    out->fit = true;
    char line[128] = "";
    size_t i = 0;
    const size_t n = std::strlen(s);
    bool spaceBefore = false;
    auto push = [&](const char* l) {
        if (out->count < kMaxLines) {
            std::snprintf(out->text[out->count], sizeof out->text[0], "%s", l);
            if (Width(font, l, std::strlen(l), space) > kStageWidth)
                out->fit = false;
        }
        // Counts on past the eight stored lines, so a caller must bound count before using it to
        // index text.
        ++out->count;
    };
    while (i < n) {
        if (s[i] == ' ') {
            spaceBefore = true;
            ++i;
            continue;
        }
        // one piece
        char piece[128];
        size_t len = 0;
        // Start of this piece, which may lie inside a word. A mark standing here is taken in
        // rather than broken at, so every piece has a character and the loop moves on.
        const size_t wordStart = i;
        while (i < n && s[i] != ' ') {
            if (rule == 2 && i > wordStart && IsMark(s[i]) && len > 0)
                break;
            // There is no length test here: s may hold at most 127 characters, which
            // Ui_FitStageCaption ensures.
            piece[len++] = s[i++];
            if (rule == 1 && IsMark(piece[len - 1]))
                break;
        }
        piece[len] = '\0';
        // An empty line takes the piece even when it is too wide; push then clears fit.
        if (line[0] == '\0') {
            std::snprintf(line, sizeof line, "%s", piece);
        } else {
            char candidate[256];
            // A space goes back only where the text had one, so pieces split at a mark join up
            // again unchanged.
            std::snprintf(candidate, sizeof candidate, "%s%s%s", line, spaceBefore ? " " : "", piece);
            if (Width(font, candidate, std::strlen(candidate), space) <= kStageWidth) {
                std::snprintf(line, sizeof line, "%s", candidate);
            } else {
                push(line);
                std::snprintf(line, sizeof line, "%s", piece);
            }
        }
        spaceBefore = false;
    }
    if (line[0] != '\0')
        push(line);
}

void Join(const Lines& l, int n, char* out, size_t size)
{
    out[0] = '\0';
    if (n >= 1)
        std::snprintf(out, size, "%s", l.text[0]);
    if (n >= 2) {
        const size_t used = std::strlen(out);
        if (used < size)
            std::snprintf(out + used, size - used, "\n%s", l.text[1]);
    }
}

}  // namespace

// Positions come in ascending order, which Ui_HomeFocusSnap relies on. The stage view leaves just
// 17 to 20; Home has 20 positions, or 21 with the save button.
uint32_t Ui_HomeFocusRing(int32_t out[kHomeRingMax])
{
    uint32_t n = 0;
    if (get_var_stage_view_shown() != 1) {
        out[n++] = 0;
        out[n++] = 1;
        if (Ui_SaveButtonShown())
            out[n++] = 2;
        for (int32_t p = 3; p <= 16; ++p)
            out[n++] = p;
    }
    for (int32_t p = 17; p <= 20; ++p)
        out[n++] = p;
    return n;
}

void Ui_HomeFocusSnap(void)
{
    int32_t ring[kHomeRingMax];
    const uint32_t n = Ui_HomeFocusRing(ring);
    const int32_t pos = get_var_cursor_pos();
    // Takes the highest ring position not above the cursor, or else the first: 5 becomes 17 with
    // the stage view in, and 2 becomes 1 with the save button hidden.
    int32_t snapped = ring[0];
    for (uint32_t i = 0; i < n; ++i)
        if (ring[i] <= pos)
            snapped = ring[i];
    set_var_cursor_pos(snapped);
}

void Ui_HomeFocusStep(int32_t delta)
{
    if (get_var_fsw_popup_index() < 0) {
        Ui_HomeFocusSnap();
        if (get_var_cursor_visible() != 0) {
            int32_t ring[kHomeRingMax];
            const uint32_t n = Ui_HomeFocusRing(ring);
            int32_t i = 0;
            for (uint32_t k = 0; k < n; ++k)
                if (ring[k] == get_var_cursor_pos())
                    i = static_cast<int32_t>(k);
            set_var_cursor_pos(ring[Ui_StepIndex(i, static_cast<int32_t>(n), delta, 0)]);
        }
        set_var_cursor_visible(1);
        return;
    }
    // The popup has two positions, so an even step ends where it began; delta & 1 is set for
    // negative odd steps too.
    if (get_var_cursor_visible() != 0 && (delta & 1))
        set_var_cursor_pos(get_var_cursor_pos() == 240 ? 241 : 240);
    set_var_cursor_visible(1);
}

void Ui_ShowSaveButton(uint32_t shown)
{
    lv_obj_t* save = UiHome_Object("save_dummy_9");
    if (shown) {
        if (save)
            lv_obj_remove_flag(save, LV_OBJ_FLAG_HIDDEN);
        return;
    }
    if (save)
        lv_obj_add_flag(save, LV_OBJ_FLAG_HIDDEN);
    // Position 2 leaves the ring together with the button, so a cursor on it goes to 0; other UI
    // modes are left alone.
    if (get_var_ui_mode() == 0 && get_var_cursor_pos() == 2)
        set_var_cursor_pos(0);
}

bool Ui_SaveButtonShown(void)
{
    lv_obj_t* save = UiHome_Object("save_dummy_9");
    return save && !lv_obj_has_flag(save, LV_OBJ_FLAG_HIDDEN);
}

void Ui_TrimTrailingSpaces(char* text)
{
    if (!text)
        return;
    size_t n = std::strlen(text);
    while (n > 0 && (text[n - 1] == ' ' || text[n - 1] == '\t'))
        text[--n] = '\0';
}

// Tries nine layouts: rules 0, 1 and 2 in turn, each with letter space 0, -1 and -2, and takes the
// first that gives at most two fitting lines. Tighter letters are thus preferred to a break at a
// mark. When none fits, the text is cut at letter space -2.
void Ui_FitStageCaption(const lv_font_t* font, const char* text, char* out, size_t size, int32_t* letterSpace)
{
    *letterSpace = 0;
    if (size == 0)
        return;
    out[0] = '\0';
    if (!text || !font)
        return;
    char clean[128];
    size_t n = 0;
    for (const char* p = text; *p && n < sizeof clean - 1; ++p) {
        const uint8_t b = static_cast<uint8_t>(*p);
        // Skipping UTF-8 continuation bytes turns a multi-byte character into a single '?': of the
        // two bytes C3 A9, only C3 gives one.
        if (b >= 0x80 && b <= 0xBF)
            continue;
        clean[n++] = b >= 0x20 && b <= 0x7E ? static_cast<char>(b) : '?';
    }
    clean[n] = '\0';
    if (n == 0)
        return;
    static Lines lines;  // GUI task only
    for (int rule = 0; rule < 3; ++rule)
        for (int32_t s = 0; s >= -2; --s) {
            Fill(font, clean, rule, s, &lines);
            if (lines.count <= 2 && lines.fit) {
                Join(lines, lines.count, out, size);
                *letterSpace = s;
                return;
            }
        }
    // Breaks after marks are kept only if they give at most two lines; otherwise the text is laid
    // out by spaces alone, and lines past the second are dropped.
    Fill(font, clean, 1, -2, &lines);
    if (lines.count > 2)
        Fill(font, clean, 0, -2, &lines);
    int count = lines.count > 2 ? 2 : lines.count;
    for (int l = 0; l < count; ++l) {
        size_t len = std::strlen(lines.text[l]);
        bool cut = false;
        while (len > 0 && Width(font, lines.text[l], len, -2) > kStageWidth) {
            lines.text[l][--len] = '\0';
            cut = true;
        }
        // A shortened line ends the caption, so that no text follows the gap.
        if (cut) {
            count = l + 1;
            break;
        }
    }
    Join(lines, count, out, size);
    *letterSpace = -2;
}

void Ui_SetStageCaption(int32_t k, const char* text)
{
    if (k < 0 || k > 3)
        return;
    char out[128];
    int32_t s = 0;
    Ui_FitStageCaption(&INTER_42_bold, text, out, sizeof out, &s);
    UiVar_SetString(kVar_stage_caption_1 + k, out);
    s_letterSpace[k] = static_cast<int8_t>(s);
}

void Ui_SetStageStompCaption(int32_t k, const char* text)
{
    if (k < 0 || k > 3)
        return;
    char out[128];
    int32_t s = 0;
    Ui_FitStageCaption(&INTER_42_bold, text, out, sizeof out, &s);
    UiVar_SetString(kVar_stage_stomp_caption_1 + k, out);
    s_letterSpace[4 + k] = static_cast<int8_t>(s);
}

int32_t Ui_StageLetterSpace(int32_t i) { return i >= 0 && i < 8 ? s_letterSpace[i] : 0; }

void Ui_ApplyStageLetterSpace(void)
{
    // Program and stomp captions may have been fitted with different letter spaces, so the set
    // used has to follow the mode.
    const int32_t base = get_var_stomp_mode() == 1 ? 4 : 0;
    for (int32_t k = 0; k < 4; ++k) {
        char name[48];
        std::snprintf(name, sizeof name, "stageview_%c__stage_view_item_%d__label", k < 2 ? 'l' : 'r',
                      static_cast<int>(k % 2 + 1));
        lv_obj_t* label = UiHome_Object(name);
        // Compared first, so that a label already set right is not restyled.
        if (label && lv_obj_get_style_text_letter_space(label, 0) != s_letterSpace[base + k])
            lv_obj_set_style_text_letter_space(label, s_letterSpace[base + k], 0);
    }
}

void Ui_OnStageViewChanged(int32_t old_value, int32_t new_value)
{
    if (old_value == new_value)
        return;
    Ui_RestartLabelScroll("Home_L");
    Ui_RestartLabelScroll("Home_R");
    Ui_StopProgramLabelScroll();
    Ui_StopRigNameScroll();
    // Stops a hide still waiting, so that a quick change away and back starts the 150 ms anew with
    // a single timer.
    if (s_hideTimer) {
        lv_timer_delete(s_hideTimer);
        s_hideTimer = nullptr;
    }
    if (new_value == 1) {
        s_hideTimer = lv_timer_create(HideTimer, 150, nullptr);
    } else {
        SetCoveredHidden(false);
    }
}

// --- label scroll ----------------------------------------------------------

namespace {

// The box labels of the pair of screens showing footswitch boxes now.
int32_t s_labelPair;

lv_obj_t* ProgramLabel(int32_t k)
{
    static const char* const kBox[3] = {"home_scene%d__label_scene", "onf_scene%d__label_scene",
                                        "onf_scene%d_1__label_scene"};
    char name[40];
    std::snprintf(name, sizeof name, kBox[s_labelPair], static_cast<int>(k + 1));
    return UiHome_Object(name);
}

lv_obj_t* RigNameLabel() { return UiHome_Object("stageview_r__label_rig_name_2"); }

void OnRigNameClicked(lv_event_t*) { Ui_SetLabelScroll(RigNameLabel(), 1); }

}  // namespace

// Lets only the clicked program label scroll (the label's index is its user data).
void Ui_OnFootswitchLabelClicked(lv_event_t* e)
{
    Ui_MarkActiveScene(static_cast<int32_t>(reinterpret_cast<intptr_t>(lv_event_get_user_data(e))));
}

void Ui_HookProgramLabels(uint32_t pair)
{
    if (pair > 2)
        return;
    s_labelPair = static_cast<int32_t>(pair);
    for (int32_t k = 0; k < 4; ++k)
        if (lv_obj_t* l = ProgramLabel(k)) {
            // Removed first, since Home hooks its labels at every entry and LVGL would otherwise
            // run the handler once for each entry.
            lv_obj_remove_event_cb(l, Ui_OnFootswitchLabelClicked);
            lv_obj_add_event_cb(l, Ui_OnFootswitchLabelClicked, LV_EVENT_CLICKED,
                                reinterpret_cast<void*>(static_cast<intptr_t>(k)));
        }
    Ui_StopProgramLabelScroll();
}

void Ui_StopProgramLabelScroll(void)
{
    for (int32_t k = 0; k < 4; ++k)
        Ui_SetLabelScroll(ProgramLabel(k), 0);
}

void Ui_MarkActiveScene(int32_t n)
{
    if (n < 0 || n > 3)
        return;
    for (int32_t k = 0; k < 4; ++k)
        Ui_SetLabelScroll(ProgramLabel(k), k == n);
}

void Ui_HookRigNameLabel(void)
{
    lv_obj_t* l = RigNameLabel();
    if (!l)
        return;
    // LVGL labels are not clickable by default, so without the flag a touch would not reach
    // OnRigNameClicked. Gesture bubbling passes swipes made on the label to its parent.
    lv_obj_add_flag(l, static_cast<lv_obj_flag_t>(LV_OBJ_FLAG_CLICKABLE | LV_OBJ_FLAG_GESTURE_BUBBLE));
    lv_obj_remove_event_cb(l, OnRigNameClicked);
    lv_obj_add_event_cb(l, OnRigNameClicked, LV_EVENT_CLICKED, nullptr);
    Ui_SetLabelScroll(l, 0);
}

void Ui_StopRigNameScroll(void) { Ui_SetLabelScroll(RigNameLabel(), 0); }

// Clears the module's own state only: a waiting hide timer is forgotten, not deleted, and labels
// keep their handlers and scrolling.
void UiHome_Reset(void)
{
    s_labelPair = 0;
    for (int8_t& s : s_letterSpace)
        s = 0;
    s_hideTimer = nullptr;
}
