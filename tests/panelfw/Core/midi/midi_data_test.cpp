// MidiData with the link up: streams to the Bluetooth and USB ports paced by
// their acknowledgements, held sends, prepares and applies, stalls and drops.
#include "common/formats/device_ids.h"
#include "common/formats/midi_data_window.h"
#include "panelfw/Core/MIDDLE/Interface/usb_midi.h"
#include "panelfw/Core/ap_timer.h"
#include "panelfw/Core/event.h"
#include "panelfw/Core/midi/midi_ble.h"
#include "panelfw/Core/midi/midi_data.h"
#include "panelfw/Core/midi/midi_usb.h"
#include "panelfw/Core/midi/sysex.h"
#include "platform/shm_window/shm_window.h"
#include "support/panel/midi_link_fixture.h"
#include "tests/support/panel_ui_record/usb_func_standin.h"

#include <gtest/gtest.h>

#include <cstring>
#include <deque>

namespace {

using Bytes = std::vector<uint8_t>;

using Msg = Ch4Msg;

Bytes LongSysex(uint32_t n)
{
    Bytes b{0xF0, MidiManufacturerId, 0x00, 0x6E, 0x64};
    while (b.size() < n - 1)
        b.push_back(static_cast<uint8_t>(b.size() % 0x80));
    b.push_back(0xF7);
    return b;
}

class MidiDataTest : public MidiLinkTest {};

std::vector<std::pair<MidiPort*, uint32_t>> g_Ready;
void Ready(MidiPort* p, const uint8_t*, uint32_t size)
{
    g_Ready.push_back({p, size});
}
std::vector<uint32_t> g_Applied;
void Applied(MidiPort*, uint32_t r)
{
    g_Applied.push_back(r);
}

}  // namespace

TEST_F(MidiDataTest, LongReplyToBluetoothIsPacedByItsAcknowledgements)
{
    MidiBle_OnPortState(1);
    MidiPort* ble = MidiBle_Port();
    const Bytes reply = LongSysex(2050);
    ASSERT_EQ(MidiPort_Send(ble, reply.data(), 2050), 0);
    Bytes got;
    uint32_t writes = 0;
    Msg m;
    while (Next(2, &m)) {
        ASSERT_LE(m.payload.size(), 20u);
        got.insert(got.end(), m.payload.begin(), m.payload.end());
        writes++;
        // Nothing more until this write is acknowledged.
        if (writes <= 3) {
            Settle();
            EXPECT_TRUE(Ch4().empty()) << writes;
        }
        Abort(0);
        if (got.size() == reply.size())
            break;
    }
    EXPECT_EQ(writes, 103u);
    EXPECT_EQ(got, reply);
    Settle();
    EXPECT_EQ(MidiData_IsStreaming(), 0u);

    // A failed write after the fifth ends the stream.
    ASSERT_EQ(MidiPort_Send(ble, reply.data(), 2050), 0);
    for (int i = 0; i < 5; i++) {
        ASSERT_TRUE(Next(2, &m)) << i;
        Abort(i < 4 ? 0 : -1);
    }
    Settle();
    EXPECT_EQ(MidiData_IsStreaming(), 0u);
    EXPECT_FALSE(Next(2, &m, 50));
    // 2051 bytes are refused.
    const Bytes tooLong = LongSysex(2051);
    EXPECT_EQ(MidiPort_Send(ble, tooLong.data(), 2051), -1);
}

TEST_F(MidiDataTest, WritesOwedAtTheStartAreNotProgress)
{
    MidiBle_OnPortState(1);
    MidiPort* ble = MidiBle_Port();
    const uint8_t cc[3] = {0xB0, 0x07, 0x10};
    for (int i = 0; i < 3; i++)
        ASSERT_EQ(MidiData_PortSend(ble, cc, 3), 0);
    EXPECT_EQ(MidiData_Unacked(1), 3);
    const Bytes reply = LongSysex(100);
    ASSERT_EQ(MidiPort_Send(ble, reply.data(), 100), 0);
    Msg m;
    for (int i = 0; i < 4; i++)
        ASSERT_TRUE(Next(2, &m));  // three control changes and the first chunk
    EXPECT_EQ(m.payload, Bytes(reply.begin(), reply.begin() + 20));
    for (int i = 0; i < 3; i++)
        Abort(0);
    EXPECT_FALSE(Next(2, &m, 50));
    Abort(0);
    ASSERT_TRUE(Next(2, &m));
    EXPECT_EQ(m.payload, Bytes(reply.begin() + 20, reply.begin() + 40));
}

