#pragma once
// The all-bypass switch: the effect path fades out and the dry path in.
// While tuner mode is on the switch only records its state; leaving tuner
// mode applies the state then in force.
#include <cstdint>

void Mute_Set(uint32_t on);
void Mute_Clear(void);
uint32_t Mute_IsOn(void);
// Called with the new state (1 or 0) after every change; null removes it.
void Mute_SetChangeCallback(void (*callback)(uint32_t on));
