/*
 * Turns a port's raw byte stream into whole MIDI messages and calls the handler for each status
 * nibble. The parser's state lives in the MidiPort, so a message may be spread over several
 * MidiPort_Receive calls. A complete message is in port->buffer, status byte first, and must pass
 * SysEx_Gate before its handler runs. Handlers work on that buffer during the call, as the next
 * message overwrites it.
 */
#include "panelfw/Core/midi/midi_port.h"

#include "common/formats/device_ids.h"
#include "panelfw/Core/midi/midi.h"
#include "panelfw/Core/midi/sysex.h"

#include <cstring>

namespace {

constexpr int32_t kLastStore = static_cast<int32_t>(kMidiPortBuffer) - 1;  // 16382

// Status must be 0x80 or above: 0x90 selects entry 1, 0xF0 entry 7. An empty entry drops the
// message.
void Deliver(MidiPort* port, uint32_t status, int32_t count)
{
    MidiHandler h = port->handlers[(status >> 4) - 8];
    if (h)
        h(port, status, count);
}

}  // namespace

// Flags, send functions, raw hook and chunk size are left to the port's own init.
void MidiPort_Reset(MidiPort* port, uint8_t kind)
{
    port->bankMsb = 0;
    port->bankLsb = 0;
    port->count = 0;
    port->runningStatus = 0;
    port->expectedLength = 0;
    for (MidiHandler& h : port->handlers)
        h = nullptr;
    port->handlers[0xB - 8] = Midi_OnControlChange;
    port->handlers[0xC - 8] = Midi_OnProgramChange;
    port->handlers[0xF - 8] = SysEx_Dispatch;
    std::memcpy(port->version, "----", 4);
    port->kind = kind;
}

void MidiPort_Receive(MidiPort* port, const uint8_t* bytes, uint32_t count)
{
    // The hook sees the whole block before parsing, including the real-time bytes skipped below.
    if ((port->flags & kMidiPortFlagRawHook) && port->rawHook)
        port->rawHook(bytes, count);
    for (uint32_t i = 0; i < count; i++) {
        const uint8_t b = bytes[i];
        if (b >= 0xF8)
            continue;
        if (b == 0xF0) {
            port->buffer[0] = 0xF0;
            port->count = 1;
            port->runningStatus = 0xF0;
            // Zero means no fixed length: the message ends at F7, not by count.
            port->expectedLength = 0;
        } else if (b == 0xF7) {
            if (port->runningStatus == 0xF0) {
                bool stored = false;
                // If the data has filled all 16383 bytes, F7 has no place and the message is
                // dropped, not delivered cut short.
                if (port->count <= kLastStore) {
                    port->buffer[port->count++] = 0xF7;
                    stored = true;
                }
                port->runningStatus = 0;
                if (stored && port->count >= 2 &&
                    (port->buffer[1] == 0x7E || port->buffer[1] == MidiManufacturerId) &&
                    SysEx_Gate(port->buffer, port->count))
                    Deliver(port, 0xF0, port->count);
            } else {
                port->runningStatus = 0;
                port->count = 0;
            }
        } else if (b == 0xF6) {
            port->runningStatus = 0;
            port->count = 0;
        } else if (b >= 0xF1) {
            port->expectedLength = 0;
        } else if (b >= 0x80) {
            port->buffer[0] = b;
            port->count = 1;
            port->runningStatus = b;
            port->expectedLength = (b & 0xF0) == 0xC0 || (b & 0xF0) == 0xD0 ? 2 : 3;
        } else if (port->runningStatus & 0x80) {
            if (port->count <= kLastStore)
                port->buffer[port->count++] = b;
            if (port->expectedLength != 0 && port->count == static_cast<int32_t>(port->expectedLength)) {
                if (SysEx_Gate(port->buffer, port->count))
                    Deliver(port, port->runningStatus, port->count);
                // The status stays in buffer[0] for running status: 90 3C 64 3E 64 delivers two
                // messages of 3 bytes. This happens even if the gate refused the message.
                port->count = 1;
            }
        }
    }
}

void MidiPort_SetVersion(MidiPort* port, const char* text)
{
    // Null counts as empty text and ends as "****". The four characters are stored without a
    // terminator.
    const size_t n = text ? std::strlen(text) : 0;
    if (n == 4 && text[1] == '.') {
        const char v[4] = {'0', text[0], text[2], text[3]};
        std::memcpy(port->version, v, 4);
    } else if (n == 5 && text[2] == '.') {
        const char v[4] = {text[0], text[1], text[3], text[4]};
        std::memcpy(port->version, v, 4);
    } else {
        std::memcpy(port->version, "****", 4);
    }
}
