#pragma once
// Power and battery: the battery state with its hysteresis, the supply state,
// the power system events, the radio and output-level guards and the auto
// power-off timer (ApTimer slot 3).
#include "panelfw/Core/event.h"  // EV_SYS_POWER_* (system events, category 0)

#include <cstdint>

struct AppEvent;

constexpr uint32_t kPowerAutoOffMs = 36000000;  // ten hours

void Power_Init(uint32_t autoOff);
void Power_SetAutoPowerOff(uint32_t on);
void Power_OnEvent(const AppEvent* event);
void Power_AutoOffExpired(void);
uint32_t Power_GetAutoOffTime(void);
void Power_SetSupplyDetect(uint32_t on);
void Power_UpdateSupplyState(void);
uint8_t Power_GetSupplyState(void);
uint32_t Power_GetBatteryState(void);
uint32_t Power_GetBatteryReading(void);
void Power_SetBluetoothActive(uint32_t on);
void Power_SetWifiActive(uint32_t on);
void Power_CheckRadioBattery(void);
uint32_t Power_BatteryLimitReached(void);
uint32_t Power_BatteryLimitReachedForLevel(void);
void Power_RearmBatteryCheck(void);
void Power_CheckBatteryAtBoot(void);
void Power_SetUpdateInProgress(uint32_t v);
uint32_t Power_IsUpdateInProgress(void);

// The Port task's side: the first battery reading (start-up class) and the
// once-a-second evaluation with the median of the last three samples.
void Power_BatteryStart(uint32_t reading);
void Power_BatteryEvaluate(uint32_t median);
// The filter over the four ring entries, oldest first.
uint32_t Power_BatteryFilter(const uint32_t ring[4], uint32_t oldest);
