#pragma once
// Stand-ins for services of modules that are not built yet and that the patch,
// settings and identity code calls. Each leaves this file when its module lands:
//   PatchChange, PatchChange_Load          the patch change
//   SceneState_Snapshot, SceneSlot_Store, OnOffAssign_Store
//                                          the scene and footswitch copy-back
//   MidiSettingsSet, MidiNotify_ParamChange, MidiNotify_PatchDump   MIDI
//   API_GlobalReload, API_GlobalStoreSync  the command API's settings calls
#include <cstdint>

struct PatchImage;

// Applies the image as patch n: unpacked into g_CurPatch (the empty patch when
// it does not unpack). Returns 0 (nothing queued for saving).
uint32_t PatchChange(const PatchImage* image, uint32_t n, uint32_t prevNo, uint32_t restart, uint32_t notify);
// Loads stored patch n (the empty patch when unreadable), applies it, makes it
// the stored copy and sets LastPatch to n.
uint32_t PatchChange_Load(uint32_t n, uint32_t prevNo, uint32_t restart, uint32_t notify);

void SceneState_Snapshot(void);
void SceneSlot_Store(void);
void OnOffAssign_Store(void);

void MidiSettingsSet(const uint8_t sysExId[4]);
void MidiNotify_ParamChange(uint32_t id, uint32_t index, uint32_t value);
void MidiNotify_PatchDump(uint32_t n);

void API_GlobalReload(void);
void API_GlobalStoreSync(void);
