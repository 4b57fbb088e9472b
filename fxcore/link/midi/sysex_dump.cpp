// The editor port's patch-dump buffer and dump framing.
#include "fxcore/link/midi/sysex_dump.h"

#include "common/formats/device_ids.h"
#include "common/sysex_codec.h"
#include "fxcore/chain/patch/patch_file.h"
#include "fxcore/link/midi/midi_port.h"

#include <cstdio>

namespace {
// Holds the one patch image that dumps and receptions share, and writes the parts of a message
// around it; head and pack return the index where the caller goes on writing, and the send reports
// failure only in the log.
alignas(PatchImage) uint8_t s_Dump[kSysExPatchBytes];
}  // namespace

uint8_t* SysExDump_Buffer(void)
{
    return s_Dump;
}

uint32_t SysExDump_Head(MidiPort* p)
{
    p->tx[0] = 0xF0;
    p->tx[1] = MidiManufacturerId;
    p->tx[2] = 0x00;
    p->tx[3] = static_cast<uint8_t>(MidiPort_DeviceWord() & 0xFF);
    return 4;
}

uint32_t SysExDump_Pack(MidiPort* p, uint32_t at, bool checksum)
{
    at += SysEx_PackMsb(p->tx + at, s_Dump, kSysExPatchBytes);
    if (checksum) {
        // The checksum covers the unpacked image and takes five 7-bit bytes.
        SysEx_Encode32(SysEx_DumpCrc(s_Dump, kSysExPatchBytes), p->tx + at);
        at += 5;
    }
    return at;
}

void SysExDump_Send(MidiPort* p, uint32_t length, const char* name)
{
    if (MidiPort_SendTx(p, length) != 0)
        std::printf("[MIDI] %s 送信失敗\n", name);
}
