/*
 * Implements the base object: its place in the tree, its life cycle, flags, states, geometry and
 * redraw requests. Creation links an object into its parent or display, then runs the class
 * constructors and applies default size and theme. Deletion detaches a whole subtree but parks the
 * memory on a zombie list, which LvObj_FreeZombies empties once no event or timer is running.
 * Geometry setters write local styles, and most getters run the pending layout before reading
 * coordinates.
 */
#include <algorithm>

#include "platform/lvgl/lv_private.h"

namespace {
// The base class's reaction to events: it keeps the pressed state in step with input, toggles
// checkable objects and draws the background and scrollbar.
void ObjEvent(const lv_obj_class_t*, lv_event_t* e)
{
    auto* obj = static_cast<lv_obj_t*>(e->current_target);
    switch (e->code) {
    case LV_EVENT_PRESSED:
        lv_obj_add_state(obj, LV_STATE_PRESSED);
        break;
    case LV_EVENT_RELEASED:
        lv_obj_remove_state(obj, LV_STATE_PRESSED);
        break;
    case LV_EVENT_PRESS_LOST:
        lv_obj_remove_state(obj, LV_STATE_PRESSED);
        break;
    case LV_EVENT_CLICKED:
        if (obj->flags & LV_OBJ_FLAG_CHECKABLE) {
            // The state changes before VALUE_CHANGED is sent, so handlers read the new value.
            lv_obj_set_state(obj, LV_STATE_CHECKED, !(obj->state & LV_STATE_CHECKED));
            lv_obj_send_event(obj, LV_EVENT_VALUE_CHANGED, nullptr);
        }
        break;
    case LV_EVENT_DRAW_MAIN:
        LvObj_DrawBase(obj, static_cast<lv_layer_t*>(e->param));
        break;
    case LV_EVENT_DRAW_POST:
        LvObj_DrawScrollbar(obj, static_cast<lv_layer_t*>(e->param));
        break;
    default:
        break;
    }
}

void ObjConstructor(const lv_obj_class_t*, lv_obj_t* obj)
{
    obj->flags = LV_OBJ_FLAG_CLICKABLE | LV_OBJ_FLAG_SNAPPABLE | LV_OBJ_FLAG_CLICK_FOCUSABLE |
                 LV_OBJ_FLAG_SCROLLABLE | LV_OBJ_FLAG_SCROLL_ELASTIC | LV_OBJ_FLAG_SCROLL_MOMENTUM |
                 LV_OBJ_FLAG_SCROLL_WITH_ARROW;
    // A screen does not get these flags; chaining scrolls and bubbling gestures, for example, need
    // a parent to pass them to.
    if (obj->parent)
        obj->flags |= LV_OBJ_FLAG_PRESS_LOCK | LV_OBJ_FLAG_SCROLL_CHAIN | LV_OBJ_FLAG_SCROLL_ON_FOCUS |
                      LV_OBJ_FLAG_GESTURE_BUBBLE;
    obj->scrollbar_mode = 3;  // auto
    obj->scroll_dir = LV_DIR_ALL;
}

// Recursing before the call runs the base constructor first, so a derived class can override flags
// and fields the base has set. A null class ends the recursion.
void RunConstructors(const lv_obj_class_t* c, lv_obj_t* obj)
{
    if (!c)
        return;
    RunConstructors(c->base_class, obj);
    if (c->constructor_cb)
        c->constructor_cb(c, obj);
}

// Zero means that a class gives no size of its own, and the search moves on to its base class.
int32_t DefaultSize(const lv_obj_class_t* c, bool width)
{
    for (; c; c = c->base_class) {
        const int32_t v = width ? c->width_def : c->height_def;
        if (v != 0)
            return v;
    }
    return 0;
}

// Tears down an object and its subtree, parents being told before children. It does not unlink obj
// from its own parent; lv_obj_delete does that for the top object, and the children list is
// cleared as a whole for the rest.
void DeleteCore(lv_obj_t* obj)
{
    // Sent while children, styles and user data are still in place, so handlers can use them for
    // cleaning up.
    LvEvent_SendToObj(obj, LV_EVENT_DELETE, nullptr, nullptr);
    // A copy, because handlers may delete siblings and so alter the real list. Those are
    // recognised by their deleted flag, which stays readable while the object sits on the zombie
    // list.
    std::vector<lv_obj_t*> kids = obj->children;
    for (lv_obj_t* c : kids)
        if (!c->deleted)
            DeleteCore(c);
    obj->children.clear();
    // Animations, focus groups, inputs and the display may all hold pointers to this object, so
    // each is told before it goes away.
    LvAnim_ObjDeleted(obj);
    LvGroup_ObjDeleted(obj);
    LvIndev_ObjDeleted(obj);
    LvDisplay_ObjDeleted(obj);
    // Destructors run from the derived class down to the base, the reverse of construction.
    for (const lv_obj_class_t* c = obj->class_p; c; c = c->base_class)
        if (c->destructor_cb)
            c->destructor_cb(c, obj);
    obj->deleted = true;
    LvEvent_FreeList(obj->events);
    for (auto& s : obj->styles) {
        // Only local styles belong to the object. The others are shared and must outlive it.
        if (s.local) {
            lv_style_reset(s.style);
            delete s.style;
        }
    }
    obj->styles.clear();
    LvG().zombies.push_back(obj);
}

lv_obj_t* ScreenOf(const lv_obj_t* obj)
{
    while (obj && obj->parent)
        obj = obj->parent;
    return const_cast<lv_obj_t*>(obj);
}

// The object may have been deleted between the request and this call, so its address is looked up
// among the live objects before it is used.
void AsyncDelete(void* obj)
{
    if (lv_obj_is_valid(static_cast<lv_obj_t*>(obj)))
        lv_obj_delete(static_cast<lv_obj_t*>(obj));
}

void ChildrenChanged(lv_obj_t* parent)
{
    LvLayout_Mark(parent);
    lv_obj_invalidate(parent);
}
}  // namespace

