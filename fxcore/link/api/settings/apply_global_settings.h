#pragma once
// The global settings applied to the engine once at start-up, after they
// were loaded.
#include <cstdint>

// Tap tempo reset, the tuner's note tables from the calibration, the
// nominal-level supply on, the USB levels, the output level's default, the
// master EQ; in this order.
void ApplyGlobalSettings(void);

// Tests: fn sees each step's name before the step runs (null: none).
void ApplyGlobalSettings_SetStepHook(void (*fn)(const char* step));
