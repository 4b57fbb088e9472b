/*
 * Keeps a local copy of four settings that other tasks can read without a request. Notifications
 * write the copy through MidiSettings_OnNotify, and the getters load it atomically.
 */
#include "panelfw/Core/midi/midi_settings.h"

#include "panelfw/Core/ipc_req.h"

namespace {

uint32_t s_Value[4];  // base channel, in-thru, program-change mode, program-change receive

}  // namespace

void MidiSettings_Init(void)
{
    for (uint32_t id = kMidiListenBaseCh; id <= kMidiListenPcRx; id++) {
        // Cleared before the listener is added, so an early notification is not overwritten with
        // 0.
        __atomic_store_n(&s_Value[id - kMidiListenBaseCh], 0u, __ATOMIC_RELAXED);
        Api_AddListener(id, MidiSettings_OnNotify);
    }
}

// Returns no values; the getters change when the notifications arrive.
void MidiSettings_RequestAll(void)
{
    IpcReq_MidiBaseChGet();
    IpcReq_MidiInThruGet();
    IpcReq_MidiPcModeGet();
    IpcReq_MidiPcRxGet();
}

void MidiSettings_OnNotify(uint32_t id, uint32_t value)
{
    if (id >= kMidiListenBaseCh && id <= kMidiListenPcRx)
        __atomic_store_n(&s_Value[id - kMidiListenBaseCh], value, __ATOMIC_RELAXED);
}

uint32_t MidiSettings_BaseChannel(void) { return __atomic_load_n(&s_Value[0], __ATOMIC_RELAXED); }
uint32_t MidiSettings_InThru(void) { return __atomic_load_n(&s_Value[1], __ATOMIC_RELAXED); }
uint32_t MidiSettings_PcMode(void) { return __atomic_load_n(&s_Value[2], __ATOMIC_RELAXED); }
uint32_t MidiSettings_PcRx(void) { return __atomic_load_n(&s_Value[3], __ATOMIC_RELAXED); }