// The null base class ends the walks along class chains, such as those in RunConstructors,
// DefaultSize and lv_obj_has_class.
const lv_obj_class_t lv_obj_class = {
    nullptr, ObjConstructor, nullptr, ObjEvent, "obj", 100, 50, 0, 0, 1,
};

void LvObj_FreeZombies()
{
    LvGlobal& g = LvG();
    // Code further up the call stack may still hold pointers to deleted objects while an event or
    // timer runs, so freeing waits.
    if (g.event_depth > 0 || g.timer_running)
        return;
    std::vector<lv_obj_t*> z;
    // Swapping empties the global list first, so that objects added during the loop wait for a
    // later call.
    z.swap(g.zombies);
    for (lv_obj_t* o : z) {
        LvEvent_FreeList(o->events);
        delete o;
    }
}

// First half of creation: allocates and links only. lv_obj_class_init_obj must follow, since until
// then no constructor has run. Without a parent the object becomes a screen of the default
// display, or has no display if there is none.
lv_obj_t* lv_obj_class_create_obj(const lv_obj_class_t* class_p, lv_obj_t* parent)
{
    auto* obj = new lv_obj_t{};
    obj->class_p = class_p;
    obj->parent = parent;
    if (parent) {
        parent->children.push_back(obj);
    } else {
        lv_display_t* d = lv_display_get_default();
        obj->disp = d;
        if (d)
            d->screens.push_back(obj);
    }
    return obj;
}