TEST_F(MidiDataTest, StallEndsTheStreamAndADropFreesTheSession)
{
    MidiBle_OnPortState(1);
    MidiPort* ble = MidiBle_Port();
    const Bytes reply = LongSysex(600);
    ASSERT_EQ(MidiPort_Send(ble, reply.data(), 600), 0);
    Msg m;
    ASSERT_TRUE(Next(2, &m));
    SimKernel_Advance(4900);
    Settle();
    EXPECT_EQ(MidiData_IsStreaming(), 1u);
    SimKernel_Advance(1200);
    Settle();
    EXPECT_EQ(MidiData_IsStreaming(), 0u);
    EXPECT_EQ(MidiData_Unacked(1), 0);

    // The Bluetooth port holds the session; the link drops mid-stream.
    SysEx_SetEditorPort(ble);
    ASSERT_EQ(MidiPort_Send(ble, reply.data(), 600), 0);
    ASSERT_TRUE(Next(2, &m));
    Send4(3, NTF, {0});
    Settle();
    EXPECT_EQ(MidiData_IsStreaming(), 0u);
    EXPECT_EQ(SysEx_GetEditorPort(), nullptr);
    EXPECT_EQ(ble->largestChunk, 20);
    // Down: raw sends are refused.
    EXPECT_EQ(MidiBle_RawSend(reply.data(), 3), -1);
    // Up again with a larger payload (capped at 480).
    Send4(3, NTF, {1});
    Send4(4, NTF, {0x10, 0x27});
    Settle();
    EXPECT_EQ(ble->largestChunk, 480);
    EXPECT_EQ(MidiBle_RawSend(reply.data(), 481), -1);
    EXPECT_EQ(MidiBle_RawSend(reply.data(), 480), 0);
}

TEST_F(MidiDataTest, PreparesAndApplies)
{
    MidiBle_OnPortState(1);
    MidiPort* ble = MidiBle_Port();
    g_Ready.clear();
    SetInWindow(kMidiDataWindowMagic, kMidiDataWindowGuard, Bytes(16, 0x11));
    const struct {
        uint32_t result, size, magic;
        bool called;
    } cases[] = {
        {0, 0, kMidiDataWindowMagic, false},     {0, 65537, kMidiDataWindowMagic, false}, {1, 10, kMidiDataWindowMagic, false},
        {0, 10, 0x12345678u, false},       {0, 65536, kMidiDataWindowMagic, true},  {0, 1, kMidiDataWindowMagic, true},
    };
    for (const auto& c : cases) {
        SetInWindow(c.magic, kMidiDataWindowGuard, {});
        g_Ready.clear();
        MidiData_Request(ble, 1, 5, Ready, kMidiDataSlotEditor);
        Msg m;
        ASSERT_TRUE(Next(5, &m));
        EXPECT_EQ(m.payload, Words({1, 5}));
        Send4(5, RES, Words({c.result, c.size}));
        Settle();
        EXPECT_EQ(g_Ready.size(), c.called ? 1u : 0u) << c.size << " " << c.magic;
        EXPECT_EQ(MidiData_IsPreparing(), 0u);
    }
    SetInWindow(kMidiDataWindowMagic, kMidiDataWindowGuard, {});
    // One prepare at a time; an unanswered one blocks the next for 5 s.
    MidiData_Request(ble, 2, 0, Ready, kMidiDataSlotEditor);
    Msg m;
    ASSERT_TRUE(Next(5, &m));
    MidiData_Request(ble, 3, 0, Ready, kMidiDataSlotNotify);
    EXPECT_FALSE(Next(5, &m, 50));
    SimKernel_Advance(5000);
    MidiData_Request(ble, 4, 0, Ready, kMidiDataSlotEditor);
    ASSERT_TRUE(Next(5, &m));
    EXPECT_EQ(m.payload, Words({4, 0}));  // the editor slot first
    // Applies: one at a time; a short answer counts as 9.
    g_Applied.clear();
    EXPECT_EQ(MidiData_Apply(ble, 0, 0, 0, Applied), -1);
    EXPECT_EQ(MidiData_Apply(ble, 0, 0, 65537, Applied), -1);
    EXPECT_EQ(MidiData_Apply(nullptr, 0, 0, 10, Applied), -1);
    EXPECT_EQ(MidiData_Apply(ble, 1, 7, 10, Applied), 0);
    EXPECT_EQ(MidiData_ApplyBuffer(), nullptr);
    EXPECT_EQ(MidiData_Apply(ble, 1, 7, 10, Applied), -1);
    ASSERT_TRUE(Next(7, &m));
    EXPECT_EQ(m.payload, Words({1, 7, 10}));
    Send4(7, RES, {});
    Settle();
    EXPECT_EQ(g_Applied, (std::vector<uint32_t>{9}));
    EXPECT_NE(MidiData_ApplyBuffer(), nullptr);
    // A Bluetooth drop forgets the apply without calling back.
    EXPECT_EQ(MidiData_Apply(ble, 0, 0, 10, Applied), 0);
    MidiBle_OnPortState(0);
    Send4(7, RES, Words({0}));
    Settle();
    EXPECT_EQ(g_Applied.size(), 1u);
    EXPECT_EQ(MidiData_IsApplying(), 0u);
}

