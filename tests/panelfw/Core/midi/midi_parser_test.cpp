// The receive parser of every MIDI port and the NAM capture gate.
#include "common/formats/device_ids.h"
#include "panelfw/Core/midi/sysex.h"
#include "support/panel/test_port.h"
#include "tests/support/panel_ui_record/ui_record.h"

#include <gtest/gtest.h>

namespace {

// One byte stream and the messages it must deliver, in order; an empty list means that nothing may
// reach the handler.
struct ParserCase {
    const char* what;
    Bytes input;
    std::vector<Bytes> delivered;
};

// dataBytes counts everything between F0 and F7, the three ID bytes included, so the message is
// dataBytes + 2 long; it must be at least 3.
Bytes Sysex(uint32_t dataBytes)
{
    Bytes b{0xF0, MidiManufacturerId, 0x00, 0x6E};
    while (b.size() < dataBytes + 1)
        b.push_back(0x11);
    b.push_back(0xF7);
    return b;
}

}  // namespace

// Covers what ends, interrupts or passes through a message. A clock byte is taken out without
// disturbing the message around it, while a stray F7 or F6 drops the running status as well, so
// the data bytes after it belong to nothing.
TEST(MidiParser, MessagesFromBytes)
{
    const uint8_t M = MidiManufacturerId;
    const ParserCase cases[] = {
        {"running status", {0xB0, 0x07, 0x64, 0x07, 0x50}, {{0xB0, 0x07, 0x64}, {0xB0, 0x07, 0x50}}},
        {"program change runs on", {0xC3, 0x05, 0x06}, {{0xC3, 0x05}, {0xC3, 0x06}}},
        {"clock inside sysex", {0xF0, M, 0x00, 0x6E, 0xF8, 0x57, 0xF7}, {{0xF0, M, 0x00, 0x6E, 0x57, 0xF7}}},
        {"clock inside a channel message", {0x90, 0x40, 0xF8, 0x7F}, {{0x90, 0x40, 0x7F}}},
        {"universal", {0xF0, 0x7E, 0x05, 0x06, 0x01, 0xF7}, {{0xF0, 0x7E, 0x05, 0x06, 0x01, 0xF7}}},
        {"other manufacturer", {0xF0, 0x41, 0x10, 0xF7, 0xB0, 1, 2}, {{0xB0, 1, 2}}},
        {"real-time universal", {0xF0, 0x7F, 0x7F, 0x06, 0x01, 0xF7}, {}},
        {"stray F7 clears", {0xB0, 0x07, 0xF7, 0x64}, {}},
        {"F6 clears", {0xB0, 0x07, 0xF6, 0x64, 0x10}, {}},
        {"data without status", {0x10, 0x20, 0x30}, {}},
        {"system common keeps running status", {0xB0, 0x01, 0xF1, 0x02, 0x03, 0x04}, {}},
        {"sysex interrupted by a status", {0xF0, M, 0x90, 0x40, 0x7F, 0xF7}, {{0x90, 0x40, 0x7F}}},
    };
    TestPort t;
    for (const ParserCase& c : cases) {
        // A fresh port for each case: a running status or half message left by one case would
        // otherwise change what the next one delivers.
        t.Init(0, 512, true);
        t.Feed(c.input);
        EXPECT_EQ(t.handled, c.delivered) << c.what;
    }
}

TEST(MidiParser, LongestSysexAndOneMore)
{
    TestPort t;
    t.Init(0, 512, true);
    const Bytes max = Sysex(16381);  // 16383 bytes with F0 and F7
    ASSERT_EQ(max.size(), 16383u);
    t.Feed(max);
    ASSERT_EQ(t.handled.size(), 1u);
    EXPECT_EQ(t.handled[0], max);
    // Only the record is cleared. The port is not initialised again, so the parser itself has to
    // recover from the message that is too long.
    t.handled.clear();
    // 16384 bytes in all, one over the limit: the message is dropped whole, not delivered cut
    // short.
    t.Feed(Sysex(16382));
    EXPECT_TRUE(t.handled.empty());
    // The next message is whole again.
    t.Feed({0xC0, 0x01});
    EXPECT_EQ(t.handled, (std::vector<Bytes>{{0xC0, 0x01}}));
}

// Each message is fed in UI mode 0, where all must pass, and in mode 17, where the gate lets
// through only those marked. For 0x64 the byte after the command decides: 0x57 passes and 0x02
// does not, and a bare 0x57 command is stopped too.
TEST(MidiParser, NamCaptureGate)
{
    const uint8_t M = MidiManufacturerId;
    struct GateCase {
        Bytes message;
        bool passes;
    };
    const GateCase cases[] = {
        {{0xC0, 0x05}, false},
        {{0xB0, 0x45, 0x01}, false},
        {{0xF0, M, 0x00, 0x6E, 0x64, 0x57, 0x01, 0xF7}, true},
        {{0xF0, M, 0x00, 0x6E, 0x64, 0x02, 0xF7}, false},
        {{0xF0, M, 0x00, 0x6E, 0x50, 0xF7}, true},
        {{0xF0, M, 0x00, 0x6E, 0x51, 0xF7}, true},
        {{0xF0, M, 0x00, 0x6E, 0x66, 0x01, 0xF7}, true},
        {{0xF0, M, 0x00, 0x6E, 0x57, 0xF7}, false},
        {{0xF0, 0x7E, 0x00, 0x06, 0x01, 0xF7}, true},
        {{0xF0, 0x7E, 0x00, 0x06, 0x02, 0xF7}, false},
    };
    TestPort t;
    for (int32_t mode : {0, 17}) {
        UiRecord_SetAnswer("get_var_ui_mode", mode);
        for (const GateCase& c : cases) {
            t.Init(0, 512, true);
            t.Feed(c.message);
            // The passes column counts only in mode 17.
            const bool expected = mode != 17 || c.passes;
            EXPECT_EQ(t.handled.size(), expected ? 1u : 0u) << mode << " " << static_cast<int>(c.message[0]);
        }
    }
    // The recorded answer outlives this test; left at 17, it would gate the messages of tests that
    // run later in the same process.
    UiRecord_SetAnswer("get_var_ui_mode", 0);
}

// The version is four characters without the dot, a one-digit major number padded with a zero.
// Text that is not one or two digits, a dot and two digits becomes four asterisks.
TEST(MidiPort, VersionCharacters)
{
    const struct {
        const char* text;
        const char* version;
    } cases[] = {{"1.23", "0123"}, {"12.34", "1234"}, {"123", "****"}, {"1234", "****"}, {"", "****"},
                 {"1.2.3", "****"}};
    TestPort t;
    t.Init(0, 512, false);
    // Dashes stand for a version not set yet, as distinct from the asterisks of a malformed one.
    // The length of 4 is given so that the comparison needs no terminator.
    EXPECT_EQ(std::string(t.port.version, 4), "----");
    for (const auto& c : cases) {
        MidiPort_SetVersion(&t.port, c.text);
        EXPECT_EQ(std::string(t.port.version, 4), c.version) << c.text;
    }
}
