/*
 * Carries MIDI over USB in both directions through queues. MidiUsb_RawSend copies bytes into a
 * pool of slots and queues slot number and length; MidiUsb_TxTask sends the items one at a time,
 * each after the previous transfer has completed. Writes and their results are reported to
 * MidiData, which also handles the port's normal send. Pool position and queue clearing are
 * guarded by UsbMidi_TxLock.
 */
#include "panelfw/Core/midi/midi_usb.h"

#include "panelfw/Core/event.h"
#include "panelfw/Core/hooks/midi_hooks.h"
#include "panelfw/Core/MIDDLE/Interface/usb_midi.h"
#include "panelfw/Core/log.h"
#include "panelfw/Core/midi/midi_data.h"
#include "panelfw/Core/os.h"

#include <cstring>

namespace {

constexpr uint32_t kCompleteMs = 100;
constexpr uint32_t kCancelMs = 20;
constexpr uint32_t kUsbMidiStall = 11;

MidiPort s_Port;
uint8_t s_Pool[kMidiUsbSlots][kMidiUsbSlotBytes];
uint32_t s_Next;
UsbFuncMidiRequest s_Request;

int32_t HeldSend(const uint8_t* bytes, uint32_t length)
{
    return MidiData_PortSend(&s_Port, bytes, length);
}

// Pool lock held.
void EmptyQueue()
{
    UsbMidiTxItem item;
    while (OS_QueueReceiveTimeout(UsbMidi_TxQueue(), &item, 0) == kOsOk) {
    }
    s_Next = 0;
}

}  // namespace

MidiPort* MidiUsb_Port(void)
{
    return &s_Port;
}

const uint8_t* MidiUsb_Slot(uint32_t slot)
{
    return s_Pool[slot % kMidiUsbSlots];
}

void MidiUsb_InitPort(void)
{
    MidiPort_Reset(&s_Port, kMidiPortUsb);
    s_Port.flags = 0;
    s_Port.send = HeldSend;
    s_Port.rawSend = MidiUsb_RawSend;
    s_Port.rawHook = nullptr;
    s_Port.largestChunk = 512;
    OS_SemTake(UsbMidi_TxLock(), kOsWaitForever);
    EmptyQueue();
    OS_SemGive(UsbMidi_TxLock());
}

int32_t MidiUsb_RawSend(const uint8_t* bytes, uint32_t length)
{
    if (!bytes)
        return -1;
    for (uint32_t at = 0; at < length; at += kMidiUsbSlotBytes) {
        // 2500 bytes take three slots: 1024, 1024 and 452.
        const uint32_t n = length - at < kMidiUsbSlotBytes ? length - at : kMidiUsbSlotBytes;
        OS_SemTake(UsbMidi_TxLock(), kOsWaitForever);
        // Sixteen waiting items mean every slot is in use, and the next copy would overwrite one
        // still queued.
        const bool overflow = OS_QueueCount(UsbMidi_TxQueue()) > 15;
        if (overflow)
            EmptyQueue();
        const UsbMidiTxItem item = {s_Next, n};
        std::memcpy(s_Pool[s_Next], bytes + at, n);
        s_Next = (s_Next + 1) % kMidiUsbSlots;
        OS_SemGive(UsbMidi_TxLock());
        // The stream to USB ends; outside the pool lock, as the engine's
        // locks come before it.
        if (overflow)
            MidiData_AbortKind(kMidiPortUsb);
        // Counted before it is queued, so the transmit task cannot acknowledge a write that is not
        // yet counted.
        MidiData_CountWrite(kMidiPortUsb, 1);
        OS_QueueSend(UsbMidi_TxQueue(), &item);
    }
    return 0;
}

void MidiUsb_TxTask(void*)
{
    for (;;) {
        UsbMidiTxItem item;
        if (OS_QueueReceive(UsbMidi_TxQueue(), &item) != kOsOk)
            continue;
        // Taking the semaphore claims the transmitter; it becomes free again when a transfer is
        // done.
        if (OS_SemTake(UsbMidi_TxDoneSem(), kCompleteMs) == kOsOk) {
            s_Request = UsbFuncMidiRequest{s_Pool[item.slot % kMidiUsbSlots], item.length, 0, 0, 0};
            if (UsbFunc_MidiSend(&s_Request) == 0) {
                // The transfer did not start, so no completion will follow and the semaphore is
                // given back here.
                OS_SemGive(UsbMidi_TxDoneSem());
                MidiData_Ack(kMidiPortUsb, -1);
            } else {
                MidiData_Ack(kMidiPortUsb, 0);
            }
            continue;
        }
        Log_Print(0, "[MIDI] USB TX complete timeout ( %d ms )", static_cast<int>(kCompleteMs));
        UsbFunc_MidiSendCancel();
        OS_SemTake(UsbMidi_TxDoneSem(), kCancelMs);
        // A late completion could leave the semaphore given. It is emptied and given once, so the
        // next item finds exactly one free transmitter.
        while (OS_SemTryTake(UsbMidi_TxDoneSem()) == kOsOk) {
        }
        OS_SemGive(UsbMidi_TxDoneSem());
        OS_SemTake(UsbMidi_TxLock(), kOsWaitForever);
        EmptyQueue();
        OS_SemGive(UsbMidi_TxLock());
        // Called after the pool lock is released, for the lock order noted in MidiUsb_RawSend.
        MidiData_AbortKind(kMidiPortUsb);
        Event_Post(kEvTypeSystem, 2, kUsbMidiStall, 0, 0);
    }
}

void MidiUsb_RxTask(void*)
{
    for (;;) {
        UsbMidiRxItem item;
        if (OS_QueueReceive(UsbMidi_RxQueue(), &item) != kOsOk)
            continue;
        MidiPort_Receive(&s_Port, item.buffer, item.length);
        // The task owns the buffer once it is received. The parser copies what it keeps into the
        // port, so it can be freed here.
        OS_Free(item.buffer);
    }
}
