// MIDI bytes to USB-MIDI event packets and back (also in the M33 images).
#include "panelfw/usb/usb_midi_codec.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

using Packets = std::vector<std::vector<uint8_t>>;

// Feeds bytes as the class does (a byte answered -41102 is fed again).
Packets Encode(uint32_t port, const std::vector<uint8_t>& bytes, int* fedAgain = nullptr)
{
    // Returns the packets in the order they were made. A byte that completes nothing adds no
    // entry, so comparing the whole list also proves that no extra packet came out.
    Packets out;
    for (size_t i = 0; i < bytes.size(); i++) {
        uint8_t p[4];
        const int32_t rc = UsbMidi_Encode(port, bytes[i], p);
        // Both packet answers mean p has been filled. They differ only in whether the byte just
        // given was used up.
        if (rc == kUsbMidiPacket || rc == kUsbMidiPacketFeedAgain)
            out.push_back({p[0], p[1], p[2], p[3]});
        if (rc == kUsbMidiPacketFeedAgain) {
            if (fedAgain)
                (*fedAgain)++;
            // Cancels the loop's i++, so the same byte goes in again. At i = 0 the unsigned index
            // wraps and the i++ brings it back to 0.
            i--;
        }
        EXPECT_NE(rc, kUsbMidiBadPort);
    }
    return out;
}

// One row of the table: the bytes go in from a reset encoder, and both the packets and the number
// of bytes fed again must match. Unused packet bytes are compared too, so they must be zero.
struct EncodeCase {
    const char* what;
    uint32_t port;
    std::vector<uint8_t> bytes;
    Packets packets;
    int fedAgain;
};

TEST(UsbMidiCodecPortable, EncodingTable)
{
    // The first packet byte is port * 16 + CIN, so a clock is 0x0F on port 0 and 0x1F on port 1.
    // In "exclusive restarted", F0 01 02 fills a packet and 03 is held. The second F0 pushes 03
    // out under CIN 5 and is fed again, then F0 04 F7 fits one CIN 7 packet. The 0xF5 row drops
    // the held 3C but keeps running status 90, so 40 3C makes a note and the last 00 waits.
    const EncodeCase cases[] = {
        {"running status", 0, {0x90, 0x3C, 0x40, 0x3C, 0x00}, {{0x09, 0x90, 0x3C, 0x40}, {0x09, 0x90, 0x3C, 0x00}}, 0},
        {"exclusive closed by CIN 7", 0, {0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7},
         {{0x04, 0xF0, 0x7E, 0x7F}, {0x07, 0x09, 0x01, 0xF7}}, 0},
        {"exclusive closed by CIN 5", 0, {0xF0, 0x01, 0x02, 0xF7}, {{0x04, 0xF0, 0x01, 0x02}, {0x05, 0xF7, 0, 0}}, 0},
        {"exclusive in one packet", 0, {0xF0, 0x01, 0xF7}, {{0x07, 0xF0, 0x01, 0xF7}}, 0},
        {"status inside exclusive", 0, {0xF0, 0x01, 0x90, 0x3C, 0x40},
         {{0x06, 0xF0, 0x01, 0x00}, {0x09, 0x90, 0x3C, 0x40}}, 1},
        {"exclusive restarted", 0, {0xF0, 0x01, 0x02, 0x03, 0xF0, 0x04, 0xF7},
         {{0x04, 0xF0, 0x01, 0x02}, {0x05, 0x03, 0, 0}, {0x07, 0xF0, 0x04, 0xF7}}, 1},
        {"real time inside a message", 0, {0x90, 0x3C, 0xF8, 0x40}, {{0x0F, 0xF8, 0, 0}, {0x09, 0x90, 0x3C, 0x40}}, 0},
        {"real time on port 1", 1, {0x90, 0x3C, 0xF8, 0x40}, {{0x1F, 0xF8, 0, 0}, {0x19, 0x90, 0x3C, 0x40}}, 0},
        {"real time inside exclusive", 0, {0xF0, 0x01, 0xFE, 0x02, 0xF7},
         {{0x0F, 0xFE, 0, 0}, {0x04, 0xF0, 0x01, 0x02}, {0x05, 0xF7, 0, 0}}, 0},
        {"program change and running status", 0, {0xC0, 0x05, 0x3C, 0x40},
         {{0x0C, 0xC0, 0x05, 0}, {0x0C, 0xC0, 0x3C, 0}, {0x0C, 0xC0, 0x40, 0}}, 0},
        {"0xF1 between channel messages", 0, {0xB0, 0x07, 0x64, 0xF1, 0x05, 0x0A, 0x40},
         {{0x0B, 0xB0, 0x07, 0x64}, {0x02, 0xF1, 0x05, 0}, {0x0B, 0xB0, 0x0A, 0x40}}, 0},
        {"tune request at once", 0, {0xF6}, {{0x05, 0xF6, 0, 0}}, 0},
        {"song position", 0, {0xF2, 0x01, 0x02}, {{0x03, 0xF2, 0x01, 0x02}}, 0},
        {"undefined, lone end, data after reset", 0, {0xF4, 0xF7, 0x10}, {}, 0},
        {"controller pair", 0, {0xB0, 0x07, 0x64, 0x0A, 0x40}, {{0x0B, 0xB0, 0x07, 0x64}, {0x0B, 0xB0, 0x0A, 0x40}}, 0},
        {"stray 0xF5 gives the message up", 0, {0x90, 0x3C, 0xF5, 0x40, 0x3C, 0x00}, {{0x09, 0x90, 0x40, 0x3C}}, 0},
    };
    // Port 1 is used by one row, so two ports are needed before the table runs.
    UsbMidi_SetEncoderPorts(2);
    for (const EncodeCase& c : cases) {
        // Running status and held bytes would otherwise leak from row to row; the row ending in
        // 0x10 expects that data byte to find no status.
        UsbMidi_ResetEncoders();
        int again = 0;
        EXPECT_EQ(Encode(c.port, c.bytes, &again), c.packets) << c.what;
        EXPECT_EQ(again, c.fedAgain) << c.what;
    }
    // 0xC0 alone waits for its data byte.
    UsbMidi_ResetEncoders();
    uint8_t p[4];
    EXPECT_EQ(UsbMidi_Encode(0, 0xC0, p), kUsbMidiTaken);
    EXPECT_EQ(UsbMidi_Encode(0, 0x05, p), kUsbMidiPacket);
    // Ports count from 0, so with two ports the number 2 is the first one refused. A null packet
    // buffer gets the same answer.
    EXPECT_EQ(UsbMidi_Encode(2, 0x90, p), kUsbMidiBadPort);
    EXPECT_EQ(UsbMidi_Encode(0, 0x90, nullptr), kUsbMidiBadPort);
    UsbMidi_SetEncoderPorts(1);
    // Port 1 was accepted in the table above; lowering the count to 1 puts it out of range.
    EXPECT_EQ(UsbMidi_Encode(1, 0x90, p), kUsbMidiBadPort);
}

