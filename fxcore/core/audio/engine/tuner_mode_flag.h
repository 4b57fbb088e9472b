#pragma once
// The tuner-mode flag alone, which the audio path reads (tuner/system_tuner.h
// switches tuner mode and sets it; System_IsTunerOn: system_tuner_flag.h).
#include <cstdint>

void TunerMode_SetFlag(uint32_t on);
uint32_t TunerMode_GetFlag(void);
