/*
 * Turns samples from input drivers into object events and manages focus groups. lv_indev_read,
 * called by a timer or directly, fetches samples and passes them to the pointer or keypad state
 * machine, which compares them with the stored state to send presses, clicks, scrolls, gestures,
 * long presses or keys. A handler may reset the input or delete objects midway, so the machines
 * stop when Send returns false and read act_obj again after sending. Groups hold an ordered list
 * of objects with at most one focused, which is where keypad events go.
 */
#include <algorithm>
#include <cstdlib>

#include "platform/lvgl/lv_private.h"

namespace {
void ReadTimerCb(lv_timer_t* t) { lv_indev_read(static_cast<lv_indev_t*>(t->user_data)); }

// Keys outside this set are treated as characters by ProcKeypad and go straight to the focused
// object.
bool IsNavKey(uint32_t k)
{
    switch (k) {
    case LV_KEY_UP: case LV_KEY_DOWN: case LV_KEY_RIGHT: case LV_KEY_LEFT: case LV_KEY_ESC:
    case LV_KEY_DEL: case LV_KEY_BACKSPACE: case LV_KEY_ENTER: case LV_KEY_NEXT: case LV_KEY_PREV:
    case LV_KEY_HOME: case LV_KEY_END:
        return true;
    default:
        return false;
    }
}

// The input's own callbacks get the event first; a reset there withholds it.
bool Send(lv_indev_t* i, lv_event_code_t code, lv_obj_t* obj, void* param = nullptr)
{
    LvEvent_RunFor(i->events, i, code, param, i);
    // The result only says whether the input was reset. It is true for a null or deleted object
    // too, so callers must check act_obj themselves.
    if (i->reset_query || !obj || obj->deleted)
        return !i->reset_query;
    // A disabled object still gets PRESS_LOST and RELEASED, so a press that began before it was
    // disabled can end properly.
    if (!(obj->state & LV_STATE_DISABLED) || code == LV_EVENT_PRESS_LOST || code == LV_EVENT_RELEASED)
        LvEvent_SendToObj(obj, code, param, i);
    return !i->reset_query;
}

// Depth-first search for the topmost clickable object under a point. Children are tried last to
// first, so a later sibling wins over an earlier one, and a child wins over its parent.
lv_obj_t* Search(lv_obj_t* obj, const lv_point_t* p)
{
    if (!obj || (obj->flags & LV_OBJ_FLAG_HIDDEN))
        return nullptr;
    lv_area_t a;
    lv_obj_get_click_area(obj, &a);
    const bool on = lv_area_is_point_on(&a, p);
    // Children outside the parent's click area are searched only if the parent lets them overflow
    // visibly.
    if (!on && !(obj->flags & LV_OBJ_FLAG_OVERFLOW_VISIBLE))
        return nullptr;
    for (auto it = obj->children.rbegin(); it != obj->children.rend(); ++it)
        if (lv_obj_t* r = Search(*it, p))
            return r;
    // An object that is not clickable yields null, so the search goes on to siblings and ancestors
    // beneath it.
    if (on && (obj->flags & LV_OBJ_FLAG_CLICKABLE) && lv_obj_hit_test(obj, p))
        return obj;
    return nullptr;
}

lv_obj_t* SearchDisplay(lv_display_t* d, const lv_point_t* p)
{
    if (!d)
        return nullptr;
    // Positions must be current before they are compared with the point.
    LvLayout_UpdateAll();
    if (lv_obj_t* o = Search(d->sys_layer, p))
        return o;
    if (lv_obj_t* o = Search(d->top_layer, p))
        return o;
    return Search(d->act_scr, p);
}

bool CanScroll(lv_obj_t* o, bool ver)
{
    if (!(o->scroll_dir & (ver ? LV_DIR_VER : LV_DIR_HOR)))
        return false;
    int32_t l, r, t, b;
    // The bounds are the distances the content can still travel towards each side; positive means
    // there is room.
    LvScroll_Bounds(o, &l, &r, &t, &b);
    return ver ? (t > 0 || b > 0) : (l > 0 || r > 0);
}

// Walks up from the pressed object. Objects that are not scrollable are passed over, but a
// scrollable one with no room left hands on to its ancestors only if it has the chain flag for
// this axis.
lv_obj_t* FindScrollObj(lv_indev_t* i, bool ver)
{
    for (lv_obj_t* o = i->act_obj; o; o = o->parent) {
        if (!(o->flags & LV_OBJ_FLAG_SCROLLABLE))
            continue;
        if (CanScroll(o, ver))
            return o;
        if (!(o->flags & (ver ? LV_OBJ_FLAG_SCROLL_CHAIN_VER : LV_OBJ_FLAG_SCROLL_CHAIN_HOR)))
            return nullptr;
    }
    return nullptr;
}

// Moves the content with the finger, so the scroll offset changes the opposite way. With scroll_y
// 30 and 70 left below, max_y is 100, and a dy of -20 takes the offset to 50.
void ScrollStep(lv_obj_t* o, int32_t dx, int32_t dy, bool dragging)
{
    int32_t l, r, t, b;
    LvLayout_UpdateAll();
    LvScroll_Bounds(o, &l, &r, &t, &b);
    const int32_t max_x = std::max<int32_t>(0, o->scroll_x + r), max_y = std::max<int32_t>(0, o->scroll_y + b);
    int32_t nx = o->scroll_x - dx, ny = o->scroll_y - dy;
    const bool elastic = dragging && (o->flags & LV_OBJ_FLAG_SCROLL_ELASTIC);
    auto limit = [elastic](int32_t cur, int32_t next, int32_t max) {
        if (next >= 0 && next <= max)
            return next;
        if (!elastic)
            return std::clamp<int32_t>(next, 0, max);
        // Past the end the content follows at half the speed.
        const int32_t edge = next < 0 ? 0 : max;
        // This comes out as cur, so the whole step is halved once it would land outside: from 0 a
        // step to -10 gives -5, and from 95 of 100 a step to 105 gives 100.
        const int32_t from = std::clamp(cur, std::min(edge, cur), std::max(edge, cur));
        return from + (next - from) / 2;
    };
    nx = limit(o->scroll_x, nx, max_x);
    ny = limit(o->scroll_y, ny, max_y);
    LvScroll_ApplyRaw(o, o->scroll_x - nx, o->scroll_y - ny);
}

void EndScroll(lv_indev_t* i)
{
    lv_obj_t* o = i->scroll_obj;
    // Cleared before any event goes out, so a reset from a SCROLL_END handler does not end the
    // same scroll twice.
    i->scroll_obj = nullptr;
    i->scroll_throw_vect = {0, 0};
    if (!o || o->deleted)
        return;
    lv_obj_scroll_by_bounded(o, 0, 0, LV_ANIM_OFF);  // back inside after an elastic pull
    o->scrolling = false;
    lv_obj_remove_state(o, LV_STATE_SCROLLED);
    lv_obj_send_event(o, LV_EVENT_SCROLL_END, nullptr);
}

// Drops the current press without sending RELEASED or PRESS_LOST. If the input is still held down,
// the rest of that press is ignored; a running scroll is ended with its usual event.
void Abandon(lv_indev_t* i)
{
    if (i->act_obj && !i->act_obj->deleted)
        lv_obj_remove_state(i->act_obj, LV_STATE_PRESSED);
    i->act_obj = nullptr;
    if (i->state == LV_INDEV_STATE_PRESSED)
        i->wait_until_release = true;
    if (i->scroll_obj)
        EndScroll(i);
}

// Handles one pressed sample. The first after a release starts a new press and clears all
// per-press fields; later ones are movement. Both then go on to PRESSING, so a new press sends
// PRESSED and PRESSING in the same read.
void PointerPressed(lv_indev_t* i, lv_point_t p, uint32_t now)
{
    if (i->state == LV_INDEV_STATE_RELEASED) {
        if (i->scroll_obj)
            EndScroll(i);  // a new press stops a throw
        i->state = LV_INDEV_STATE_PRESSED;
        i->act_point = i->last_point = p;
        i->vect = i->scroll_sum = i->gesture_sum = {0, 0};
        i->gesture_sent = false;
        i->gesture_dir = LV_DIR_NONE;
        i->scroll_dir = LV_DIR_NONE;
        i->long_pr_sent = false;
        i->wait_until_release = false;
        i->pr_timestamp = now;
        i->act_obj = SearchDisplay(i->disp, &p);
        i->last_pressed = i->act_obj;
        if (i->act_obj && !Send(i, LV_EVENT_PRESSED, i->act_obj))
            return;
    } else {
        if (i->wait_until_release)
            return;
        // The movement since the previous sample, which drives scrolling, throwing and gestures
        // alike.
        i->vect = {p.x - i->last_point.x, p.y - i->last_point.y};
        i->last_point = p;
        i->act_point = p;
        lv_obj_t* cur = i->act_obj;
        // Without press lock, a finger that slides to another object moves the press there: the
        // old one gets PRESS_LOST, the new one PRESSED, and the long press time starts again. This
        // also holds when the press began on nothing. Once a scroll or gesture has begun, the
        // press stays where it is.
        if (!i->scroll_obj && !i->gesture_sent && !(cur && (cur->flags & LV_OBJ_FLAG_PRESS_LOCK))) {
            lv_obj_t* found = SearchDisplay(i->disp, &p);
            if (found != cur) {
                if (cur && !Send(i, LV_EVENT_PRESS_LOST, cur))
                    return;
                i->act_obj = found;
                i->last_pressed = found;
                i->pr_timestamp = now;
                i->long_pr_sent = false;
                if (found && !Send(i, LV_EVENT_PRESSED, found))
                    return;
            }
        }
    }
    // Read again because the PRESSED handler may have deleted the object, which clears act_obj.
    lv_obj_t* obj = i->act_obj;
    if (!obj || i->wait_until_release)
        return;
    if (!Send(i, LV_EVENT_PRESSING, obj))
        return;
    // Scrolling.
    if (!i->gesture_sent) {
        i->scroll_sum.x += i->vect.x;
        i->scroll_sum.y += i->vect.y;
        // Tests the total movement since the press, so slow drags count as well. With a limit of
        // 10, a sum of (6, -11) starts a vertical scroll; equal sums also count as vertical. If no
        // object can scroll that way, the next sample tries again.
        if (!i->scroll_obj && (std::abs(i->scroll_sum.x) > i->scroll_limit || std::abs(i->scroll_sum.y) > i->scroll_limit)) {
            const bool ver = std::abs(i->scroll_sum.y) >= std::abs(i->scroll_sum.x);
            lv_obj_t* s = FindScrollObj(i, ver);
            if (s) {
                i->scroll_obj = s;
                // The axis stays fixed until the scroll ends; movement across it is ignored.
                i->scroll_dir = ver ? LV_DIR_VER : LV_DIR_HOR;
                s->scrolling = true;
                lv_obj_add_state(s, LV_STATE_SCROLLED);
                lv_obj_send_event(s, LV_EVENT_SCROLL_BEGIN, nullptr);
                // act_obj is kept, so the object still gets RELEASED later, but no click, because
                // scroll_obj is set by then.
                if (i->act_obj && !Send(i, LV_EVENT_PRESS_LOST, i->act_obj))
                    return;
            }
        }
        // Checked again, since the handlers just called may have cleared scroll_obj by deleting
        // it.
        if (i->scroll_obj) {
            const bool ver = i->scroll_dir == LV_DIR_VER;
            ScrollStep(i->scroll_obj, ver ? 0 : i->vect.x, ver ? i->vect.y : 0, true);
            // The latest step becomes the starting speed of the throw, so holding still before
            // letting go gives none. Returning here keeps a scroll from also becoming a gesture or
            // long press.
            i->scroll_throw_vect = {ver ? 0 : i->vect.x, ver ? i->vect.y : 0};
            return;
        }
    }
    // Gestures.
    if (!i->gesture_sent) {
        // One sample that is slow on both axes restarts the sum, so only a steady quick movement
        // counts. With the defaults 3 and 50, three samples of (20, 0) add up to 60 and give
        // LV_DIR_RIGHT.
        if (std::abs(i->vect.x) < i->gesture_min_velocity && std::abs(i->vect.y) < i->gesture_min_velocity) {
            i->gesture_sum = {0, 0};
        } else {
            i->gesture_sum.x += i->vect.x;
            i->gesture_sum.y += i->vect.y;
            if (std::abs(i->gesture_sum.x) > i->gesture_limit || std::abs(i->gesture_sum.y) > i->gesture_limit) {
                if (std::abs(i->gesture_sum.x) > std::abs(i->gesture_sum.y))
                    i->gesture_dir = i->gesture_sum.x > 0 ? LV_DIR_RIGHT : LV_DIR_LEFT;
                else
                    i->gesture_dir = i->gesture_sum.y > 0 ? LV_DIR_BOTTOM : LV_DIR_TOP;
                // Once set, this press can no longer scroll, change object, long press or click;
                // only PRESSING continues.
                i->gesture_sent = true;
                lv_obj_t* g = obj;
                // The event goes to the first object on the way up that does not pass gestures on.
                // If all of them do, g ends up null and nothing is sent.
                while (g && (g->flags & LV_OBJ_FLAG_GESTURE_BUBBLE))
                    g = g->parent;
                if (g && !Send(i, LV_EVENT_GESTURE, g))
                    return;
                return;
            }
        }
    } else {
        return;
    }
    // Long press.
    obj = i->act_obj;
    if (!obj)
        return;
    // With the defaults, LONG_PRESSED comes at the first sample more than 400 ms after the press
    // and repeats follow at gaps of more than 100 ms. Movement does not prevent it, as long as no
    // scroll or gesture has begun.
    if (!i->long_pr_sent && now - i->pr_timestamp > i->long_press_time) {
        i->long_pr_sent = true;
        i->longpr_rep_timestamp = now;
        Send(i, LV_EVENT_LONG_PRESSED, obj);
    } else if (i->long_pr_sent && now - i->longpr_rep_timestamp > i->long_press_repeat_time) {
        i->longpr_rep_timestamp = now;
        Send(i, LV_EVENT_LONG_PRESSED_REPEAT, obj);
    }
}

// Handles one released sample: the first after a press ends that press, and the later ones drive
// the momentum of a throw.
void PointerReleased(lv_indev_t* i)
{
    if (i->state == LV_INDEV_STATE_PRESSED) {
        // Changed before the events go out, so a reset from a handler does not leave the input
        // waiting for a release that has already happened.
        i->state = LV_INDEV_STATE_RELEASED;
        // The press was abandoned, so it ends without RELEASED or a click.
        if (i->wait_until_release) {
            i->wait_until_release = false;
            i->act_obj = nullptr;
            if (i->scroll_obj)
                EndScroll(i);
            return;
        }
        lv_obj_t* obj = i->act_obj;
        const bool tap = !i->scroll_obj && !i->gesture_sent;
        if (obj) {
            if (!Send(i, LV_EVENT_RELEASED, obj))
                return;
            if (tap && i->act_obj) {
                // A long press suppresses only SHORT_CLICKED; CLICKED still follows it. act_obj is
                // tested before each event because the previous handler may have deleted the
                // object.
                if (!i->long_pr_sent && !Send(i, LV_EVENT_SHORT_CLICKED, i->act_obj))
                    return;
                if (i->act_obj)
                    Send(i, LV_EVENT_CLICKED, i->act_obj);
            }
        }
        i->act_obj = nullptr;
        // With the momentum flag, scroll_obj stays set after the release, and that is what makes
        // later released samples continue the throw.
        if (i->scroll_obj && !(i->scroll_obj->flags & LV_OBJ_FLAG_SCROLL_MOMENTUM))
            EndScroll(i);
        else if (i->scroll_obj)
            lv_obj_send_event(i->scroll_obj, LV_EVENT_SCROLL_THROW_BEGIN, nullptr);
        return;
    }
    // Momentum after the release.
    if (i->scroll_obj) {
        lv_point_t& v = i->scroll_throw_vect;
        // Speed drops by scroll_throw percent per sample, rounded towards zero: at 10 percent, 20
        // becomes 18, 16, 14, 12 and so on down to 0, which ends the scroll.
        v.x = v.x * (100 - i->scroll_throw) / 100;
        v.y = v.y * (100 - i->scroll_throw) / 100;
        if (v.x == 0 && v.y == 0) {
            EndScroll(i);
            return;
        }
        const int32_t bx = i->scroll_obj->scroll_x, by = i->scroll_obj->scroll_y;
        ScrollStep(i->scroll_obj, v.x, v.y, false);
        // No change in position means the content has reached its end, since steps outside a drag
        // are clamped hard.
        if (i->scroll_obj->scroll_x == bx && i->scroll_obj->scroll_y == by)
            EndScroll(i);
    }
}

// Acts only when the state changes, so holding a key down sends nothing more.
void ProcKeypad(lv_indev_t* i, const lv_indev_data_t& d)
{
    lv_group_t* g = i->group;
    lv_obj_t* focused = g ? g->focused : nullptr;
    if (d.state == LV_INDEV_STATE_PRESSED && i->state == LV_INDEV_STATE_RELEASED) {
        i->state = LV_INDEV_STATE_PRESSED;
        i->last_key = d.key;
        i->pr_timestamp = lv_tick_get();
        // Handlers receive a pointer to this local copy, valid only while the event is being sent.
        uint32_t key = d.key;
        if (!IsNavKey(key)) {
            if (focused)
                Send(i, LV_EVENT_KEY, focused, &key);
            return;
        }
        // NEXT and PREV move the focus and are not sent as KEY events. ENTER works like a pointer
        // instead: PRESSED now, then RELEASED and CLICKED when the key goes up.
        if (key == LV_KEY_NEXT && g) {
            lv_group_focus_next(g);
        } else if (key == LV_KEY_PREV && g) {
            lv_group_focus_prev(g);
        } else if (key == LV_KEY_ENTER && focused) {
            i->act_obj = focused;
            Send(i, LV_EVENT_PRESSED, focused);
        } else if (focused) {
            Send(i, LV_EVENT_KEY, focused, &key);
        }
    } else if (d.state == LV_INDEV_STATE_RELEASED && i->state == LV_INDEV_STATE_PRESSED) {
        i->state = LV_INDEV_STATE_RELEASED;
        if (i->last_key == LV_KEY_ENTER && i->act_obj && !i->wait_until_release) {
            lv_obj_t* o = i->act_obj;
            // The events go to the object that was focused when ENTER went down, even if focus has
            // moved since. No click follows if the RELEASED handler deleted it.
            if (Send(i, LV_EVENT_RELEASED, o) && i->act_obj)
                Send(i, LV_EVENT_CLICKED, o);
        }
        i->act_obj = nullptr;
        i->wait_until_release = false;
    }
}

void FocusState(lv_obj_t* obj, bool on)
{
    lv_indev_t* act = LvG().indev_act;
    // FOCUS_KEY is added only when focus changes while a keypad or encoder is being read; focus
    // set by a pointer or by code gets FOCUSED alone.
    const bool key = act && (act->type == LV_INDEV_TYPE_KEYPAD || act->type == LV_INDEV_TYPE_ENCODER);
    if (on) {
        lv_obj_add_state(obj, LV_STATE_FOCUSED | (key ? LV_STATE_FOCUS_KEY : 0));
        lv_obj_send_event(obj, LV_EVENT_FOCUSED, nullptr);
    } else {
        lv_obj_remove_state(obj, LV_STATE_FOCUSED | LV_STATE_FOCUS_KEY | LV_STATE_EDITED);
        lv_obj_send_event(obj, LV_EVENT_DEFOCUSED, nullptr);
    }
}

// Focuses the next object in direction dir that is neither hidden nor disabled, wrapping round. At
// most one full round is tried, so a group with no eligible object keeps its state.
void FocusStep(lv_group_t* g, int dir)
{
    if (g->objs.empty())
        return;
    auto it = std::find(g->objs.begin(), g->objs.end(), g->focused);
    // With nothing focused the index is -1, so a forward step starts at the first object.
    std::ptrdiff_t idx = it == g->objs.end() ? -1 : it - g->objs.begin();
    const std::ptrdiff_t n = static_cast<std::ptrdiff_t>(g->objs.size());
    for (std::ptrdiff_t k = 0; k < n; ++k) {
        // Adding n keeps the index positive, as % keeps the sign in C++: with three objects, a
        // step back from 0 gives -1 and then 2.
        idx = ((idx + dir) % n + n) % n;
        lv_obj_t* o = g->objs[static_cast<std::size_t>(idx)];
        if (!(o->flags & LV_OBJ_FLAG_HIDDEN) && !(o->state & LV_STATE_DISABLED)) {
            lv_group_focus_obj(o);
            return;
        }
    }
}
}  // namespace

