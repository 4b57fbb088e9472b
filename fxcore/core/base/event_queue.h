#pragma once
// fxcore's system event queue: 4096 AppEvents, coalescing when full, drained by "Main".
#include "common/app_event.h"

// Well-known events (source, category, id).
#define EV_SYS_POWER_PWRSWSHUTDOWN 1u, 0u, 4u
#define EV_SYS_UI_COMMU_ERROR      1u, 4u, 16u
#define EV_SYS_UIEV_FACTORYRESET   1u, 4u, 17u
#define EV_SYS_UIEV_CLOUDCONFIRM   1u, 4u, 18u

constexpr uint32_t kEventQueueDepth = 4096;

// Once, before any poster runs.
void EventQueue_Init(void);
// Queues the event. A full queue is coalesced; when nothing coalesces the caller
// waits until the receiver takes an event. 0, or -1 before EventQueue_Init.
int EventQueue_Post(const AppEvent* event);
int EventQueue_Send(const AppEvent* event);
// "Main" only: the oldest event; an event of source 0 or 2 and category 3 also
// consumes the queued events of its kind and carries the newest one's words.
int EventQueue_Receive(AppEvent* out);
// A negative time-out waits for ever; on time-out out becomes the empty record and -1 is returned.
int EventQueue_ReceiveT(int timeout_ms, AppEvent* out);
int EventQueue_Poll(AppEvent* out);
// Maintenance: coalesce in place, discard all, discard one kind or one exact event.
void EventQueue_Compact(void);
void EventQueue_Flush(void);
void EventQueue_RemoveKind(const AppEvent* event);
void EventQueue_RemoveExact(const AppEvent* event);
uint32_t EventQueue_Count(void);
