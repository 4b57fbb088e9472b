/*
 * Creates the queues, semaphores and two tasks of USB MIDI and hands out the handles through small
 * accessors. UsbMidi_Init has to run before an accessor is of use, as the handles are null until
 * then. The tasks are created last so that they find the objects in place.
 */
#include "panelfw/Core/MIDDLE/Interface/usb_midi.h"

#include "panelfw/Core/midi/midi_usb.h"
#include "panelfw/Core/os.h"

namespace {

QueueHandle_t s_RxQueue;
QueueHandle_t s_TxQueue;
SemaphoreHandle_t s_TxDone;
SemaphoreHandle_t s_TxLock;
SemaphoreHandle_t s_RxDone;

void Check(int32_t r)
{
    // A failed creation parks the caller here for good, so start-up never goes on without the
    // object.
    if (r != kOsOk)
        for (;;)
            OS_Sleep(1000);
}

}  // namespace

// Weak: the USB function layer's own objects replace these where it is linked.
#define WEAK __attribute__((weak))

WEAK void UsbMidi_Init(void)
{
    Check(OS_QueueCreate(&s_RxQueue, 16, sizeof(UsbMidiRxItem)));
    Check(OS_QueueCreate(&s_TxQueue, 16, sizeof(UsbMidiTxItem)));
    Check(OS_SemCreate(&s_TxDone, 1));
    Check(OS_SemCreate(&s_TxLock, 1));
    Check(OS_SemCreate(&s_RxDone, 0));
    OS_TaskCreate(MidiUsb_TxTask, "MidiTxTask", 1024, nullptr, 18, nullptr);  // stops the firmware on failure
    OS_TaskCreate(MidiUsb_RxTask, "MidiRxTask", 1024, nullptr, 27, nullptr);
}

WEAK QueueHandle_t UsbMidi_RxQueue(void) { return s_RxQueue; }
WEAK QueueHandle_t UsbMidi_TxQueue(void) { return s_TxQueue; }
WEAK SemaphoreHandle_t UsbMidi_TxDoneSem(void) { return s_TxDone; }
WEAK SemaphoreHandle_t UsbMidi_TxLock(void) { return s_TxLock; }