// Clears pointers to a deleted object from each input, without events. An input pressing it
// ignores the rest of that press, so whatever lies beneath is not pressed by accident.
void LvIndev_ObjDeleted(lv_obj_t* obj)
{
    for (lv_indev_t* i : LvG().indevs) {
        if (i->act_obj == obj) {
            i->act_obj = nullptr;
            if (i->state == LV_INDEV_STATE_PRESSED)
                i->wait_until_release = true;
        }
        if (i->last_pressed == obj)
            i->last_pressed = nullptr;
        if (i->scroll_obj == obj)
            i->scroll_obj = nullptr;
    }
}

// The input starts enabled and polled by a timer, but reads do nothing until a read callback is
// set. The display is the default one at this moment and does not follow later changes.
lv_indev_t* lv_indev_create(void)
{
    auto* i = new lv_indev_t{};
    i->disp = lv_display_get_default();
    i->enabled = true;
    i->mode = LV_INDEV_MODE_TIMER;
    i->long_press_time = 400;
    i->long_press_repeat_time = 100;
    i->scroll_limit = 10;
    i->scroll_throw = 10;
    i->gesture_min_velocity = 3;
    i->gesture_limit = 50;
    i->read_timer = lv_timer_create(ReadTimerCb, LV_DEF_REFR_PERIOD, i);
    LvG().indevs.push_back(i);
    return i;
}

