#pragma once
// The MIDI device identity: the system-exclusive id word of the device
// identity file, and the two locks of the MIDI side.
#include <cstdint>

#include <semaphore.h>

// Start-up: creates the send lock and the editor tick lock (count 1 each),
// copies the identity's system-exclusive id word into the device-id word.
void MidiDeviceIdInit(void);
// Copies *word into the device-id word (the identity loader calls it).
void MidiDeviceIdSet(const uint32_t* word);
// The device-id word; its low byte is the device byte of system-exclusive replies.
uint32_t MidiDeviceIdGet(void);
const uint32_t* MidiDeviceIdRef(void);

// Serialises every message written into a MIDI port's transmit buffer.
sem_t* MidiDeviceId_SendLock(void);
// Guards the editor time-out counter.
sem_t* MidiDeviceId_TickLock(void);
