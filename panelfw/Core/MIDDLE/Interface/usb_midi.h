#pragma once
// The USB-MIDI task objects: the receive and transmit queues, the completion
// and pool semaphores, the receive pump "UsbMidiEvt" and the USB MIDI port's
// tasks "MidiTxTask" and "MidiRxTask".
#include "platform/freertos/freertos.h"

#include <cstdint>

struct UsbMidiRxItem {
    uint8_t* buffer;  // from the firmware heap; freed after parsing
    uint32_t length;
};
struct UsbMidiTxItem {
    uint32_t slot;
    uint32_t length;
};

// Creates the objects, brings up the USB function layer, then the tasks.
void UsbMidi_Init(void);
QueueHandle_t UsbMidi_RxQueue(void);
QueueHandle_t UsbMidi_TxQueue(void);
SemaphoreHandle_t UsbMidi_TxDoneSem(void);
SemaphoreHandle_t UsbMidi_TxLock(void);
SemaphoreHandle_t UsbMidi_RxDoneSem(void);
// The receive pump's task (woken by the stack's receive hook).
TaskHandle_t UsbMidi_EvtTask(void);
