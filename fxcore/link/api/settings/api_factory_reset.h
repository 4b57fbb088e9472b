#pragma once
// The factory reset that the system event dispatcher runs on the panel's
// request: settings, model data and all patches back to the factory state,
// Bluetooth bonds, Wi-Fi networks and the cloud credential forgotten; ends with
// NTF FactoryResetDone (189).
void API_FactoryReset(void);

// Tests: fn sees each step's name before the step runs (null: none).
void API_FactoryReset_SetStepHook(void (*fn)(const char* step));
