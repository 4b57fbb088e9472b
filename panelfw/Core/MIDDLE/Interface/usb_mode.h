#pragma once
// The USB mode: opens the device as MIDI only (0x0950) or MIDI and audio
// (0x0951) by fxcore's "usbMode" once VBUS is present, re-opens it when the
// setting changes, closes it when VBUS goes or a firmware update starts.
#include <cstdint>

// Starts the audio bridge and listens to the "usbMode" notification.
void UsbMode_Init(void);
// Opens the device when an open is pending (waits up to 500 ms for the mode).
void UsbMode_Open(void);
void UsbMode_OnVbusPresent(void);
void UsbMode_OnVbusLost(void);
// Closes USB for the rest of the run.
void UsbMode_Shutdown(void);
// The listener: 0 MIDI only, anything else MIDI and audio.
void UsbMode_OnModeValue(uint32_t id, uint32_t value);

// State (diagnostics and tests).
struct UsbModeState {
    int32_t modeValue;  // -1 unknown
    uint32_t openPending;
    int32_t currentMode;
    uint32_t opened;
    uint32_t shutDown;
};
UsbModeState UsbMode_State(void);