void lv_indev_delete(lv_indev_t* indev)
{
    auto& v = LvG().indevs;
    v.erase(std::remove(v.begin(), v.end(), indev), v.end());
    // The timer holds this input as its user data, so it must go before the input is freed.
    if (indev->read_timer)
        lv_timer_delete(indev->read_timer);
    if (LvG().indev_act == indev)
        LvG().indev_act = nullptr;
    LvEvent_FreeList(indev->events);
    delete indev;
}

// Null gives the first input; the last one, or one not in the list, gives null, which ends a loop
// over all inputs.
lv_indev_t* lv_indev_get_next(lv_indev_t* indev)
{
    auto& v = LvG().indevs;
    if (!indev)
        return v.empty() ? nullptr : v.front();
    auto it = std::find(v.begin(), v.end(), indev);
    return it == v.end() || it + 1 == v.end() ? nullptr : *(it + 1);
}

void lv_indev_set_type(lv_indev_t* indev, lv_indev_type_t type) { indev->type = type; }
lv_indev_type_t lv_indev_get_type(const lv_indev_t* indev) { return indev ? indev->type : LV_INDEV_TYPE_NONE; }
void lv_indev_set_read_cb(lv_indev_t* indev, lv_indev_read_cb_t read_cb) { indev->read_cb = read_cb; }
void lv_indev_set_display(lv_indev_t* indev, lv_display_t* disp) { indev->disp = disp; }
lv_display_t* lv_indev_get_display(const lv_indev_t* indev) { return indev->disp; }
void lv_indev_set_user_data(lv_indev_t* indev, void* user_data) { indev->user_data = user_data; }
void* lv_indev_get_user_data(const lv_indev_t* indev) { return indev->user_data; }
void lv_indev_set_long_press_time(lv_indev_t* indev, uint16_t ms) { indev->long_press_time = ms; }
void lv_indev_set_long_press_repeat_time(lv_indev_t* indev, uint16_t ms) { indev->long_press_repeat_time = ms; }
void lv_indev_set_scroll_limit(lv_indev_t* indev, uint8_t px) { indev->scroll_limit = px; }
void lv_indev_set_scroll_throw(lv_indev_t* indev, uint8_t percent) { indev->scroll_throw = percent; }
void lv_indev_set_gesture_min_velocity(lv_indev_t* indev, uint8_t px) { indev->gesture_min_velocity = px; }
void lv_indev_set_gesture_limit(lv_indev_t* indev, uint8_t px) { indev->gesture_limit = px; }

