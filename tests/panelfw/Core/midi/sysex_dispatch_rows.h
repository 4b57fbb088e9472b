#pragma once
// The dispatcher's cases, shared by the host test (link up on the simulated
// board) and the M33 image (link up on the image's OpenAMP). The caller has
// brought the link up and run MidiData_Init.
#include "common/formats/device_ids.h"
#include "common/formats/midi_data_window.h"
#include "common/sysex_codec.h"
#include "panelfw/Core/midi/midi_data.h"
#include "panelfw/Core/midi/sysex.h"
#include "platform/shm_window/shm_window.h"
#include "support/panel/test_port.h"
#include "tests/support/panel_ui_record/ui_record.h"

#include <gtest/gtest.h>

namespace dispatch_rows {

constexpr uint8_t M = MidiManufacturerId;

inline Bytes Frame(uint8_t cmd, const Bytes& data = {})
{
    Bytes b{0xF0, M, 0x00, 0x6E, cmd};
    b.insert(b.end(), data.begin(), data.end());
    b.push_back(0xF7);
    return b;
}

inline Bytes Status(uint8_t code)
{
    return {0xF0, M, 0x00, 0x6E, 0x00, code, 0xF7};
}

inline Bytes Data(uint32_t n, uint32_t seed)
{
    Bytes b(n);
    for (uint32_t i = 0; i < n; i++)
        b[i] = static_cast<uint8_t>((i * 131u + seed * 7u) ^ (i >> 3));
    return b;
}

inline Bytes Packed(const Bytes& d)
{
    Bytes p(SysEx_PackedLength(static_cast<uint32_t>(d.size())));
    SysEx_PackMsb(p.data(), d.data(), static_cast<uint32_t>(d.size()));
    return p;
}

inline Bytes Crc5(const Bytes& d)
{
    uint8_t g[5];
    SysEx_Encode32(SysEx_DumpCrc(d.data(), d.size()), g);
    return Bytes(g, g + 5);
}

inline Bytes PatchParts(uint32_t p)
{
    uint8_t g[6];
    SysEx_Encode14(p / 200, g);
    SysEx_Encode14((p % 200) / 10, g + 2);
    SysEx_Encode14(p % 10, g + 4);
    return Bytes(g, g + 6);
}

inline Bytes AdvancedWrite(uint32_t patch, uint32_t claimed, const Bytes& d, bool goodCrc = true)
{
    Bytes body = PatchParts(patch);
    uint8_t s[2];
    SysEx_Encode14(claimed, s);
    body.insert(body.end(), s, s + 2);
    const Bytes p = Packed(d);
    body.insert(body.end(), p.begin(), p.end());
    Bytes c = Crc5(d);
    if (!goodCrc)
        c[0] ^= 1;
    body.insert(body.end(), c.begin(), c.end());
    return Frame(0x45, body);
}

inline Bytes OutWindow(uint32_t n)
{
    const uint8_t* w = static_cast<const uint8_t*>(ShmWindow_At(kMidiDataWindowToCore + offsetof(MidiDataWindow, data)));
    return w ? Bytes(w, w + n) : Bytes();
}

// Feeds msg on port a and returns everything a sent in answer.
inline Bytes Ask(TestPort& t, const Bytes& msg)
{
    t.sent.clear();
    t.raw.clear();
    t.Feed(msg);
    return t.All();
}

inline void CheckDispatchTable()
{
    static TestPort usb, ble, din;
    usb.Init(0, 512, false);
    ble.Init(1, 20, false);
    din.Init(2, 1024, false);
    SysEx_Reset();

    // Session: one holder; everyone else gets 17 whatever the command.
    EXPECT_EQ(Ask(usb, Frame(0x51)), Status(0));  // nobody holds it: 0, nothing changes
    EXPECT_EQ(SysEx_GetEditorPort(), nullptr);
    EXPECT_EQ(Ask(ble, Frame(0x50)), Status(0));
    EXPECT_EQ(Ask(ble, Frame(0x50)), Status(0));
    EXPECT_EQ(SysEx_GetEditorPort(), &ble.port);
    EXPECT_EQ(Ask(usb, Frame(0x57)), Status(17));
    EXPECT_EQ(Ask(usb, Frame(0x50)), Status(17));
    EXPECT_EQ(Ask(usb, Frame(0x09)), Status(17));
    EXPECT_EQ(Ask(ble, Frame(0x51)), Status(0));
    EXPECT_EQ(SysEx_GetEditorPort(), nullptr);

    // Fixed replies, byte for byte.
    Bytes r43{0xF0, M, 0x00, 0x6E, 0x43, 0x48, 0x01, 0x74, 0x4A, 0x48, 0x01, 0x0A, 0x00, 0x02};
    r43.insert(r43.end(), 15, 0x00);
    r43.push_back(0xF7);
    EXPECT_EQ(Ask(usb, Frame(0x44)), r43);
    const Bytes r47{0xF0, M, 0x00, 0x6E, 0x47, 4, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x0E, 0xF7};
    EXPECT_EQ(Ask(usb, Frame(0x48)), r47);
    EXPECT_EQ(Ask(usb, Frame(0x57)), Status(0));

    // Current program on channel 1, banks of ten.
    UiRecord_SetAnswer("get_var_rig_number", 123);
    EXPECT_EQ(Ask(usb, Frame(0x33)), (Bytes{0xB0, 0x00, 0x00, 0xB0, 0x20, 0x0C, 0xC0, 0x03}));
    UiRecord_SetAnswer("get_var_rig_number", 0);

    // Editor mode.
    EXPECT_EQ(Ask(usb, Frame(0x56)), Status(13));
    EXPECT_EQ(Ask(usb, Frame(0x52)), Status(0));
    EXPECT_EQ(Ask(usb, Frame(0x56)), Status(0));
    EXPECT_EQ(Ask(usb, Frame(0x53)), Status(0));
    EXPECT_EQ(Ask(usb, Frame(0x56)), Status(13));

    // Identity: the port's version characters; byte 2 is always 0.
    MidiPort_SetVersion(&usb.port, "1.23");
    EXPECT_EQ(Ask(usb, {0xF0, 0x7E, 0x05, 0x06, 0x01, 0xF7}),
              (Bytes{0xF0, 0x7E, 0x00, 0x06, 0x02, M, 0x6E, 0x00, 0x2E, 0x00, '0', '1', '2', '3', 0xF7}));
    MidiPort_SetVersion(&ble.port, "12.34");
    EXPECT_EQ(Ask(ble, {0xF0, 0x7E, 0x7F, 0x06, 0x01, 0xF7}),
              (Bytes{0xF0, 0x7E, 0x00, 0x06, 0x02, M, 0x6E, 0x00, 0x2E, 0x00, '1', '2', '3', '4', 0xF7}));
    // Unanswered: an identity reply, another universal message, an unknown
    // command, anything on DIN.
    EXPECT_EQ(Ask(usb, {0xF0, 0x7E, 0x05, 0x06, 0x02, 0x11, 0xF7}), Bytes());
    EXPECT_EQ(Ask(usb, {0xF0, 0x7E, 0x05, 0x09, 0x01, 0xF7}), Bytes());
    EXPECT_EQ(Ask(usb, Frame(0x09)), Bytes());
    EXPECT_EQ(Ask(din, {0xF0, 0x7E, 0x05, 0x06, 0x01, 0xF7}), Bytes());
    EXPECT_EQ(Ask(din, Frame(0x44)), Bytes());
    EXPECT_EQ(Ask(din, Frame(0x50)), Bytes());
    EXPECT_EQ(SysEx_GetEditorPort(), nullptr);

    // Patch numbers above 199.
    EXPECT_EQ(Ask(usb, Frame(0x46, PatchParts(200))), Status(10));
    EXPECT_EQ(Ask(usb, Frame(0x46, {0x01, 0, 0, 0, 0, 0})), Status(10));
    EXPECT_EQ(Ask(usb, AdvancedWrite(200, 4, Data(4, 1))), Status(10));

    // EditBufferWrite: the CRC form is 10963 payload bytes exactly.
    const Bytes patch = Data(9588, 5);
    Bytes withCrc = Packed(patch);
    Bytes badCrc = Crc5(patch);
    badCrc[1] ^= 0x10;
    withCrc.insert(withCrc.end(), badCrc.begin(), badCrc.end());
    ASSERT_EQ(withCrc.size(), 10963u);
    EXPECT_EQ(Ask(usb, Frame(0x28, withCrc)), Status(8));
    EXPECT_EQ(MidiData_IsApplying(), 0u);
    EXPECT_EQ(Ask(usb, Frame(0x28, Packed(patch))), Bytes());  // applied without a check
    EXPECT_EQ(MidiData_IsApplying(), 1u);
    EXPECT_EQ(OutWindow(9588), patch);
    // While it runs: busy.
    EXPECT_EQ(Ask(usb, Frame(0x28, Packed(Data(10, 2)))), Status(9));
    EXPECT_EQ(Ask(usb, AdvancedWrite(3, 10, Data(10, 2))), Status(9));
    usb.sent.clear();
    MidiData_Applied(0);
    EXPECT_EQ(usb.All(), Status(0));
    // Good CRC form, apply result passed through.
    Bytes goodCrc = Packed(patch);
    const Bytes c = Crc5(patch);
    goodCrc.insert(goodCrc.end(), c.begin(), c.end());
    EXPECT_EQ(Ask(usb, Frame(0x28, goodCrc)), Bytes());
    usb.sent.clear();
    MidiData_Applied(3);
    EXPECT_EQ(usb.All(), Status(3));
    // Malformed: empty, more than a patch without a CRC.
    EXPECT_EQ(Ask(usb, Frame(0x28, {})), Status(7));
    EXPECT_EQ(Ask(usb, Frame(0x28, Packed(Data(9589, 1)))), Status(7));

    // AdvancedPatchWrite.
    const Bytes small = Data(100, 9);
    EXPECT_EQ(Ask(usb, Frame(0x45, {0, 0, 0})), Bytes());                 // under 13 bytes: ignored
    EXPECT_EQ(Ask(usb, AdvancedWrite(7, 0, small)), Status(7));            // size 0
    EXPECT_EQ(Ask(usb, AdvancedWrite(7, 99, small)), Status(7));           // unlike the unpacked length
    EXPECT_EQ(Ask(usb, AdvancedWrite(7, 101, small)), Status(7));          // longer than the message holds
    EXPECT_EQ(Ask(usb, AdvancedWrite(7, 100, small, false)), Status(8));   // CRC
    EXPECT_EQ(Ask(usb, AdvancedWrite(199, 100, small)), Bytes());
    EXPECT_EQ(MidiData_IsApplying(), 1u);
    EXPECT_EQ(OutWindow(100), small);
    MidiData_Applied(0);
    EXPECT_EQ(usb.All(), Status(0));
}

}  // namespace dispatch_rows
