#pragma once
// Whether tuner mode is on, for the audio path and the link (tuner mode
// itself: tuner/system_tuner.h). Links without the tuner poller.
#include <cstdint>

uint32_t System_IsTunerOn(void);
