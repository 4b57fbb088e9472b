// The USB-MIDI event packet codec.
#include "panelfw/usb/usb_midi_codec.h"

#include <cstring>

namespace {

// One status byte, the length of its message including that byte, and the code for the low half of
// packet byte 0.
struct StatusRow {
    uint8_t status;
    uint8_t length;
    uint8_t cin;
};
const StatusRow kRows[17] = {
    {0x80, 3, 0x8}, {0x90, 3, 0x9}, {0xA0, 3, 0xA}, {0xB0, 3, 0xB}, {0xC0, 2, 0xC}, {0xD0, 2, 0xD},
    {0xE0, 3, 0xE}, {0xF1, 2, 0x2}, {0xF2, 3, 0x3}, {0xF3, 2, 0x2}, {0xF6, 1, 0x5}, {0xF8, 1, 0xF},
    {0xFA, 1, 0xF}, {0xFB, 1, 0xF}, {0xFC, 1, 0xF}, {0xFE, 1, 0xF}, {0xFF, 1, 0xF},
};
// Indexed by the low half of packet byte 0; gives how many of the next three bytes are MIDI data.
const uint8_t kCinBytes[16] = {0, 0, 2, 3, 3, 1, 2, 3, 3, 3, 3, 3, 2, 2, 3, 1};

UsbMidiEncoderState s_Enc[2];
uint32_t s_Ports = 1;

bool RealTime(uint8_t b)
{
    return b == 0xF8 || b == 0xFA || b == 0xFB || b == 0xFC || b == 0xFE || b == 0xFF;
}

uint8_t Find(uint8_t s)
{
    // Channel statuses carry the channel in their low half, so 0x93 is looked up as 0x90. From
    // 0xF0 up the whole byte must match.
    const uint8_t key = s < 0xF0 ? static_cast<uint8_t>(s & 0xF0) : s;
    for (uint8_t i = 0; i < 17; i++) {
        if (kRows[i].status == key)
            return i;
    }
    return 0xFF;
}

void Emit(const UsbMidiEncoderState& e, uint8_t* packet)
{
    std::memcpy(packet, e.packet, 4);
}

int32_t Start(UsbMidiEncoderState& e, uint32_t port, uint8_t s, uint8_t* packet)
{
    // Overwrites whatever was being collected, so a new status byte abandons an incomplete
    // message.
    e.packet[0] = static_cast<uint8_t>(port * 16);
    e.packet[1] = s;
    e.packet[2] = e.packet[3] = 0;
    e.fill = 1;
    e.mode = 0;
    e.expected = 0;
    e.status = s;
    e.tableIndex = 0xFF;
    if (s == 0xF0) {
        e.mode = 2;
        e.packet[0] = static_cast<uint8_t>(port * 16 + 4);
        return kUsbMidiTaken;
    }
    if (s >= 0x80 && s <= 0xEF) {
        e.tableIndex = Find(s);
        // Kept after the message is finished, so that later data bytes without a status can reuse
        // it.
        e.runningStatus = s;
    } else if (s == 0xF1 || s == 0xF2 || s == 0xF3 || s == 0xF6) {
        e.tableIndex = Find(s);
    } else {
        e.fill = 0;
        return kUsbMidiTaken;  // undefined or stray: dropped, the message given up
    }
    const StatusRow& r = kRows[e.tableIndex];
    // The port goes in the high half: 0x93 on port 1 gives 16 + 9 = 0x19.
    e.packet[0] = static_cast<uint8_t>(port * 16 + r.cin);
    e.expected = r.length;
    // The status is the whole message, so it goes out now and the mode stays idle.
    if (r.length == 1) {
        Emit(e, packet);
        return kUsbMidiPacket;
    }
    e.mode = 1;
    return kUsbMidiTaken;
}

}  // namespace

void UsbMidi_SetEncoderPorts(uint32_t ports)
{
    s_Ports = ports >= 1 && ports <= 2 ? ports : 1;
}

void UsbMidi_ResetEncoders(void)
{
    for (uint32_t p = 0; p < s_Ports; p++) {
        s_Enc[p] = UsbMidiEncoderState{};
        // Zero would be a valid row of kRows, so none needs its own value.
        s_Enc[p].tableIndex = 0xFF;
    }
}

const UsbMidiEncoderState* UsbMidi_EncoderState(uint32_t port)
{
    return port < 2 ? &s_Enc[port] : nullptr;
}

int32_t UsbMidi_Encode(uint32_t port, uint8_t b, uint8_t* packet)
{
    if (port >= s_Ports || !packet)
        return kUsbMidiBadPort;
    UsbMidiEncoderState& e = s_Enc[port];
    // A real-time byte may fall inside another message. It gets its own packet and leaves the
    // collected state untouched.
    if (RealTime(b)) {
        packet[0] = static_cast<uint8_t>(port * 16 + 0xF);
        packet[1] = b;
        packet[2] = packet[3] = 0;
        return kUsbMidiPacket;
    }
    if (e.mode == 2) {
        if (b < 0x80) {
            // The first packet also holds the 0xF0: F0 01 02 gives 04 F0 01 02. Then fill returns
            // to 0 and the following packets take three data bytes each.
            e.packet[1 + e.fill++] = b;
            if (e.fill < 3)
                return kUsbMidiTaken;
            Emit(e, packet);
            e.packet[1] = e.packet[2] = e.packet[3] = 0;
            e.fill = 0;
            return kUsbMidiPacket;
        }
        if (b == 0xF7) {
            e.packet[1 + e.fill++] = b;
            // With the end byte counted, fill is 1, 2 or 3 and the low half becomes 5, 6 or 7.
            e.packet[0] = static_cast<uint8_t>(port * 16 + (4 | e.fill));
            Emit(e, packet);
            e.mode = 0;
            e.fill = 0;
            return kUsbMidiPacket;
        }
        // Another status cuts the message short. After F0 01 the bytes held go out as 06 F0 01 00,
        // and the caller must present the same status again; in idle mode it then starts its own
        // message.
        if (e.fill > 0) {
            e.packet[0] = static_cast<uint8_t>(port * 16 + (4 | e.fill));
            Emit(e, packet);
            e.mode = 0;
            e.fill = 0;
            return kUsbMidiPacketFeedAgain;
        }
        e.mode = 0;
        return Start(e, port, b, packet);
    }
    if (b >= 0x80)
        return Start(e, port, b, packet);
    if (e.mode == 0) {
        if (e.runningStatus < 0x80 || e.runningStatus > 0xEF)
            return kUsbMidiTaken;  // no status to carry the byte: dropped
        // Running status: after 90 3C 40, the data 3E 40 gives a second packet 09 90 3E 40, with
        // the status put back here.
        Start(e, port, e.runningStatus, packet);
    }
    e.packet[1 + e.fill++] = b;
    if (e.fill < e.expected)
        return kUsbMidiTaken;
    Emit(e, packet);
    e.mode = 0;
    return kUsbMidiPacket;
}

int32_t UsbMidi_Decode(const uint8_t* packet, uint8_t* bytes, uint32_t* port)
{
    if (!packet || !bytes || !port)
        return 0;
    *port = packet[0] >> 4;
    // The cable has been stored as it came, 0 to 15, so the caller must check it against its
    // ports. A count of 0 leaves bytes untouched.
    const uint8_t n = kCinBytes[packet[0] & 0xF];
    for (uint8_t i = 0; i < n; i++)
        bytes[i] = packet[1 + i];
    return n;
}
