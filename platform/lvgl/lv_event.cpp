/*
 * Delivers events to lists of callback descriptors held by objects and inputs. For an object,
 * SendCore runs the preprocess callbacks, then the class handler, then the normal callbacks, and
 * may repeat this on the parent. LvEvent_Run does the same for a plain list, with no class handler
 * or parent. All dispatch is bracketed by LvEvent_Enter and LvEvent_Leave, whose shared depth
 * counter delays freeing: while it is above zero, removed descriptors are only blanked and deleted
 * objects wait.
 */
#include <algorithm>

#include "platform/lvgl/lv_private.h"

namespace {
bool Matches(const lv_event_dsc_t* d, lv_event_code_t code, bool preprocess)
{
    // A null cb marks a descriptor that was removed during a dispatch and is still in the list.
    if (!d->cb)
        return false;
    const bool pre = (d->filter & LV_EVENT_PREPROCESS) != 0;
    if (pre != preprocess)
        return false;
    // The flag is stripped before comparing, so LV_EVENT_ALL | LV_EVENT_PREPROCESS matches each
    // code, but only in the preprocess pass.
    const uint32_t f = d->filter & ~static_cast<uint32_t>(LV_EVENT_PREPROCESS);
    return f == LV_EVENT_ALL || f == static_cast<uint32_t>(code);
}

// Frees blanked descriptors. It does nothing during a dispatch, because erasing would shift the
// indexes RunList is using; a later call made at depth zero picks them up.
void Compact(LvEventList& list)
{
    if (LvG().event_depth > 0)
        return;
    for (auto it = list.begin(); it != list.end();) {
        if (!(*it)->cb) {
            delete *it;
            it = list.erase(it);
        } else {
            ++it;
        }
    }
}

// Runs the handlers of one list; stops at stop_processing or when the
// current object is deleted.
lv_result_t RunList(LvEventList& list, lv_event_t* e, bool preprocess, lv_obj_t* obj)
{
    // Indexing with a fresh size() each turn lets a callback append to the list, which may
    // reallocate it. A matching callback added this way still runs in the same pass.
    for (std::size_t i = 0; i < list.size(); ++i) {
        lv_event_dsc_t* d = list[i];
        if (!Matches(d, e->code, preprocess))
            continue;
        e->user_data = d->user_data;
        d->cb(e);
        if (obj && obj->deleted)
            return LV_RESULT_INVALID;
        if (e->stop_processing)
            break;
    }
    return LV_RESULT_OK;
}

bool IsDrawCode(lv_event_code_t code)
{
    // Relies on the draw codes being contiguous in the enum, from MAIN_BEGIN to POST_END.
    return code >= LV_EVENT_DRAW_MAIN_BEGIN && code <= LV_EVENT_DRAW_POST_END;
}

bool Bubbles(lv_event_code_t code)
{
    if (IsDrawCode(code))
        return false;
    switch (code) {
    case LV_EVENT_HIT_TEST:
    case LV_EVENT_COVER_CHECK:
    case LV_EVENT_REFR_EXT_DRAW_SIZE:
    case LV_EVENT_DRAW_TASK_ADDED:
    case LV_EVENT_REFRESH:
    case LV_EVENT_DELETE:
    case LV_EVENT_CHILD_CREATED:
    case LV_EVENT_CHILD_DELETED:
    case LV_EVENT_CHILD_CHANGED:
    case LV_EVENT_SIZE_CHANGED:
    case LV_EVENT_STYLE_CHANGED:
    case LV_EVENT_GET_SELF_SIZE:
    case LV_EVENT_LAYOUT_CHANGED:
        return false;
    default:
        return true;
    }
}

// Handles one target, then calls itself for the parent. LV_RESULT_INVALID means the target being
// handled, perhaps an ancestor of the original, was deleted by a handler.
lv_result_t SendCore(lv_event_t* e)
{
    auto* obj = static_cast<lv_obj_t*>(e->current_target);
    if (RunList(obj->events, e, true, obj) != LV_RESULT_OK)
        return LV_RESULT_INVALID;
    if (e->stop_processing)
        return LV_RESULT_OK;
    // The class handler runs only for the object the event was sent to; ancestors reached by
    // bubbling get just their callbacks.
    if (e->current_target == e->original_target) {
        lv_obj_event_base(nullptr, e);
        if (obj->deleted)
            return LV_RESULT_INVALID;
        if (e->stop_processing)
            return LV_RESULT_OK;
    }
    if (RunList(obj->events, e, false, obj) != LV_RESULT_OK)
        return LV_RESULT_INVALID;
    if (e->stop_processing)
        return LV_RESULT_OK;
    if (!e->stop_bubbling && (obj->flags & LV_OBJ_FLAG_EVENT_BUBBLE) && obj->parent && Bubbles(e->code)) {
        e->current_target = obj->parent;
        return SendCore(e);
    }
    return LV_RESULT_OK;
}
}  // namespace

