// The DIN port over the board's wire: the test is the instrument at the
// other end of the MIDI cable (the pseudo-terminal dev/ttyPanelMidi) and
// fxcore on the link.
#include "panelfw/Core/ap_timer.h"
#include "panelfw/Core/event.h"
#include "tests/support/panel_ui_record/midi_hooks_standin.h"
#include "tests/support/panel_ui_record/usb_func_standin.h"
#include "panelfw/Core/MIDDLE/Interface/usb_midi.h"
#include "panelfw/Core/ipc_req.h"
#include "platform/panel_board/board_din.h"
#include "support/panel/link_fixture.h"
#include "panelfw/Core/midi/midi_ble.h"
#include "panelfw/Core/midi/midi_data.h"
#include "panelfw/Core/midi/inspection.h"
#include "panelfw/Core/midi/midi_din.h"
#include "panelfw/Core/midi/midi_settings.h"
#include "panelfw/Core/midi/midi_usb.h"
#include "panelfw/Core/midi/sysex.h"
#include "panelfw/Core/uart.h"
#include "tests/support/panel_ui_record/ui_record.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

class MidiDinTest : public PanelLinkTest {
protected:
    void SetUp() override
    {
        PanelLinkTest::SetUp();
        if (HasFatalFailure())
            return;
        SimKernel_SetIrqHandler(kUartDinLine, UartDin_IrqHandler);
        MidiHooks_Reset();
        UsbFuncStandin_Reset();
        ApTimer_Init();
        Event_Init();
        UsbMidi_Init();
        MidiDin_Init();
        MidiUsb_InitPort();
        MidiDin_InitPort();
        MidiBle_InitPort();
        MidiData_Init();
        SysEx_Reset();
        Api_NotifyListeners(kMidiListenPcRx, 1);
        wire_ = open((board_->root() + "/dev/ttyPanelMidi").c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        ASSERT_GE(wire_, 0);
        Settle();
        Sent(IPC_CH_UI);
        UiRecord_Clear();
    }
    void TearDown() override
    {
        if (wire_ >= 0)
            close(wire_);
        PanelLinkTest::TearDown();
    }

    // Puts b on the wire; returns once the UART received its last byte and
    // the panel settled.
    void Play(const Bytes& b)
    {
        ASSERT_EQ(write(wire_, b.data(), b.size()), static_cast<ssize_t>(b.size()));
        played_ += b.size();
        ASSERT_TRUE(SettleUntil([this] { return BoardDin_Taken() >= played_; }));
        const uint64_t through = BoardDin_RxIdleUs();
        const uint64_t now = SimKernel_NowUs();
        if (through > now) {
            ASSERT_EQ(SimKernel_Advance(static_cast<uint32_t>((through - now + 999) / 1000)), 0);
        }
        Settle();
    }
    // Bytes that came out of the DIN output so far.
    Bytes Heard() { return ReadUpTo(wire_, &heard_, BoardDin_Given()); }
    // Patch numbers selected on channel 2 since the last call.
    std::vector<uint32_t> Patches()
    {
        Bytes b = Sent(IPC_CH_UI);
        std::vector<uint32_t> out;
        for (size_t at = 0; at + 16 <= b.size();) {
            const uint32_t n = IpcMessage_ReadU32(&b[at + 12]);
            if (IpcMessage_ReadU32(&b[at]) == IPC_CMD_PatchSelectReq && n >= 4)
                out.push_back(IpcMessage_ReadU32(&b[at + 16]));
            at += 16 + n;
        }
        return out;
    }
    Bytes ToUsb()
    {
        Bytes out(4096);
        out.resize(UsbFuncStandin_Take(out.data(), 4096));
        return out;
    }

    int wire_ = -1;
    uint64_t played_ = 0;  // bytes put on the wire
    uint64_t heard_ = 0;   // bytes read off it
};

}  // namespace

