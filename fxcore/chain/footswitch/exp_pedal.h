#pragma once
// The expression pedal: the position the panel reports (0..127) drives the
// engine's pedal levels or the pedal parameter of pedal-type effects, by the
// patch's pedal mode.
#include <cstdint>

// value 0..127; the pedal number is not used. Does nothing while disabled.
void ExpPedal_Apply(uint8_t value, uint32_t pedal);
// The pedal flag (set at load); chain editing clears it while it moves units.
void ExpPedal_Enable(void);
void ExpPedal_Disable(void);
uint32_t ExpPedal_IsEnabled(void);
// The unit's pedal-target parameter record (2 upwards), 0 when it has none.
uint32_t ExpPedal_FindTarget(uint32_t unit);