// In event mode there is no timer, and the program must call lv_indev_read itself. Going back to
// timer mode creates a timer with the default period, so a period set earlier has to be set again.
void lv_indev_set_mode(lv_indev_t* indev, lv_indev_mode_t mode)
{
    indev->mode = mode;
    if (mode == LV_INDEV_MODE_EVENT && indev->read_timer) {
        lv_timer_delete(indev->read_timer);
        indev->read_timer = nullptr;
    } else if (mode == LV_INDEV_MODE_TIMER && !indev->read_timer) {
        indev->read_timer = lv_timer_create(ReadTimerCb, LV_DEF_REFR_PERIOD, indev);
    }
}

lv_indev_mode_t lv_indev_get_mode(const lv_indev_t* indev) { return indev->mode; }
lv_timer_t* lv_indev_get_read_timer(lv_indev_t* indev) { return indev->read_timer; }

void lv_indev_set_read_period(lv_indev_t* indev, uint32_t ms)
{
    if (indev->read_timer)
        lv_timer_set_period(indev->read_timer, ms);
}

// A null input applies to all. Disabling does not end a press in progress; its state stays as it
// is until reads resume.
void lv_indev_enable(lv_indev_t* indev, bool enable)
{
    for (lv_indev_t* i : LvG().indevs)
        if (!indev || i == indev)
            i->enabled = enable;
}

