#pragma once
// The one patch-dump buffer of the editor port's dumps and receptions, and the
// framing of a dump message around it. The callers hold the port's send lock
// while they use the buffer.
#include <cstdint>

struct MidiPort;

// kSysExPatchBytes bytes, aligned for a PatchImage.
uint8_t* SysExDump_Buffer(void);
// F0 M 00 D into the transmit buffer; the bytes written.
uint32_t SysExDump_Head(MidiPort* port);
// The packed dump buffer (and its checksum) at port->tx + at; the new end.
uint32_t SysExDump_Pack(MidiPort* port, uint32_t at, bool checksum);
// Sends length bytes of the transmit buffer; a failure prints name.
void SysExDump_Send(MidiPort* port, uint32_t length, const char* name);
