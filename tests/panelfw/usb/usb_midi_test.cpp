// The USB-MIDI class through the simulated computer's bulk transfers, at
// full speed (64-byte packets) and high speed (512-byte packets).
#include "panelfw/usb/usb_midi.h"
#include "usb_rig.h"
#include "platform/panel_board/panel_cmd.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace {

// A flat copy of one callback, so that the tests can look at it after the call. For event 2, a and
// b are the port and the bytes received; for 3 and 4 they are the port and length of the send,
// with its status. Other events leave all three at 0.
struct MidiEvent {
    uint32_t event;
    uint32_t a, b;
    int32_t status;
};
std::vector<MidiEvent> g_Events;

// In these tests event 0 follows activation and 1 the loss of it by suspend, bus reset or close.
// Event 3 is a finished send and 4 an aborted one. The data pointer is read only for 2, 3 and 4,
// where its type is known.
void OnMidi(uint32_t event, const void* data)
{
    MidiEvent e{event, 0, 0, 0};
    if (event == 2) {
        const auto* r = static_cast<const UsbMidiReceiveEvent*>(data);
        e.a = r->port;
        e.b = r->bytes;
    } else if (event == 3 || event == 4) {
        const auto* s = static_cast<const UsbMidiSendEvent*>(data);
        e.a = s->port;
        e.b = s->length;
        e.status = s->status;
    }
    g_Events.push_back(e);
}

// Runs each test at both speeds: parameter 1 is full speed and 2 is high speed. The class is
// opened with one port, which is why port 1 counts as a bad argument below.
class UsbMidiTest : public UsbRigTest, public ::testing::WithParamInterface<uint32_t> {
protected:
    void BeforeStart() override { ASSERT_EQ(UsbMidi_Open(1, 1, OnMidi), 0); }
    void SetUp() override
    {
        UsbRigTest::SetUp();
        g_Events.clear();
    }
    void TearDown() override
    {
        // Closes the class before the rig goes down. The answer is ignored because a test may have
        // closed it already.
        UsbMidi_Close();
        UsbRigTest::TearDown();
    }
    // Brings the device to the active state. Event 0 is already in g_Events on return, so tests
    // that count later events clear the list first.
    void Up()
    {
        Open(0x0951, GetParam());
        UsbHostDevice d;
        Enumerate(&d);
        SimKernel_Advance(2);
    }
    uint32_t Mps() const { return GetParam() == 2 ? 512 : 64; }
    // Reads what the device sends on IN endpoint 4 and cuts the buffer to what came, so an empty
    // result means no data. The default room of 2048 is twice the largest send.
    Bytes In(uint32_t* packets = nullptr, uint32_t room = 2048)
    {
        Bytes b(room);
        uint32_t got = 0;
        UsbHostSim_BulkIn(0x84, b.data(), room, &got, packets, 20);
        b.resize(got);
        // Gives the class a tick to report the end of the send, as callers look at g_Events
        // straight after.
        SimKernel_Advance(1);
        return b;
    }
    std::vector<uint32_t> Kinds()
    {
        std::vector<uint32_t> k;
        for (const MidiEvent& e : g_Events)
            k.push_back(e.event);
        return k;
    }
};