// Second half of creation. The default size is written after the constructors and before the
// theme. A screen takes the display's resolution at this moment; other objects take the first size
// found along their class chain. The parent hears of the child before the child receives its own
// CREATE event.
void lv_obj_class_init_obj(lv_obj_t* obj)
{
    RunConstructors(obj->class_p, obj);
    if (!obj->parent && obj->disp) {
        lv_obj_set_local_style_prop(obj, LV_STYLE_WIDTH, lv_style_detail::N(obj->disp->hor_res), 0);
        lv_obj_set_local_style_prop(obj, LV_STYLE_HEIGHT, lv_style_detail::N(obj->disp->ver_res), 0);
    } else {
        lv_obj_set_local_style_prop(obj, LV_STYLE_WIDTH, lv_style_detail::N(DefaultSize(obj->class_p, true)), 0);
        lv_obj_set_local_style_prop(obj, LV_STYLE_HEIGHT, lv_style_detail::N(DefaultSize(obj->class_p, false)), 0);
    }
    LvTheme_Apply(obj);
    LvLayout_Mark(obj);
    lv_obj_invalidate(obj);
    if (obj->parent) {
        lv_obj_send_event(obj->parent, LV_EVENT_CHILD_CREATED, obj);
        lv_obj_send_event(obj->parent, LV_EVENT_CHILD_CHANGED, obj);
    }
    lv_obj_send_event(obj, LV_EVENT_CREATE, nullptr);
}

lv_obj_t* lv_obj_create(lv_obj_t* parent)
{
    lv_obj_t* obj = lv_obj_class_create_obj(&lv_obj_class, parent);
    lv_obj_class_init_obj(obj);
    return obj;
}

// Null and already deleted objects are ignored, so a repeated call is harmless while the memory is
// still parked.
void lv_obj_delete(lv_obj_t* obj)
{
    if (!obj || obj->deleted)
        return;
    // Has to come first: once the object is marked deleted, lv_obj_invalidate_area ignores it and
    // its old place would not be redrawn.
    lv_obj_invalidate(obj);
    lv_obj_t* parent = obj->parent;
    // Brackets the whole teardown as event processing, so the object and its parent remain
    // readable until the last notification is sent.
    LvEvent_Enter();
    DeleteCore(obj);
    if (parent) {
        auto& k = parent->children;
        k.erase(std::remove(k.begin(), k.end(), obj), k.end());
        // A DELETE handler may have removed the parent as well, in which case there is nobody left
        // to notify.
        if (!parent->deleted) {
            ChildrenChanged(parent);
            // The parameter is null because the child has already been torn down.
            lv_obj_send_event(parent, LV_EVENT_CHILD_DELETED, nullptr);
            lv_obj_send_event(parent, LV_EVENT_CHILD_CHANGED, nullptr);
        }
    }
    LvEvent_Leave();
}

void lv_obj_delete_async(lv_obj_t* obj) { lv_async_call(AsyncDelete, obj); }

void lv_obj_clean(lv_obj_t* obj)
{
    // Each delete erases from obj->children, so the loop runs over a copy.
    std::vector<lv_obj_t*> kids = obj->children;
    for (lv_obj_t* c : kids)
        lv_obj_delete(c);
}

// Searches the trees of all displays by comparing addresses, and reads nothing through obj until
// it has been found. A dangling pointer can therefore be passed, but the cost grows with the
// number of objects.
bool lv_obj_is_valid(const lv_obj_t* obj)
{
    if (!obj)
        return false;
    for (lv_display_t* d : LvG().displays) {
        std::vector<lv_obj_t*> stack(d->screens.begin(), d->screens.end());
        stack.push_back(d->top_layer);
        stack.push_back(d->sys_layer);
        stack.push_back(d->bottom_layer);
        while (!stack.empty()) {
            lv_obj_t* o = stack.back();
            stack.pop_back();
            if (!o)
                continue;
            if (o == obj)
                return !o->deleted;
            stack.insert(stack.end(), o->children.begin(), o->children.end());
        }
    }
    return false;
}

lv_obj_t* lv_obj_get_parent(const lv_obj_t* obj) { return obj ? obj->parent : nullptr; }
lv_obj_t* lv_obj_get_screen(const lv_obj_t* obj) { return ScreenOf(obj); }

lv_display_t* lv_obj_get_display(const lv_obj_t* obj)
{
    lv_obj_t* s = ScreenOf(obj);
    return s ? s->disp : nullptr;
}

