#pragma once
// A MIDI port for tests: what its sends carry, and the messages its parser
// hands to the handlers.
#include "panelfw/Core/midi/midi_port.h"

#include <cstring>
#include <string>
#include <vector>

using Bytes = std::vector<uint8_t>;

struct TestPort {
    static TestPort* s_Current[3];
    MidiPort port;
    std::vector<Bytes> sent;     // normal sends, one per call
    std::vector<Bytes> raw;      // raw sends
    std::vector<Bytes> handled;  // messages handed to a handler (bytes 0..count-1)
    int32_t rawResult = 0;

    static int32_t Send0(const uint8_t* b, uint32_t n) { return s_Current[0]->Record(s_Current[0]->sent, b, n, 0); }
    static int32_t Send1(const uint8_t* b, uint32_t n) { return s_Current[1]->Record(s_Current[1]->sent, b, n, 0); }
    static int32_t Raw0(const uint8_t* b, uint32_t n) { return s_Current[0]->Record(s_Current[0]->raw, b, n, 1); }
    static int32_t Raw1(const uint8_t* b, uint32_t n) { return s_Current[1]->Record(s_Current[1]->raw, b, n, 1); }
    static void Capture(MidiPort* p, uint32_t, int32_t count)
    {
        for (TestPort* t : s_Current)
            if (t && &t->port == p)
                t->handled.emplace_back(p->buffer, p->buffer + count);
    }
    int32_t Record(std::vector<Bytes>& into, const uint8_t* b, uint32_t n, int raw)
    {
        into.emplace_back(b, b + n);
        return raw ? rawResult : 0;
    }

    // kind 0 or 1 (USB-like, Bluetooth-like), or 2 (DIN-like); capture:
    // every handler only records.
    void Init(uint8_t kind, int32_t chunk, bool capture)
    {
        MidiPort_Reset(&port, kind);
        s_Current[kind] = this;
        port.send = kind == 1 ? Send1 : Send0;
        port.rawSend = kind == 1 ? Raw1 : Raw0;
        port.largestChunk = chunk;
        port.flags = 0;
        if (capture)
            for (auto& h : port.handlers)
                h = Capture;
        sent.clear();
        raw.clear();
        handled.clear();
    }
    void Feed(const Bytes& b) { MidiPort_Receive(&port, b.data(), static_cast<uint32_t>(b.size())); }
    // Everything sent, normal and raw, joined.
    Bytes All() const
    {
        Bytes out;
        for (const Bytes& b : sent)
            out.insert(out.end(), b.begin(), b.end());
        for (const Bytes& b : raw)
            out.insert(out.end(), b.begin(), b.end());
        return out;
    }
};
inline TestPort* TestPort::s_Current[3];