void lv_indev_add_event_cb(lv_indev_t* indev, lv_event_cb_t cb, lv_event_code_t filter, void* user_data)
{
    LvEvent_AddTo(indev->events, cb, filter, user_data);
}

void lv_indev_read(lv_indev_t* i)
{
    if (!i || !i->enabled || !i->read_cb)
        return;
    LvGlobal& g = LvG();
    // Restored at the end, so a read started from inside another input's handler leaves the outer
    // one active.
    lv_indev_t* prev_act = g.indev_act;
    g.indev_act = i;
    // Held over the whole read, so objects deleted by handlers are not freed until every sample is
    // done.
    LvEvent_Enter();
    // The cap keeps a callback that always asks to continue from blocking the program.
    for (int guard = 0; guard < 64; ++guard) {
        // Starts from the previous sample, so fields the callback leaves alone keep their last
        // value. The two cleared below apply to a single read only.
        lv_indev_data_t d = i->data;
        d.continue_reading = false;
        d.enc_diff = 0;
        i->read_cb(i, &d);
        i->data = d;
        i->reset_query = false;
        const uint32_t now = lv_tick_get();
        if (d.state == LV_INDEV_STATE_PRESSED) {
            lv_display_t* disp = i->disp ? i->disp : lv_display_get_default();
            if (disp)
                disp->last_activity = now;
        }
        if (i->type == LV_INDEV_TYPE_POINTER) {
            if (i->disp) {
                // Keeps the point on the display: on one 320 wide, 400 becomes 319. The sample was
                // stored before this, so lv_indev_get_point returns the unclamped value.
                d.point.x = std::clamp<int32_t>(d.point.x, 0, i->disp->hor_res - 1);
                d.point.y = std::clamp<int32_t>(d.point.y, 0, i->disp->ver_res - 1);
            }
            if (d.state == LV_INDEV_STATE_PRESSED)
                PointerPressed(i, d.point, now);
            else
                PointerReleased(i);
        } else if (i->type == LV_INDEV_TYPE_KEYPAD) {
            ProcKeypad(i, d);
        }
        i->reset_query = false;
        if (!d.continue_reading)
            break;
    }
    LvEvent_Leave();
    g.indev_act = prev_act;
}