// Negative indexes count from the end: with 4 children, -1 gives the last and -5 gives null, as
// does any index past the end.
lv_obj_t* lv_obj_get_child(const lv_obj_t* obj, int32_t idx)
{
    const int32_t n = static_cast<int32_t>(obj->children.size());
    if (idx < 0)
        idx += n;
    return idx >= 0 && idx < n ? obj->children[static_cast<std::size_t>(idx)] : nullptr;
}

uint32_t lv_obj_get_child_count(const lv_obj_t* obj) { return static_cast<uint32_t>(obj->children.size()); }

int32_t lv_obj_get_index(const lv_obj_t* obj)
{
    if (!obj->parent)
        return -1;
    auto& k = obj->parent->children;
    auto it = std::find(k.begin(), k.end(), obj);
    return it == k.end() ? -1 : static_cast<int32_t>(it - k.begin());
}

// Screens cannot be given a parent and a child cannot become a screen; both requests are ignored.
// The object goes to the end of the new parent's children.
void lv_obj_set_parent(lv_obj_t* obj, lv_obj_t* parent)
{
    if (!obj->parent || !parent || parent == obj->parent)
        return;
    // Done while the old parent is still set, because the checks for a shown screen and hidden
    // ancestors follow the parent chain.
    lv_obj_invalidate(obj);
    lv_obj_t* old = obj->parent;
    auto& k = old->children;
    k.erase(std::remove(k.begin(), k.end(), obj), k.end());
    parent->children.push_back(obj);
    obj->parent = parent;
    ChildrenChanged(old);
    ChildrenChanged(parent);
    lv_obj_send_event(old, LV_EVENT_CHILD_CHANGED, obj);
    lv_obj_send_event(parent, LV_EVENT_CHILD_CHANGED, obj);
}

// The index is the final position: in A B C D, moving A to 2 gives B C A D. Negative values count
// from the end, and anything out of range is clamped to the first or last place.
void lv_obj_move_to_index(lv_obj_t* obj, int32_t index)
{
    if (!obj->parent)
        return;
    auto& k = obj->parent->children;
    const int32_t n = static_cast<int32_t>(k.size());
    if (index < 0)
        index += n;
    index = std::clamp<int32_t>(index, 0, n - 1);
    k.erase(std::remove(k.begin(), k.end(), obj), k.end());
    k.insert(k.begin() + index, obj);
    ChildrenChanged(obj->parent);
}

// Order among siblings also drives flex, so in a flex parent this moves the object to the end of
// the flow.
void lv_obj_move_foreground(lv_obj_t* obj) { lv_obj_move_to_index(obj, -1); }
void lv_obj_move_background(lv_obj_t* obj) { lv_obj_move_to_index(obj, 0); }
const lv_obj_class_t* lv_obj_get_class(const lv_obj_t* obj) { return obj->class_p; }
bool lv_obj_check_type(const lv_obj_t* obj, const lv_obj_class_t* class_p) { return obj && obj->class_p == class_p; }

// Accepts base classes too, whereas lv_obj_check_type wants the exact class. A null object gives
// false.
bool lv_obj_has_class(const lv_obj_t* obj, const lv_obj_class_t* class_p)
{
    for (const lv_obj_class_t* c = obj ? obj->class_p : nullptr; c; c = c->base_class)
        if (c == class_p)
            return true;
    return false;
}

void* lv_obj_get_user_data(const lv_obj_t* obj) { return obj->user_data; }
void lv_obj_set_user_data(lv_obj_t* obj, void* user_data) { obj->user_data = user_data; }

void lv_obj_add_flag(lv_obj_t* obj, uint32_t flags)
{
    const uint32_t old = obj->flags;
    // Hidden objects are skipped by lv_obj_invalidate_area, so the area must be reported before
    // the flag is set. The call further down would come too late in this case.
    if ((flags & LV_OBJ_FLAG_HIDDEN) && !(old & LV_OBJ_FLAG_HIDDEN))
        lv_obj_invalidate(obj);
    obj->flags |= flags;
    if (old != obj->flags) {
        LvLayout_Mark(obj);
        lv_obj_invalidate(obj);
    }
}

