// Editor commands, factory inspection and RigSet with the link up on the
// simulated board: what goes to fxcore on channel 2 and what the editor gets.
#include "common/formats/effect_types.h"
#include "common/formats/ipc_cmd.h"
#include "editor_rows.h"
#include "panelfw/Core/MIDDLE/Interface/usb_midi.h"
#include "panelfw/Core/event.h"
#include "panelfw/Core/file_transfer.h"
#include "panelfw/Core/ipc.h"
#include "panelfw/Core/ipc_req.h"
#include "panelfw/Core/lcd.h"
#include "panelfw/Core/midi/file_transfer_sysex.h"
#include "panelfw/Core/midi/midi_ffs.h"
#include "panelfw/Core/midi/midi_port.h"
#include "panelfw/Core/midi/midi_usb.h"
#include "panelfw/Core/port_pins.h"
#include "panelfw/Core/reply/api_reply.h"
#include "panelfw/Core/spi.h"
#include "platform/panel_board/board_lcd.h"
#include "support/panel/midi_link_fixture.h"
#include "tests/support/panel_ui_record/usb_func_standin.h"

#include <cstdlib>
#include <cstring>
#include <fstream>

#include <string>

namespace {

using editor_rows::Editor;
constexpr uint8_t M = MidiManufacturerId;

// One channel-2 request as the panel put it on the link. The payload is kept as 32-bit words, so
// that a test can compare a whole request, or a whole vector of them, with a literal.
struct Req {
    uint32_t cmd;
    std::vector<uint32_t> words;
    bool operator==(const Req& o) const { return cmd == o.cmd && words == o.words; }
};
// GoogleTest prints a mismatch through this operator, found because it sits in the same namespace
// as Req. Without it a failed vector comparison would show raw bytes.
std::ostream& operator<<(std::ostream& os, const Req& r)
{
    os << r.cmd << "(";
    for (uint32_t w : r.words)
        os << w << ",";
    return os << ")";
}

// Puts the editor modules on a live link with two recording ports, usb_ and ble_. A test feeds a
// SysEx frame through Usb, Ble or Station, reads what went to fxcore with Ch2 or Cmds, plays
// fxcore's part with Prepare or Answer, and reads what the editor got from the port's sent log.
// Both Ch2 and Cmds consume what they return.
class EditorTest : public MidiLinkTest {
protected:
    void SetUp() override
    {
        MidiLinkTest::SetUp();
        // A fatal failure in the base SetUp only returns from that function, so the rest has to be
        // skipped here by hand.
        if (HasFatalFailure())
            return;
        UiRecord_ResetAnswers();
        UiRecord_Clear();
        EfxEditor_Reset();
        RigSet_Reset();
        Inspection_Reset();
        usb_.Init(0, 512, false);
        ble_.Init(1, 20, false);
        // The firmware's USB port sends into the test port too (inspection, capture).
        MidiPort* u = MidiUsb_Port();
        // The hooks and the chunk size go in after the reset. Send0 and Raw0 deliver into usb_,
        // which was initialised with index 0, and Station depends on that to read the firmware
        // port's answers from usb_.
        MidiPort_Reset(u, kMidiPortUsb);
        u->send = TestPort::Send0;
        u->rawSend = TestPort::Raw0;
        u->largestChunk = 512;
        // Drains what bringing up the link and resetting the modules sent, so that the first Ch2
        // of a test returns just that test's requests.
        Ch2();
        ch2_.clear();
    }
    // Channel-2 requests the panel sent since the last call.
    std::vector<Req> Ch2()
    {
        // Lets the simulated tasks work off what the last frame set in motion; without it the
        // requests might not have reached the link yet.
        Settle();
        const std::vector<uint8_t> more = Sent(IPC_CH_UI);
        // The bytes are collected in a member, since a message can be cut at the end of one call
        // and completed in the next.
        raw2_.insert(raw2_.end(), more.begin(), more.end());
        std::vector<Req> out;
        // A message is a 16-byte header, whose last word is the payload length, and then the
        // payload. It is taken out only once it is there in full: two payload words need 24 bytes.
        // The first size test also keeps the read at offset 12 inside the buffer.
        while (raw2_.size() >= 16 && raw2_.size() >= 16 + IpcMessage_ReadU32(&raw2_[12])) {
            const uint32_t n = IpcMessage_ReadU32(&raw2_[12]);
            Req r{IpcMessage_ReadU32(&raw2_[0]), {}};
            // Words past the first 512 payload bytes and a tail shorter than four bytes are left
            // out of the record. The erase below still removes the whole message, so the next
            // header is found at the front.
            for (uint32_t i = 0; i + 4 <= n && i < 512; i += 4)
                r.words.push_back(IpcMessage_ReadU32(&raw2_[16 + i]));
            out.push_back(r);
            raw2_.erase(raw2_.begin(), raw2_.begin() + 16 + n);
        }
        return out;
    }
    std::vector<uint32_t> Cmds()
    {
        // For tests where the order of commands matters but the payload does not. It empties the
        // same queue as Ch2, so the words of these requests are gone afterwards.
        std::vector<uint32_t> c;
        for (const Req& r : Ch2())
            c.push_back(r.cmd);
        return c;
    }
    // The firmware's own USB port with its transmit task and the USB double.
    void RealUsb()
    {
        // Takes the port away from the recording hooks of SetUp and gives it back its own transmit
        // path. A test that calls this feeds frames with UsbFuncStandin_Receive and reads answers
        // with TakeUsb, not through usb_.
        UsbFuncStandin_Reset();
        UsbMidi_Init();
        MidiUsb_InitPort();
    }
    // Collects what the USB double sent until `want` bytes came or `ms` passed.
    Bytes TakeUsb(size_t want, int ms = 4000)
    {
        Bytes out;
        // The result of RunUntil is ignored on purpose: the caller judges the bytes. With want set
        // to SIZE_MAX the condition cannot come true, so the full time passes and an empty result
        // shows that nothing was sent.
        RunUntil([&] {
            Bytes more(4096);
            // The buffer is cut to the count the double handed over, so the bytes that were not
            // filled do not get into the result.
            more.resize(UsbFuncStandin_Take(more.data(), 4096));
            out.insert(out.end(), more.begin(), more.end());
            return out.size() >= want;
        }, ms);
        return out;
    }
    // Ask empties the port's logs before it feeds the frame, so the result is the direct answer.
    // What the port sends later is added to usb_.sent, and a test clears that before it looks for
    // a later frame.
    Bytes Usb(const Bytes& m) { return editor_rows::Ask(usb_, m); }
    Bytes Ble(const Bytes& m) { return editor_rows::Ask(ble_, m); }
    // Feeds the firmware's own USB port (the port capture and inspection answer on).
    Bytes Station(const Bytes& m)
    {
        // Both logs are emptied first, so that All() returns just what this frame caused.
        usb_.sent.clear();
        usb_.raw.clear();
        MidiPort_Receive(MidiUsb_Port(), m.data(), static_cast<uint32_t>(m.size()));
        return usb_.All();
    }
    // Builds the nine data bytes of a parameter change. The value travels in five 7-bit groups,
    // lowest first: 0x03000011 becomes 11 00 00 18 00.
    static Bytes Prm(uint32_t module, uint32_t parameter, uint32_t value)
    {
        uint8_t g[5];
        SysEx_Encode32(value, g);
        return Editor({0x20, 0x00, static_cast<uint8_t>(module), static_cast<uint8_t>(parameter), g[0], g[1], g[2],
                       g[3], g[4]});
    }
    // Answers the next prepare request with a block of `data`.
    void Prepare(uint32_t type, uint32_t argument, const Bytes& data)
    {
        Ch4Msg m;
        // A failed ASSERT leaves only this helper; the calling test goes on and fails at its own
        // checks.
        ASSERT_TRUE(Next(IPC_MIDI_MidiDataPrepareReq, &m));
        EXPECT_EQ(m.payload, Words({type, argument}));
        // The block has to lie in the window before the answer goes out, because the answer is
        // what tells the panel to read it and how many bytes to take.
        SetInWindow(kMidiDataWindowMagic, kMidiDataWindowGuard, data);
        Send4(IPC_MIDI_MidiDataPrepareReq, RES, Words({0, static_cast<uint32_t>(data.size())}));
        Settle();
    }

