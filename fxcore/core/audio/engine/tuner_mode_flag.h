#pragma once
// The tuner-mode flag alone, which the audio path reads (tuner/tuner_mode.h
// switches tuner mode and sets it).
#include <cstdint>

void TunerMode_SetFlag(uint32_t on);
uint32_t System_IsTunerOn(void);
