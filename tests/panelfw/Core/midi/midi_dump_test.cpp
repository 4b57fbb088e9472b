// A stored patch asked with 0x46 reaches a computer editor (the Python one,
// tests/support/peers/sysex_editor.py) as one 0x45 dump with a good CRC, on USB in
// chunks of 512 and on Bluetooth in writes of 20 paced by MidiDataAbort.
#include "common/formats/device_ids.h"
#include "common/sysex_codec.h"
#include "panelfw/Core/MIDDLE/Interface/usb_midi.h"
#include "panelfw/Core/midi/midi_usb.h"
#include "support/panel/midi_link_fixture.h"
#include "tests/support/panel_ui_record/usb_func_standin.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>

namespace {

using Bytes = std::vector<uint8_t>;

// Plays both peers of the panel: fxcore, which answers the prepare and leaves the patch in the
// shared window, and the computer, whose Python editor judges the dump from files saved in the
// board's folder.
class MidiDumpTest : public MidiLinkTest {
protected:
    void SetUp() override
    {
        MidiLinkTest::SetUp();
        // A fatal failure in the base SetUp returns only from that function, so without this check
        // the rest would run on a half-built fixture.
        if (HasFatalFailure())
            return;
        UsbFuncStandin_Reset();
        UsbMidi_Init();
        MidiUsb_InitPort();
        // The shifted term keeps the pattern from repeating every 256 bytes (byte 256 is 8, byte 0
        // is 0), so a displaced block shows up in the comparison. Many bytes have bit 7 set, which
        // exercises the packing.
        for (uint32_t i = 0; i < 9588; i++)
            patch_.push_back(static_cast<uint8_t>(i * 37 + (i >> 5)));
        SetInWindow(kMidiDataWindowMagic, kMidiDataWindowGuard, patch_);
    }
    void Save(const std::string& name, const Bytes& b)
    {
        // The temporary stream closes at the end of the statement, so the file is complete before
        // the editor opens it.
        std::ofstream(board_->root() + "/" + name, std::ios::binary)
            .write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
    }
    // Returns the status from std::system; 0 means that the script ran and accepted its input.
    int Editor(const std::string& args)
    {
        const std::string cmd = std::string("/usr/bin/python3 ") + FX_SOURCE_DIR + "/tests/support/peers/sysex_editor.py " + args;
        return std::system(cmd.c_str());
    }
    // The patch number goes out as three 14-bit parts, low seven bits first: 123 gives 0, 12 and
    // 3, sent as 00 00 0C 00 03 00.
    Bytes Request(uint32_t patch)
    {
        Bytes m{0xF0, MidiManufacturerId, 0x00, 0x6E, 0x46};
        uint8_t g[2];
        for (uint32_t v : {patch / 200, (patch % 200) / 10, patch % 10}) {
            SysEx_Encode14(v, g);
            m.insert(m.end(), g, g + 2);
        }
        m.push_back(0xF7);
        return m;
    }
    // Answers the prepare of stored patch `patch` with the window's bytes.
    void AnswerPrepare(uint32_t patch, uint32_t size)
    {
        Ch4Msg m;
        ASSERT_TRUE(Next(5, &m));
        EXPECT_EQ(m.payload, Words({1, patch}));
        Send4(5, RES, Words({0, size}));
    }

    Bytes patch_;
};

}  // namespace

TEST_F(MidiDumpTest, PatchDumpOnUsbAndBluetooth)
{
    // Checked first, so that a missing interpreter or a broken editor is not taken for a bad dump.
    ASSERT_EQ(Editor("selftest"), 0);
    // USB.
    const Bytes ask = Request(123);
    ASSERT_EQ(UsbFuncStandin_Receive(ask.data(), static_cast<uint32_t>(ask.size())), 0);
    AnswerPrepare(123, 9588);
    Bytes usb;
    // F7 can only be the last byte of the dump, since all between F0 and F7 is 7-bit.
    RunUntil([&] {
        Bytes more(4096);
        more.resize(UsbFuncStandin_Take(more.data(), 4096));
        usb.insert(usb.end(), more.begin(), more.end());
        return !usb.empty() && usb.back() == 0xF7 && !MidiData_IsStreaming();
    });
    // The header is 5 bytes, 6 of patch number and 2 of length. The data is 1369 groups of 7 bytes
    // packed into 8, then 5 bytes into 6; the tail is a 5-byte CRC and F7.
    EXPECT_EQ(usb.size(), 13u + 10958u + 6u);
    EXPECT_GE(UsbFuncStandin_Sends(), (usb.size() + 511) / 512);  // chunks of at most 512
    Save("usb.syx", usb);
    Save("patch.bin", patch_);
    EXPECT_EQ(Editor("check-dump " + board_->root() + "/usb.syx " + board_->root() + "/patch.bin 123"), 0);

    // Bluetooth: a shorter patch is padded to 9588 bytes.
    Send4(3, NTF, {1});
    patch_.resize(5000);
    SetInWindow(kMidiDataWindowMagic, kMidiDataWindowGuard, patch_);
    Send4(1, NTF, Request(42));
    AnswerPrepare(42, 5000);
    Bytes ble;
    uint32_t writes = 0;
    Ch4Msg m;
    while (Next(2, &m)) {
        ASSERT_LE(m.payload.size(), 20u);
        ble.insert(ble.end(), m.payload.begin(), m.payload.end());
        writes++;
        // Acknowledged before the test for F7, so the last write is answered too and the stream is
        // not left waiting.
        Send4(6, NTF, Words({0}));
        if (ble.back() == 0xF7)
            break;
    }
    // The 10977 bytes need at least 549 writes of 20.
    EXPECT_GT(writes, 540u);
    Save("ble.syx", ble);
    Save("patch42.bin", patch_);
    EXPECT_EQ(Editor("check-dump " + board_->root() + "/ble.syx " + board_->root() + "/patch42.bin 42"), 0);

    // LSB-first packing as the editor reads it.
    Bytes packed(SysEx_PackedLength(1000));
    // Here bit 0 of each group's leading byte holds the top bit of the group's first byte, the
    // reverse of the MSB-first order.
    SysEx_Pack7Lsb(packed.data(), patch_.data(), 1000);
    Save("lsb.bin", packed);
    Save("lsb_data.bin", Bytes(patch_.begin(), patch_.begin() + 1000));
    EXPECT_EQ(Editor("check-lsb " + board_->root() + "/lsb.bin " + board_->root() + "/lsb_data.bin"), 0);
}