    // Runs the channel-2 handler of (cmd, kind) on a payload of words.
    static void Answer(uint32_t cmd, uint32_t kind, const std::vector<uint32_t>& words, uint32_t status = 0)
    {
        Bytes p(4 * words.size());
        for (size_t i = 0; i < words.size(); i++)
            IpcMessage_WriteU32(&p[4 * i], words[i]);
        // An empty payload is passed as a null pointer with length 0, so a handler for an answer
        // without words must look at the length first.
        const IpcMsgRef r = {cmd, kind, status, static_cast<uint32_t>(p.size()), p.empty() ? nullptr : p.data()};
        // The table has one row for each command with kIpcKindCount cells, one for each kind of
        // message. The cell is called directly in the test's context, without passing the link, so
        // the effect is there when Answer returns.
        IpcCellHandler h = g_IpcCh2Table[cmd * kIpcKindCount + kind];
        ASSERT_TRUE(h != nullptr) << cmd;
        h(&r);
    }
    // The expected RigSet frame. The byte after 0x51 is the echo: 1 when the change was the
    // editor's own, 0 when it came from the panel. Echo 1 with data 05 02 gives F0 M 00 6E 64 51
    // 01 05 02 F7.
    static Bytes RigSetFrame(uint8_t echo, const Bytes& data)
    {
        Bytes b{0xF0, M, 0x00, 0x6E, 0x64, 0x51, echo};
        b.insert(b.end(), data.begin(), data.end());
        b.push_back(0xF7);
        return b;
    }

    TestPort usb_, ble_;
    // raw2_ holds channel-2 bytes that do not make a whole message yet; ch2_ keeps the requests a
    // test gathers while it polls.
    std::vector<uint8_t> raw2_;
    std::vector<Req> ch2_;
};

TEST_F(EditorTest, PortableRows)
{
    editor_rows::CheckBuilders();
    editor_rows::CheckInspectionItems();
    editor_rows::CheckRigSetEchoes(usb_);
    editor_rows::CheckCaptureGates(usb_);
    editor_rows::CheckPlayStudio(usb_);
    editor_rows::CheckEfxList(usb_);
    // Lets the link work off the requests the checks above caused and takes them out of the queue.
    Ch2();
}

// What the capture steps ask of fxcore and the Main task; a tone address cut
// to 255 bytes; a Bluetooth disconnect ends only a session entered over Bluetooth.
TEST_F(EditorTest, CaptureStepsAndPlayStudioPorts)
{
    // Empties the event queue, so that the event received next must be the one the capture step
    // posts.
    while (Event_Count())
        Event_Tidy();
    NamCapture_Reset();
    Usb(Editor({0x57, 0x00}));
    AppEvent e;
    ASSERT_EQ(Event_Receive(&e), 0);
    EXPECT_TRUE(Event_Equals(&e, 2, 0, 3, 0, 0));
    // The tone step passes only while the capture is active and the screen is loading, so both are
    // set before the frame is fed.
    NamCapture_SetActive(1);
    NamCapture_SetPanelState(kNamCaptureLoading);
    Bytes tone{0x57, 0x02};
    for (int i = 0; i < 300; i++)
        tone.push_back(static_cast<uint8_t>('a' + i % 26));
    Ch2();
    Usb(Editor(tone));
    std::vector<Req> got = Ch2();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].cmd, IPC_CMD_NamCapture);
    // Three words stand in front of the text and 256 bytes, 64 words, hold it with its NUL: 3 + 64
    // = 67. Character 252 is 'a' + 252 % 26, an 's', so the last word reads s, t, u, NUL.
    ASSERT_EQ(got[0].words.size(), 67u);
    EXPECT_EQ(got[0].words[66], static_cast<uint32_t>('s' | 't' << 8 | 'u' << 16));  // 255 characters, NUL
    NamCapture_SetPanelState(kNamCaptureReady);
    Usb(Editor({0x57, 0x03, 0x01}));
    Usb(Editor({0x57, 0x04, 0x50}));
    // Both steps send the same three-word form: 1 or 2 for the step, 0, and then the byte from the
    // editor's frame.
    EXPECT_EQ(Ch2(), (std::vector<Req>{{IPC_CMD_NamCapture, {1, 0, 1}}, {IPC_CMD_NamCapture, {2, 0, 0x50}}}));
    Usb(Editor({0x57, 0x06}));
    ASSERT_EQ(Event_Receive(&e), 0);
    EXPECT_TRUE(Event_Equals(&e, 2, 0, 5, 0, 0));
    NamCapture_Reset();
    // PlayStudio over Bluetooth ends with the link; over USB it stays.
    UiRecord_SetAnswer("PlayStudio_Enter", 1);
    Ble(Editor({0x53, 0x01}));
    // The session was entered over Bluetooth, so the end of the other port must leave it running.
    PlayStudio_ExitByDisconnect(kMidiPortUsb);
    EXPECT_EQ(PlayStudio_IsActive(), 1u);
    UiRecord_Clear();
    // Now the port matches. The session ends, and the log must also show that the screen was told
    // to follow.
    PlayStudio_ExitByDisconnect(kMidiPortBle);
    EXPECT_EQ(PlayStudio_IsActive(), 0u);
    EXPECT_NE(std::string(UiRecord_Log()).find("Ui_PlayStudioRemoteSync()"), std::string::npos);
    Usb(Editor({0x53, 0x01}));
    PlayStudio_ExitByDisconnect(kMidiPortBle);
    EXPECT_EQ(PlayStudio_IsActive(), 1u);
    PlayStudio_Reset();
}

TEST_F(EditorTest, PrmChangeTable)
{
    SysEx_SetEditorPort(&usb_.port);
    // These numbers come back in the requests below: 12 in PatchUnitListGet, 2 in SceneUnitModeGet
    // and OnOffAssignGet.
    UiRecord_SetAnswer("get_var_rig_number", 12);
    UiRecord_SetAnswer("get_var_program_number", 2);
    // A parameter: ParamValueSet (unit, parameter - 2, value); the echo is a display record.
    Usb(Prm(3, 5, 64));
    // Parameter numbers 0 and 1 of a unit mean on/off and type, as the cases below show, so the
    // editor's 5 reaches fxcore as parameter 3.
    EXPECT_EQ(Ch2(), (std::vector<Req>{{IPC_CMD_ParamValueSet, {3, 3, 64}}}));
    usb_.sent.clear();
    // Unit, parameter and value are those the editor has just sent, which makes this notification
    // its echo. The same call with value 65 below has no request behind it and gives the short
    // frame.
    EfxEditor_NotifyParam(3, 5, 64, "64");
    ASSERT_EQ(usb_.sent.size(), 1u);
    EXPECT_EQ(usb_.sent[0].size(), 44u);
    EXPECT_EQ(Bytes(usb_.sent[0].begin(), usb_.sent[0].begin() + 13),
              (Bytes{0xF0, M, 0x00, 0x6E, 0x64, 0x01, 3, 5, 0, 64, 0, '6', '4'}));
    // A change made on the panel: the 15-byte frame.
    usb_.sent.clear();
    EfxEditor_NotifyParam(3, 5, 65, "65");
    ASSERT_EQ(usb_.sent.size(), 1u);
    EXPECT_EQ(usb_.sent[0], (Bytes{0xF0, M, 0x00, 0x6E, 0x64, 0x20, 0x00, 3, 5, 65, 0, 0, 0, 0, 0xF7}));
    // On/off.
    Usb(Prm(2, 0, 1));
    EXPECT_EQ(Ch2(), (std::vector<Req>{{IPC_CMD_EffectOnOffSet, {2, 1}}}));
    // A type into an empty unit: four requests, then the auto-assignment.
    const uint32_t drive = 0x03000011;
    Usb(Prm(4, 1, drive));
    const std::vector<Req> four{{IPC_CMD_EffectTypeChange, {4, drive}},
                                {IPC_CMD_PatchUnitListGet, {12}},
                                {IPC_CMD_SceneUnitModeGet, {4, 2}},
                                {IPC_CMD_OnOffAssignGet, {2}}};
    // The unit is still empty in the recorded answers. The order counts too: the type changes
    // first, and then the panel reads back what may have changed with it.
    EXPECT_EQ(Ch2(), four);
    EXPECT_NE(std::string(UiRecord_Log()).find("Ui_StompAutoAssign(4, 0x03000011)"), std::string::npos);
    // Into a filled unit: the same requests, no auto-assignment.
    UiRecord_Clear();
    // A category for the slot is what makes the unit count as filled; everything else is as
    // before, so the missing assignment can only come from this answer.
    UiRecord_SetAnswer("UiChain_SlotCategory(4)", kCatDrive);
    Usb(Prm(4, 1, drive));
    EXPECT_EQ(Ch2(), four);
    EXPECT_EQ(std::string(UiRecord_Log()).find("Ui_StompAutoAssign"), std::string::npos);
    // The type it holds already: only the chain stream (MidiData type 7).
    UiRecord_SetAnswer("UiChain_SlotTypeId(4)", static_cast<int32_t>(drive));
    Usb(Prm(4, 1, drive));
    EXPECT_TRUE(Ch2().empty());
    // The block's bytes go out cut to seven bits, as SysEx data must be: 0x83 arrives as 3.
    Prepare(7, 0, Bytes{1, 2, 0x83});
    EXPECT_EQ(usb_.All(), (Bytes{0xF0, M, 0x00, 0x6E, 0x64, 0x62, 1, 2, 3, 0xF7}));
    // Footswitch module: press, patch change, release not sent; toggle; a splitter refused.
    Usb(Prm(0x5D, 2, 1));
    Usb(Prm(0x5D, 2, 1));  // already pressed
    EXPECT_EQ(Ch2(), (std::vector<Req>{{IPC_CMD_EffectFswPress, {2}}}));
    // Selecting a patch forgets the switches held down. The release that follows therefore has no
    // press to end and is dropped, while the next press and release on the same unit go through as
    // a pair.
    IpcReq_PatchSelectReq(5);
    Ch2();
    Usb(Prm(0x5D, 2, 0));
    EXPECT_TRUE(Ch2().empty());
    Usb(Prm(0x5D, 2, 1));
    Usb(Prm(0x5D, 2, 0));
    EXPECT_EQ(Ch2(), (std::vector<Req>{{IPC_CMD_EffectFswPress, {2}}, {IPC_CMD_EffectFswRelease, {2}}}));
    Usb(Prm(0x5D, 3, 2));
    // Value 2 is neither press nor release: it toggles the unit and leaves no switch held.
    EXPECT_EQ(Ch2(), (std::vector<Req>{{IPC_CMD_EffectOnOffToggle, {3}}}));
    UiRecord_SetAnswer("UiChain_IsRoutingSlot(6)", 1);
    Usb(Prm(0x5D, 6, 1));
    Usb(Prm(0x5D, 6, 2));
    Usb(Prm(0x40, 0, 1));  // unknown module
    // Four value groups instead of five. The frame is ignored as a whole, and no value is made
    // from the part that came.
    Usb(Editor({0x20, 0x00, 3, 5, 1, 0, 0, 0}));  // short
    EXPECT_TRUE(Ch2().empty());
    // The Bluetooth port going down releases what it held.
    Usb(Prm(0x5D, 9, 1));
    Ch2();
    // Unit 9 is still held, so its release has to be sent even though the editor can no longer ask
    // for it.
    EfxEditor_ReleaseMomentary();
    EXPECT_EQ(Ch2(), (std::vector<Req>{{IPC_CMD_EffectFswRelease, {9}}}));
    SysEx_SetEditorPort(nullptr);
}

