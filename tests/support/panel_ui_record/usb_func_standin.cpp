/*
 * Gathers the bytes of MIDI sends in one fixed buffer that a test drains, and passes bytes the
 * other way through the receive queue of usb_midi.h. A send gives the transmit semaphore at once,
 * or leaves that to the test when automatic completion is off. Adding and taking bytes run in
 * critical sections so that a take never sees half of a send.
 */
#include "tests/support/panel_ui_record/usb_func_standin.h"

#include "panelfw/Core/hooks/midi_hooks.h"
#include "panelfw/Core/MIDDLE/Interface/usb_midi.h"
#include "panelfw/Core/os.h"

#include <cstring>

namespace {

uint8_t s_Sent[24576];
uint32_t s_SentLen;
uint32_t s_Sends;
uint32_t s_Auto = 1;

}  // namespace

// Weak: the USB function layer replaces these where it is linked.
#define WEAK __attribute__((weak))

WEAK uint32_t UsbFunc_MidiSend(UsbFuncMidiRequest* request)
{
    if (!request || !request->buffer || request->size == 0)
        return 0;
    taskENTER_CRITICAL();
    // Clamped to the free room: with 24000 bytes held, a send of 1000 stores the first 576.
    const uint32_t n = request->size <= sizeof s_Sent - s_SentLen ? request->size : sizeof s_Sent - s_SentLen;
    std::memcpy(s_Sent + s_SentLen, request->buffer, n);
    s_SentLen += n;
    s_Sends++;
    taskEXIT_CRITICAL();
    request->count = request->size;
    request->success = 1;
    if (__atomic_load_n(&s_Auto, __ATOMIC_RELAXED))
        OS_SemGive(UsbMidi_TxDoneSem());
    return 1;
}

WEAK uint32_t UsbFunc_MidiSendCancel(void)
{
    return 1;
}

uint32_t UsbFuncStandin_Take(uint8_t* out, uint32_t room)
{
    taskENTER_CRITICAL();
    const uint32_t n = s_SentLen < room ? s_SentLen : room;
    std::memcpy(out, s_Sent, n);
    // What was not taken moves to the front and stays in order. The two ranges may overlap, hence
    // memmove.
    std::memmove(s_Sent, s_Sent + n, s_SentLen - n);
    s_SentLen -= n;
    taskEXIT_CRITICAL();
    return n;
}

uint32_t UsbFuncStandin_Sends(void)
{
    return __atomic_load_n(&s_Sends, __ATOMIC_RELAXED);
}

void UsbFuncStandin_AutoComplete(uint32_t on)
{
    __atomic_store_n(&s_Auto, on, __ATOMIC_RELAXED);
}

void UsbFuncStandin_Complete(void)
{
    OS_SemGive(UsbMidi_TxDoneSem());
}

int32_t UsbFuncStandin_Receive(const uint8_t* bytes, uint32_t length)
{
    // The item points to a heap copy, so the caller's array need not outlive this call.
    UsbMidiRxItem item = {static_cast<uint8_t*>(OS_Malloc(length)), length};
    if (!item.buffer)
        return -1;
    std::memcpy(item.buffer, bytes, length);
    return OS_QueueSend(UsbMidi_RxQueue(), &item);
}

void UsbFuncStandin_Reset(void)
{
    s_SentLen = 0;
    s_Sends = 0;
    s_Auto = 1;
}
