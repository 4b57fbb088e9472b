#pragma once
// Calls into modules not built yet (the library lists, the USB function
// layer). Until they
// land these no-op stand-ins answer what a test sets and count the calls;
// their issues replace them one by one with the same names.
#include <cstdint>

struct MidiPort;

void RigSet_NotifyStateChange(void);
void EfxEditor_NotifyScene(uint32_t scene);
// The editor's echoes (rig_set.h, efx_editor.h) and the list results: the payload as it came.
void RigSet_TxFswMode(uint32_t mode, uint32_t status);
void EfxEditor_NotifyProgram(uint32_t patch);
void RigSet_CountBpmRead(void);
void RigSet_TxStompAssign(uint32_t footswitch, uint32_t unit, uint32_t assigned);
void EfxEditor_NotifyParam(uint32_t unit, uint32_t parameter, uint32_t value, const char* text);
// 1 when the editor's pending request took the report.
uint32_t EfxList_CategoryAnswer(const uint8_t* report, uint32_t length);
void EfxList_IrResult(const uint8_t* payload, uint32_t length);
void EfxList_NamResult(const uint8_t* payload, uint32_t length);
void EfxList_DazResult(const uint8_t* payload, uint32_t length);
void EfxList_ApplyResult(const uint8_t* payload, uint32_t length);
void EfxList_ChangeResult(const uint8_t* payload, uint32_t length);
void EfxList_SyncResult(const uint8_t* payload, uint32_t length);
void EfxList_UsageDone(const uint8_t* payload, uint32_t length);
void EfxList_UsageData(const uint8_t* payload, uint32_t length);

void RigSet_TxRoutingAssign(uint32_t function, uint32_t status);
void EfxList_EditedChanged(uint32_t edited);
// 1 when the editor's pending request took the answer.
uint32_t EfxList_EditedAnswer(uint32_t edited);
// The editor commands of the library and effect lists (0x54-0x56, 0x58 0x10/0x12/0x14, 0x59, 0x5B,
// 0x5D, 0x5F, 0x63).
void EfxList_Handle(MidiPort* port, const uint8_t* message, int32_t count);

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