TEST_F(EditorTest, FixedRepliesTunerAndDumps)
{
    Bytes r0a{0xF0, M, 0x00, 0x6E, 0x64, 0x09};
    r0a.resize(61, 0);
    r0a.push_back(0xF7);
    Bytes r42{0xF0, M, 0x00, 0x6E, 0x64, 0x43};
    r42.resize(91, 0);
    r42.push_back(0xF7);
    // The code in the answer is not the one asked for: 0x05 is answered with 0x07, 0x0A with 0x09
    // and 0x42 with 0x43.
    EXPECT_EQ(Usb(Editor({0x05})), (Bytes{0xF0, M, 0x00, 0x6E, 0x64, 0x07, 0xF7}));
    EXPECT_EQ(Usb(Editor({0x0A})), r0a);
    EXPECT_EQ(r0a.size(), 62u);
    EXPECT_EQ(Usb(Editor({0x42})), r42);
    EXPECT_EQ(r42.size(), 92u);
    // Inspection commands from Bluetooth: nothing at all.
    for (uint8_t sub : {0x0B, 0x0D, 0x0F})
        EXPECT_TRUE(Ble(Editor({sub, 0, 0, 0})).empty()) << int(sub);
    EXPECT_EQ(Inspection_IsActive(), 0u);
    EXPECT_TRUE(Ch2().empty());
    // Out of the table: ignored.
    for (uint8_t sub : {0x00, 0x01, 0x03, 0x64, 0x7F})
        EXPECT_TRUE(Usb(Editor({sub, 0})).empty()) << int(sub);
    // Tuner: status 0 and the control-app event for the Main task.
    while (Event_Count())
        Event_Tidy();
    EXPECT_EQ(Usb(Editor({0x4C})), (Bytes{0xF0, M, 0x00, 0x6E, 0x00, 0x00, 0xF7}));
    AppEvent e;
    ASSERT_EQ(Event_Receive(&e), 0);
    EXPECT_TRUE(Event_Equals(&e, 2, 0, 8, 0, 0));
    EXPECT_EQ(Usb(Editor({0x04})), (Bytes{0xF0, M, 0x00, 0x6E, 0x00, 13, 0xF7}));
    // 0x02: 37-byte records in 44-byte frames, a short tail dropped.
    Bytes block(2 * 37 + 20);
    // Each byte holds its own index, so the first byte of a frame's record tells which part of the
    // block it came from: 0 for the first, 37 for the second. The highest value is 93, so the cut
    // to seven bits changes nothing.
    for (size_t i = 0; i < block.size(); i++)
        block[i] = static_cast<uint8_t>(i);
    usb_.sent.clear();
    usb_.raw.clear();
    usb_.Feed(Editor({0x02, 0x05, 0x01, 0x03}));
    // The three data bytes 5, 1, 3 are joined into the argument 0x010105, lowest first; the 3
    // arrives as 1.
    Prepare(6, 5 + 256 + 65536, block);
    const Bytes out = usb_.All();
    // Six header bytes, 37 record bytes and F7 make 44, twice. The 20 bytes left over are less
    // than a record and give no frame.
    ASSERT_EQ(out.size(), 88u);
    for (int k = 0; k < 2; k++) {
        EXPECT_EQ(Bytes(out.begin() + 44 * k, out.begin() + 44 * k + 6), (Bytes{0xF0, M, 0x00, 0x6E, 0x64, 0x01}));
        EXPECT_EQ(out[44 * k + 6], 37 * k);
        EXPECT_EQ(out[44 * k + 43], 0xF7);
    }
}

TEST_F(EditorTest, PatchDumpSizes)
{
    RealUsb();
    // An edit buffer over 9588 bytes is not sent; one of 9588 is, packed with its CRC.
    const Bytes ask = Editor({0x13});
    ASSERT_EQ(UsbFuncStandin_Receive(ask.data(), static_cast<uint32_t>(ask.size())), 0);
    Prepare(0, 0, Bytes(9589, 1));
    // Asking for SIZE_MAX bytes waits out the whole 200 ms, which is how silence is tested.
    EXPECT_TRUE(TakeUsb(SIZE_MAX, 200).empty());
    ASSERT_EQ(UsbFuncStandin_Receive(ask.data(), static_cast<uint32_t>(ask.size())), 0);
    // The block has only 100 bytes, and still the dump below has its full size: the length field
    // says 9588 whatever the block's length was. The bytes 0x74 and 0x4A are 116 + 74 * 128 =
    // 9588.
    Prepare(0, 0, Bytes(100, 1));
    const Bytes dump = TakeUsb(9u + SysEx_PackedLength(9588) + 5 + 1);
    ASSERT_EQ(dump.size(), 9u + SysEx_PackedLength(9588) + 5 + 1);
    EXPECT_EQ(Bytes(dump.begin(), dump.begin() + 9), (Bytes{0xF0, M, 0x00, 0x6E, 0x64, 0x12, 0x01, 0x74, 0x4A}));
    EXPECT_EQ(dump.back(), 0xF7);
}

