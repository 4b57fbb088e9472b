#pragma once
// Calls into the USB function layer, not built yet: until it lands these
// no-op stand-ins answer what a test sets and count the calls. Also the
// editor calls the MIDI code makes (defined in rig_set.cpp, efx_editor.cpp).
#include <cstdint>

struct MidiPort;

void RigSet_NotifyStateChange(void);
void EfxEditor_NotifyScene(uint32_t scene);
void RigSet_TxFswMode(uint32_t mode, uint32_t status);
void EfxEditor_NotifyProgram(uint32_t patch);
void RigSet_CountBpmRead(void);
void RigSet_TxStompAssign(uint32_t footswitch, uint32_t unit, uint32_t assigned);
void EfxEditor_NotifyParam(uint32_t unit, uint32_t parameter, uint32_t value, const char* text);
void RigSet_TxRoutingAssign(uint32_t function, uint32_t status);

// The USB-MIDI request record of the USB function layer.
struct UsbFuncMidiRequest {
    uint8_t* buffer;
    uint32_t size;
    uint32_t count;
    uint32_t success;
    uint32_t more;
};
// 1 started (completion gives the USB-MIDI done semaphore), 0 refused.
uint32_t UsbFunc_MidiSend(UsbFuncMidiRequest* request);
uint32_t UsbFunc_MidiSendCancel(void);

// Test control: the answer of a query hook by name, calls by name.
void MidiHooks_Set(const char* name, uint32_t value);
uint32_t MidiHooks_Count(const char* name);
// Tests: counts a call of a real function under the name of its row.
void MidiHooks_Note(const char* name);
void MidiHooks_Reset(void);
