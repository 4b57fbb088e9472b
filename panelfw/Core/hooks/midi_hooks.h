#pragma once
// Calls into Parts not built yet (file access over SysEx, PlayStudio,
// NamCapture, the library lists, the USB function layer). Until they
// land these no-op stand-ins answer what a test sets and count the calls;
// their issues replace them one by one with the same names.
#include <cstdint>

struct MidiPort;

void FileTransferSysEx_Handle(MidiPort* port, const uint8_t* message, int32_t count);
uint32_t PlayStudio_IsActive(void);
void PlayStudio_ExitByDisconnect(void);
// The editor commands of PlayStudio (0x53), NamCapture (0x57) and the
// library and effect lists (0x54-0x56, 0x58 0x10/0x12/0x14, 0x59, 0x5B,
// 0x5D, 0x5F, 0x63).
void PlayStudio_Handle(MidiPort* port, const uint8_t* message, int32_t count);
void NamCapture_Handle(MidiPort* port, const uint8_t* message, int32_t count);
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
void MidiHooks_Reset(void);
