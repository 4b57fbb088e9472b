#pragma once
// The two ADCs: what each channel reads (10 bits) and how long a conversion
// takes (10 µs unless set). First ADC channels 1 battery, 2 auxiliary id 1,
// 3 control input jack, 4 master level knob, 7 auxiliary id 0, 10 panel 1 id,
// 0 second level input; second ADC channel 8 panel 0 id, 16 internal.
#include <cstdint>

void BoardAdc_Reset(const uint32_t panelIds[2]);
// converter 0 or 1, channel 0..18. 
void BoardAdc_Set(int converter, uint32_t channel, uint32_t raw);
uint32_t BoardAdc_Get(int converter, uint32_t channel);
void BoardAdc_SetConversionUs(uint32_t us);
uint32_t BoardAdc_ConversionUs(void);
// The raw reading that classifies as panel id 0..3.
uint32_t BoardAdc_RawOfId(uint32_t id);
// The converters' common registers at 0x404F0300 (the control register at
// +8: bit 22 the internal measurement path, logged in var/log/panel_adc.log).
void BoardAdc_AddRegisters(void);
bool BoardAdc_InternalPathOn(void);
