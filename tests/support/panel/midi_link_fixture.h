/*
 * Lets a test play the other end of the panel's MIDI channel. Bytes read from the tty gather in
 * raw_, Ch4 cuts them into whole messages in msgs_, and Next waits for one of a given command. In
 * the other direction, Send4 puts a 16-byte header before a payload and writes both to the tty,
 * while SetInWindow fills the shared memory window directly.
 */
#pragma once
// fxcore's side of the MIDI link (channel 4) for MIDI tests: the messages the
// panel sent, notifications and answers to it, the incoming window.
#include "common/formats/midi_data_window.h"
#include "panelfw/Core/ap_timer.h"
#include "panelfw/Core/event.h"
#include "panelfw/Core/midi/midi_ble.h"
#include "panelfw/Core/midi/midi_data.h"
#include "panelfw/Core/midi/sysex.h"
#include "platform/shm_window/shm_window.h"
#include "support/panel/link_fixture.h"

#include <cstring>
#include <deque>
#include <initializer_list>
#include <vector>

struct Ch4Msg {
    uint32_t cmd, kind;
    std::vector<uint8_t> payload;
};

class MidiLinkTest : public PanelLinkTest {
protected:
    void SetUp() override
    {
        PanelLinkTest::SetUp();
        // A failed ASSERT in the base SetUp only returns from that function, so it has to be
        // checked before the MIDI modules start on a link that is not up.
        if (HasFatalFailure())
            return;
        ApTimer_Init();
        Event_Init();
        MidiData_Init();
        MidiBle_InitPort();
        SysEx_Reset();
    }

    // Channel-4 messages the panel sent, in order.
    std::deque<Ch4Msg>& Ch4()
    {
        const std::vector<uint8_t> more = Sent(IPC_CH_MIDI);
        raw_.insert(raw_.end(), more.begin(), more.end());
        // The first test makes sure the length word at offset 12 is there to read. With 34 bytes
        // held and a length of 8, one message of 24 bytes is taken and the other 10 wait for a
        // later call.
        while (raw_.size() >= 16 && raw_.size() >= 16 + IpcMessage_ReadU32(&raw_[12])) {
            const uint32_t n = IpcMessage_ReadU32(&raw_[12]);
            msgs_.push_back({IpcMessage_ReadU32(&raw_[0]), IpcMessage_ReadU32(&raw_[4]),
                             std::vector<uint8_t>(raw_.begin() + 16, raw_.begin() + 16 + n)});
            raw_.erase(raw_.begin(), raw_.begin() + 16 + n);
        }
        // This is the queue itself, not a copy: what a caller pops is gone for later calls too.
        return msgs_;
    }
    // Waits for the next channel-4 message of cmd (others are dropped), up
    // to maxMs of virtual time.
    bool Next(uint32_t cmd, Ch4Msg* out, int maxMs = 5000)
    {
        return RunUntil([&] {
            auto& q = Ch4();
            // Messages ahead of the wanted one are lost for later calls, so ask for commands in
            // the order they are sent. On a timeout *out is left unchanged.
            while (!q.empty() && q.front().cmd != cmd)
                q.pop_front();
            if (q.empty())
                return false;
            *out = q.front();
            q.pop_front();
            return true;
        }, maxMs);
    }
    // Only writes; the panel handles the message once the test settles or moves time on.
    void Send4(uint32_t cmd, uint32_t kind, const std::vector<uint8_t>& payload)
    {
        std::vector<uint8_t> m(16 + payload.size());
        IpcMessage_WriteU32(&m[0], cmd);
        IpcMessage_WriteU32(&m[4], kind);
        IpcMessage_WriteU32(&m[8], 0);
        IpcMessage_WriteU32(&m[12], static_cast<uint32_t>(payload.size()));
        std::copy(payload.begin(), payload.end(), m.begin() + 16);
        Write(IPC_CH_MIDI, m);
    }
    void Abort(int32_t result)
    {
        // A negative result travels as its 32-bit pattern, -1 as 0xFFFFFFFF.
        std::vector<uint8_t> p(4);
        IpcMessage_WriteU32(p.data(), static_cast<uint32_t>(result));
        Send4(6, NTF, p);
    }
    static std::vector<uint8_t> Words(std::initializer_list<uint32_t> w)
    {
        std::vector<uint8_t> p;
        for (uint32_t v : w) {
            uint8_t b[4];
            IpcMessage_WriteU32(b, v);
            p.insert(p.end(), b, b + 4);
        }
        return p;
    }
    // Overwrites just the bytes given, so the tail of longer, earlier data stays behind them. The
    // data must fit the window's data area, as its size is not checked here.
    void SetInWindow(uint32_t magic, uint32_t guard, const std::vector<uint8_t>& data)
    {
        uint8_t* w = static_cast<uint8_t*>(ShmWindow_At(kMidiDataWindowToPanel));
        ASSERT_NE(w, nullptr);
        std::memcpy(w, &magic, 4);
        std::memcpy(w + offsetof(MidiDataWindow, guard), &guard, 4);
        if (!data.empty())
            std::memcpy(w + offsetof(MidiDataWindow, data), data.data(), data.size());
    }

    std::vector<uint8_t> raw_;
    std::deque<Ch4Msg> msgs_;
};