TEST_F(MidiDataTest, ControlChangeWaitsBehindAUsbStreamWhileTheClockPasses)
{
    UsbFuncStandin_Reset();
    UsbMidi_Init();
    MidiUsb_InitPort();
    MidiBle_OnPortState(1);
    MidiPort* usb = MidiUsb_Port();
    UsbFuncStandin_AutoComplete(0);
    const Bytes reply = LongSysex(2000);
    ASSERT_EQ(MidiPort_Send(usb, reply.data(), 2000), 0);
    // Each completion well inside the 100 ms the transmit task waits.
    auto pump = [&] { Run(10); };
    pump();
    EXPECT_EQ(MidiData_IsStreaming(), 1u);
    const uint8_t cc[3] = {0xB0, 0x07, 0x10};
    const uint8_t clock = 0xF8;
    EXPECT_EQ(MidiData_PortSend(usb, cc, 3), 0);
    EXPECT_EQ(MidiData_HeldBytes(), 5u);
    EXPECT_EQ(MidiData_PortSend(usb, &clock, 1), 0);
    EXPECT_EQ(MidiData_HeldBytes(), 5u);
    // A control change to the Bluetooth port goes out at once.
    EXPECT_EQ(MidiData_PortSend(MidiBle_Port(), cc, 3), 0);
    // Every queued write completes in turn (the clock's acknowledgement
    // counts for the stream too).
    for (int i = 0; i < 10; i++) {
        UsbFuncStandin_Complete();
        pump();
    }
    EXPECT_EQ(MidiData_IsStreaming(), 0u);
    EXPECT_EQ(MidiData_HeldBytes(), 0u);
    Msg m;
    ASSERT_TRUE(Next(2, &m));
    EXPECT_EQ(m.payload, Bytes(cc, cc + 3));
    Bytes out(4096);
    out.resize(UsbFuncStandin_Take(out.data(), 4096));
    // The stream whole with the clock inside, the control change after F7.
    Bytes expect = reply;
    expect.insert(expect.end(), cc, cc + 3);
    Bytes withoutClock;
    size_t clockAt = out.size();
    for (size_t i = 0; i < out.size(); i++) {
        if (out[i] == 0xF8 && clockAt == out.size())
            clockAt = i;
        else
            withoutClock.push_back(out[i]);
    }
    EXPECT_EQ(withoutClock, expect);
    EXPECT_LT(clockAt, reply.size());
}

TEST_F(MidiDataTest, HeldMessagesToOnePortGoOutWhileAStreamRunsToTheOther)
{
    UsbFuncStandin_Reset();
    UsbMidi_Init();
    MidiUsb_InitPort();
    MidiBle_OnPortState(1);
    MidiPort* usb = MidiUsb_Port();
    MidiPort* ble = MidiBle_Port();
    UsbFuncStandin_AutoComplete(0);
    // One completion, then the next USB send started (each well inside the
    // 100 ms the transmit task waits).
    auto complete = [&] {
        const uint32_t before = UsbFuncStandin_Sends();
        UsbFuncStandin_Complete();
        return RunUntil([&] { return UsbFuncStandin_Sends() > before; });
    };
    const Bytes dump = LongSysex(2000);
    ASSERT_EQ(MidiPort_Send(usb, dump.data(), 2000), 0);
    const Bytes held[3] = {{0xB0, 0x07, 0x01}, {0xB0, 0x07, 0x02}, {0xB0, 0x07, 0x03}};
    for (const Bytes& m : held)
        ASSERT_EQ(MidiData_PortSend(usb, m.data(), 3), 0);
    EXPECT_EQ(MidiData_HeldBytes(), 15u);
    for (int chunk = 2; chunk <= 4; chunk++)
        ASSERT_TRUE(complete()) << chunk;
    // The dump's end released the first held message; it waits for the last
    // chunk's completion while a reply streams to the Bluetooth port.
    ASSERT_TRUE(RunUntil([] { return MidiData_IsStreaming() == 0; }));
    const Bytes reply = LongSysex(600);
    ASSERT_EQ(MidiPort_Send(ble, reply.data(), 600), 0);
    Msg m;
    ASSERT_TRUE(Next(2, &m));
    Bytes toBle = m.payload;
    // Each USB acknowledgement releases the next one, the Bluetooth stream
    // running all along; then the port sends at once again.
    for (int i = 0; i < 3; i++)
        ASSERT_TRUE(complete()) << i;
    EXPECT_EQ(MidiData_HeldBytes(), 0u);
    EXPECT_EQ(MidiData_IsStreaming(), 1u);
    const uint8_t pc[2] = {0xC0, 0x05};
    EXPECT_EQ(MidiData_PortSend(usb, pc, 2), 0);
    ASSERT_TRUE(complete());
    Bytes out(4096);
    out.resize(UsbFuncStandin_Take(out.data(), 4096));
    Bytes expect = dump;
    for (const Bytes& h : held)
        expect.insert(expect.end(), h.begin(), h.end());
    expect.insert(expect.end(), pc, pc + 2);
    EXPECT_EQ(out, expect);
    // The Bluetooth reply is whole.
    while (toBle.size() < reply.size()) {
        Abort(0);
        ASSERT_TRUE(Next(2, &m)) << toBle.size();
        toBle.insert(toBle.end(), m.payload.begin(), m.payload.end());
    }
    EXPECT_EQ(toBle, reply);
    Abort(0);
    EXPECT_TRUE(RunUntil([] { return MidiData_IsStreaming() == 0; }));
}
