// fxcore's MIDI ports and their byte parser.
#include "fxcore/link/midi/midi_port.h"

#include "common/formats/device_ids.h"
#include "fxcore/link/midi/midi_device_id.h"

#include <atomic>
#include <cstring>
#include <mutex>

// Turns incoming bytes into MIDI messages and sends outgoing ones, for three ports that each own
// their buffers and handlers. MidiPort_Parse feeds OneByte, which collects a message in rx and
// calls the handler chosen by its status. Senders fill tx under one semaphore shared by all ports
// and pass it to MidiPort_SendTx, which takes no lock itself. Set up a port before feeding it, as
// the set-up clears its state and handlers.
MidiPort g_MidiPortA;
MidiPort g_MidiPortB;
MidiPort g_MidiPortNotify;

namespace {


constexpr int32_t kRxLimit = static_cast<int32_t>(kMidiPortBuffer) - 1;  // 16,383

// The command side's receivers (MidiPort_Set*Handler).
std::atomic<MidiPortHandler> s_SysEx{nullptr};
std::atomic<MidiPortPrmChange> s_PrmChange{nullptr};

void Empty(MidiPort*) {}

// Reports success, so a port that uses it still has its messages built in full, unlike one with a
// null send.
int SendNothing(const uint8_t*, uint32_t)
{
    return 0;
}

// Control change: controllers 0 and 32 select the bank.
void BankSelect(MidiPort* p)
{
    if (p->rx[1] == 0)
        p->bankMsb = p->rx[2];
    else if (p->rx[1] == 32)
        p->bankLsb = p->rx[2];
}

void ProgramChange(MidiPort* p)
{
    // A bank sent in the MSB alone is taken as it is: MSB 5 with LSB 0 means bank 5, not 640, and
    // program 3 then selects patch 53.
    const uint32_t bank = p->bankMsb != 0 && p->bankLsb == 0 ? p->bankMsb : p->bankLsb + 128 * p->bankMsb;
    const uint32_t patch = bank * 10 + p->rx[1];
    const MidiPortPrmChange change = s_PrmChange.load();
    if (patch < 200 && change)
        change(255, 0, patch);
}

// Port B's system-exclusive handler: the registered one, if any.
void SysExUp(MidiPort* p)
{
    if (const MidiPortHandler h = s_SysEx.load())
        h(p);
}

// Used when the port has no system-exclusive handler. It answers an identity request and stores
// the fields of an identity reply, which must have at least 14 bytes as rx is read up to index 13.
void Universal(MidiPort* p)
{
    if (p->rx[3] == 0x06 && p->rx[4] == 0x01) {
        MidiPort_SendIdentity(p);
    } else if (p->rx[3] == 0x06 && p->rx[4] == 0x02 && p->rxCount >= 14) {
        std::memcpy(p->remoteFamily, p->rx + 6, 2);
        std::memcpy(p->remoteModel, p->rx + 8, 2);
        std::memcpy(p->remoteVersion, p->rx + 10, 4);
    }
}

void OneByte(MidiPort* p, uint8_t c)
{
    // Real-time bytes may arrive in the middle of another message, so they leave its state
    // untouched.
    if (c >= 0xF8)
        return;
    if (c >= 0x80 && c < 0xF0) {
        const uint8_t hi = c & 0xF0;
        // Program change and channel pressure carry one data byte, the others two. A new status
        // byte abandons an unfinished message.
        p->expected = hi == 0xC0 || hi == 0xD0 ? 2 : 3;
        p->status = c;
        p->rx[0] = c;
        p->rxCount = 1;
        return;
    }
    if (c == 0xF0) {
        p->status = 0xF0;
        p->rx[0] = 0xF0;
        p->rxCount = 1;
        // Zero means no fixed length: the message runs until F7.
        p->expected = 0;
        return;
    }
    if (c == 0xF6) {
        p->rxCount = 0;
        p->status = 0;
        return;
    }
    if (c == 0xF7) {
        if (p->rxCount < kRxLimit)
            p->rx[p->rxCount++] = 0xF7;
        // Data bytes after the end are then ignored until a new status arrives.
        p->status = 0;
        MidiPortHandler sysex = p->handler[7];
        if (p->rxCount > 1 && p->rx[1] == 0x7E) {
            if (sysex)
                sysex(p);
            else
                Universal(p);
        } else if (p->rxCount > 1 && p->rx[1] == MidiManufacturerId) {
            if (sysex)
                sysex(p);
        }
        return;
    }
    if (c >= 0xF0)
        return;  // F1..F5
    if (p->status < 0x80)
        return;
    if (p->rxCount < kRxLimit)
        p->rx[p->rxCount++] = c;
    if (p->expected != 0 && static_cast<uint32_t>(p->rxCount) >= p->expected) {
        // The table starts at status 0x80: 0x90 uses handler 1, 0xB0 handler 3 and 0xC0 handler 4.
        MidiPortHandler h = p->handler[(p->status >> 4) - 8];
        if (h)
            h(p);
        // Keeps the status byte for running status: 90 3C 40 3E 40 calls the handler twice.
        p->rxCount = 1;
    }
}

}  // namespace

void MidiPort_SendLock(void)
{
    // sem_wait also returns when a signal interrupts it, so it is repeated until the semaphore is
    // really held.
    while (sem_wait(MidiDeviceId_SendLock()) != 0) {
    }
}

void MidiPort_SendUnlock(void)
{
    sem_post(MidiDeviceId_SendLock());
}

