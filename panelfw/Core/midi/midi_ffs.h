#pragma once
// The panel's own small file service over system-exclusive 0x60: one fixed
// file of 26 zero bytes ("FLST_SEQ.KT2") and the free space.
#include "panelfw/Core/midi/midi_port.h"

#include <cstdint>

constexpr uint32_t kMidiFfsFileLength = 26;

void MidiFfs_Handle(MidiPort* port, const uint8_t* message, int32_t count);
// Tests: start state.
void MidiFfs_Reset(void);
