/*
 * Builds, compares and ranks five-word event records as plain values: SameKind looks at the first
 * three words and Equals adds the last two, while a record counts as empty only when all five
 * words hold kAppEventNone.
 */
#include "common/app_event.h"

AppEvent AppEvent_Empty(void)
{
    return AppEvent{kAppEventNone, kAppEventNone, kAppEventNone, kAppEventNone, kAppEventNone};
}

bool AppEvent_IsEmpty(const AppEvent* e)
{
    return e->source == kAppEventNone && e->category == kAppEventNone && e->id == kAppEventNone &&
           e->flag == kAppEventNone && e->value == kAppEventNone;
}

AppEvent AppEvent_Make(uint32_t source, uint32_t category, uint32_t id, uint32_t flag, uint32_t value)
{
    return AppEvent{source, category, id, flag, value};
}

bool AppEvent_SameKind(const AppEvent* a, const AppEvent* b)
{
    return a->source == b->source && a->category == b->category && a->id == b->id;
}

bool AppEvent_Equals(const AppEvent* a, const AppEvent* b)
{
    return AppEvent_SameKind(a, b) && a->flag == b->flag && a->value == b->value;
}

int AppEvent_Priority(const AppEvent* e)
{
    // Indexed by category 0 to 4: category 1 gives 0 and category 3 gives 4. The bound in the test
    // below keeps the lookup inside the table.
    static const int kButtonPriority[5] = {1, 0, 2, 4, 3};
    if (e->source == kEvSrcButton && e->category < 5)
        return kButtonPriority[e->category];
    // Other sources, the empty record and button categories from 5 up end here, above every table
    // value.
    return 6;
}

uint32_t AppEvent_GetSource(const AppEvent* e) { return e->source; }
uint32_t AppEvent_GetCategory(const AppEvent* e) { return e->category; }
uint32_t AppEvent_GetId(const AppEvent* e) { return e->id; }
uint32_t AppEvent_GetFlag(const AppEvent* e) { return e->flag; }
uint32_t AppEvent_GetValue(const AppEvent* e) { return e->value; }

void AppEvent_SetSource(AppEvent* e, uint32_t v) { e->source = v; }
void AppEvent_SetCategory(AppEvent* e, uint32_t v) { e->category = v; }
void AppEvent_SetId(AppEvent* e, uint32_t v) { e->id = v; }
void AppEvent_SetFlag(AppEvent* e, uint32_t v) { e->flag = v; }
void AppEvent_SetValue(AppEvent* e, uint32_t v) { e->value = v; }