void lv_obj_remove_flag(lv_obj_t* obj, uint32_t flags)
{
    const uint32_t old = obj->flags;
    obj->flags &= ~flags;
    if (old != obj->flags) {
        LvLayout_Mark(obj);
        lv_obj_invalidate(obj);
    }
}

void lv_obj_update_flag(lv_obj_t* obj, uint32_t flags, bool value)
{
    if (value)
        lv_obj_add_flag(obj, flags);
    else
        lv_obj_remove_flag(obj, flags);
}

// Requires all the given bits; lv_obj_has_flag_any is content with one.
bool lv_obj_has_flag(const lv_obj_t* obj, uint32_t flags) { return (obj->flags & flags) == flags; }
bool lv_obj_has_flag_any(const lv_obj_t* obj, uint32_t flags) { return (obj->flags & flags) != 0; }

void lv_obj_set_state(lv_obj_t* obj, lv_state_t state, bool value)
{
    const lv_state_t next = value ? (obj->state | state) : (obj->state & ~state);
    // Without a real change there is no redraw, layout or STYLE_CHANGED event, so setting the same
    // state again costs little.
    if (next == obj->state)
        return;
    // Styles can differ by state, including the outline and shadow that extend the drawn area, so
    // both the old and the new extent are reported.
    lv_obj_invalidate(obj);
    obj->state = next;
    LvLayout_Mark(obj);
    lv_obj_invalidate(obj);
    lv_obj_send_event(obj, LV_EVENT_STYLE_CHANGED, nullptr);
}

void lv_obj_add_state(lv_obj_t* obj, lv_state_t state) { lv_obj_set_state(obj, state, true); }
void lv_obj_remove_state(lv_obj_t* obj, lv_state_t state) { lv_obj_set_state(obj, state, false); }
lv_state_t lv_obj_get_state(const lv_obj_t* obj) { return obj->state; }
// True when any one of the given bits is set, unlike lv_obj_has_flag.
bool lv_obj_has_state(const lv_obj_t* obj, lv_state_t state) { return (obj->state & state) != 0; }

void lv_obj_set_pos(lv_obj_t* obj, int32_t x, int32_t y)
{
    lv_obj_set_x(obj, x);
    lv_obj_set_y(obj, y);
}

void lv_obj_set_x(lv_obj_t* obj, int32_t x) { lv_obj_set_style_x(obj, x, 0); }
void lv_obj_set_y(lv_obj_t* obj, int32_t y) { lv_obj_set_style_y(obj, y, 0); }

void lv_obj_set_size(lv_obj_t* obj, int32_t w, int32_t h)
{
    lv_obj_set_width(obj, w);
    lv_obj_set_height(obj, h);
}

void lv_obj_set_width(lv_obj_t* obj, int32_t w) { lv_obj_set_style_width(obj, w, 0); }
void lv_obj_set_height(lv_obj_t* obj, int32_t h) { lv_obj_set_style_height(obj, h, 0); }

// Adds the current spaces: 100 with 12 on each side gives an outer width of 124. w has to be in
// pixels, and a later change of padding does not adjust the result.
void lv_obj_set_content_width(lv_obj_t* obj, int32_t w)
{
    lv_obj_set_width(obj, w + lv_obj_get_style_space_left(obj, 0) + lv_obj_get_style_space_right(obj, 0));
}

void lv_obj_set_content_height(lv_obj_t* obj, int32_t h)
{
    lv_obj_set_height(obj, h + lv_obj_get_style_space_top(obj, 0) + lv_obj_get_style_space_bottom(obj, 0));
}

void lv_obj_set_align(lv_obj_t* obj, lv_align_t align) { lv_obj_set_style_align(obj, align, 0); }

void lv_obj_align(lv_obj_t* obj, lv_align_t align, int32_t x_ofs, int32_t y_ofs)
{
    lv_obj_set_style_align(obj, align, 0);
    lv_obj_set_pos(obj, x_ofs, y_ofs);
}

