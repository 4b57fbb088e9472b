// Weak: links without the rhythm player (chain-only tests) keep the timing
// words nowhere; the player's own definition (models/rhythm.cpp) wins wherever
// it is linked.
#include <cstdint>

__attribute__((weak)) void Rhythm_SetTempoFrames(uint32_t, uint32_t) {}
