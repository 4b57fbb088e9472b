#pragma once
// Mixer elements of the codec card "hw:1".

// Sets one element (by name, index 0): its playback volume, or its item when
// it is an enumeration. A missing element is logged.
void Mixer_SetElement(const char* name, long value);
