#pragma once
// The event record of the system event queues: five unsigned 32-bit words.
#include <cstdint>

struct AppEvent {
    uint32_t source;    // 0 button, 1 system, 2 control app
    uint32_t category;  // the panel firmware calls it state
    uint32_t id;
    uint32_t flag;      // a request's flags or a small value (the panel's sign)
    uint32_t value;
};
static_assert(sizeof(AppEvent) == 20, "AppEvent is five words");

enum : uint32_t { kEvSrcButton = 0, kEvSrcSystem = 1, kEvSrcMidiApp = 2 };
constexpr uint32_t kAppEventNone = 0xFFFFFFFFu;

// The empty record: all five words 0xFFFFFFFF.
AppEvent AppEvent_Empty(void);
bool AppEvent_IsEmpty(const AppEvent* e);
AppEvent AppEvent_Make(uint32_t source, uint32_t category, uint32_t id, uint32_t flag, uint32_t value);
bool AppEvent_Equals(const AppEvent* a, const AppEvent* b);
bool AppEvent_SameKind(const AppEvent* a, const AppEvent* b);
int AppEvent_Priority(const AppEvent* e);
uint32_t AppEvent_GetSource(const AppEvent* e);
uint32_t AppEvent_GetCategory(const AppEvent* e);
uint32_t AppEvent_GetId(const AppEvent* e);
uint32_t AppEvent_GetFlag(const AppEvent* e);
uint32_t AppEvent_GetValue(const AppEvent* e);
void AppEvent_SetSource(AppEvent* e, uint32_t v);
void AppEvent_SetCategory(AppEvent* e, uint32_t v);
void AppEvent_SetId(AppEvent* e, uint32_t v);
void AppEvent_SetFlag(AppEvent* e, uint32_t v);
void AppEvent_SetValue(AppEvent* e, uint32_t v);