TEST(UsbMidiCodecPortable, DecodingTable)
{
    struct Row {
        std::vector<uint8_t> packet;
        int32_t count;
        uint32_t port;
        std::vector<uint8_t> bytes;
    };
    // The high half of the first byte is the port and the low half decides the count: 0x2C is port
    // 2 with two bytes. CIN 0 and 1 yield no bytes, even when the packet holds some.
    const Row rows[] = {
        {{0x09, 0x90, 0x3C, 0x40}, 3, 0, {0x90, 0x3C, 0x40}},
        {{0x1F, 0xF8, 0x00, 0x00}, 1, 1, {0xF8}},
        {{0x00, 0x00, 0x00, 0x00}, 0, 0, {}},
        {{0x01, 0x90, 0x3C, 0x40}, 0, 0, {}},
        {{0x2C, 0xC0, 0x05, 0x00}, 2, 2, {0xC0, 0x05}},
        {{0x06, 0xF0, 0x01, 0x00}, 2, 0, {0xF0, 0x01}},
    };
    for (const Row& r : rows) {
        uint8_t out[3] = {};
        // No header can give 99, as a port is at most 15, so the check below proves the port is
        // written even when the count is 0.
        uint32_t port = 99;
        const int32_t n = UsbMidi_Decode(r.packet.data(), out, &port);
        EXPECT_EQ(n, r.count);
        EXPECT_EQ(port, r.port);
        EXPECT_EQ(std::vector<uint8_t>(out, out + n), r.bytes);
    }
    uint8_t out[3];
    uint32_t port = 0;
    EXPECT_EQ(UsbMidi_Decode(nullptr, out, &port), 0);
}

}  // namespace