TEST_P(UsbMidiTest, SendsPacketsAndReportsTheirEnd)
{
    Up();
    ASSERT_EQ(UsbMidi_State(), kUsbMidiActive);
    EXPECT_EQ(Kinds(), (std::vector<uint32_t>{0}));
    g_Events.clear();
    const uint8_t notes[] = {0x90, 0x3C, 0x40, 0x3C, 0x00};
    EXPECT_EQ(UsbMidi_Send(0, notes, 5), 5);
    // No tick has passed and the computer has read nothing, so the first send still holds the
    // endpoint.
    EXPECT_EQ(UsbMidi_Send(0, notes, 5), kUsbMidiBusy);  // the first is under way
    uint32_t packets = 0;
    const Bytes got = In(&packets);
    // The third note byte pair came without a status; the encoder puts 0x90 back, since each
    // packet carries a whole message.
    EXPECT_EQ(got, (Bytes{0x09, 0x90, 0x3C, 0x40, 0x09, 0x90, 0x3C, 0x00}));
    EXPECT_EQ(packets, 1u);
    EXPECT_EQ(UsbHostSim_MidiUnpack(got, 0), (Bytes{0x90, 0x3C, 0x40, 0x90, 0x3C, 0x00}));
    ASSERT_EQ(g_Events.size(), 1u);
    EXPECT_EQ(g_Events[0].event, 3u);
    EXPECT_EQ(g_Events[0].a, 0u);
    // The length reported is the 5 MIDI bytes given to the send, not the 8 packet bytes on the
    // bus.
    EXPECT_EQ(g_Events[0].b, 5u);
    EXPECT_EQ(g_Events[0].status, 0);

    // 0xC0 alone completes no packet; the data byte then does.
    const uint8_t pc = 0xC0, five = 0x05;
    // The status stays in the encoder between calls, so the next one-byte send can complete the
    // message.
    EXPECT_EQ(UsbMidi_Send(0, &pc, 1), kUsbMidiNoPacket);
    EXPECT_EQ(UsbMidi_Send(0, &five, 1), 1);
    EXPECT_EQ(In(), (Bytes{0x0C, 0xC0, 0x05, 0x00}));

    // 300 clocks need more than 256 packets; 256 fill one 1024-byte transfer.
    const Bytes clocks(300, 0xF8);
    EXPECT_EQ(UsbMidi_Send(0, clocks.data(), 300), kUsbMidiBadArg);
    // A send that does not fit is refused whole: none of its first 256 packets may reach the
    // computer.
    EXPECT_TRUE(In().empty());
    EXPECT_EQ(UsbMidi_Send(0, clocks.data(), 256), 256);
    const Bytes big = In(&packets);
    EXPECT_EQ(big.size(), 1024u);
    // 1024 bytes are 16 packets at full speed and 2 at high speed, all of them full.
    EXPECT_EQ(packets, 1024u / Mps());
    EXPECT_TRUE(In().empty());  // no zero-length packet after it
    EXPECT_EQ(UsbHostSim_MidiUnpack(big, 0), Bytes(256, 0xF8));
    // Bad arguments.
    EXPECT_EQ(UsbMidi_Send(1, notes, 5), kUsbMidiBadArg);
    EXPECT_EQ(UsbMidi_Send(0, nullptr, 5), kUsbMidiBadArg);
    EXPECT_EQ(UsbMidi_Send(0, notes, 0), kUsbMidiBadArg);
    // The array holds only 300 bytes, so the length has to be refused before the data is read.
    EXPECT_EQ(UsbMidi_Send(0, clocks.data(), 1025), kUsbMidiBadArg);
}

TEST_P(UsbMidiTest, CancelAndClearHaltAbortTheSend)
{
    Up();
    g_Events.clear();
    const uint8_t notes[] = {0x90, 0x3C, 0x40};
    EXPECT_EQ(UsbMidi_Send(0, notes, 3), 3);
    // The computer does not read here, so the send is still waiting on the endpoint when the
    // cancel comes.
    SimKernel_Advance(1);
    EXPECT_EQ(UsbMidi_Cancel(), 0);
    SimKernel_Advance(2);
    // Exactly one event: an aborted send reports event 4 and no event 3 besides.
    ASSERT_EQ(g_Events.size(), 1u);
    EXPECT_EQ(g_Events[0].event, 4u);
    EXPECT_EQ(g_Events[0].status, kUsbAborted);
    g_Events.clear();
    EXPECT_EQ(UsbMidi_Send(0, notes, 3), 3);
    SimKernel_Advance(1);
    // The host's clear of the halt on the IN endpoint also ends a waiting send. The status tells
    // the two causes apart: kUsbAborted for the cancel, kUsbMidiHaltAborted here.
    EXPECT_EQ(UsbHostSim_ClearHalt(0x84), 0);
    SimKernel_Advance(2);
    ASSERT_EQ(g_Events.size(), 1u);
    EXPECT_EQ(g_Events[0].event, 4u);
    EXPECT_EQ(g_Events[0].status, kUsbMidiHaltAborted);
    // The next send goes out whole.
    g_Events.clear();
    EXPECT_EQ(UsbMidi_Send(0, notes, 3), 3);
    // One packet only, so nothing of the two aborted sends is left to go out before it.
    EXPECT_EQ(In(), (Bytes{0x09, 0x90, 0x3C, 0x40}));
}

