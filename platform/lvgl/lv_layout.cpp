/*
 * Computes sizes and positions for whole object trees, from styles to absolute coordinates.
 * LvLayout_Mark only flags a display; LvLayout_UpdateAll later lays out the flagged displays,
 * measuring each screen and then placing its descendants from the top down. Measuring works in the
 * other direction: a size that depends on content asks the children first, so Measure, ContentSize
 * and Flex call each other recursively. Changed coordinates trigger redraws and size events, whose
 * handlers may flag the display again, so the update runs in a limited number of passes.
 */
#include <algorithm>

#include "platform/lvgl/lv_private.h"

namespace {
// An outer size in pixels: it includes the spaces between an object's edge and its content.
struct Size {
    int32_t w;
    int32_t h;
};

// Children failing this test take no room in a flex track and do not enlarge a parent sized to its
// content. Place still gives them coordinates, by their alignment.
bool InLayout(const lv_obj_t* c)
{
    return !(c->flags & (LV_OBJ_FLAG_HIDDEN | LV_OBJ_FLAG_IGNORE_LAYOUT | LV_OBJ_FLAG_FLOATING));
}

bool IsContent(int32_t spec) { return spec == LV_SIZE_CONTENT; }

// Turns a style length into pixels. 50 percent of 320 gives 160, with the product taken in 64 bits
// so that a large avail cannot overflow it. A content size gives 0 here, so callers that support
// it must test IsContent first.
int32_t Resolve(int32_t spec, int32_t avail)
{
    if (IsContent(spec))
        return 0;
    if (LV_COORD_IS_PCT(spec))
        return static_cast<int32_t>(static_cast<int64_t>(avail) * LV_COORD_GET_PCT(spec) / 100);
    return spec;
}

bool IsFlex(const lv_obj_t* obj) { return lv_obj_get_style_layout(obj, 0) == LV_LAYOUT_FLEX; }

// Declared ahead because measuring is mutually recursive: Flex measures its items, and an item
// sized to its content may itself need Flex.
Size Measure(lv_obj_t* obj, int32_t pcw, int32_t pch);
Size MeasureWithWidth(lv_obj_t* obj, int32_t w, int32_t pch);

struct FlexItem {
    lv_obj_t* obj;
    Size size;
    int32_t x;
    int32_t y;
};

// Divides leftover room among n items, giving the offset of the first and the extra gap between
// neighbours. With free 100 and n 3, SPACE_EVENLY gives start 25 and gap 25, SPACE_AROUND start 16
// and gap 33, SPACE_BETWEEN start 0 and gap 50. Integer division leaves the odd pixels at the end.
void PlaceSpace(lv_flex_align_t place, int32_t free, int32_t n, int32_t* start, int32_t* gap)
{
    *start = 0;
    *gap = 0;
    // Spreading a negative amount would make items overlap, so the spacing modes fall back to
    // START. The comparison relies on those modes coming last in the enum. END and CENTER keep the
    // negative value and overflow at the start side: CENTER with free -20 starts at -10.
    if (free < 0 && place >= LV_FLEX_ALIGN_SPACE_EVENLY)
        place = LV_FLEX_ALIGN_START;
    switch (place) {
    case LV_FLEX_ALIGN_END:
        *start = free;
        break;
    case LV_FLEX_ALIGN_CENTER:
        *start = free / 2;
        break;
    case LV_FLEX_ALIGN_SPACE_EVENLY:
        *gap = free / (n + 1);
        *start = *gap;
        break;
    case LV_FLEX_ALIGN_SPACE_AROUND:
        *gap = n > 0 ? free / n : 0;
        *start = *gap / 2;
        break;
    // A single item has no neighbour to be spaced from; it stays at the start and the division by
    // zero is avoided.
    case LV_FLEX_ALIGN_SPACE_BETWEEN:
        *gap = n > 1 ? free / (n - 1) : 0;
        break;
    default:
        break;
    }
}

// Lays the flex items of obj out in a content area cw × ch (positions
// relative to its origin); main_content: the main axis sizes to content.
std::vector<FlexItem> Flex(lv_obj_t* obj, int32_t cw, int32_t ch, bool main_content)
{
    const uint32_t flow = lv_obj_get_style_flex_flow(obj, 0);
    const bool row = !(flow & LV_FLEX_COLUMN);
    // When the main axis is sized to content there is no limit to wrap at, so only the new-track
    // flag can still split the items.
    const bool wrap = (flow & LV_FLEX_WRAP) && !main_content;
    const bool rev = (flow & LV_FLEX_REVERSE) != 0;
    const int32_t main_avail = row ? cw : ch;
    const int32_t cross_avail = row ? ch : cw;
    // The column padding is the horizontal gap and the row padding the vertical one, so their
    // roles swap with the flow direction.
    const int32_t gap_main = row ? lv_obj_get_style_pad_column(obj, 0) : lv_obj_get_style_pad_row(obj, 0);
    const int32_t gap_cross = row ? lv_obj_get_style_pad_row(obj, 0) : lv_obj_get_style_pad_column(obj, 0);
    const auto main_place = lv_obj_get_style_flex_main_place(obj, 0);
    const auto cross_place = lv_obj_get_style_flex_cross_place(obj, 0);
    const auto track_place = lv_obj_get_style_flex_track_place(obj, 0);

    std::vector<FlexItem> items;
    for (lv_obj_t* c : obj->children)
        if (InLayout(c))
            items.push_back({c, Measure(c, cw, ch), 0, 0});
    // Reversing before the tracks are built means the last child opens the first track, rather
    // than each track being mirrored on its own.
    if (rev)
        std::reverse(items.begin(), items.end());

    // These helpers map width, height and margins to main and cross axes, so that the steps below
    // are written once for rows and columns.
    auto mainOf = [&](const FlexItem& it) { return row ? it.size.w : it.size.h; };
    auto crossOf = [&](const FlexItem& it) { return row ? it.size.h : it.size.w; };
    auto mStart = [&](lv_obj_t* c) { return row ? lv_obj_get_style_margin_left(c, 0) : lv_obj_get_style_margin_top(c, 0); };
    auto mEnd = [&](lv_obj_t* c) { return row ? lv_obj_get_style_margin_right(c, 0) : lv_obj_get_style_margin_bottom(c, 0); };
    auto cStart = [&](lv_obj_t* c) { return row ? lv_obj_get_style_margin_top(c, 0) : lv_obj_get_style_margin_left(c, 0); };
    auto cEnd = [&](lv_obj_t* c) { return row ? lv_obj_get_style_margin_bottom(c, 0) : lv_obj_get_style_margin_right(c, 0); };

    // Tracks: [begin, end) ranges of items.
    std::vector<std::pair<std::size_t, std::size_t>> tracks;
    std::size_t begin = 0;
    int32_t used = 0;
    for (std::size_t i = 0; i < items.size(); ++i) {
        const int32_t m = mainOf(items[i]) + mStart(items[i].obj) + mEnd(items[i].obj);
        const bool force = (items[i].obj->flags & LV_OBJ_FLAG_FLEX_IN_NEW_TRACK) != 0;
        // The i > begin test keeps at least one item in each track, even one larger than the area.
        // With 100 available, a gap of 10 and three items of 40, the first two use 90; the third
        // would need 140 and opens a new track.
        if (i > begin && ((wrap && used + gap_main + m > main_avail) || force)) {
            tracks.push_back({begin, i});
            begin = i;
            used = 0;
        }
        used += (i > begin ? gap_main : 0) + m;
    }
    if (begin < items.size())
        tracks.push_back({begin, items.size()});

    // Grow, then the cross size of each track.
    std::vector<int32_t> track_cross;
    for (auto& t : tracks) {
        int32_t grow_sum = 0, fixed = 0;
        for (std::size_t i = t.first; i < t.second; ++i) {
            const int32_t g = lv_obj_get_style_flex_grow(items[i].obj, 0);
            grow_sum += g;
            // A growing item counts only with its margins, since its measured size is about to be
            // replaced by a share of the free room.
            fixed += mStart(items[i].obj) + mEnd(items[i].obj) + (g ? 0 : mainOf(items[i]));
        }
        fixed += gap_main * static_cast<int32_t>(t.second - t.first - 1);
        if (grow_sum > 0 && !main_content) {
            int32_t free = std::max<int32_t>(0, main_avail - fixed);
            int32_t left = free, left_grow = grow_sum;
            for (std::size_t i = t.first; i < t.second; ++i) {
                const int32_t g = lv_obj_get_style_flex_grow(items[i].obj, 0);
                if (!g)
                    continue;
                // The last growing item takes whatever is left, so rounding loses no pixels: 100
                // shared by three items of grow 1 gives 33, 33 and 34.
                const int32_t share = left_grow == g ? left : free * g / grow_sum;
                left -= share;
                left_grow -= g;
                if (row) {
                    // A new width can change a height that depends on content, so the item is
                    // measured again. The share itself is used as it is, without the item's
                    // minimum or maximum width.
                    items[i].size = MeasureWithWidth(items[i].obj, share, ch);
                    items[i].size.w = share;
                } else {
                    items[i].size.h = share;
                }
            }
        }
        int32_t tc = 0;
        for (std::size_t i = t.first; i < t.second; ++i)
            tc = std::max(tc, crossOf(items[i]) + cStart(items[i].obj) + cEnd(items[i].obj));
        // An unwrapped track fills the whole cross axis, which gives cross placement the full area
        // to work in.
        if (!wrap)
            tc = std::max(tc, cross_avail);
        track_cross.push_back(tc);
    }

    int32_t total_cross = 0;
    for (std::size_t k = 0; k < tracks.size(); ++k)
        total_cross += track_cross[k] + (k ? gap_cross : 0);
    int32_t cross_pos, track_gap;
    PlaceSpace(track_place, cross_avail - total_cross, static_cast<int32_t>(tracks.size()), &cross_pos, &track_gap);

    for (std::size_t k = 0; k < tracks.size(); ++k) {
        auto& t = tracks[k];
        int32_t sum = 0;
        bool any_grow = false;
        for (std::size_t i = t.first; i < t.second; ++i) {
            sum += mainOf(items[i]) + mStart(items[i].obj) + mEnd(items[i].obj);
            any_grow |= lv_obj_get_style_flex_grow(items[i].obj, 0) > 0;
        }
        const int32_t n = static_cast<int32_t>(t.second - t.first);
        sum += gap_main * (n - 1);
        int32_t main_pos = 0, extra = 0;
        // Growing items have already taken the free room, so main placement applies only to tracks
        // without any.
        if (!main_content && !any_grow)
            PlaceSpace(main_place, main_avail - sum, n, &main_pos, &extra);
        for (std::size_t i = t.first; i < t.second; ++i) {
            FlexItem& it = items[i];
            main_pos += mStart(it.obj);
            const int32_t cs = crossOf(it), m1 = cStart(it.obj), m2 = cEnd(it.obj);
            int32_t c = m1;
            if (cross_place == LV_FLEX_ALIGN_END)
                c = track_cross[k] - cs - m2;
            else if (cross_place == LV_FLEX_ALIGN_CENTER)
                c = (track_cross[k] - cs - m1 - m2) / 2 + m1;
            if (row) {
                it.x = main_pos;
                it.y = cross_pos + c;
            } else {
                it.y = main_pos;
                it.x = cross_pos + c;
            }
            main_pos += mainOf(it) + mEnd(it.obj) + gap_main + extra;
        }
        cross_pos += track_cross[k] + gap_cross + track_gap;
    }
    return items;
}

// Lets the class report the size of its own content, such as text, for the given width. The result
// stays 0 by 0 when no handler fills it in.
Size SelfSize(lv_obj_t* obj, int32_t avail_w)
{
    LvSelfSize s{avail_w, 0, 0};
    lv_obj_send_event(obj, LV_EVENT_GET_SELF_SIZE, &s);
    return {s.w, s.h};
}

// Size of the content (children and the class's own) plus the spaces.
Size ContentSize(lv_obj_t* obj, int32_t inner_w)
{
    const int32_t sl = lv_obj_get_style_space_left(obj, 0), sr = lv_obj_get_style_space_right(obj, 0);
    const int32_t st = lv_obj_get_style_space_top(obj, 0), sb = lv_obj_get_style_space_bottom(obj, 0);
    Size self = SelfSize(obj, inner_w);
    Size kids{0, 0};
    // LV_COORD_MAX stands for a width not known yet. Children placed by alignment then resolve
    // percentages against 0, so they cannot inflate the parent they depend on.
    const int32_t cw = inner_w == LV_COORD_MAX ? 0 : inner_w;
    if (IsFlex(obj)) {
        const bool row = !(lv_obj_get_style_flex_flow(obj, 0) & LV_FLEX_COLUMN);
        // The height is unknown at this stage, so a column is measured at its natural length,
        // without wrapping or growing. A row is treated that way only while its width is unknown
        // too.
        const bool main_content = row ? inner_w == LV_COORD_MAX : true;
        for (const FlexItem& it : Flex(obj, inner_w == LV_COORD_MAX ? LV_COORD_MAX / 4 : cw, 0, main_content)) {
            kids.w = std::max(kids.w, it.x + it.size.w + lv_obj_get_style_margin_right(it.obj, 0));
            kids.h = std::max(kids.h, it.y + it.size.h + lv_obj_get_style_margin_bottom(it.obj, 0));
        }
    } else {
        for (lv_obj_t* c : obj->children) {
            if (!InLayout(c))
                continue;
            Size s = Measure(c, cw, 0);
            const lv_align_t al = lv_obj_get_style_align(c, 0);
            const int32_t x = Resolve(lv_obj_get_style_x(c, 0), cw), y = Resolve(lv_obj_get_style_y(c, 0), 0);
            // For other alignments an offset in either direction needs room: a child 40 wide at
            // TOP_RIGHT with x -10 asks for 50, whereas at TOP_LEFT it asks for 30.
            const bool tl = al == LV_ALIGN_DEFAULT || al == LV_ALIGN_TOP_LEFT;
            kids.w = std::max(kids.w, (tl ? x : std::abs(x)) + s.w);
            kids.h = std::max(kids.h, (tl ? y : std::abs(y)) + s.h);
        }
    }
    return {std::max(self.w, kids.w) + sl + sr, std::max(self.h, kids.h) + st + sb};
}

// The minimum wins over a smaller maximum: with v 60, minimum 80 and maximum 50 the result is 80.
// A maximum of LV_COORD_MAX means no limit and is not resolved.
int32_t Clamp(lv_obj_t* obj, int32_t v, bool width, int32_t avail)
{
    const int32_t mn = Resolve(width ? lv_obj_get_style_min_width(obj, 0) : lv_obj_get_style_min_height(obj, 0), avail);
    const int32_t mxs = width ? lv_obj_get_style_max_width(obj, 0) : lv_obj_get_style_max_height(obj, 0);
    const int32_t mx = mxs == LV_COORD_MAX ? LV_COORD_MAX : Resolve(mxs, avail);
    return std::max(mn, std::min(v, mx));
}

// Finds the height for a width that is already settled, since content height may depend on it.
// Only the height is limited here; the caller answers for w.
Size MeasureWithWidth(lv_obj_t* obj, int32_t w, int32_t pch)
{
    const int32_t hs = lv_obj_get_style_height(obj, 0);
    int32_t h;
    if (IsContent(hs)) {
        const int32_t inner = w - lv_obj_get_style_space_left(obj, 0) - lv_obj_get_style_space_right(obj, 0);
        h = ContentSize(obj, std::max<int32_t>(0, inner)).h;
    } else {
        h = Resolve(hs, pch);
    }
    return {w, Clamp(obj, h, false, pch)};
}

// Width comes first and height follows from it. Content that would be 160 wide under a maximum of
// 100 is cut to 100, and its height is then computed for 100. pcw and pch are the parent's content
// size, used for percentages.
Size Measure(lv_obj_t* obj, int32_t pcw, int32_t pch)
{
    const int32_t ws = lv_obj_get_style_width(obj, 0);
    int32_t w = IsContent(ws) ? ContentSize(obj, LV_COORD_MAX).w : Resolve(ws, pcw);
    w = Clamp(obj, w, true, pcw);
    return MeasureWithWidth(obj, w, pch);
}

// The alignment picks a base point and the style's x and y are added to it. In a content width of
// 200, a child 50 wide at TOP_RIGHT with x -10 gets 150 - 10 = 140. Alignments without a case
// start at the top left.
void AlignPos(lv_obj_t* c, Size s, int32_t cw, int32_t ch, int32_t* x, int32_t* y)
{
    const int32_t ox = Resolve(lv_obj_get_style_x(c, 0), cw), oy = Resolve(lv_obj_get_style_y(c, 0), ch);
    const int32_t mx = (cw - s.w) / 2, rx = cw - s.w, my = (ch - s.h) / 2, by = ch - s.h;
    int32_t bx = 0, byy = 0;
    switch (lv_obj_get_style_align(c, 0)) {
    case LV_ALIGN_TOP_MID: bx = mx; break;
    case LV_ALIGN_TOP_RIGHT: bx = rx; break;
    case LV_ALIGN_BOTTOM_LEFT: byy = by; break;
    case LV_ALIGN_BOTTOM_MID: bx = mx; byy = by; break;
    case LV_ALIGN_BOTTOM_RIGHT: bx = rx; byy = by; break;
    case LV_ALIGN_LEFT_MID: byy = my; break;
    case LV_ALIGN_RIGHT_MID: bx = rx; byy = my; break;
    case LV_ALIGN_CENTER: bx = mx; byy = my; break;
    default: break;
    }
    *x = bx + ox;
    *y = byy + oy;
}

// Unchanged coordinates cause neither redraw nor event, which lets repeated passes settle. A pure
// move redraws but sends no SIZE_CHANGED.
void SetCoords(lv_obj_t* obj, const lv_area_t& a)
{
    if (obj->coords.x1 == a.x1 && obj->coords.y1 == a.y1 && obj->coords.x2 == a.x2 && obj->coords.y2 == a.y2)
        return;
    const bool resized = lv_area_get_width(&obj->coords) != lv_area_get_width(&a) ||
                         lv_area_get_height(&obj->coords) != lv_area_get_height(&a);
    // Invalidating reads obj->coords, so it is done before and after the assignment to cover both
    // the old and the new place.
    lv_obj_invalidate(obj);
    lv_area_t old = obj->coords;
    obj->coords = a;
    lv_obj_invalidate(obj);
    // The parameter points to a local copy of the previous area, valid only while the event is
    // being handled.
    if (resized)
        lv_obj_send_event(obj, LV_EVENT_SIZE_CHANGED, &old);
}

// Positions the children of an object whose own coordinates are already final, then descends. The
// content origin is shifted by the scroll offset, so scrolling moves the children and not the
// object.
void Place(lv_obj_t* obj)
{
    const int32_t x0 = obj->coords.x1 + lv_obj_get_style_space_left(obj, 0) - obj->scroll_x;
    const int32_t y0 = obj->coords.y1 + lv_obj_get_style_space_top(obj, 0) - obj->scroll_y;
    const int32_t cw = lv_area_get_width(&obj->coords) - lv_obj_get_style_space_left(obj, 0) -
                       lv_obj_get_style_space_right(obj, 0);
    const int32_t ch = lv_area_get_height(&obj->coords) - lv_obj_get_style_space_top(obj, 0) -
                       lv_obj_get_style_space_bottom(obj, 0);
    std::vector<FlexItem> placed;
    if (IsFlex(obj))
        placed = Flex(obj, cw, ch, false);
    for (lv_obj_t* c : obj->children) {
        int32_t x, y;
        Size s;
        // Children that Flex left out are not found here and go through alignment instead, as do
        // all children of a parent without flex.
        auto it = std::find_if(placed.begin(), placed.end(), [c](const FlexItem& f) { return f.obj == c; });
        if (it != placed.end()) {
            s = it->size;
            x = it->x;
            y = it->y;
        } else {
            s = Measure(c, cw, ch);
            AlignPos(c, s, cw, ch, &x, &y);
        }
        x += x0 + lv_obj_get_style_translate_x(c, 0);
        y += y0 + lv_obj_get_style_translate_y(c, 0);
        // Adding the scroll offset back cancels the shift in the origin, which keeps a floating
        // child still while its siblings scroll.
        if (c->flags & LV_OBJ_FLAG_FLOATING) {
            x += obj->scroll_x;
            y += obj->scroll_y;
        }
        // Areas include both end pixels: a width of 50 at x 10 ends at 59.
        SetCoords(c, lv_area_t{x, y, x + s.w - 1, y + s.h - 1});
        Place(c);
    }
}

// Set while a layout runs. Event handlers often call getters that start a layout themselves; the
// nested call returns at once and they see the coordinates reached so far.
bool g_updating;
}  // namespace