uint32_t MidiPort_DeviceWord(void)
{
    return MidiDeviceIdGet();
}

void MidiPort_Init(MidiPort* port)
{
    std::memset(port, 0, sizeof *port);
    std::memcpy(port->version, "-.--", 4);
}

void MidiPort_SetSysExHandler(MidiPortHandler handler)
{
    s_SysEx.store(handler);
}

void MidiPort_SetPrmChangeHandler(MidiPortPrmChange handler)
{
    s_PrmChange.store(handler);
}

// Leaves handler 7 null, so universal messages on this port reach the built-in identity code.
void MidiPort_SetupA(void)
{
    MidiPort* p = &g_MidiPortA;
    MidiPort_Init(p);
    p->handler[0] = Empty;
    p->handler[1] = Empty;
    p->handler[3] = BankSelect;
    p->handler[4] = ProgramChange;
    for (auto& cb : p->callback)
        cb = Empty;
    p->send = SendNothing;
}

void MidiPort_SetupB(void)
{
    MidiPort* p = &g_MidiPortB;
    MidiPort_Init(p);
    p->handler[3] = BankSelect;
    p->handler[4] = ProgramChange;
    // This also receives the universal messages, so the built-in identity code is not used on port
    // B.
    p->handler[7] = SysExUp;
    p->send = SendNothing;
}

// The state stays in the port, so a message may be split over several calls. Null bytes are
// ignored.
void MidiPort_Parse(MidiPort* port, const uint8_t* bytes, uint32_t count)
{
    for (uint32_t i = 0; bytes && i < count; ++i)
        OneByte(port, bytes[i]);
}

void MidiPort_FeedA(const uint8_t* bytes, uint32_t count)
{
    MidiPort_Parse(&g_MidiPortA, bytes, count);
}

void MidiPort_PutRxByte(MidiPort* port, uint8_t byte)
{
    if (port->rxCount <= kRxLimit - 1)
        port->rx[port->rxCount++] = byte;
}

// The caller must hold the send lock. Any failure of the port's send function becomes -1.
int MidiPort_SendTx(MidiPort* port, uint32_t length)
{
    if (!port->send || length > kMidiPortBuffer)
        return -1;
    return port->send(port->tx, length) == 0 ? 0 : -1;
}

void MidiPort_SendNoteOn(MidiPort* port, uint32_t channel, uint32_t note, uint32_t velocity)
{
    MidiPort_SendChannel(port, 3, channel, note, velocity);
}

// Kind 0 is a control change, 1 a program change and 3 a note on; others are ignored. Channel 0 is
// MIDI channel 1. The lock is taken here, so a caller must not already hold it.
void MidiPort_SendChannel(MidiPort* port, uint32_t kind, uint32_t channel, uint32_t d1, uint32_t d2)
{
    if (!port->send || kind == 2 || kind > 3)
        return;
    const uint8_t n = static_cast<uint8_t>(channel & 0x0F);
    MidiPort_SendLock();
    uint32_t len = 3;
    port->tx[1] = static_cast<uint8_t>(d1 & 0x7F);
    port->tx[2] = static_cast<uint8_t>(d2 & 0x7F);
    if (kind == 0) {
        port->tx[0] = static_cast<uint8_t>(0xB0 | n);
    } else if (kind == 1) {
        port->tx[0] = static_cast<uint8_t>(0xC0 | n);
        len = 2;
    } else {
        port->tx[0] = static_cast<uint8_t>(0x90 | n);
    }
    MidiPort_SendTx(port, len);
    MidiPort_SendUnlock();
}

void MidiPort_SendIdentity(MidiPort* port)
{
    if (!port->send)
        return;
    MidiPort_SendLock();
    const uint32_t w = MidiPort_DeviceWord();
    uint8_t* t = port->tx;
    const uint8_t head[6] = {0xF0, 0x7E, 0x00, 0x06, 0x02, MidiManufacturerId};
    std::memcpy(t, head, 6);
    // The device word goes out with its low byte first.
    for (int i = 0; i < 4; ++i)
        t[6 + i] = static_cast<uint8_t>(w >> (8 * i));
    for (int i = 0; i < 4; ++i)
        t[10 + i] = static_cast<uint8_t>(port->version[i] & 0x7F);
    t[14] = 0xF7;
    MidiPort_SendTx(port, 15);
    MidiPort_SendUnlock();
}

// Two 7-bit halves, low one first: bytes 05 and 01 give 5 + 128 = 133.
uint32_t MidiPort_RemoteFamily(const MidiPort* port)
{
    return static_cast<uint32_t>(port->remoteFamily[0] & 0x7F) | static_cast<uint32_t>(port->remoteFamily[1] & 0x7F) << 7;
}

uint32_t MidiPort_RemoteModel(const MidiPort* port)
{
    return static_cast<uint32_t>(port->remoteModel[0] & 0x7F) | static_cast<uint32_t>(port->remoteModel[1] & 0x7F) << 7;
}

void MidiPort_SetFlags(MidiPort* port, uint32_t bits)
{
    port->flags |= bits;
}

void MidiPort_ClearFlags(MidiPort* port, uint32_t bits)
{
    port->flags &= ~bits;
}

// Gives 2 for port B, not 1, so test it against zero.
uint32_t MidiPort_IsEditor(const MidiPort* port)
{
    return port == &g_MidiPortB ? 2u : 0u;
}

uint32_t MidiPort_IsEditorWhen(const MidiPort* port, uint32_t mode)
{
    return mode == 2 && port == &g_MidiPortB ? 1u : 0u;
}
