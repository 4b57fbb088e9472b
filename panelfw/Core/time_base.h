#pragma once
// The interrupt handler of the HAL's time base timer (line 115): advances the
// HAL's millisecond tick.
void TimeBase_IrqHandler(void);
