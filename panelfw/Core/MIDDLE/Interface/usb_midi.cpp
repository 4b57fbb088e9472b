/*
 * Sets up the USB-MIDI queues, semaphores and tasks and runs the receive side. A notification
 * wakes EvtTask, whose Pump requests bytes from the USB function layer, waits for completion and
 * queues a heap copy. UsbMidi_Init creates the semaphores before it starts that layer, whose task
 * gives them through the accessors at the end.
 */
#include "panelfw/Core/MIDDLE/Interface/usb_midi.h"

#include "panelfw/Core/MIDDLE/Interface/usb_func.h"
#include "panelfw/Core/MIDDLE/Interface/usb_function.h"
#include "panelfw/Core/log.h"
#include "panelfw/Core/midi/midi_usb.h"
#include "panelfw/Core/os.h"
#include "platform/freertos/platform_halt.h"

#include <cstring>

namespace {

constexpr uint32_t kRxBytes = 1024;
constexpr uint32_t kRxCompleteMs = 200;
constexpr uint32_t kAllocRetryMs = 5;

QueueHandle_t s_RxQueue;
QueueHandle_t s_TxQueue;
SemaphoreHandle_t s_TxDone;
SemaphoreHandle_t s_TxLock;
SemaphoreHandle_t s_RxDone;
TaskHandle_t s_Evt;

// Static because a receive that timed out in Pump may still be written later by the USB task.
uint8_t s_RxBuffer[kRxBytes];
UsbFuncMidiRequest s_RxRequest;

void Check(bool ok, const char* what)
{
    if (!ok)
        Platform_Halt(what);
}

// One round of the receive pump.
void Pump()
{
    uint8_t ready = 0;
    UsbFunc_MidiIsReady(&ready);
    if (!ready)
        return;
    s_RxRequest = UsbFuncMidiRequest{s_RxBuffer, kRxBytes, 0, 0, 0};
    // Discards the completion of an earlier, timed-out receive, which would otherwise pass for
    // this one.
    while (xSemaphoreTake(s_RxDone, 0) == pdPASS) {
    }
    if (!UsbFunc_MidiReceive(&s_RxRequest))
        return;
    if (xSemaphoreTake(s_RxDone, pdMS_TO_TICKS(kRxCompleteMs)) != pdPASS) {
        Log_Print(0, "[MIDI] USB RX complete timeout ( %d ms )", static_cast<int>(kRxCompleteMs));
        return;
    }
    if (!s_RxRequest.success || s_RxRequest.count == 0)
        return;
    const uint32_t n = s_RxRequest.count;
    uint8_t* p;
    // The bytes have already left the stack, so the task retries until memory is free instead of
    // losing them.
    while ((p = static_cast<uint8_t*>(OS_Malloc(n))) == nullptr)
        vTaskDelay(pdMS_TO_TICKS(kAllocRetryMs));
    std::memcpy(p, s_RxBuffer, n);
    const UsbMidiRxItem item = {p, n};
    // The heap block goes to the receiver with the item. A full queue of 16 blocks here and so
    // holds back further receives.
    xQueueSendToBack(s_RxQueue, &item, portMAX_DELAY);
}

void EvtTask(void*)
{
    for (;;) {
        // Clears the whole count, so several notifications during one Pump lead to a single
        // further round.
        ulTaskNotifyTake(pdTRUE, portMAX_DELAY);
        Pump();
    }
}

}  // namespace

void UsbMidi_Init(void)
{
    Check(OS_QueueCreate(&s_RxQueue, 16, sizeof(UsbMidiRxItem)) == kOsOk, "UsbMidi_Init: rx queue");
    Check(OS_QueueCreate(&s_TxQueue, 16, sizeof(UsbMidiTxItem)) == kOsOk, "UsbMidi_Init: tx queue");
    Check(OS_SemCreate(&s_TxDone, 1) == kOsOk, "UsbMidi_Init: tx done");
    Check(OS_SemCreate(&s_TxLock, 1) == kOsOk, "UsbMidi_Init: tx lock");
    Check(OS_SemCreate(&s_RxDone, 0) == kOsOk, "UsbMidi_Init: rx done");
    usb_func_hw_init();
    usb_func_init();
    xTaskCreate(EvtTask, "UsbMidiEvt", 1024, nullptr, 27, &s_Evt);
    Check(s_Evt != nullptr, "UsbMidi_Init: UsbMidiEvt");
    OS_TaskCreate(MidiUsb_TxTask, "MidiTxTask", 1024, nullptr, 18, nullptr);  // stops the firmware on failure
    OS_TaskCreate(MidiUsb_RxTask, "MidiRxTask", 1024, nullptr, 27, nullptr);
}

QueueHandle_t UsbMidi_RxQueue(void) { return s_RxQueue; }
QueueHandle_t UsbMidi_TxQueue(void) { return s_TxQueue; }
SemaphoreHandle_t UsbMidi_TxDoneSem(void) { return s_TxDone; }
SemaphoreHandle_t UsbMidi_TxLock(void) { return s_TxLock; }
SemaphoreHandle_t UsbMidi_RxDoneSem(void) { return s_RxDone; }
TaskHandle_t UsbMidi_EvtTask(void) { return s_Evt; }