TEST_F(EditorTest, ScreenCapture)
{
    // A picture on panel 1 through the panel driver.
    SimKernel_SetIrqHandler(112, Spi0_IrqHandler);
    SimKernel_SetIrqHandler(139, Spi1_IrqHandler);
    Port_InitPins();
    ASSERT_EQ(Spi_InitPanels(), 0);
    static uint8_t picture[320 * 40 * 2];
    // A 16-bit picture in which neighbouring pixels differ: a column adds 0x0841, one step in red
    // and blue and two in green, and a row adds 0x20, one more in green. The sum overflows from
    // column 32 on, and the cast keeps the low 16 bits.
    for (uint32_t i = 0; i < sizeof picture / 2; i++) {
        const uint16_t c = static_cast<uint16_t>((i % 320) * 0x0841 + (i / 320) * 0x20);
        picture[2 * i] = static_cast<uint8_t>(c >> 8);
        picture[2 * i + 1] = static_cast<uint8_t>(c);
    }
    // Static, because a task function is a plain function pointer and its lambda cannot capture. A
    // static also keeps its value, so it is cleared before the task starts.
    static volatile bool drawn;
    drawn = false;
    xTaskCreate([](void*) {
        Lcd_DrawArea1(0, 319, 0, 39, picture);
        drawn = true;
        // A FreeRTOS task function must not return, so the task parks itself once the picture is
        // drawn.
        vTaskSuspend(nullptr);
    }, "Draw", 4096, nullptr, 13, nullptr);
    ASSERT_TRUE(RunUntil([] { return drawn; }));
    // Column 5 is checked because column 0 of the first row is black in the picture too; here 5 *
    // 0x0841 = 0x2945 proves that the drawing arrived.
    ASSERT_NE(BoardLcd_Pixel(1, 5, 0), 0);
    // Display 1 from Bluetooth: every frame on USB.
    ble_.Init(1, 20, false);
    ble_.Feed(Editor({0x50, 0x01, 0x01}));
    EXPECT_TRUE(ble_.All().empty());
    // An 18-byte information frame and then chunk 0 come without any acknowledgement. The numbers
    // in the first frame are pairs of 7-bit groups, high one first: 02 40 is 320, 01 70 is 240, 02
    // 6E is 366 chunks and 03 24 is 420 bytes a chunk.
    const Bytes all = usb_.All();
    ASSERT_GE(all.size(), 18u + 498u);
    EXPECT_EQ(Bytes(all.begin(), all.begin() + 18),
              (Bytes{0xF0, M, 0x00, 0x00, 0x64, 0x50, 0x02, 0x01, 0x02, 0x40, 0x01, 0x70, 0x00, 0x02, 0x6E, 0x03, 0x24,
                     0xF7}));
    const uint8_t* frame = reinterpret_cast<const uint8_t*>(BoardLcd_Frame(1));
    uint8_t chunk[512];
    // The expected chunk is built from the display model's own memory, so the comparison covers
    // the way from the screen to the frame. 153600 is 320 * 240 pixels of two bytes.
    ASSERT_EQ(EfxEditor_BuildCaptureChunk(chunk, 1, frame, 153600, 0), 498u);
    EXPECT_EQ(Bytes(all.begin() + 18, all.end()), Bytes(chunk, chunk + 498));
    // The Python editor unpacks chunk 0 and checks it against the panel's PNG.
    {
        const std::string dir = board_->root();
        // The stream is a temporary, destroyed at the end of this statement, so the file is
        // written out and closed before the script opens it.
        std::ofstream(dir + "/chunk0.syx", std::ios::binary)
            .write(reinterpret_cast<const char*>(all.data() + 18), 498);
        ASSERT_EQ(BoardLcd_SavePng(1, (dir + "/panel1.png").c_str()), 0);
        const std::string cmd = std::string("/usr/bin/python3 ") + FX_SOURCE_DIR + "/tests/support/peers/sysex_editor.py check-capture " + dir +
                                "/chunk0.syx " + dir + "/panel1.png";
        EXPECT_EQ(std::system(cmd.c_str()), 0);
    }
    // Acknowledges chunk i, with the index sent high group first: 365 goes out as 2, 109.
    auto ack = [&](uint32_t i) {
        return Station(Editor({0x50, 0x04, static_cast<uint8_t>(i >> 7), static_cast<uint8_t>(i & 0x7F)}));
    };
    EXPECT_EQ(ack(0).size(), 498u);  // chunk 1
    // An acknowledgement moves the capture on by one chunk. The same one again must not send the
    // next chunk a second time or skip ahead.
    EXPECT_TRUE(ack(0).empty());
    for (uint32_t i = 1; i < 7; i++)
        ack(i);
    EXPECT_EQ(ack(7).size(), 498u);
    EXPECT_TRUE(ack(7).empty());
    // 365 is the last index of 366 chunks. Its acknowledgement ends the capture with the closing
    // frame, although chunk 8 was the last one sent.
    EXPECT_EQ(ack(365), (Bytes{0xF0, M, 0x00, 0x00, 0x64, 0x50, 0x05, 0x01, 0xF7}));
    EXPECT_TRUE(ack(364).empty());  // no longer active
    // A failing capture.
    UiRecord_SetAnswer("Ui_CaptureScreen", -5);
    EXPECT_EQ(Station(Editor({0x50, 0x01, 0x00})), (Bytes{0xF0, M, 0x00, 0x00, 0x64, 0x50, 0x7F, 0x05, 0xF7}));
}

TEST_F(EditorTest, SavePatch)
{
    UiRecord_SetAnswer("get_var_rig_number", 5);
    // The patch number is split into 200s, tens and units, each followed by a zero byte: 7 gives 0
    // 0 0 0 7 0, 199 gives 0 0 19 0 9 0 and 200 gives 1 0 0 0 0 0.
    auto save = [](uint32_t p) { return Editor({0x4E, static_cast<uint8_t>(p / 200), 0, static_cast<uint8_t>((p % 200) / 10), 0, static_cast<uint8_t>(p % 10), 0}); };
    EXPECT_TRUE(Usb(save(5)).empty());
    // Number 5 is the current one, so this is a manual store, which waits for a result of kind 1.
    EXPECT_EQ(Cmds(), (std::vector<uint32_t>{IPC_CMD_PatchManualStore}));
    EXPECT_EQ(EfxEditor_SavePatchResult(2, 1), 0u);  // not the pending kind
    usb_.sent.clear();
    // The first argument has to name the kind that is pending; the second says whether it worked,
    // and 1 becomes status 0 for the editor. The return value tells whether the result was taken,
    // so a repeated answer gets 0.
    EXPECT_EQ(EfxEditor_SavePatchResult(1, 1), 1u);
    EXPECT_EQ(usb_.All(), (Bytes{0xF0, M, 0x00, 0x6E, 0x00, 0x00, 0xF7}));
    EXPECT_EQ(EfxEditor_SavePatchResult(1, 1), 0u);  // answered once
    Usb(save(5));
    Ch2();
    usb_.sent.clear();
    // The same result with 0 for failure: the editor gets status 3.
    EfxEditor_SavePatchResult(1, 0);
    EXPECT_EQ(usb_.All(), (Bytes{0xF0, M, 0x00, 0x6E, 0x00, 0x03, 0xF7}));
    // Another rig: store request and the rig refresh.
    Usb(save(7));
    const std::vector<Req> got = Ch2();
    // At least six, as the test names only the start of the refresh. The store must come first, or
    // the lists would be read back in their old state.
    ASSERT_GE(got.size(), 6u);
    EXPECT_EQ(got[0], (Req{IPC_CMD_PatchStoreReq, {5, 7}}));
    EXPECT_EQ(got[1].cmd, IPC_CMD_PatchNameListGet);
    EXPECT_EQ(got[2], (Req{IPC_CMD_SceneNameListGet, {7}}));
    EXPECT_EQ(got[3], (Req{IPC_CMD_PatchNameGet, {7}}));
    EXPECT_EQ(got[4], (Req{IPC_CMD_PatchUnitListGet, {7}}));
    EXPECT_EQ(got[5].cmd, IPC_CMD_CurrentSceneGet);
    usb_.sent.clear();
    EfxEditor_SavePatchResult(2, 0);
    EXPECT_EQ(usb_.All(), (Bytes{0xF0, M, 0x00, 0x6E, 0x00, 0x03, 0xF7}));
    // Short, or over 199.
    EXPECT_EQ(Usb(Editor({0x4E, 0, 0, 0})), (Bytes{0xF0, M, 0x00, 0x6E, 0x00, 0x07, 0xF7}));
    // 200 is the first number past the end and gets status 0x0A. A current number of -1 below
    // gives the same status, even though 3 itself is in range.
    EXPECT_EQ(Usb(save(200)), (Bytes{0xF0, M, 0x00, 0x6E, 0x00, 0x0A, 0xF7}));
    UiRecord_SetAnswer("get_var_rig_number", -1);
    EXPECT_EQ(Usb(save(3)), (Bytes{0xF0, M, 0x00, 0x6E, 0x00, 0x0A, 0xF7}));
}

