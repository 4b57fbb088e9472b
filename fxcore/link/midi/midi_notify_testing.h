#pragma once
// Test seams of the editor notifications.
#include <cstdint>

// Forces the active-port test (-1: the product's answer).
void MidiNotify_ForceActiveForTest(int active);
// Notifications built since the start.
uint32_t MidiNotify_BuiltCount(void);
