#pragma once
// The editor command (system-exclusive 0x64) of fxcore's editor port: its
// sub-commands, the parameter change and the parameter-info scan.
#include <cstdint>

struct MidiPort;
struct EffectPrmInfo;

// One editor command in the port's receive buffer (the dispatcher calls it).
void MidiEfxEditor_Handle(MidiPort* port);

// Module 255: 1 the tuner (value 1 on, 0 off), 2 patch select, 3 an empty
// patch at value, others logged as unsupported; modules 0..13: 0 on/off,
// 1 effect type, p >= 2 parameter p - 2, as the panel's commands do; other
// modules logged.
void MidiEfxEditor_PrmChange(uint32_t module, uint32_t parameter, uint32_t value);

// The editor mode flag (0 off, 1 on).
uint32_t MidiEfxEditor_Mode(void);
void MidiEfxEditor_SetMode(uint32_t on);

// The parameter-info scan over every registered effect through unit 0.
void MidiEfx_ScanBegin(void);
// 0 with the next effect's record, 1 when finished (the scan has ended).
int MidiEfx_ScanNext(EffectPrmInfo* record);
void MidiEfx_ScanEnd(void);
uint32_t MidiEfx_ScanActive(void);
