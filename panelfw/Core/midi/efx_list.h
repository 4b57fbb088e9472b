#pragma once
// The editor's library and effect-list commands (0x54-0x56, 0x58 0x10/0x12/
// 0x14, 0x59, 0x5B, 0x5D, 0x5F, 0x63): requests go to fxcore; its results come
// back as frames to the port that asked. No list data is kept here.
#include "panelfw/Core/midi/midi_port.h"

#include <cstdint>

constexpr uint32_t kEfxListChangeMax = 476;  // change payload bytes fxcore takes
constexpr uint32_t kEfxListCategoryAnswer = 344;

void EfxList_Handle(MidiPort* port, const uint8_t* message, int32_t count);

void EfxList_IrResult(uint32_t code, int32_t slot, uint32_t reg, uint32_t missing);
void EfxList_NamResult(uint32_t code, int32_t slot, uint32_t reg, uint32_t missing);
void EfxList_DazResult(uint32_t code, int32_t slot, uint32_t reg, uint32_t missing);
void EfxList_ApplyResult(uint32_t code, int32_t second, uint32_t reg, uint32_t missing);
void EfxList_ChangeResult(uint32_t code, int32_t idx, uint32_t reg, uint32_t missing);
void EfxList_SyncResult(uint32_t code, uint32_t updated, int32_t idx);
void EfxList_UsageDone(uint32_t code, uint32_t size);
void EfxList_UsageData(uint32_t offset, const uint8_t* data, uint32_t length);
// 1 when a pending 0x59 or 0x63 took the 344-byte answer.
uint32_t EfxList_CategoryAnswer(const uint8_t* answer, uint32_t length);
// 1 when it answered a pending 0x5F.
uint32_t EfxList_EditedAnswer(uint32_t edited);
void EfxList_EditedChanged(uint32_t edited);

// Frame builders (bytes written).
uint32_t EfxList_BuildResult(uint8_t out[15], uint8_t sub, uint8_t kind, uint32_t code, int32_t a, uint32_t b,
                             uint32_t c);
uint32_t EfxList_BuildSyncResult(uint8_t out[12], uint32_t code, uint32_t updated, int32_t idx);
// Tests: no remembered ports, no overlay.
void EfxList_Reset(void);
