#pragma once
// The editor port's patch-dump messages: a stored patch, the edit buffer and
// the body of the advanced dump.
#include <cstdint>

struct MidiPort;

// The stored patch (0..199; others are ignored): F0 M 00 D 08, bank, 00,
// program, 74 4A, the packed patch, its checksum, F7.
void MIDI_Tx_PatchDataDump(MidiPort* port, uint32_t patch);
// The edit buffer: F0 M 00 D 28, the packed patch, F7 (no checksum).
void MIDI_Tx_EditBuffer(MidiPort* port);
// F0 M 00 D 45, a, b, c as 14-bit pairs, 74 4A, the packed dump buffer, its
// checksum, F7. The caller holds the send lock with the image in the dump buffer.
void s_MIDI_Tx_AdvancedPatchDataDump_Body(MidiPort* port, uint32_t a, uint32_t b, uint32_t c);
