#pragma once
// The editor calls the MIDI code makes (defined in rig_set.cpp, efx_editor.cpp)
// and the USB function layer's calls (usb_func.h). Tests that link neither
// link stand-ins that answer what a test sets and count the calls
// (tests/support/panel_ui_record/midi_hooks_standin.h).
#include "panelfw/Core/MIDDLE/Interface/usb_func.h"

#include <cstdint>

struct MidiPort;

void RigSet_NotifyStateChange(void);
void EfxEditor_NotifyScene(uint32_t scene);
void RigSet_TxFswMode(uint32_t mode, uint32_t status);
void EfxEditor_NotifyProgram(uint32_t patch);
void RigSet_CountBpmRead(void);
void RigSet_CountRigVolumeRead(void);
void RigSet_CountSceneVolumeRead(uint32_t scene);
void RigSet_TxStompAssign(uint32_t footswitch, uint32_t unit, uint32_t assigned);
void EfxEditor_NotifyParam(uint32_t unit, uint32_t parameter, uint32_t value, const char* text);
void RigSet_TxRoutingAssign(uint32_t function, uint32_t status);