TEST_P(UsbMidiTest, ReceivesIntoThePortsRing)
{
    Up();
    g_Events.clear();
    // Two packets in one transfer, for ports 0 and 1. Only port 0 is open, so the second is
    // dropped and 3 bytes arrive instead of 6.
    const Bytes t = {0x09, 0x90, 0x3C, 0x40, 0x19, 0x80, 0x3C, 0x00};
    ASSERT_EQ(UsbHostSim_BulkOut(0x03, t.data(), 8), 0);
    SimKernel_Advance(2);
    ASSERT_EQ(g_Events.size(), 1u);
    EXPECT_EQ(g_Events[0].event, 2u);
    EXPECT_EQ(g_Events[0].a, 0u);
    EXPECT_EQ(g_Events[0].b, 3u);
    EXPECT_EQ(UsbMidi_RxAvailable(0), 3);
    uint8_t buf[1024];
    EXPECT_EQ(UsbMidi_Receive(0, buf, sizeof buf), 3);
    EXPECT_EQ(Bytes(buf, buf + 3), (Bytes{0x90, 0x3C, 0x40}));
    // A 6-byte transfer: its first packet only.
    const Bytes six = {0x08, 0x80, 0x3C, 0x00, 0x09, 0x90};
    ASSERT_EQ(UsbHostSim_BulkOut(0x03, six.data(), 6), 0);
    SimKernel_Advance(2);
    EXPECT_EQ(UsbMidi_Receive(0, buf, sizeof buf), 3);
    EXPECT_EQ(Bytes(buf, buf + 3), (Bytes{0x80, 0x3C, 0x00}));
    // The host's own coding of a System Exclusive message comes back whole.
    const Bytes sysex = {0xF0, 0x7D, 0x01, 0x02, 0x03, 0x04, 0xF7};
    const Bytes packed = UsbHostSim_MidiPack(0, sysex);
    ASSERT_EQ(UsbHostSim_BulkOut(0x03, packed.data(), static_cast<uint32_t>(packed.size())), 0);
    SimKernel_Advance(2);
    EXPECT_EQ(UsbMidi_Receive(0, buf, sizeof buf), 7);
    EXPECT_EQ(Bytes(buf, buf + 7), sysex);
    EXPECT_EQ(UsbMidi_Receive(1, buf, 4), kUsbMidiBadArg);
    EXPECT_EQ(UsbMidi_Receive(0, nullptr, 4), kUsbMidiBadArg);
    // A size of 0 is a bad argument, not a read of nothing.
    EXPECT_EQ(UsbMidi_Receive(0, buf, 0), kUsbMidiBadArg);
}

TEST_P(UsbMidiTest, AFullRingHoldsTheReceiveBack)
{
    // A receive starts only while the ring has room for a whole 512-byte
    // transfer's 384 bytes. High speed: 700 bytes waiting (233 three-byte
    // packets and a clock), 60 to take. Full speed stops filling at 672
    // (224 packets), 32 to take.
    Up();
    // High speed sends 234 packets as 512 and 424 bytes. The first leaves 384 bytes in the ring
    // and the second brings 316 more, making 700. Full speed sends 14 transfers worth 48 bytes
    // each: after 13 the ring holds 624 and still accepts one, after 14 it holds 672 and does not.
    const bool hs = GetParam() == 2;
    Bytes all;
    // The mask keeps the note number below 0x80, so that it stays a data byte.
    for (int i = 0; i < (hs ? 233 : 224); i++)
        all.insert(all.end(), {0x09, 0x90, static_cast<uint8_t>(i & 0x7F), 0x40});
    if (hs)
        all.insert(all.end(), {0x0F, 0xF8, 0, 0});
    const uint32_t per = Mps();
    // One bus packet per transfer, the last one shorter at high speed. The tick after each lets
    // the class empty it and start the next receive; without that the next transfer would find
    // none.
    for (size_t at = 0; at < all.size(); at += per) {
        const uint32_t n = static_cast<uint32_t>(all.size() - at < per ? all.size() - at : per);
        ASSERT_EQ(UsbHostSim_BulkOut(0x03, all.data() + at, n), 0) << at;
        SimKernel_Advance(1);
    }
    const int32_t waiting = hs ? 700 : 672;
    ASSERT_EQ(UsbMidi_RxAvailable(0), waiting);
    const Bytes one = {0x0F, 0xF8, 0, 0};
    EXPECT_EQ(UsbHostSim_BulkOut(0x03, one.data(), 4, 5), kUsbHostTimeout);  // no receive under way
    uint8_t buf[64];
    // A receive needs 384 bytes free and starts again at 640 waiting, which makes the ring 1024
    // bytes. Taking one byte less leaves 641 waiting and 383 free, so the computer is still held
    // off; the single byte read next tips it.
    const int32_t take = waiting - 640;
    EXPECT_EQ(UsbMidi_Receive(0, buf, take - 1), take - 1);
    SimKernel_Advance(2);
    EXPECT_EQ(UsbHostSim_BulkOut(0x03, one.data(), 4, 5), kUsbHostTimeout);
    EXPECT_EQ(UsbMidi_Receive(0, buf, 1), 1);
    SimKernel_Advance(2);
    EXPECT_EQ(UsbHostSim_BulkOut(0x03, one.data(), 4, 5), 0);
    SimKernel_Advance(2);
    // 640 left plus the one clock. The two clocks that timed out must not show up here.
    EXPECT_EQ(UsbMidi_RxAvailable(0), 641);
}

