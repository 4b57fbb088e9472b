#pragma once
// Stand-ins for services of modules that are not built yet and that the patch,
// settings and identity code calls. Each leaves this file when its module lands:
//   MidiNotify_ParamChange, MidiNotify_PatchDump,
//   MidiNotify_PatchLevel                  MIDI
//   API_Ipc_NotifyPatchSelected            the command API's patch notifications
#include <cstdint>

void MidiNotify_ParamChange(uint32_t id, uint32_t index, uint32_t value);
void MidiNotify_PatchDump(uint32_t n);
// The patch level reported to active MIDI editors.
void MidiNotify_PatchLevel(uint32_t level);

// Weak: the patch-selected notifications of the command API (the link's own
// sender replaces it).
void API_Ipc_NotifyPatchSelected(uint32_t patch);
