// Patch-dump messages of the editor port.
#include "fxcore/link/midi/midi_tx.h"

#include "common/sysex_codec.h"
#include "fxcore/chain/patch/patch_data.h"
#include "fxcore/chain/patch/patch_file.h"
#include "fxcore/chain/patch/patch_store.h"
#include "fxcore/link/midi/midi_port.h"
#include "fxcore/link/midi/sysex_dump.h"

#include <cstring>
#include <initializer_list>

// Builds patch dumps in the port's transmit buffer: an image goes into the shared dump buffer,
// then head, command bytes, packed image and closing F7 are appended through a running index and
// sent. The first two senders hold the send lock from before the dump buffer is filled until the
// message is sent, so another message under that lock cannot overwrite either buffer. The third
// leaves the locking and filling to its caller.
void MIDI_Tx_PatchDataDump(MidiPort* p, uint32_t patch)
{
    if (!p->send || patch > 199)
        return;
    MidiPort_SendLock();
    PatchLoad(patch, reinterpret_cast<PatchImage*>(SysExDump_Buffer()));
    uint32_t at = SysExDump_Head(p);
    // Patch 137 goes out as 13 and 7, since a data byte inside a system-exclusive message must
    // stay below 128.
    const uint8_t head[6] = {0x08, static_cast<uint8_t>(patch / 10), 0x00, static_cast<uint8_t>(patch % 10), 0x74, 0x4A};
    std::memcpy(p->tx + at, head, 6);
    at = SysExDump_Pack(p, at + 6, true);
    p->tx[at++] = 0xF7;
    SysExDump_Send(p, at, "MIDI_Tx_PatchDataDump");
    MidiPort_SendUnlock();
}

void MIDI_Tx_EditBuffer(MidiPort* p)
{
    if (!p->send)
        return;
    MidiPort_SendLock();
    Pack(SysExDump_Buffer(), &g_CurPatch);
    uint32_t at = SysExDump_Head(p);
    p->tx[at++] = 0x28;
    at = SysExDump_Pack(p, at, false);
    p->tx[at++] = 0xF7;
    SysExDump_Send(p, at, "MIDI_Tx_EditBuffer");
    MidiPort_SendUnlock();
}

// The caller holds the send lock with the image in the dump buffer.
void s_MIDI_Tx_AdvancedPatchDataDump_Body(MidiPort* p, uint32_t a, uint32_t b, uint32_t c)
{
    uint32_t at = SysExDump_Head(p);
    p->tx[at++] = 0x45;
    for (uint32_t v : {a, b, c}) {
        SysEx_Encode14(v, p->tx + at);
        at += 2;
    }
    p->tx[at++] = 0x74;
    p->tx[at++] = 0x4A;
    at = SysExDump_Pack(p, at, true);
    p->tx[at++] = 0xF7;
    SysExDump_Send(p, at, "s_MIDI_Tx_AdvancedPatchDataDump_Body");
}