TEST_F(EditorTest, Inspection)
{
    EXPECT_EQ(Station(Editor({0x0B})), (Bytes{0xF0, M, 0x00, 0x00, 0x64, 0x0C, 0xF7}));
    EXPECT_EQ(Inspection_IsActive(), 1u);
    const std::vector<Req> enter = Ch2();
    // Entering puts fxcore into a fixed state: patch 0 initialised and selected, unity gain, a
    // send and a return in the first two units and output 0. The version and checksum requests at
    // the end fetch values that are reported later.
    const std::vector<Req> want{{IPC_CMD_PatchInit, {0}},
                                {IPC_CMD_PatchSelectReq, {0}},
                                {IPC_CMD_MasterGainUnity, {}},
                                {IPC_CMD_EffectTypeChange, {0, kTypeSend}},
                                {IPC_CMD_EffectTypeChange, {1, kTypeReturn}},
                                {IPC_CMD_PortOutputSet, {0}},
                                {IPC_CMD_SystemVersionGet, {}},
                                {IPC_CMD_FwChecksum, {}}};
    EXPECT_EQ(enter, want);
    // A footswitch only lights its LED; the power switch held still shuts down.
    while (Event_Count())
        Event_Tidy();
    const AppEvent fsw{0, 0, 3, 0, 0}, power{0, 2, 0, 0, 0};
    // While the mode is active a footswitch must not reach the Main task, so the event count stays
    // 0.
    Inspection_OnButtonEvent(&fsw);
    EXPECT_EQ(Event_Count(), 0u);
    Inspection_OnButtonEvent(&power);
    AppEvent e;
    ASSERT_EQ(Event_Receive(&e), 0);
    EXPECT_TRUE(Event_Equals(&e, 1, 0, 4, 0, 0));
    EXPECT_TRUE(Ch2().empty());
    // Reports: the master level knob.
    usb_.sent.clear();
    const AppEvent level{0, 4, 10, 99, 0};
    Inspection_OnButtonEvent(&level);
    EXPECT_EQ(usb_.All(), (Bytes{0xF0, M, 0x00, 0x00, 0x64, 0x0F, 0x01, 0x02, 0x01, 99, 0xF7}));
    // Read, write and reset frames.
    auto cmd = [&](uint8_t op, uint8_t item, uint8_t value = 0) { return Station(Editor({0x0F, op, item, value})); };
    EXPECT_EQ(cmd(0, 2), (Bytes{0xF0, M, 0x00, 0x00, 0x64, 0x0F, 0x01, 0x02, 0x01, 99, 0xF7}));
    // Resets item 2 to 64. The read that follows shows it, where it gave 99 before.
    cmd(4, 2);
    EXPECT_EQ(cmd(0, 2), (Bytes{0xF0, M, 0x00, 0x00, 0x64, 0x0F, 0x01, 0x02, 0x01, 64, 0xF7}));
    EXPECT_TRUE(cmd(0, 6).empty());
    // Operations 1, 3 and 6 are the codes the panel uses in its own answers to 0, 2 and 5. Coming
    // from the editor they are ignored.
    EXPECT_TRUE(cmd(1, 0).empty());
    EXPECT_TRUE(cmd(3, 0).empty());
    EXPECT_TRUE(cmd(6, 0).empty());
    Ch2();
    // A write is confirmed with its item and value and passed on to fxcore. How many requests it
    // takes depends on the item: one for items 0 and 4, two for items 3 and 2.
    EXPECT_EQ(cmd(2, 0, 1), (Bytes{0xF0, M, 0x00, 0x00, 0x64, 0x0F, 0x03, 0x00, 0x01, 0xF7}));
    EXPECT_EQ(Ch2(), (std::vector<Req>{{IPC_CMD_PortOutputSet, {1}}}));
    cmd(2, 3, 1);
    EXPECT_EQ(Cmds(), (std::vector<uint32_t>{IPC_CMD_StdLvlOutputSet, IPC_CMD_StdLvlSendSet}));
    cmd(2, 4, 0);
    EXPECT_EQ(Cmds(), (std::vector<uint32_t>{IPC_CMD_StdLvlReturnSet}));
    cmd(2, 2, 0);
    EXPECT_EQ(Cmds(), (std::vector<uint32_t>{IPC_CMD_EffectTypeChange, IPC_CMD_EffectTypeChange}));
    // Checksum state: not ready, then fxcore's value as eight characters.
    EXPECT_EQ(cmd(5, 1), (Bytes{0xF0, M, 0x00, 0x00, 0x64, 0x0F, 0x06, 0, '0', '0', '0', '0', '0', '0', '0', '0', 0xF7}));
    // Item 1 of the checksum query asks fxcore again, while item 0 below only reads the stored
    // value. The flag before the digits turns from 0 to 1 once a value is there.
    EXPECT_EQ(Cmds(), (std::vector<uint32_t>{IPC_CMD_FwChecksum}));
    Api_SetFwChecksum(0x1A2B3C4D);
    EXPECT_EQ(cmd(5, 0), (Bytes{0xF0, M, 0x00, 0x00, 0x64, 0x0F, 0x06, 1, '1', 'A', '2', 'B', '3', 'C', '4', 'D', 0xF7}));
    EXPECT_TRUE(Ch2().empty());
    // External power off leaves the mode and selects patch 0.
    const AppEvent unplug{0, 1, 14, 0, 0};
    Inspection_OnButtonEvent(&unplug);
    EXPECT_EQ(Inspection_IsActive(), 0u);
    EXPECT_EQ(Ch2(), (std::vector<Req>{{IPC_CMD_PortOutputSet, {0}}, {IPC_CMD_PatchSelectReq, {0}}}));
    // Exit is confirmed to the station even when the mode is already over.
    EXPECT_EQ(Station(Editor({0x0D})), (Bytes{0xF0, M, 0x00, 0x00, 0x64, 0x0E, 0xF7}));
    EXPECT_TRUE(Ch2().empty());  // not active: exit does nothing more
}

TEST_F(EditorTest, LoopBack)
{
    const struct {
        Bytes echo;
        int32_t item;
    } rows[] = {{{0x90, 0x3C, 0x40}, 1}, {{0x90, 0x3C, 0x41}, 2}, {{}, 2}};
    for (const auto& r : rows) {
        // Clears the result of the row before. Otherwise a 2 left from the second row would let
        // the third pass without a test.
        Inspection_ResetItem(4);
        static volatile bool done;
        done = false;
        TaskHandle_t task;
        // The loop test blocks until its bytes come back or its time is over, so it gets a task of
        // its own and the test plays the cable.
        xTaskCreate([](void*) {
            Inspection_MidiLoopTest();
            done = true;
            vTaskDelete(nullptr);
        }, "Loop", 1024, nullptr, 11, &task);
        // The echo may only be fed once the test is listening.
        ASSERT_TRUE(RunUntil([] { return Inspection_IsMidiTestRunning() != 0; }));
        const uint32_t start = SimKernel_NowUs();
        if (!r.echo.empty()) {
            // Delivered in two pieces, one byte and then two, so the receive side has to put the
            // message together across calls. A wrong third byte, 0x41 for 0x40, gives result 2.
            Inspection_OnMidiReceive(r.echo.data(), 1);
            Inspection_OnMidiReceive(r.echo.data() + 1, 2);
        }
        // Without an echo the task ends through its own time-out, which the last check puts at 950
        // ms or more of simulated time.
        ASSERT_TRUE(RunUntil([] { return done; }));
        EXPECT_EQ(Inspection_ReadItem(4), r.item);
        if (r.echo.empty())
            EXPECT_GE(SimKernel_NowUs() - start, 950000u);
    }
}

