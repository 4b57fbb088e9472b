#pragma once
// Editor notifications of fxcore's MIDI side: after a patch, unit or scene
// change, a system-exclusive message for the notification port. Each first
// asks whether a MIDI port is active; in this system none is, so nothing is
// built (editors hear from the panel firmware instead).
#include <cstdint>

// PrmChange (F0 M 00 6E 64 20 flag module parameter value*5 F7).
void MidiNotify_ParamChange(uint32_t module, uint32_t parameter, uint32_t value);
// PrmChange (100, 0, level): the patch level.
void MidiNotify_PatchLevel(uint32_t level);
// After a patch change: nothing, then the program as bank select and program change.
void MidiNotify_Reserved(void);
void MidiNotify_ProgramChange(uint32_t patch);
// The advanced dump of the patch.
void MidiNotify_PatchDump(uint32_t patch);
// The edit buffer dump (code 0x12) with the argument byte: 10,973 bytes.
void MidiNotify_EditBufferDump(uint32_t argument);
// F0 M 00 6E 64 code F7.
void MidiNotify_Code(uint8_t code);
// PrmChange (100, 0x39 + k, patch-wide word 17 + k), k 0..4.
void MidiNotify_PatchWord(uint32_t k);

// 1 when a MIDI port is active (never in this system).
uint32_t MidiNotify_PortActive(void);

// The change queue: 1,171 entries of {module, parameter, value, spare}.
constexpr uint32_t kMidiChangeQueueSize = 1171;
struct MidiChange {
    uint32_t module, parameter, value, spare;
};
void MidiNotify_QueuePush(uint32_t module, uint32_t parameter, uint32_t value);
// The next change to deliver: 1 with it, 0 when none is left. Only the newest
// value of each (module, parameter) is delivered; module 100 parameter 1 and
// modules 90 to 92 are counted per parameter and held back after more than
// three repeats in a row.
int MidiNotify_QueuePop(MidiChange* out);
// 1 when a later entry has the module and parameter of the one at the read index.
int MidiNotify_QueueHasLater(void);
void MidiNotify_QueueReset(void);
// Clears the repeat counters (start-up).
void MidiNotify_QueueClearCounters(void);