TEST_P(UsbMidiTest, SuspendResumeAndClose)
{
    Up();
    // Leaves three bytes in the ring before the suspend, to see what becomes of them.
    const Bytes t = {0x09, 0x90, 0x3C, 0x40};
    ASSERT_EQ(UsbHostSim_BulkOut(0x03, t.data(), 4), 0);
    SimKernel_Advance(2);
    g_Events.clear();
    UsbHostSim_Suspend();
    SimKernel_Advance(5);
    EXPECT_EQ(UsbMidi_State(), kUsbMidiSuspended);
    EXPECT_EQ(Kinds(), (std::vector<uint32_t>{1}));
    const uint8_t n[] = {0x90, 0x3C, 0x40};
    // Suspend stops sending and cancelling, but the ring can still be read.
    EXPECT_EQ(UsbMidi_Send(0, n, 3), kUsbMidiWrongState);
    EXPECT_EQ(UsbMidi_Cancel(), kUsbMidiWrongState);
    EXPECT_EQ(UsbMidi_RxAvailable(0), 3);  // still there while suspended
    uint8_t buf[8];
    // Takes one of three, so two are left and the 0 after the resume can only come from the ring
    // being emptied.
    EXPECT_EQ(UsbMidi_Receive(0, buf, 1), 1);
    UsbHostSim_Resume();
    SimKernel_Advance(5);
    EXPECT_EQ(UsbMidi_State(), kUsbMidiActive);
    EXPECT_EQ(Kinds(), (std::vector<uint32_t>{1, 0}));
    EXPECT_EQ(UsbMidi_RxAvailable(0), 0);  // emptied at the activation
    g_Events.clear();
    EXPECT_EQ(UsbMidi_Close(), 0);
    // Closing while active reports the loss of the connection once, before UsbMidi_Close returns.
    EXPECT_EQ(Kinds(), (std::vector<uint32_t>{1}));
    EXPECT_EQ(UsbMidi_State(), kUsbMidiClosed);
    EXPECT_EQ(SimKernel_Tasks().find("MidiF_Task"), std::string::npos);
    EXPECT_EQ(UsbMidi_RxAvailable(0), kUsbMidiWrongState);
    // The class is closed here, so these refusals are about the arguments; an open class answers
    // kUsbMidiWrongState.
    EXPECT_EQ(UsbMidi_Open(3, 1, OnMidi), kUsbMidiBadArg);
    EXPECT_EQ(UsbMidi_Open(1, 1, nullptr), kUsbMidiBadArg);
}

TEST_P(UsbMidiTest, TaskRecordAndBusEvents)
{
    Up();
    const std::string tasks = SimKernel_Tasks();
    // The listing gives the task's name, then its FreeRTOS priority, where a larger number is more
    // urgent.
    EXPECT_NE(tasks.find("MidiF_Task 29"), std::string::npos) << tasks;
    EXPECT_EQ(UsbMidi_Open(1, 1, OnMidi), kUsbMidiWrongState);
    g_Events.clear();
    UsbHostSim_Reset();  // bus reset: inactive, no endpoints
    SimKernel_Advance(5);
    // A bus reset ends the activity but leaves the class open, so the computer can enumerate it
    // again without another UsbMidi_Open.
    EXPECT_EQ(UsbMidi_State(), kUsbMidiOpen);
    EXPECT_EQ(Kinds(), (std::vector<uint32_t>{1}));
    UsbHostDevice d;
    Enumerate(&d);
    EXPECT_EQ(UsbMidi_State(), kUsbMidiActive);
    EXPECT_EQ(Kinds(), (std::vector<uint32_t>{1, 0}));
}