lv_indev_t* lv_indev_active(void) { return LvG().indev_act; }

lv_obj_t* lv_indev_get_active_obj(void)
{
    lv_indev_t* i = LvG().indev_act;
    return i ? i->act_obj : nullptr;
}

void lv_indev_get_point(const lv_indev_t* indev, lv_point_t* point)
{
    if (!indev || (indev->type != LV_INDEV_TYPE_POINTER && indev->type != LV_INDEV_TYPE_BUTTON)) {
        point->x = point->y = -1;
        return;
    }
    *point = indev->data.point;
}

void lv_indev_get_vect(const lv_indev_t* indev, lv_point_t* point) { *point = indev ? indev->vect : lv_point_t{0, 0}; }
lv_dir_t lv_indev_get_gesture_dir(const lv_indev_t* indev) { return indev ? indev->gesture_dir : lv_dir_t(LV_DIR_NONE); }
lv_dir_t lv_indev_get_scroll_dir(const lv_indev_t* indev) { return indev ? indev->scroll_dir : lv_dir_t(LV_DIR_NONE); }
lv_obj_t* lv_indev_get_scroll_obj(const lv_indev_t* indev) { return indev ? indev->scroll_obj : nullptr; }
uint32_t lv_indev_get_key(const lv_indev_t* indev) { return indev ? indev->last_key : 0; }
lv_indev_state_t lv_indev_get_state(const lv_indev_t* indev) { return indev ? indev->state : LV_INDEV_STATE_RELEASED; }

