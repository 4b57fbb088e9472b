#pragma once
// fxcore's system event queue: 4096 AppEvents, coalescing when full, drained by "Main".
#include "common/app_event.h"

// Well-known events (source, category, id).
#define EV_SYS_POWER_PWRSWSHUTDOWN 1u, 0u, 4u
#define EV_SYS_UI_COMMU_ERROR      1u, 4u, 16u
#define EV_SYS_UIEV_FACTORYRESET   1u, 4u, 17u
#define EV_SYS_UIEV_CLOUDCONFIRM   1u, 4u, 18u

constexpr uint32_t kEventQueueDepth = 4096;

void EventQueue_Init(void);
int EventQueue_Post(const AppEvent* event);
int EventQueue_Send(const AppEvent* event);
int EventQueue_Receive(AppEvent* out);
int EventQueue_ReceiveT(int timeout_ms, AppEvent* out);
int EventQueue_Poll(AppEvent* out);
void EventQueue_Compact(void);
void EventQueue_Flush(void);
void EventQueue_RemoveKind(const AppEvent* event);
void EventQueue_RemoveExact(const AppEvent* event);
uint32_t EventQueue_Count(void);
