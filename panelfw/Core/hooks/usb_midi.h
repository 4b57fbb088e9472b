#pragma once
// The USB-MIDI task objects (a stand-in until the USB function layer lands:
// no "UsbMidiEvt", received bytes come from the double): the receive and transmit queues, the completion
// and pool semaphores and the tasks "MidiTxTask" and "MidiRxTask".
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

void UsbMidi_Init(void);
QueueHandle_t UsbMidi_RxQueue(void);
QueueHandle_t UsbMidi_TxQueue(void);
SemaphoreHandle_t UsbMidi_TxDoneSem(void);
SemaphoreHandle_t UsbMidi_TxLock(void);
