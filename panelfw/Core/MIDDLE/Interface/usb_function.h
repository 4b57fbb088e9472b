#pragma once
// The USB function layer: the task "usb func task" serialises every call
// into the USB device stack (open in one of the two products, close, the
// 10 ms service, the USB-MIDI transfers); the stack's hooks post to it.
// The audio side is in usb_function_audio.h, the bridge's calls and the
// USB-MIDI requests in usb_func.h.
#include <cstdint>

struct UsbOpenParams {
    uint16_t productId;  // 0x0950 MIDI only, 0x0951 MIDI and audio
    uint16_t reserved0;
    uint32_t option;      // handed to the stack unchanged
    uint8_t attributes;   // 0xC0; bit 6 self-powered
    uint8_t reserved1;
    uint16_t reserved2;
};

// Clears the state and initialises the stack (once, before usb_func_init).
void usb_func_hw_init(void);
// Creates the queue, mutex, polling timer, start/stop semaphore and task.
void usb_func_init(void);
// 1 when the task acknowledged the open within 2000 ms, else 0 (the device
// is then closed by the task).
uint32_t usb_func_start(const UsbOpenParams* params);
// Posts the close and waits up to 2000 ms for it; 1 when acknowledged.
uint32_t usb_func_stop(void);

// Statistics and state (diagnostics).
struct UsbFuncStats {
    uint32_t opened;
    uint32_t droppedMessages;
    uint32_t lastDroppedMessage;
    uint32_t sendFailures;
    uint32_t startStopTimeouts;
};
UsbFuncStats UsbFunc_Stats(void);