// A null indev means all inputs, and a non-null obj limits it to inputs pressing that object.
// Setting reset_query makes a Send in progress return false, which stops the rest of that sample's
// handling.
void lv_indev_reset(lv_indev_t* indev, lv_obj_t* obj)
{
    for (lv_indev_t* i : LvG().indevs) {
        if (indev && i != indev)
            continue;
        if (obj && i->act_obj != obj)
            continue;
        Abandon(i);
        i->reset_query = true;
    }
}

void lv_indev_wait_release(lv_indev_t* indev)
{
    if (!indev)
        return;
    Abandon(indev);
    indev->reset_query = true;
}

// Layouts are not updated here, unlike in SearchDisplay, so the caller must make sure positions
// are current.
lv_obj_t* lv_indev_search_obj(lv_obj_t* obj, lv_point_t* point) { return Search(obj, point); }
void lv_indev_set_group(lv_indev_t* indev, lv_group_t* group) { indev->group = group; }
lv_group_t* lv_indev_get_group(const lv_indev_t* indev) { return indev->group; }

lv_group_t* lv_group_create(void)
{
    auto* g = new lv_group_t{};
    LvG().groups.push_back(g);
    return g;
}

void lv_group_delete(lv_group_t* group)
{
    // Comes first so that the focused object gets its DEFOCUSED event while the group still
    // exists.
    lv_group_remove_all_objs(group);
    for (lv_indev_t* i : LvG().indevs)
        if (i->group == group)
            i->group = nullptr;
    auto& v = LvG().groups;
    v.erase(std::remove(v.begin(), v.end(), group), v.end());
    if (LvG().group_default == group)
        LvG().group_default = nullptr;
    delete group;
}