// Cheap enough to call on each change: it sets one flag for the whole display, and the work waits
// for LvLayout_UpdateAll. Objects without a display are ignored.
void LvLayout_Mark(lv_obj_t* obj)
{
    lv_display_t* d = lv_obj_get_display(obj);
    if (d)
        d->layout_dirty = true;
}

// A screen has no parent, so the display resolution serves as the area its percentages refer to.
void LvLayout_UpdateScreen(lv_obj_t* scr)
{
    if (!scr || !scr->disp)
        return;
    Size s = Measure(scr, scr->disp->hor_res, scr->disp->ver_res);
    const int32_t x = lv_obj_get_style_x(scr, 0), y = lv_obj_get_style_y(scr, 0);
    SetCoords(scr, lv_area_t{x, y, x + s.w - 1, y + s.h - 1});
    Place(scr);
}

void LvLayout_UpdateAll()
{
    if (g_updating)
        return;
    g_updating = true;
    // Handlers may change the layout during a pass, hence the repeats. The limit of four stops
    // handlers that keep undoing each other; a display still flagged then waits for the next call.
    for (int pass = 0; pass < 4; ++pass) {
        bool any = false;
        for (lv_display_t* d : LvG().displays) {
            if (!d->layout_dirty)
                continue;
            any = true;
            // Cleared before the work, so that a mark made by a handler during this pass survives
            // for the next one.
            d->layout_dirty = false;
            LvLayout_UpdateScreen(d->bottom_layer);
            // Indexed access copes with a handler creating a screen, which appends to this vector
            // and could invalidate iterators.
            for (std::size_t i = 0; i < d->screens.size(); ++i)
                LvLayout_UpdateScreen(d->screens[i]);
            LvLayout_UpdateScreen(d->top_layer);
            LvLayout_UpdateScreen(d->sys_layer);
        }
        if (!any)
            break;
    }
    g_updating = false;
}