TEST_F(EditorTest, RigSetRequests)
{
    SysEx_SetEditorPort(&usb_.port);
    UiRecord_SetAnswer("get_var_rig_number", 4);
    // Copy from a rig other than the current one: ignored.
    Usb(Editor({0x51, 0x00, 0x11, 3, 0, 9, 0}));
    EXPECT_TRUE(Ch2().empty());
    Usb(Editor({0x51, 0x00, 0x11, 4, 0, 9, 0}));
    const std::vector<Req> copy = Ch2();
    ASSERT_FALSE(copy.empty());
    // The current number 4 is the source of the copy and 9 its target. Only the first request is
    // checked; the refresh behind it is left open.
    EXPECT_EQ(copy[0], (Req{IPC_CMD_PatchStoreReq, {4, 9}}));
    // An 11-byte comment: empty.
    Usb(Editor({0x51, 0x00, 0x15, 4, 0}));
    const std::vector<Req> comment = Ch2();
    ASSERT_EQ(comment.size(), 1u);
    EXPECT_EQ(comment[0].cmd, IPC_CMD_RigComment);
    EXPECT_EQ(comment[0].words[0], 4u);
    EXPECT_EQ(comment[0].words[1], 0u);
    // Pedal range: both bounds pending, one merged set.
    Usb(Editor({0x51, 0x00, 0x04, 1, 1, 10}));
    Usb(Editor({0x51, 0x00, 0x04, 1, 2, 90}));
    Usb(Editor({0x51, 0x00, 0x04, 1, 2, 101}));  // over 100
    // Each accepted bound causes its own read of the present range, and the 101 causes none.
    // Nothing is set yet, because a set carries both bounds and the one not given has to come from
    // fxcore.
    EXPECT_EQ(Cmds(), (std::vector<uint32_t>{IPC_CMD_PedalVolRangeGet, IPC_CMD_PedalVolRangeGet}));
    // The first answer brings 0 to 100; both pending bounds replace it and a single set with 10
    // and 90 goes out. That empties the pending state, so the second answer does nothing.
    RigSet_PedalRangeAnswer(0, 100);
    RigSet_PedalRangeAnswer(0, 100);  // nothing pending any more
    const std::vector<Req> set = Ch2();
    ASSERT_EQ(set.size(), 1u);
    EXPECT_EQ(set[0].cmd, IPC_CMD_PedalVolRangeSet);
    EXPECT_NE(std::find(set[0].words.begin(), set[0].words.end(), 10u), set[0].words.end());
    EXPECT_NE(std::find(set[0].words.begin(), set[0].words.end(), 90u), set[0].words.end());
    usb_.sent.clear();
    RigSet_TxPedalRange(10, 90, 0);
    // Each bound has a frame of its own, and both carry echo 1 because the editor had asked for
    // both.
    ASSERT_EQ(usb_.sent.size(), 2u);
    EXPECT_EQ(usb_.sent[0], (Bytes{0xF0, M, 0x00, 0x6E, 0x64, 0x51, 0x01, 0x04, 0x00, 0x01, 10, 0xF7}));
    EXPECT_EQ(usb_.sent[1], (Bytes{0xF0, M, 0x00, 0x6E, 0x64, 0x51, 0x01, 0x04, 0x00, 0x02, 90, 0xF7}));
    SysEx_SetEditorPort(nullptr);
}

// From the editor's request through fxcore's answer (the reply handlers) to
// the frame the editor gets: echo 1 for its own change, echo 0 for the
// panel's; Get answers with status 0 reach the editor too; a failed answer
// only takes the echo.
TEST_F(EditorTest, RigSetAnswersEndToEnd)
{
    ApiReply_Init();
    SysEx_SetEditorPort(&usb_.port);
    Api_SetStompMode(0);
    // The rows run in order on the same state, so they cannot be moved freely. A failed answer
    // uses up the echo, which is why the same change in the row after it carries echo 0. The pedal
    // assignment 2 set in one row is the second byte of the range frames in a later one. Larger
    // values go low group first: 250 becomes 7A 01.
    const struct {
        Bytes request;  // editor data after 51 00, empty: none
        Req sent;       // its first channel-2 request
        uint32_t cmd;   // fxcore's answer
        std::vector<uint32_t> answer;
        uint32_t status;
        std::vector<Bytes> frames;  // RigSet data the editor then gets
        uint8_t echo;
    } rows[] = {
        {{0x05, 2}, {IPC_CMD_RoutingAssignSet, {2}}, 199, {2}, 0, {{0x05, 2}}, 1},
        {{}, {}, 200, {2}, 0, {{0x05, 2}}, 0},
        {{0x05, 3}, {IPC_CMD_RoutingAssignSet, {3}}, 199, {3}, 1, {}, 0},
        {{}, {}, 200, {3}, 0, {{0x05, 3}}, 0},
        {{0x06, 1}, {IPC_CMD_StompModeSet, {1}}, 250, {1}, 0, {{0x06, 1}}, 1},
        {{}, {}, 251, {0}, 0, {{0x06, 0}}, 0},
        {{0x06, 1}, {IPC_CMD_StompModeSet, {1}}, 250, {1}, 2, {}, 0},
        {{}, {}, 251, {1}, 0, {{0x06, 1}}, 0},
        {{}, {}, 250, {0}, 0, {{0x06, 0}}, 0},
        {{0x04, 2, 0, 0}, {IPC_CMD_PedalAssignSet, {2}}, 195, {2}, 0, {{0x04, 2, 0, 0}}, 1},
        {{}, {}, 196, {2}, 0, {{0x04, 2, 0, 0}}, 0},
        {{}, {}, 198, {1, 5, 90}, 0, {{0x04, 2, 1, 5}, {0x04, 2, 2, 90}}, 0},
        {{0x0D, 1, 4}, {IPC_CMD_EffectChainMove, {1, 4}}, 21, {0, 1, 4}, 0, {{0x0D, 1, 4}}, 1},
        {{0x0D, 1, 4}, {IPC_CMD_EffectChainMove, {1, 4}}, 21, {3, 1, 4}, 0, {}, 0},
        {{}, {}, 21, {0, 2, 5}, 0, {{0x0D, 2, 5}}, 0},
        {{0x10, 6}, {IPC_CMD_EffectDelete, {6, 0}}, 20, {6}, 5, {}, 0},
        {{}, {}, 20, {6}, 0, {{0x10, 6}}, 0},
        {{0x07, 1, 2}, {IPC_CMD_SceneSlotModeSet, {1, 2}}, 40, {1, 2}, 0, {{0x07, 1, 2}}, 1},
        {{}, {}, 37, {3, 1, 2}, 0, {{0x0A, 3, 1, 2}}, 0},
        {{}, {}, 28, {0, 17}, 0, {{0x13, 17, 0}}, 0},
        {{}, {}, 69, {0, 1, 3}, 0, {{0x0E, 1, 3}}, 0},
        {{}, {}, 70, {0, 1, 3}, 4, {}, 0},
        {{}, {}, 67, {0, 130, 2}, 0, {{0x12, 2, 1, 2, 0}}, 0},
        {{}, {}, 192, {100}, 0, {{0x01, 100, 0}}, 0},
        {{}, {}, 243, {3, 120}, 0, {{0x03, 3, 120, 0}}, 0},
        {{}, {}, 134, {250}, 0, {{0x02, 0x7A, 1}}, 0},
    };
    int line = 0;
    for (const auto& r : rows) {
        // Counts from 1 and is printed with a failure, to find the row in the table.
        line++;
        if (!r.request.empty()) {
            Bytes d{0x51, 0x00};
            d.insert(d.end(), r.request.begin(), r.request.end());
            Usb(Editor(d));
            const std::vector<Req> got = Ch2();
            ASSERT_FALSE(got.empty()) << line;
            EXPECT_EQ(got[0], r.sent) << line;
        }
        usb_.sent.clear();
        // The volume and tempo values arrive as notifications, the others as answers, and each
        // kind has its own cell in the handler table.
        Answer(r.cmd, r.cmd == 192 || r.cmd == 243 || r.cmd == 134 ? NTF : RES, r.answer, r.status);
        Ch2();
        std::vector<Bytes> frames;
        // The length test comes first, as it guards the read of b[7].
        for (const Bytes& b : usb_.sent)
            if (b.size() > 7 && b[4] == 0x64 && b[5] == 0x51 && b[7] != 0x14)  // flip state aside
                frames.push_back(b);
        ASSERT_EQ(frames.size(), r.frames.size()) << line;
        for (size_t i = 0; i < frames.size(); i++)
            EXPECT_EQ(frames[i], RigSetFrame(r.echo, r.frames[i])) << line;
    }
    // Every echo has been used up, by a frame or by a failed answer. One left over would mark a
    // later change on the panel as the editor's.
    for (uint32_t i = 0; i < kRigSetCounters; i++)
        EXPECT_EQ(RigSet_EchoCount(i), 0u) << i;

    // The panel's own reads: the answer each causes is no news for the editor,
    // the next change is (echo 0); a read of one program volume keeps the others.
    const struct {
        int32_t (*read)();
        Req sent;
        uint32_t cmd;
        std::vector<uint32_t> answer;
        Bytes frame;
    } reads[] = {
        {[] { return IpcReq_RigVolumeGet(); }, {191, {}}, 192, {90}, {0x01, 90, 0}},
        {[] { return IpcReq_BpmGet(); }, {133, {}}, 134, {120}, {0x02, 120, 0}},
        {[] { return IpcReq_SceneVolumeGet(2); }, {242, {2, 0}}, 243, {2, 110}, {0x03, 2, 110, 0}},
    };
    auto rigSetFrames = [&] {
        std::vector<Bytes> frames;
        for (const Bytes& b : usb_.sent)
            if (b.size() > 7 && b[4] == 0x64 && b[5] == 0x51 && b[7] != 0x14)
                frames.push_back(b);
        usb_.sent.clear();
        return frames;
    };
    for (const auto& r : reads) {
        r.read();
        EXPECT_EQ(Ch2(), (std::vector<Req>{r.sent})) << r.cmd;
        usb_.sent.clear();
        // The same answer is given twice. The first belongs to the panel's read and is swallowed;
        // the second has no read left to belong to and is reported as a change.
        Answer(r.cmd, NTF, r.answer, 0);
        EXPECT_TRUE(rigSetFrames().empty()) << r.cmd;
        Answer(r.cmd, NTF, r.answer, 0);
        EXPECT_EQ(rigSetFrames(), (std::vector<Bytes>{RigSetFrame(0, r.frame)})) << r.cmd;
    }
    IpcReq_SceneVolumeGet(1);
    Ch2();
    usb_.sent.clear();
    // The read of scene 1 is still open. A value for scene 3 must pass and leave that read
    // counted, so that scene 1's own answer below is still swallowed.
    Answer(243, NTF, {3, 120}, 0);
    EXPECT_EQ(rigSetFrames(), (std::vector<Bytes>{RigSetFrame(0, {0x03, 3, 120, 0})}));
    Answer(243, NTF, {1, 100}, 0);
    EXPECT_TRUE(rigSetFrames().empty());

    // An editor's pedal bound: the read it causes is not reported, the set's answer is, once.
    Usb(Editor({0x51, 0x00, 0x04, 2, 1, 10}));
    // The editor counts pedals from 1 and fxcore from 0, so its 2 is asked for as 1.
    EXPECT_EQ(Ch2(), (std::vector<Req>{{IPC_CMD_PedalVolRangeGet, {1}}}));
    usb_.sent.clear();
    Answer(198, RES, {1, 0, 100});
    // The editor gave only the lower bound; the upper 100 is the one just read. Of the set's
    // answer, too, only the lower bound goes back to the editor.
    EXPECT_EQ(Ch2(), (std::vector<Req>{{IPC_CMD_PedalVolRangeSet, {1, 10, 100}}}));
    EXPECT_TRUE(usb_.sent.empty());
    Answer(197, RES, {1, 10, 100});
    ASSERT_EQ(usb_.sent.size(), 1u);
    EXPECT_EQ(usb_.sent[0], RigSetFrame(1, {0x04, 2, 1, 10}));

    // SavePatch to another rig: fxcore's status 3 is the editor's result, no rig echo.
    UiRecord_SetAnswer("get_var_rig_number", 5);
    Usb(Editor({0x4E, 0, 0, 0, 0, 7, 0}));
    Ch2();
    usb_.sent.clear();
    // The store's answer carries status 3, and the editor gets one status frame and nothing else.
    Answer(66, RES, {0, 5, 7}, 3);
    EXPECT_EQ(usb_.All(), (Bytes{0xF0, M, 0x00, 0x6E, 0x00, 0x03, 0xF7}));
    // The current rig: the manual store's answer.
    Usb(Editor({0x4E, 0, 0, 0, 0, 5, 0}));
    EXPECT_EQ(Cmds(), (std::vector<uint32_t>{IPC_CMD_PatchManualStore}));
    usb_.sent.clear();
    Answer(206, RES, {});
    EXPECT_EQ(usb_.All(), (Bytes{0xF0, M, 0x00, 0x6E, 0x00, 0x00, 0xF7}));

    // The settings dump from the two answers as the handlers pass them (in one send).
    usb_.port.largestChunk = 1024;
    Usb(Editor({0x51, 0x00, 0x7F}));
    EXPECT_EQ(Cmds(), (std::vector<uint32_t>{IPC_CMD_RigSettingsGet}));
    std::vector<uint32_t> units(99, 0);
    units[0] = 5;
    Answer(29, RES, units);  // a list before the settings answer is not the dump's
    Ch2();
    // 80 words are the 320 bytes of settings. All hold 7, so the first field of the dump must
    // decode to 7.
    std::vector<uint32_t> settings(80, 7);
    usb_.sent.clear();
    Answer(274, RES, settings);
    // The settings answer sends nothing to the editor yet: it makes the panel ask for the unit
    // list, and the dump goes out when that list arrives.
    EXPECT_EQ(Ch2(), (std::vector<Req>{{IPC_CMD_PatchUnitListGet, {5}}}));
    EXPECT_TRUE(usb_.sent.empty());
    Answer(29, RES, units);
    Ch2();
    const Bytes dump = usb_.All();
    ASSERT_EQ(dump.size(), kRigSetDumpBytes);
    EXPECT_EQ(SysEx_Decode7(&dump[8], 5), 7u);
    EXPECT_EQ(SysEx_Decode7(&dump[363], 5), 5u);

    // Inspection's checksum item from fxcore's FwChecksum answer.
    SysEx_SetEditorPort(nullptr);
    Station(Editor({0x0B}));
    Ch2();
    EXPECT_EQ(Station(Editor({0x0F, 5, 0})), (Bytes{0xF0, M, 0x00, 0x00, 0x64, 0x0F, 0x06, 0, '0', '0', '0', '0', '0', '0', '0', '0', 0xF7}));
    // The second word is the checksum. It is shown with leading zeros, always eight characters
    // here: 00C0FFEE.
    Answer(10, RES, {1, 0x00C0FFEE});
    EXPECT_EQ(Station(Editor({0x0F, 5, 0})), (Bytes{0xF0, M, 0x00, 0x00, 0x64, 0x0F, 0x06, 1, '0', '0', 'C', '0', 'F', 'F', 'E', 'E', 0xF7}));
    Station(Editor({0x0D}));
    Ch2();
}

