#pragma once
// Factory inspection mode: the test station drives the instrument over USB
// MIDI; while it is on, button events come here instead of the interface.
#include "common/app_event.h"

#include <cstdint>

constexpr uint32_t kInspectionItems = 6;

void Inspection_Enter(void);
void Inspection_Exit(void);
uint32_t Inspection_IsActive(void);
uint32_t Inspection_IsMidiTestRunning(void);
void Inspection_SetAMute(uint32_t on);
void Inspection_set_TestAudioMode(uint32_t mode);
void Inspection_OnButtonEvent(const AppEvent* event);
// Sends note on 90 3C 40 on DIN and waits up to about 1 s for it to return.
void Inspection_MidiLoopTest(void);
void Inspection_OnMidiReceive(const uint8_t* bytes, uint32_t count);
void Inspection_OnLinkNotify(void);

// The station's operations: read item (0), write item (2), reset item (4).
// Read gives the one-byte value, -1 for an unknown item.
int32_t Inspection_ReadItem(uint32_t item);
int32_t Inspection_WriteItem(uint32_t item, uint32_t value);
void Inspection_ResetItem(uint32_t item);
// The spontaneous report to the station (code 0 pedal, 1 switch, 2 level).
void Inspection_Report(uint32_t code, uint32_t value);
// Scales a 10-bit reading to 0..127.
uint32_t Inspection_Scale(uint32_t reading);
// Tests: off and cleared; the active flag alone.
void Inspection_Reset(void);
void Inspection_SetActive(uint32_t on);