void LvEvent_Enter() { LvG().event_depth++; }

void LvEvent_Leave()
{
    // Objects deleted by handlers are freed only when the outermost dispatch ends, so callers up
    // the stack can still read their deleted flag.
    if (--LvG().event_depth == 0)
        LvObj_FreeZombies();
}

void LvEvent_Run(LvEventList& list, lv_event_t* e)
{
    LvEvent_Enter();
    RunList(list, e, true, nullptr);
    if (!e->stop_processing)
        RunList(list, e, false, nullptr);
    LvEvent_Leave();
    // Must follow LvEvent_Leave, since Compact refuses to work while the depth is above zero.
    Compact(list);
}

void LvEvent_RunFor(LvEventList& list, void* target, lv_event_code_t code, void* param, lv_indev_t* indev)
{
    lv_event_t e{};
    e.current_target = target;
    e.original_target = target;
    e.code = code;
    e.param = param;
    e.indev = indev;
    LvEvent_Run(list, &e);
}

void LvEvent_FreeList(LvEventList& list)
{
    for (lv_event_dsc_t* d : list) {
        if (LvG().event_depth > 0)
            d->cb = nullptr;  // a running dispatch may still look at it
        else
            delete d;
    }
    // During a dispatch the list keeps its blanked entries, so a running RunList still finds valid
    // pointers.
    if (LvG().event_depth == 0)
        list.clear();
}

// The event lives on this stack frame, so handlers must not keep a pointer to it. A null or
// already deleted object gets LV_RESULT_INVALID and no handler runs.
lv_result_t LvEvent_SendToObj(lv_obj_t* obj, lv_event_code_t code, void* param, lv_indev_t* indev)
{
    if (!obj || obj->deleted)
        return LV_RESULT_INVALID;
    lv_event_t e{};
    e.current_target = obj;
    e.original_target = obj;
    e.code = code;
    e.param = param;
    e.indev = indev;
    LvEvent_Enter();
    const lv_result_t res = SendCore(&e);
    LvEvent_Leave();
    return res;
}

// The list owns the returned descriptor; the pointer is good until it is removed or the list is
// freed.
lv_event_dsc_t* LvEvent_AddTo(LvEventList& list, lv_event_cb_t cb, lv_event_code_t filter, void* user_data)
{
    Compact(list);
    auto* d = new lv_event_dsc_t{cb, static_cast<uint32_t>(filter), user_data};
    list.push_back(d);
    return d;
}

lv_event_dsc_t* lv_obj_add_event_cb(lv_obj_t* obj, lv_event_cb_t cb, lv_event_code_t filter, void* user_data)
{
    return LvEvent_AddTo(obj->events, cb, filter, user_data);
}

namespace {
// Matches by identity when dsc is given, otherwise by callback and, with match_ud, by user data.
// Only the first match goes, so a callback added twice needs two calls. It must return right after
// Compact, which may invalidate the loop's iterators.
bool RemoveIf(LvEventList& list, lv_event_cb_t cb, bool match_ud, void* ud, lv_event_dsc_t* dsc)
{
    for (lv_event_dsc_t* d : list) {
        if (!d->cb)
            continue;
        if (dsc ? d == dsc : (d->cb == cb && (!match_ud || d->user_data == ud))) {
            d->cb = nullptr;
            Compact(list);
            return true;
        }
    }
    return false;
}
}  // namespace