void lv_obj_center(lv_obj_t* obj) { lv_obj_align(obj, LV_ALIGN_CENTER, 0, 0); }
// Widens only the area that reacts to touch; layout and drawing are unaffected.
void lv_obj_set_ext_click_area(lv_obj_t* obj, int32_t size) { obj->ext_click_pad = size; }

// The argument is ignored, as one call brings all flagged displays up to date.
void lv_obj_update_layout(const lv_obj_t*) { LvLayout_UpdateAll(); }

void lv_obj_mark_layout_as_dirty(lv_obj_t* obj) { LvLayout_Mark(obj); }

// Undoes the parent's offset and scrolling as applied by Place. With parent x1 10, left space 5,
// scroll 20 and child x1 25, the result is 25 - 10 + 20 - 5 = 30. A screen returns its absolute
// position.
int32_t lv_obj_get_x(const lv_obj_t* obj)
{
    LvLayout_UpdateAll();
    if (!obj->parent)
        return obj->coords.x1;
    const lv_obj_t* p = obj->parent;
    return obj->coords.x1 - p->coords.x1 + p->scroll_x - lv_obj_get_style_space_left(p, 0);
}

int32_t lv_obj_get_y(const lv_obj_t* obj)
{
    LvLayout_UpdateAll();
    if (!obj->parent)
        return obj->coords.y1;
    const lv_obj_t* p = obj->parent;
    return obj->coords.y1 - p->coords.y1 + p->scroll_y - lv_obj_get_style_space_top(p, 0);
}

// Returns the offset stored in the style, which equals the position only for top-left alignment
// without flex.
int32_t lv_obj_get_x_aligned(const lv_obj_t* obj) { return lv_obj_get_style_x(obj, 0); }
int32_t lv_obj_get_y_aligned(const lv_obj_t* obj) { return lv_obj_get_style_y(obj, 0); }

int32_t lv_obj_get_width(const lv_obj_t* obj)
{
    LvLayout_UpdateAll();
    return lv_area_get_width(&obj->coords);
}

int32_t lv_obj_get_height(const lv_obj_t* obj)
{
    LvLayout_UpdateAll();
    return lv_area_get_height(&obj->coords);
}

int32_t lv_obj_get_content_width(const lv_obj_t* obj)
{
    return lv_obj_get_width(obj) - lv_obj_get_style_space_left(obj, 0) - lv_obj_get_style_space_right(obj, 0);
}

int32_t lv_obj_get_content_height(const lv_obj_t* obj)
{
    return lv_obj_get_height(obj) - lv_obj_get_style_space_top(obj, 0) - lv_obj_get_style_space_bottom(obj, 0);
}

void lv_obj_get_coords(const lv_obj_t* obj, lv_area_t* coords)
{
    LvLayout_UpdateAll();
    *coords = obj->coords;
}

void lv_obj_get_content_coords(const lv_obj_t* obj, lv_area_t* area)
{
    LvLayout_UpdateAll();
    area->x1 = obj->coords.x1 + lv_obj_get_style_space_left(obj, 0);
    area->y1 = obj->coords.y1 + lv_obj_get_style_space_top(obj, 0);
    area->x2 = obj->coords.x2 - lv_obj_get_style_space_right(obj, 0);
    area->y2 = obj->coords.y2 - lv_obj_get_style_space_bottom(obj, 0);
}

// Uses the coordinates of the last layout without running a pending one.
void lv_obj_get_click_area(const lv_obj_t* obj, lv_area_t* area)
{
    *area = obj->coords;
    area->x1 -= obj->ext_click_pad;
    area->y1 -= obj->ext_click_pad;
    area->x2 += obj->ext_click_pad;
    area->y2 += obj->ext_click_pad;
}