TEST_F(MidiDinTest, ProgramChangesBanksAndScenes)
{
    using P = std::vector<uint32_t>;
    Api_NotifyListeners(kMidiListenBaseCh, 3);
    Play({0xC2, 0x05});
    EXPECT_EQ(Patches(), (P{5}));
    Play({0xC0, 0x05});  // channel 1: not obeyed
    EXPECT_EQ(Patches(), P{});
    Play({0xB2, 0x00, 0x00, 0xB2, 0x20, 0x02, 0xC2, 0x05});
    EXPECT_EQ(Patches(), (P{25}));
    Play({0xC2, 0x0C});  // banks of ten: program 12 is no patch
    EXPECT_EQ(Patches(), P{});
    Api_NotifyListeners(kMidiListenPcMode, 1);
    Play({0xB2, 0x20, 0x01, 0xC2, 0x48});  // 128 + 72 = 200
    EXPECT_EQ(Patches(), P{});
    Play({0xC2, 0x47});
    EXPECT_EQ(Patches(), (P{199}));
    // Active sensing between the bytes changes nothing.
    Play({0xFE, 0xC2, 0xFE, 0x10, 0xFE});
    EXPECT_EQ(Patches(), (P{144}));
    // Program-change receive off: ignored.
    Api_NotifyListeners(kMidiListenPcRx, 0);
    Play({0xC2, 0x10});
    EXPECT_EQ(Patches(), P{});
    Api_NotifyListeners(kMidiListenPcRx, 1);
    // Control change 69 selects a scene below 4.
    UiRecord_Clear();
    Play({0xB2, 0x45, 0x02});
    Play({0xB2, 0x45, 0x04});
    EXPECT_NE(std::string(UiRecord_Log()).find("set_var_program_number(2)"), std::string::npos);
    EXPECT_EQ(std::string(UiRecord_Log()).find("set_var_program_number(4)"), std::string::npos);
    Bytes b = Sent(IPC_CH_UI);
    ASSERT_GE(b.size(), 24u);
    EXPECT_EQ(IpcMessage_ReadU32(&b[0]), static_cast<uint32_t>(IPC_CMD_SceneSelect));
    EXPECT_EQ(IpcMessage_ReadU32(&b[16]), 2u);
    // System exclusive on DIN is never answered.
    Play({0xF0, 0x7E, 0x00, 0x06, 0x01, 0xF7});
    Play({0xF0, 0x7D, 0x00, 0x6E, 0x44, 0xF7});
    EXPECT_TRUE(Heard().empty());
    EXPECT_TRUE(ToUsb().empty());
}

TEST_F(MidiDinTest, ThruAndForwardingToUsb)
{
    const Bytes notes{0xFE, 0x90, 0x40, 0x7F, 0x41, 0x00};
    const Bytes clean{0x90, 0x40, 0x7F, 0x41, 0x00};
    const struct {
        uint32_t mode;
        bool din, usb;
    } modes[] = {{0, false, false}, {1, true, false}, {2, false, true}, {3, true, true}};
    for (const auto& m : modes) {
        Api_NotifyListeners(kMidiListenInThru, m.mode);
        Play(notes);
        Settle();
        EXPECT_EQ(Heard(), m.din ? clean : Bytes()) << m.mode;
        // Forwarded message by message, running status written out.
        EXPECT_EQ(ToUsb(), m.usb ? (Bytes{0x90, 0x40, 0x7F, 0x90, 0x41, 0x00}) : Bytes()) << m.mode;
    }
    // The factory inspection mode: no thru at all.
    Inspection_SetActive(1);
    Play(notes);
    EXPECT_TRUE(Heard().empty());
    EXPECT_TRUE(ToUsb().empty());
    Inspection_SetActive(0);
    // System common and real time.
    Api_NotifyListeners(kMidiListenInThru, 2);
    Play({0xF1, 0x23, 0xF2, 0x10, 0x20, 0xF8, 0xF6});
    EXPECT_EQ(ToUsb(), (Bytes{0xF1, 0x23, 0xF2, 0x10, 0x20, 0xF8, 0xF6}));
    Play({0xF0, 0x41, 0x01, 0x02, 0xF7});
    EXPECT_EQ(ToUsb(), (Bytes{0xF0, 0x41, 0x01, 0x02, 0xF7}));
    // Held back while USB holds the editor session.
    SysEx_SetEditorPort(MidiUsb_Port());
    Play({0xF1, 0x23, 0x90, 0x40, 0x7F});
    EXPECT_TRUE(ToUsb().empty());
    SysEx_ReleaseEditorPort(MidiUsb_Port());
    Play({0xF1, 0x23, 0x90, 0x40, 0x7F});
    EXPECT_EQ(ToUsb(), (Bytes{0xF1, 0x23, 0x90, 0x40, 0x7F}));
}

TEST_F(MidiDinTest, LongSendReachesTheWireWhole)
{
    Bytes block(600);
    for (size_t i = 0; i < block.size(); i++)
        block[i] = static_cast<uint8_t>(i % 0x80);
    EXPECT_EQ(MidiDin_Send(block.data(), static_cast<uint32_t>(block.size())), 0);
    Bytes heard;
    RunUntil([&] {
        const Bytes more = Heard();
        heard.insert(heard.end(), more.begin(), more.end());
        return heard.size() >= block.size();
    });
    EXPECT_EQ(heard, block);
    // More than the ring holds: the rest is dropped and counted, nothing
    // unsent is written over.
    Bytes big(1500, 0x11);
    EXPECT_EQ(MidiDin_Send(big.data(), 1500), 0);
    EXPECT_GT(MidiDin_TxDropped(), 0u);
}
