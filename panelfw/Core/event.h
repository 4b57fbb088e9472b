#pragma once
// The panel's AppEvent queue (4096 events), drained only by the task "Main".
// A full queue is compacted by fixed rules before a task's event goes in; a
// continuous input (levels, the encoder) is merged on receive.
#include "common/app_event.h"

#include <cstdint>

constexpr uint32_t kEventQueueLength = 4096;
enum : uint32_t { kEvTypeButton = 0, kEvTypeSystem = 1, kEvTypeControl = 2 };
enum : uint32_t { kEvBtnOn = 0, kEvBtnOff = 1, kEvBtnLongOn = 2, kEvBtnMotion = 3, kEvBtnValue = 4 };
enum : uint32_t { EV_BTN_POWER = 0, kEvBtnEncoder = 13 };
enum : uint32_t {
    EV_SYS_POWER_AUTOPWROFF = 0,
    EV_SYS_POWER_BATTERY_STATE = 1,
    EV_SYS_POWER_LOWBATTERY = 2,
    EV_SYS_POWER_PWRSW_SHUTDOWN = 4,
};

void Event_Init(void);
int32_t Event_Post(uint32_t type, uint32_t state, uint32_t id, uint32_t sign, uint32_t value);
int32_t Event_Enqueue(const AppEvent* e);
int32_t Event_PostFromISR(uint32_t type, uint32_t state, uint32_t id, uint32_t sign, uint32_t value);
int32_t Event_Receive(AppEvent* out);
void Event_Tidy(void);
void Event_Remove(uint32_t type, uint32_t state, uint32_t id);
uint32_t Event_Count(void);
uint32_t Event_Equals(const AppEvent* e, uint32_t type, uint32_t state, uint32_t id, uint32_t sign, uint32_t value);
uint32_t Event_GetType(AppEvent e);
uint32_t Event_GetState(AppEvent e);
uint32_t Event_GetId(AppEvent e);
uint32_t Event_GetSign(AppEvent e);
uint32_t Event_GetValue(AppEvent e);
void Event_SetState(AppEvent* e, uint32_t v);
void Event_SetSign(AppEvent* e, uint32_t v);
void Event_SetValue(AppEvent* e, uint32_t v);