// The "usb midi" commands: a script's bytes reach the port's ring as a
// computer's driver packs them (or its packets as they are), what the
// instrument sends comes back from "read" once and in order.
std::string g_Line, g_Answer;
int g_Rc;
// Takes its line from g_Line and leaves its results in g_Rc and g_Answer, because the task
// function has no parameters.
int32_t RunLine(void)
{
    g_Rc = PanelCmd_Run(g_Line, &g_Answer);
    return 0;
}

TEST_P(UsbMidiTest, TheComputersMidiPortForScripts)
{
    // A command from a task, as the control socket's run on the token.
    auto Cmd = [this](const std::string& line, std::string* answer) {
        g_Line = line;
        // A value that is not success, so a command that never ran cannot pass for one that
        // worked.
        g_Rc = -2;
        InTask(RunLine, 1);
        *answer = g_Answer;
        return g_Rc;
    };
    std::string answer;
    EXPECT_NE(Cmd("usb midi send 90 3C 40", &answer), 0);  // nothing open
    Open(0x0951, GetParam());
    ASSERT_EQ(Cmd("usb midi open", &answer), 0) << answer;
    // Enumeration takes a while after the command returns; this waits up to 1000 ticks and stops
    // as soon as the simulated computer reports state 2.
    for (int i = 0; i < 100 && UsbHostSim_MidiState() != 2; i++)
        SimKernel_Advance(10);
    ASSERT_EQ(Cmd("usb midi state", &answer), 0);
    EXPECT_EQ(answer, "ok usb midi up");
    EXPECT_EQ(UsbMidi_State(), kUsbMidiActive);

    // Two messages in one command, hex in any grouping; a SysEx longer than
    // a packet.
    ASSERT_EQ(Cmd("usb midi send 903C40 F0 7D 00 6E 64 05 01 02 03 F7", &answer), 0) << answer;
    SimKernel_Advance(5);
    uint8_t buf[64];
    ASSERT_EQ(UsbMidi_Receive(0, buf, sizeof buf), 13);
    EXPECT_EQ(Bytes(buf, buf + 13), (Bytes{0x90, 0x3C, 0x40, 0xF0, 0x7D, 0x00, 0x6E, 0x64, 0x05, 0x01, 0x02, 0x03, 0xF7}));

    // Any bytes, packed as a computer's driver packs them, its state kept
    // from one command to the next; or packets as they are.
    const struct {
        // A row may need several commands, since the packing state is carried from one to the
        // next: 90 3C in one and 40 in the next make one note.
        std::vector<const char*> lines;
        // What the ring must hold afterwards, which can differ from what was typed. B0 07 64 07 50
        // arrives with B0 repeated, as each packet needs its status. A clock overtakes F0 7D while
        // they wait for a third byte. With "packets" nothing is repacked: the four single-byte
        // packets give B0 07 64 50, and the all-zero packet gives nothing.
        Bytes arrive;
    } cases[] = {
        {{"usb midi send F0 7D 01", "usb midi send 02 03 F7"}, {0xF0, 0x7D, 0x01, 0x02, 0x03, 0xF7}},
        {{"usb midi send F0 7D 01 F8 02 F7"}, {0xF0, 0x7D, 0x01, 0xF8, 0x02, 0xF7}},
        {{"usb midi send F0 7D F8 01 F7"}, {0xF8, 0xF0, 0x7D, 0x01, 0xF7}},  // F0 7D wait for a third byte
        {{"usb midi send B0 07 64 07 50"}, {0xB0, 0x07, 0x64, 0xB0, 0x07, 0x50}},
        {{"usb midi send 90 3C", "usb midi send 40"}, {0x90, 0x3C, 0x40}},
        {{"usb midi send F0 7D 90 3C 40 F7"}, {0x90, 0x3C, 0x40}},  // the unended frame given up
        {{"usb midi send 3C 40 F7 F4"}, {}},                       // nothing to carry them
        {{"usb midi send F1 23 F2 10 20 F6 FE"}, {0xF1, 0x23, 0xF2, 0x10, 0x20, 0xF6, 0xFE}},
        {{"usb midi packets 0FB00000 0F070000 0F640000 0F500000"}, {0xB0, 0x07, 0x64, 0x50}},
        {{"usb midi packets 04F07D01 00000000 05F70000"}, {0xF0, 0x7D, 0x01, 0xF7}},
    };
    for (const auto& c : cases) {
        for (const char* line : c.lines)
            ASSERT_EQ(Cmd(line, &answer), 0) << line << ": " << answer;
        for (int i = 0; i < 100 && UsbMidi_RxAvailable(0) < static_cast<int32_t>(c.arrive.size()); i++)
            SimKernel_Advance(1);
        // The loop above stops at the expected count, or at once for an empty row; these ticks let
        // any surplus bytes arrive so that the comparison catches them.
        SimKernel_Advance(5);
        Bytes got(64);
        // A negative answer is an error code and would become a huge size in the cast, so it
        // counts as no bytes.
        got.resize(static_cast<size_t>(std::max<int32_t>(0, UsbMidi_Receive(0, got.data(), 64))));
        EXPECT_EQ(got, c.arrive) << c.lines[0];
    }
    // A SysEx longer than a command may carry, in pieces.
    Bytes big = {0xF0, 0x7D};
    std::string line = "usb midi send F07D";
    // The message is 603 bytes: F0 7D, two runs of 300 data bytes and F7. Only the second command
    // carries the end.
    for (int piece = 0; piece < 2; piece++) {
        for (int i = 0; i < 300; i++) {
            big.push_back(static_cast<uint8_t>(i & 0x7F));
            char h[3];
            std::snprintf(h, sizeof h, "%02X", i & 0x7F);
            line += h;
        }
        if (piece == 1) {
            big.push_back(0xF7);
            line += "F7";
        }
        ASSERT_EQ(Cmd(line, &answer), 0) << answer;
        // The second command starts with plain data bytes, which mean something only because the
        // computer's side still remembers the open message.
        line = "usb midi send ";
    }
    Bytes got;
    // Drains the ring while transfers are still coming, and gives up after 200 ticks if bytes are
    // missing.
    for (int i = 0; i < 200 && got.size() < big.size(); i++) {
        SimKernel_Advance(1);
        uint8_t b[1024];
        const int32_t n = UsbMidi_Receive(0, b, sizeof b);
        if (n > 0)
            got.insert(got.end(), b, b + n);
    }
    EXPECT_EQ(got, big);
    // Refused: not hex, not whole packets.
    for (const char* bad : {"usb midi send 9", "usb midi send GG", "usb midi packets 0F B0", "usb midi packets"})
        EXPECT_NE(Cmd(bad, &answer), 0) << bad;
    SimKernel_Advance(5);
    // A refused command delivers nothing at all, not even the part of it that could be read.
    EXPECT_EQ(UsbMidi_RxAvailable(0), 0);

    // The instrument's answer, in two sends, read once.
    const uint8_t reply[] = {0xF0, 0x7D, 0x00, 0x00, 0x64, 0x0F, 0x06, 0x01, 0x41, 0xF7};
    ASSERT_EQ(UsbMidi_Send(0, reply, sizeof reply), static_cast<int32_t>(sizeof reply));
    // The computer's side collects the first send during these ticks; without them the second
    // would be answered kUsbMidiBusy.
    SimKernel_Advance(5);
    const uint8_t off[] = {0x80, 0x3C, 0x00};
    ASSERT_EQ(UsbMidi_Send(0, off, 3), 3);
    SimKernel_Advance(5);
    ASSERT_EQ(Cmd("usb midi read", &answer), 0);
    EXPECT_EQ(answer, "ok usb midi F0 7D 00 00 64 0F 06 01 41 F7 80 3C 00");
    // The first read took everything, so a second has only the bare answer.
    ASSERT_EQ(Cmd("usb midi read", &answer), 0);
    EXPECT_EQ(answer, "ok usb midi");

    ASSERT_EQ(Cmd("usb midi close", &answer), 0);
    SimKernel_Advance(5);
    EXPECT_EQ(UsbHostSim_MidiState(), 0);
    // After the close a script's send fails again, just as before the open.
    EXPECT_NE(Cmd("usb midi send 90 3C 40", &answer), 0);
}

// Every TEST_P above runs twice, with the suffix Full or High in its name.
INSTANTIATE_TEST_SUITE_P(Speeds, UsbMidiTest, ::testing::Values(1u, 2u),
                         [](const ::testing::TestParamInfo<uint32_t>& i) { return i.param == 2 ? "High" : "Full"; });

}  // namespace
