#pragma once
// The editor application's working commands (system-exclusive 0x64): the
// sub-command table, parameter changes both ways, dumps, fixed replies, the
// tuner, factory inspection frames, screen capture; and the notifications
// the editor port gets when what it shows changes.
#include "panelfw/Core/midi/midi_port.h"

#include <cstdint>

constexpr uint32_t kCaptureChunk = 420;
constexpr uint32_t kCaptureWidth = 320;
constexpr uint32_t kCaptureHeight = 240;
constexpr uint32_t kDisplayRecord = 44;
constexpr uint32_t kDisplayRecordData = 37;

void EfxEditor_Dispatch(MidiPort* port, const uint8_t* message, int32_t count);
void EfxEditor_NotifyParam(uint32_t module, uint32_t parameter, uint32_t value, const char* text);
void EfxEditor_NotifyChain(void);
void EfxEditor_NotifyScene(uint32_t scene);
void EfxEditor_NotifyProgram(uint32_t program);
// 1 when it answered a pending SavePatch of that kind (1 manual store, 2 store to another rig).
uint32_t EfxEditor_SavePatchResult(uint32_t kind, uint32_t ok);
void EfxEditor_ReleaseMomentary(void);
// Test reset: no pending echo, nothing pressed, no capture, no save.
void EfxEditor_Reset(void);

// Frame builders (bytes written).
uint32_t EfxEditor_BuildDisplayRecord(uint8_t out[kDisplayRecord], uint32_t module, uint32_t parameter,
                                      uint32_t value, const char* text);
uint32_t EfxEditor_BuildPrmChange(uint8_t out[15], uint32_t module, uint32_t parameter, uint32_t value);
// Chunk i of a capture of `total` bytes at `pixels` (at most 498 bytes).
uint32_t EfxEditor_BuildCaptureChunk(uint8_t* out, uint32_t display, const uint8_t* pixels, uint32_t total,
                                     uint32_t i);
