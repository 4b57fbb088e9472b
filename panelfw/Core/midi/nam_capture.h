#pragma once
// NamCapture (editor command 0x57): an application runs the amp capture step
// by step while the capture screen shows; each step is gated by the screen's
// state, and the screen relays fxcore's progress to the application.
#include "panelfw/Core/midi/midi_port.h"

#include <cstdint>

// The capture screen's states the steps are gated on.
enum : uint32_t {
    kNamCaptureLoading = 1,
    kNamCaptureReady = 2,
    kNamCaptureRecorded = 4,
    kNamCaptureDone = 6,
};
constexpr uint32_t kNamCaptureUrlMax = 255;

void NamCapture_Handle(MidiPort* port, const uint8_t* message, int32_t count);
// The capture screen opened (1) or closed (0): acknowledges Enter or Exit.
void NamCapture_SetActive(uint32_t active);
void NamCapture_SetPanelState(uint32_t state);
uint32_t NamCapture_PanelState(void);
void NamCapture_TxProgress(uint32_t phase, uint32_t value);
void NamCapture_TxStepState(uint32_t phase, uint32_t value);
void NamCapture_TxResult(uint32_t phase, uint32_t value);
// Tests: inactive, state 0, no port.
void NamCapture_Reset(void);