void lv_group_set_default(lv_group_t* group) { LvG().group_default = group; }
lv_group_t* lv_group_get_default(void) { return LvG().group_default; }

void lv_group_add_obj(lv_group_t* group, lv_obj_t* obj)
{
    if (!group || !obj || obj->group == group)
        return;
    if (obj->group)
        lv_group_remove_obj(obj);
    group->objs.push_back(obj);
    // Must be set before focusing, because lv_group_focus_obj ignores an object without a group.
    // The first object added takes the focus at once.
    obj->group = group;
    if (!group->focused)
        lv_group_focus_obj(obj);
}

void lv_group_remove_obj(lv_obj_t* obj)
{
    lv_group_t* g = obj->group;
    if (!g)
        return;
    if (g->focused == obj) {
        g->focused = nullptr;
        if (!obj->deleted)
            FocusState(obj, false);
    }
    g->objs.erase(std::remove(g->objs.begin(), g->objs.end(), obj), g->objs.end());
    obj->group = nullptr;
    // Focus goes to the first eligible object in the group, not to the neighbour of the removed
    // one, because focused is null here.
    if (!g->focused && !g->objs.empty())
        FocusStep(g, 1);
}

// Unlike lv_group_remove_obj, this sends no events and picks no successor, so the group stays
// without focus until something sets it.
void LvGroup_ObjDeleted(lv_obj_t* obj)
{
    if (!obj->group)
        return;
    lv_group_t* g = obj->group;
    if (g->focused == obj)
        g->focused = nullptr;
    g->objs.erase(std::remove(g->objs.begin(), g->objs.end(), obj), g->objs.end());
    obj->group = nullptr;
}

void lv_group_remove_all_objs(lv_group_t* group)
{
    if (!group)
        return;
    lv_obj_t* f = group->focused;
    // Cleared before DEFOCUSED is sent, so handlers already see a group without focus. The objects
    // themselves are left alive.
    group->focused = nullptr;
    if (f)
        FocusState(f, false);
    for (lv_obj_t* o : group->objs)
        o->group = nullptr;
    group->objs.clear();
    group->editing = false;
}

void lv_group_focus_obj(lv_obj_t* obj)
{
    if (!obj || !obj->group)
        return;
    lv_group_t* g = obj->group;
    if (g->focused == obj)
        return;
    lv_obj_t* old = g->focused;
    // Updated before the events, so the old object's DEFOCUSED handler already sees the new focus.
    // DEFOCUSED is sent before FOCUSED.
    g->focused = obj;
    if (old)
        FocusState(old, false);
    FocusState(obj, true);
}

void lv_group_focus_next(lv_group_t* group) { FocusStep(group, 1); }
void lv_group_focus_prev(lv_group_t* group) { FocusStep(group, -1); }
lv_obj_t* lv_group_get_focused(const lv_group_t* group) { return group ? group->focused : nullptr; }
uint32_t lv_group_get_obj_count(lv_group_t* group) { return static_cast<uint32_t>(group->objs.size()); }
lv_group_t* lv_obj_get_group(const lv_obj_t* obj) { return obj->group; }
void lv_group_set_editing(lv_group_t* group, bool edit) { group->editing = edit; }
bool lv_group_get_editing(const lv_group_t* group) { return group->editing; }