// From USB the cloud server file opens for writing: the request reaches
// channel 3 whole. No answer comes: after 3000 ms (virtual) handle 0; a
// FindNext then reports the failure flag.
TEST_F(EditorTest, FileTransferFromUsbAndTimeOut)
{
    FileTransfer_ClientInit();
    const char path[] = "/etc/cloud_server.txt";
    Bytes open{0xF0, M, 0x00, 0x6E, 0x66, 0x20, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    uint8_t len[2], packed[32];
    // The length leaves out the terminating NUL and goes in front of the packed name: 21
    // characters.
    SysEx_Encode14(sizeof path - 1, len);
    open.insert(open.end(), len, len + 2);
    const uint32_t p = SysEx_Pack7Lsb(packed, reinterpret_cast<const uint8_t*>(path), sizeof path - 1);
    open.insert(open.end(), packed, packed + p);
    open.push_back(0xF7);
    usb_.sent.clear();
    const uint32_t start = SimKernel_NowUs();
    // The handler waits for fxcore's answer, so it has to run in a task while the simulated clock
    // moves on.
    ASSERT_TRUE(RunInTask([&] { FileTransferSysEx_Handle(&usb_.port, open.data(), static_cast<int32_t>(open.size())); }));
    EXPECT_GE(SimKernel_NowUs() - start, 3000000u);
    EXPECT_EQ(usb_.All(), (Bytes{0xF0, M, 0x00, 0x6E, 0x66, 0x03, 0x20, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xF7}));
    const std::vector<uint8_t> ch3 = Sent(3);
    // A 16-byte header and 260 bytes of payload: one word with the 1 from the editor's frame, then
    // a 256-byte field for the path.
    ASSERT_EQ(ch3.size(), 16u + 260u);
    EXPECT_EQ(IpcMessage_ReadU32(&ch3[0]), static_cast<uint32_t>(FT_OP_Open));
    EXPECT_EQ(IpcMessage_ReadU32(&ch3[16]), 1u);
    EXPECT_STREQ(reinterpret_cast<const char*>(&ch3[20]), path);
    usb_.sent.clear();
    const Bytes next{0xF0, M, 0x00, 0x6E, 0x66, 0x26, 0xF7};
    ASSERT_TRUE(RunInTask([&] { FileTransferSysEx_Handle(&usb_.port, next.data(), static_cast<int32_t>(next.size())); }));
    const Bytes entry = usb_.All();
    ASSERT_EQ(entry.size(), 21u);
    EXPECT_EQ(Bytes(entry.begin() + 5, entry.begin() + 10), (Bytes{0x04, 0x26, 0, 0, 1}));
}

TEST_F(EditorTest, RigSettingsDump)
{
    RealUsb();
    UiRecord_SetAnswer("get_var_rig_number", 4);
    // The settings dump, field by field.
    UiRecord_SetAnswer("get_var_rig_number", 4);  // the copy's refresh moved it
    UiRecord_SetAnswer("int_242", 1);
    UiRecord_SetAnswer("get_var_program_number", 1);
    const Bytes ask = Editor({0x51, 0x00, 0x7F});
    ASSERT_EQ(UsbFuncStandin_Receive(ask.data(), static_cast<uint32_t>(ask.size())), 0);
    // Ch2 consumes what it returns, so the condition stores the requests in ch2_ and stops asking
    // once there are some. Calling Ch2 again afterwards would find nothing.
    RunUntil([&] { return !ch2_.empty() || !(ch2_ = Ch2()).empty(); });
    ASSERT_EQ(ch2_.size(), 1u);
    EXPECT_EQ(ch2_[0].cmd, IPC_CMD_RigSettingsGet);
    uint8_t settings[320], units[340];
    // Bytes that change from place to place, so a field taken from the wrong offset shows up as a
    // wrong value.
    for (uint32_t i = 0; i < 320; i++)
        settings[i] = static_cast<uint8_t>(i * 3 + 1);
    for (uint32_t i = 0; i < 340; i++)
        units[i] = static_cast<uint8_t>(i * 5 + 2);
    const uint8_t assign[4] = {3, 0, 0, 0};  // word 6: the pedal drives the output volume
    std::memcpy(settings + 24, assign, 4);
    RigSet_SettingsAnswer(settings);
    EXPECT_EQ(Ch2(), (std::vector<Req>{{IPC_CMD_PatchUnitListGet, {4}}}));
    RigSet_SendSettingsDump(units);
    const Bytes d = TakeUsb(794);
    // The size adds up from its parts: 8 header bytes, 35 words in 5 bytes each up to 183, 180
    // single bytes up to 363, 85 words up to 788, one more word and F7.
    ASSERT_EQ(d.size(), 794u);
    EXPECT_EQ(Bytes(d.begin(), d.begin() + 8), (Bytes{0xF0, M, 0x00, 0x6E, 0x64, 0x51, 0x00, 0x7F}));
    auto word = [](const uint8_t* p, uint32_t i) { return IpcMessage_ReadU32(p + 4 * i); };
    for (uint32_t i = 0; i < 35; i++)
        EXPECT_EQ(SysEx_Decode7(&d[8 + 5 * i], 5), word(settings, i)) << i;
    // This part is sent as single bytes, not packed, so the top bit is lost: settings[140] is 0xA5
    // and arrives as 0x25.
    for (uint32_t i = 0; i < 180; i++)
        EXPECT_EQ(d[183 + i], settings[140 + i] & 0x7F) << i;
    for (uint32_t i = 0; i < 85; i++)
        EXPECT_EQ(SysEx_Decode7(&d[363 + 5 * i], 5), word(units, i)) << i;
    EXPECT_EQ(SysEx_Decode7(&d[788], 5), 1u);
    EXPECT_EQ(d[793], 0xF7);
    // The first dump used up the request, so a second unit list stays without effect.
    RigSet_SendSettingsDump(units);  // not asked again
    EXPECT_TRUE(TakeUsb(SIZE_MAX, 200).empty());

    // The assignment the answers carried names the pedal range frames; an
    // answer nobody asked a dump for still brings the assignment.
    SysEx_SetEditorPort(MidiUsb_Port());
    // From here the range frames go out on the firmware's own port, where TakeUsb can read them.
    for (uint8_t a : {3, 2}) {
        settings[24] = a;
        RigSet_SettingsAnswer(settings);
        // No dump is open, so no unit list is asked for; the settings are still read for their
        // assignment.
        EXPECT_TRUE(Ch2().empty());
        RigSet_TxPedalRange(10, 90, 0);
        const Bytes range = TakeUsb(2 * 12);
        EXPECT_EQ(range, (Bytes{0xF0, M, 0x00, 0x6E, 0x64, 0x51, 0x00, 0x04, a, 0x01, 10, 0xF7, 0xF0, M, 0x00, 0x6E,
                                0x64, 0x51, 0x00, 0x04, a, 0x02, 90, 0xF7}))
            << int(a);
    }
    SysEx_SetEditorPort(nullptr);
}

TEST_F(EditorTest, MidiFfsFile)
{
    RealUsb();
    MidiFfs_Reset();
    auto ask = [&](const Bytes& body, size_t want) {
        Bytes m{0xF0, M, 0x00, 0x6E, 0x60};
        m.insert(m.end(), body.begin(), body.end());
        m.push_back(0xF7);
        EXPECT_EQ(UsbFuncStandin_Receive(m.data(), static_cast<uint32_t>(m.size())), 0);
        // Waits 200 ms when silence is expected and up to 4000 ms when an answer is.
        return TakeUsb(want, want == SIZE_MAX ? 200 : 4000);
    };
    const Bytes name{'F', 'L', 'S', 'T', '_', 'S', 'E', 'Q', '.', 'K', 'T', '2'};
    Bytes open(11, 0);
    open[0] = 0x20;
    open.insert(open.end(), name.begin(), name.end());
    const Bytes opened = ask(open, 22);
    EXPECT_EQ(opened, (Bytes{0xF0, M, 0x00, 0x6E, 0x60, 0x04, 0x20, 0, 0, 0x04, 0x00, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xF7}));
    // Read 100: length 26; continue: the data frame; continue: status 0.
    Bytes read{0x22, 0, 0, 0, 0, 0, 100, 0, 0, 0, 0};
    const Bytes info = ask(read, 22);
    ASSERT_EQ(info.size(), 22u);
    EXPECT_EQ(info[7], 0);  // seq before the frame
    // The file holds 26 bytes, so asking for 100 gives the 26 that are left. The length comes
    // first, and the data follow only when the editor says to continue.
    EXPECT_EQ(SysEx_Decode7(&info[11], 5), 26u);
    const Bytes data = ask({0x05, 0x00}, 11 + 30 + 5 + 1);
    // The 26 bytes are three groups of seven and five more, packed into 3 * 8 + 6 = 30. With 11
    // header bytes, 5 for the CRC and F7 that makes 47.
    ASSERT_EQ(data.size(), 47u);
    EXPECT_EQ(Bytes(data.begin(), data.begin() + 11), (Bytes{0xF0, M, 0x00, 0x6E, 0x60, 0x04, 0x22, 1, 0, 26, 0}));
    EXPECT_EQ(Bytes(data.begin() + 11, data.begin() + 41), Bytes(30, 0));
    // The CRC is taken over the 26 unpacked bytes, not over the 30 that travel.
    EXPECT_EQ(SysEx_Decode7(&data[41], 5), SysEx_DumpCrc(Bytes(26, 0).data(), 26));
    EXPECT_EQ(ask({0x05, 0x00}, 12), (Bytes{0xF0, M, 0x00, 0x6E, 0x60, 0x03, 0, 0, 0, 0, 0, 0xF7}));
    // At the end: length 0, then a frame without data and CRC 0xFFFFFFFF.
    const Bytes atEnd = ask(read, 22);
    ASSERT_EQ(atEnd.size(), 22u);
    EXPECT_EQ(SysEx_Decode7(&atEnd[11], 5), 0u);
    const Bytes empty = ask({0x05, 0x00}, 17);
    // With no data the CRC stays at all ones, which in 7-bit groups is four times 7F and then 0F
    // for the top four bits. The sequence number is 1 again, so it starts over with the read.
    EXPECT_EQ(empty, (Bytes{0xF0, M, 0x00, 0x6E, 0x60, 0x04, 0x22, 1, 0, 0, 0, 0x7F, 0x7F, 0x7F, 0x7F, 0x0F, 0xF7}));
    // Another name: -6.
    Bytes wrong = open;
    // Byte 16 is the sixth character of the name, behind the 11 bytes in front. The error is a
    // full 32-bit -6, 0xFFFFFFFA, and begins with 7A.
    wrong[16] = 'X';
    EXPECT_EQ(ask(wrong, 12), (Bytes{0xF0, M, 0x00, 0x6E, 0x60, 0x03, 0x7A, 0x7F, 0x7F, 0x7F, 0x0F, 0xF7}));
    // Find: the entry with the name and length 26; seq counts on.
    Bytes find(3, 0);
    find[0] = 0x25;
    find.insert(find.end(), name.begin(), name.end());
    const Bytes entry = ask(find, 41);
    ASSERT_EQ(entry.size(), 41u);
    EXPECT_EQ(entry[7], 2);
    EXPECT_EQ(Bytes(entry.begin() + 15, entry.begin() + 27), name);
    EXPECT_EQ(SysEx_Decode7(&entry[30], 5), 26u);
    EXPECT_EQ(ask({0x02}, 66).size(), 66u);
    EXPECT_EQ(ask({0x11}, 29).size(), 29u);
    EXPECT_TRUE(ask({0x03}, SIZE_MAX).empty());
}

}  // namespace