// Brings the layout up to date, then adds what LvScroll_Bounds reports on the left and right to
// the visible content width.
int32_t lv_obj_get_self_width(const lv_obj_t* obj)
{
    LvLayout_UpdateAll();
    int32_t l, r, t, b;
    LvScroll_Bounds(const_cast<lv_obj_t*>(obj), &l, &r, &t, &b);
    return lv_obj_get_content_width(obj) + l + r;
}

int32_t lv_obj_get_self_height(const lv_obj_t* obj)
{
    LvLayout_UpdateAll();
    int32_t l, r, t, b;
    LvScroll_Bounds(const_cast<lv_obj_t*>(obj), &l, &r, &t, &b);
    return lv_obj_get_content_height(obj) + t + b;
}

void lv_obj_set_layout(lv_obj_t* obj, uint32_t layout) { lv_obj_set_style_layout(obj, static_cast<uint16_t>(layout), 0); }

// Choosing a flow also switches the object to flex, so no separate lv_obj_set_layout call is
// needed.
void lv_obj_set_flex_flow(lv_obj_t* obj, lv_flex_flow_t flow)
{
    lv_obj_set_style_flex_flow(obj, flow, 0);
    lv_obj_set_style_layout(obj, LV_LAYOUT_FLEX, 0);
}

void lv_obj_set_flex_align(lv_obj_t* obj, lv_flex_align_t main_place, lv_flex_align_t cross_place,
                           lv_flex_align_t track_cross_place)
{
    lv_obj_set_style_flex_main_place(obj, main_place, 0);
    lv_obj_set_style_flex_cross_place(obj, cross_place, 0);
    lv_obj_set_style_flex_track_place(obj, track_cross_place, 0);
    lv_obj_set_style_layout(obj, LV_LAYOUT_FLEX, 0);
}

// The weight is read by the parent's flex pass: with 200 free, weights 1 and 3 receive 50 and 150.
// A weight of 0 keeps the measured size.
void lv_obj_set_flex_grow(lv_obj_t* obj, uint8_t grow)
{
    lv_obj_set_style_flex_grow(obj, grow, 0);
    if (obj->parent)
        LvLayout_Mark(obj->parent);
}
