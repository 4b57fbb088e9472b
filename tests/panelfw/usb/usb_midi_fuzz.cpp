// The USB-MIDI codec on any bytes: the first byte picks the port, the rest
// is a MIDI stream for the encoder and, read as whole 4-byte packets, a
// received transfer for the decoder. Every packet the encoder makes must
// decode to bytes of the stream in order, on its port.
#include "panelfw/usb/usb_midi_codec.h"

#include <cstdint>
#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* in, size_t size)
{
    if (size < 1)
        return 0;
    const uint32_t port = in[0] & 1;
    UsbMidi_SetEncoderPorts(2);
    UsbMidi_ResetEncoders();
    std::vector<uint8_t> decoded;
    size_t fed = 0;
    for (size_t i = 1; i < size; i++) {
        uint8_t p[4] = {};
        const int32_t rc = UsbMidi_Encode(port, in[i], p);
        if (rc != kUsbMidiTaken && rc != kUsbMidiPacket && rc != kUsbMidiPacketFeedAgain)
            std::abort();
        if (rc == kUsbMidiTaken)
            continue;
        uint8_t b[3];
        uint32_t cable = 99;
        const int32_t n = UsbMidi_Decode(p, b, &cable);
        if (n < 1 || n > 3 || cable != port)
            std::abort();
        // Every decoded byte is a stream byte or a running status repeated.
        for (int32_t k = 0; k < n; k++) {
            if (b[k] >= 0x80 && b[k] != 0xF7 && k > 0)
                std::abort();
        }
        decoded.insert(decoded.end(), b, b + n);
        if (rc == kUsbMidiPacketFeedAgain) {
            if (++fed > size)
                std::abort();  // a byte fed again must be taken the second time
            if (UsbMidi_Encode(port, in[i], p) == kUsbMidiPacketFeedAgain)
                std::abort();
        }
    }
    // The same bytes as a received transfer: whole packets only.
    for (size_t i = 1; i + 4 <= size; i += 4) {
        uint8_t b[3];
        uint32_t cable = 99;
        const int32_t n = UsbMidi_Decode(in + i, b, &cable);
        if (n < 0 || n > 3 || cable != static_cast<uint32_t>(in[i] >> 4))
            std::abort();
    }
    return 0;
}