bool lv_obj_hit_test(lv_obj_t* obj, const lv_point_t* point)
{
    lv_area_t a;
    lv_obj_get_click_area(obj, &a);
    if (!lv_area_is_point_on(&a, point))
        return false;
    if (obj->flags & LV_OBJ_FLAG_ADV_HITTEST) {
        // Handlers reach this through a plain pointer, so the order and types of the members must
        // match what they expect. res starts as true, so a handler only has to act to refuse the
        // point.
        struct {
            const lv_point_t* point;
            bool res;
        } info{point, true};
        lv_obj_send_event(obj, LV_EVENT_HIT_TEST, &info);
        return info.res;
    }
    return true;
}

// Looks at hidden flags up the parent chain and at whether the screen is shown or about to be
// loaded. An object scrolled or clipped out of view still counts as visible.
bool lv_obj_is_visible(const lv_obj_t* obj)
{
    for (const lv_obj_t* o = obj; o; o = o->parent)
        if (o->flags & LV_OBJ_FLAG_HIDDEN)
            return false;
    lv_obj_t* scr = ScreenOf(obj);
    lv_display_t* d = scr ? scr->disp : nullptr;
    return d && (scr == d->act_scr || scr == d->top_layer || scr == d->sys_layer || scr == d->bottom_layer ||
                 scr == d->scr_to_load);
}

bool lv_obj_refresh_self_size(lv_obj_t* obj)
{
    LvLayout_Mark(obj);
    return true;
}

namespace {
// Pixels drawn beyond the object's edges, as one value for all sides. The largest need wins rather
// than the sum: a shadow of width 20, spread 2 and offsets 0 and 4 needs 10 + 1 + 2 + 4 = 17,
// which also covers an outline of 2 with padding 3.
int32_t ExtDraw(const lv_obj_t* obj)
{
    int32_t s = obj->ext_draw_size;
    const int32_t ow = lv_obj_get_style_outline_width(obj, 0);
    if (ow > 0)
        s = std::max(s, ow + lv_obj_get_style_outline_pad(obj, 0));
    const int32_t sw = lv_obj_get_style_shadow_width(obj, 0);
    if (sw > 0) {
        const int32_t ox = std::abs(lv_obj_get_style_shadow_offset_x(obj, 0));
        const int32_t oy = std::abs(lv_obj_get_style_shadow_offset_y(obj, 0));
        s = std::max(s, sw / 2 + 1 + lv_obj_get_style_shadow_spread(obj, 0) + std::max(ox, oy));
    }
    return s;
}
}  // namespace

void lv_obj_invalidate_area(const lv_obj_t* obj, const lv_area_t* area)
{
    lv_obj_t* scr = ScreenOf(obj);
    lv_display_t* d = scr ? scr->disp : nullptr;
    if (!d || obj->deleted)
        return;
    // Objects on screens that are not shown cause no redraw. The previous screen counts as well,
    // unlike in lv_obj_is_visible, because it can still be on display during a screen change.
    if (scr != d->act_scr && scr != d->top_layer && scr != d->sys_layer && scr != d->bottom_layer &&
        scr != d->scr_to_load && scr != d->prev_scr)
        return;
    for (const lv_obj_t* o = obj; o; o = o->parent)
        if (o->flags & LV_OBJ_FLAG_HIDDEN)
            return;
    LvDisplay_InvalidateArea(d, area);
}

void lv_obj_invalidate(const lv_obj_t* obj)
{
    if (!obj)
        return;
    lv_area_t a = obj->coords;
    const int32_t e = ExtDraw(obj);
    a.x1 -= e;
    a.y1 -= e;
    a.x2 += e;
    a.y2 += e;
    lv_obj_invalidate_area(obj, &a);
}

// Handlers of the event raise s through the pointer. The old extent is invalidated before the new
// one is stored, otherwise a shrinking object would leave remains outside its new area.
void lv_obj_refresh_ext_draw_size(lv_obj_t* obj)
{
    int32_t s = 0;
    lv_obj_send_event(obj, LV_EVENT_REFR_EXT_DRAW_SIZE, &s);
    lv_obj_invalidate(obj);
    obj->ext_draw_size = s;
    lv_obj_invalidate(obj);
}