bool lv_obj_remove_event_cb(lv_obj_t* obj, lv_event_cb_t cb) { return RemoveIf(obj->events, cb, false, nullptr, nullptr); }

bool lv_obj_remove_event_cb_with_user_data(lv_obj_t* obj, lv_event_cb_t cb, void* user_data)
{
    return RemoveIf(obj->events, cb, true, user_data, nullptr);
}

bool lv_obj_remove_event_dsc(lv_obj_t* obj, lv_event_dsc_t* dsc) { return RemoveIf(obj->events, nullptr, false, nullptr, dsc); }

uint32_t lv_obj_get_event_count(lv_obj_t* obj)
{
    return static_cast<uint32_t>(std::count_if(obj->events.begin(), obj->events.end(), [](lv_event_dsc_t* d) { return d->cb != nullptr; }));
}

lv_result_t lv_obj_send_event(lv_obj_t* obj, lv_event_code_t code, void* param)
{
    return LvEvent_SendToObj(obj, code, param, nullptr);
}

lv_result_t lv_obj_event_base(const lv_obj_class_t* class_p, lv_event_t* e)
{
    auto* obj = static_cast<lv_obj_t*>(e->current_target);
    // A null class_p starts at the object's own class; a class handler passes its own class to
    // continue with the next base. Classes without an event_cb are skipped.
    const lv_obj_class_t* base = class_p ? class_p->base_class : obj->class_p;
    while (base && !base->event_cb)
        base = base->base_class;
    if (!base)
        return LV_RESULT_OK;
    base->event_cb(base, e);
    return obj->deleted ? LV_RESULT_INVALID : LV_RESULT_OK;
}

lv_event_code_t lv_event_get_code(lv_event_t* e)
{
    return static_cast<lv_event_code_t>(e->code & ~static_cast<uint32_t>(LV_EVENT_PREPROCESS));
}
void* lv_event_get_target(lv_event_t* e) { return e->original_target; }
void* lv_event_get_current_target(lv_event_t* e) { return e->current_target; }
lv_obj_t* lv_event_get_target_obj(lv_event_t* e) { return static_cast<lv_obj_t*>(e->original_target); }
lv_obj_t* lv_event_get_current_target_obj(lv_event_t* e) { return static_cast<lv_obj_t*>(e->current_target); }
void* lv_event_get_user_data(lv_event_t* e) { return e->user_data; }
// Lasts only until the next callback, as RunList overwrites user_data before each one.
void lv_event_set_user_data(lv_event_t* e, void* user_data) { e->user_data = user_data; }
void* lv_event_get_param(lv_event_t* e) { return e->param; }
lv_indev_t* lv_event_get_indev(lv_event_t* e) { return e->indev; }
void lv_event_stop_bubbling(lv_event_t* e) { e->stop_bubbling = 1; }
void lv_event_stop_processing(lv_event_t* e) { e->stop_processing = 1; }

uint32_t lv_event_get_key(lv_event_t* e)
{
    if (e->code == LV_EVENT_KEY && e->param)
        return *static_cast<const uint32_t*>(e->param);
    return 0;
}

int32_t lv_event_get_rotary_diff(lv_event_t* e)
{
    if (e->code == LV_EVENT_ROTARY && e->param)
        return *static_cast<const int32_t*>(e->param);
    return 0;
}

lv_layer_t* lv_event_get_layer(lv_event_t* e)
{
    return IsDrawCode(e->code) ? static_cast<lv_layer_t*>(e->param) : nullptr;
}

const lv_area_t* lv_event_get_invalidated_area(lv_event_t* e)
{
    return e->code == LV_EVENT_INVALIDATE_AREA ? static_cast<const lv_area_t*>(e->param) : nullptr;
}

void lv_event_set_ext_draw_size(lv_event_t* e, int32_t size)
{
    if (e->code != LV_EVENT_REFR_EXT_DRAW_SIZE || !e->param)
        return;
    // Handlers can only enlarge the size: after 5, a request for 3 leaves 5.
    auto* cur = static_cast<int32_t*>(e->param);
    *cur = std::max(*cur, size);
}
