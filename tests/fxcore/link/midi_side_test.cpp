// fxcore's own MIDI side, reached through its seams: bytes fed with
// MidiPort_Parse, a recording send function on the port.
#include "common/formats/device_ids.h"
#include "common/sysex_codec.h"
#include "fxcore/chain/module/dll_system.h"
#include "fxcore/chain/patch/patch_data.h"
#include "fxcore/chain/patch/patch_file.h"
#include "fxcore/chain/patch/patch_store.h"
#include "fxcore/chain/scene/scene_func.h"
#include "fxcore/chain/settings/global.h"
#include "fxcore/chain/settings/unique_data.h"
#include "fxcore/core/audio/engine/engine.h"
#include "fxcore/core/base/event_queue.h"
#include "fxcore/core/startup/system.h"
#include "fxcore/link/api/system/link_notify.h"
#include "fxcore/link/midi/midi_efx_editor.h"
#include "fxcore/link/midi/midi_notify.h"
#include "fxcore/link/midi/midi_notify_testing.h"
#include "fxcore/link/midi/midi_port.h"
#include "fxcore/link/midi/sysex_cmd.h"
#include "support/board_fixture.h"
#include "support/empty_chain.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <array>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace {

// As start-up does: what the chain announces reaches the MIDI side, and what
// the ports receive reaches the command side.
const bool s_Linked = (LinkNotify_Register(), SysEx_Init(), true);

using Bytes = std::vector<uint8_t>;

// One entry for each call of the send function, in order, so a test can check how many messages
// went out as well as their bytes. Shared by the tests, hence cleared before each exchange that is
// measured.
std::vector<Bytes> s_Out;

// Copies the bytes, so the record stays valid whatever the port does with its transmit buffer
// afterwards.
int Capture(const uint8_t* data, uint32_t length)
{
    s_Out.emplace_back(data, data + length);
    return 0;
}

std::vector<std::string> s_Calls;

// A handler receives only the port, so its index is compiled in. Status 0x90 goes to index 1, 0xB0
// to 3 and 0xC0 to 4: the high nibble less 8. The bytes 90 3C 40 thus become "1: 144 60 64". At
// most four bytes are printed.
template <int Nibble>
void Mark(MidiPort* p)
{
    std::string s = std::to_string(Nibble) + ":";
    for (int32_t i = 0; i < p->rxCount && i < 4; ++i)
        s += " " + std::to_string(p->rx[i]);
    s_Calls.push_back(s);
}

// Notes only the length, which counts both F0 and F7 but no clock byte that arrived in between:
// F0, maker, 00, F8, 01, F7 gives 5.
void MarkSysEx(MidiPort* p)
{
    s_Calls.push_back("sysex " + std::to_string(p->rxCount));
}

void MarkPrmChange(uint32_t module, uint32_t parameter, uint32_t value)
{
    s_Calls.push_back("prm " + std::to_string(module) + " " + std::to_string(parameter) + " " + std::to_string(value));
}

// GoogleTest allows one capture of stdout at a time, so the function passed in must not start
// another.
std::string Stdout(const std::function<void()>& fn)
{
    testing::internal::CaptureStdout();
    fn();
    return testing::internal::GetCapturedStdout();
}

// The first offset where the image differs from the file (its size when none).
std::size_t FirstDiff(const std::vector<uint8_t>& image, const std::string& file)
{
    // Bounded by the file: bytes the image has beyond it are not compared, while an image that
    // ends too early counts as differing at its end.
    for (std::size_t i = 0; i < file.size(); ++i)
        if (i >= image.size() || image[i] != static_cast<uint8_t>(file[i]))
            return i;
    return file.size();
}

// Read from the port side at each call, so a frame must be built after the identity has been
// loaded.
uint8_t D()
{
    return static_cast<uint8_t>(MidiPort_DeviceWord() & 0xFF);
}

// Wraps a body in F0, maker, 00, device byte and F7. The command is therefore byte 4 of the frame
// and its arguments start at byte 5.
Bytes Frame(std::initializer_list<uint8_t> body)
{
    Bytes b = {0xF0, MidiManufacturerId, 0x00, D()};
    b.insert(b.end(), body);
    b.push_back(0xF7);
    return b;
}

}  // namespace

TEST(MidiPortParser, ByteStringsToHandlerCalls)
{
    MidiPort* p = new MidiPort;
    struct Case {
        // In the rows, F6 cancels a running status, so the data after it calls nothing, whereas
        // F1, F2 and F3 are skipped and leave a half-received note intact. A clock byte is passed
        // over even inside a message.
        const char* name;
        Bytes in;
        std::vector<std::string> calls;
    } cases[] = {
        {"running status", {0x90, 0x3C, 0x40, 0x3E, 0x40}, {"1: 144 60 64", "1: 144 62 64"}},
        {"program change is two bytes", {0xC2, 0x05, 0x06}, {"4: 194 5", "4: 194 6"}},
        {"clock inside a message", {0xB0, 0x07, 0xF8, 0x64}, {"3: 176 7 100"}},
        {"data before any status", {0x3C, 0x40, 0x80, 0x3C, 0x00}, {"0: 128 60 0"}},
        {"F6 ends the running status", {0x90, 0x3C, 0xF6, 0x3E, 0x40}, {}},
        {"system bytes ignored", {0xF1, 0xF2, 0x90, 0x3C, 0xF3, 0x40}, {"1: 144 60 64"}},
        {"sysex with a clock", {0xF0, MidiManufacturerId, 0x00, 0xF8, 0x01, 0xF7}, {"sysex 5"}},
        {"another maker's sysex dropped", {0xF0, 0x43, 0x00, 0x01, 0xF7}, {}},
        {"universal goes to the handler", {0xF0, 0x7E, 0x7F, 0x06, 0x01, 0xF7}, {"sysex 6"}},
        {"F7 ends the status", {0xF0, MidiManufacturerId, 0xF7, 0x3C}, {"sysex 3"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Starts each row with a fresh parser; otherwise a running status or a half message from
        // the row before would swallow or complete the next bytes.
        MidiPort_Init(p);
        // Indices 2, 5 and 6 stay null, so the rows keep to statuses that have a handler here.
        for (int i = 0; i < 7; ++i)
            p->handler[i] = nullptr;
        p->handler[0] = Mark<0>;
        p->handler[1] = Mark<1>;
        p->handler[3] = Mark<3>;
        p->handler[4] = Mark<4>;
        p->handler[7] = MarkSysEx;
        s_Calls.clear();
        MidiPort_Parse(p, c.in.data(), static_cast<uint32_t>(c.in.size()));
        EXPECT_EQ(s_Calls, c.calls);
    }
    // A system-exclusive message over 16,383 bytes is cut; its handler still runs at F7.
    MidiPort_Init(p);
    p->handler[7] = MarkSysEx;
    s_Calls.clear();
    // 20,001 bytes in all: F0, maker, 19,998 times 0x11, and F7. The first 16,383 are kept, so the
    // last kept byte, at index 16382, is still 0x11.
    Bytes longMsg = {0xF0, MidiManufacturerId};
    longMsg.resize(20000, 0x11);
    longMsg.push_back(0xF7);
    MidiPort_Parse(p, longMsg.data(), static_cast<uint32_t>(longMsg.size()));
    EXPECT_EQ(s_Calls, std::vector<std::string>{"sysex 16383"});
    EXPECT_EQ(p->rx[16382], 0x11) << "F7 falls in the cut";
    delete p;
}

// Port B hands what it receives for the command side to the receivers
// registered with it; with none registered it drops the message, answers
// nothing (not even the identity request) and parses on.
TEST(MidiPortParser, PortBHandsItsMessagesToTheRegisteredReceivers)
{
    // The bank select's first value counts tens: 0 with program 7 is patch 7, reported as module
    // 255, parameter 0, value 7. The value 0x14 with program 0 would be 20 * 10 = 200, past the
    // last patch 199, and reaches no receiver.
    const struct Case {
        const char* name;
        Bytes in;
        std::vector<std::string> calls;
    } cases[] = {
        {"our own sysex", {0xF0, MidiManufacturerId, 0x00, 0x05, 0xF7}, {"sysex 5"}},
        {"universal identity request", {0xF0, 0x7E, 0x7F, 0x06, 0x01, 0xF7}, {"sysex 6"}},
        {"another maker's sysex", {0xF0, 0x43, 0x00, 0x01, 0xF7}, {}},
        {"program change", {0xB0, 0x00, 0x00, 0xB0, 0x20, 0x00, 0xC0, 0x07}, {"prm 255 0 7"}},
        {"patch 200 and over", {0xB0, 0x00, 0x14, 0xC0, 0x00}, {}},
    };
    // Registered, then not, then registered again: the middle pass shows that null takes the
    // receivers away, the last that they can be put back and the port still parses.
    for (const bool registered : {true, false, true}) {
        MidiPort_SetSysExHandler(registered ? MarkSysEx : nullptr);
        MidiPort_SetPrmChangeHandler(registered ? MarkPrmChange : nullptr);
        MidiPort_SetupB();
        // Set after MidiPort_SetupB, so that any answer would be caught; the test wants none, with
        // or without receivers.
        g_MidiPortB.send = Capture;
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (registered ? ", registered" : ", none registered"));
            s_Calls.clear();
            s_Out.clear();
            MidiPort_Parse(&g_MidiPortB, c.in.data(), static_cast<uint32_t>(c.in.size()));
            EXPECT_EQ(s_Calls, registered ? c.calls : std::vector<std::string>{});
            EXPECT_TRUE(s_Out.empty());
        }
    }
    SysEx_Init();  // the start-up's receivers again, for the tests after this one
}

TEST(MidiPortParser, IdentityBankAndProgramOnPortA)
{
    TestBoard board;
    ASSERT_EQ(UniqueData_Load(), 0);
    MidiPort_SetupA();
    // The send function goes in after the set-up. The end of this test shows why: a second
    // MidiPort_SetupA leaves a port that answers nothing through it.
    g_MidiPortA.send = Capture;
    s_Out.clear();
    const Bytes request = {0xF0, 0x7E, 0x7F, 0x06, 0x01, 0xF7};
    MidiPort_FeedA(request.data(), 6);
    ASSERT_EQ(s_Out.size(), 1u);
    // The reply carries the device word as four bytes, lowest first, so byte 0 of the word comes
    // right behind the maker's byte.
    const uint32_t w = MidiPort_DeviceWord();
    const Bytes want = {0xF0, 0x7E, 0x00, 0x06, 0x02, MidiManufacturerId, static_cast<uint8_t>(w), static_cast<uint8_t>(w >> 8),
                        static_cast<uint8_t>(w >> 16), static_cast<uint8_t>(w >> 24), '-', '.', '-', '-', 0xF7};
    EXPECT_EQ(s_Out[0], want);
    EXPECT_EQ(static_cast<uint8_t>(w), MidiDeviceId) << "the low byte is the frame's device byte";

    // An identity reply is kept as the remote identity.
    const Bytes reply = {0xF0, 0x7E, 0x01, 0x06, 0x02, 0x41, 0x05, 0x01, 0x12, 0x03, '1', '.', '0', '2', 0xF7};
    MidiPort_FeedA(reply.data(), static_cast<uint32_t>(reply.size()));
    // Family and model arrive as two 7-bit halves, low half first: 05 01 is 5 + 128 = 133, and 12
    // 03 is 18 + 3 * 128 = 402.
    EXPECT_EQ(MidiPort_RemoteFamily(&g_MidiPortA), 0x05u | 0x01u << 7);
    EXPECT_EQ(MidiPort_RemoteModel(&g_MidiPortA), 0x12u | 0x03u << 7);
    // The four version characters are read with an explicit length, so no terminating zero is
    // relied on.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(g_MidiPortA.remoteVersion), 4), "1.02");

    // Bank MSB 1, LSB 0, program 5: patch 15 to the parameter change; LSB 2: 1305, ignored.
    const Bytes p15 = {0xB0, 0x00, 0x01, 0xB0, 0x20, 0x00, 0xC0, 0x05};
    EXPECT_EQ(Stdout([&] { MidiPort_FeedA(p15.data(), static_cast<uint32_t>(p15.size())); }),
              "[MidiEfxEditor] PrmChange unsupported reserve (Prm=0 Val=15)\n");
    const Bytes p1305 = {0xB0, 0x20, 0x02, 0xC0, 0x05};
    EXPECT_EQ(Stdout([&] { MidiPort_FeedA(p1305.data(), static_cast<uint32_t>(p1305.size())); }), "");
    // The product's set-up sends nothing anywhere.
    MidiPort_SetupA();
    s_Out.clear();
    MidiPort_FeedA(request.data(), 6);
    EXPECT_TRUE(s_Out.empty());
    EXPECT_EQ(MidiPort_IsEditor(&g_MidiPortA), 0u);
    EXPECT_EQ(MidiPort_IsEditor(&g_MidiPortB), 2u);
    EXPECT_EQ(MidiPort_IsEditorWhen(&g_MidiPortB, 2), 1u);
    EXPECT_EQ(MidiPort_IsEditorWhen(&g_MidiPortB, 1), 0u);
}

namespace {

// Gives each test an empty chain with patch 4 current and port B sending into s_Out. The board is
// a member and so exists before SetUp runs, which loads the identity first because Frame needs the
// device byte from it.
class SysExTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(UniqueData_Load(), 0);
        EmptyChain_Setup();
        // Several expected answers carry this number, and the round trip stores its patch under
        // it.
        g_CurPatchNo = 4;
        MidiPort_SetupB();
        g_MidiPortB.send = Capture;
        s_Out.clear();
        static const bool queue = (EventQueue_Init(), true);  // once: it owns its mailbox
        (void)queue;
        AppEvent e;
        // Empties what earlier tests left in the process-wide queue, so a test that polls meets
        // only its own events. Poll answers 0 as long as it delivered one.
        while (EventQueue_Poll(&e) == 0) {
        }
    }
    // The answers are sent from within MidiPort_Parse, so they are complete when it returns. The
    // result is a copy and survives the next Send; printed text is discarded unless a string is
    // passed for it.
    std::vector<Bytes> Send(const Bytes& frame, std::string* out = nullptr)
    {
        s_Out.clear();
        const std::string o = Stdout([&] { MidiPort_Parse(&g_MidiPortB, frame.data(), static_cast<uint32_t>(frame.size())); });
        if (out)
            *out = o;
        return s_Out;
    }
    // Seven bytes long: the four of the header, 00, the code and F7.
    Bytes Status(uint8_t code) { return Frame({0x00, code}); }
    // Reads through the board's own path mapping. A file that does not exist gives an empty
    // string, so a before-and-after comparison also notices one that was newly created.
    std::string PatchFile(uint32_t n)
    {
        char path[64];
        PatchStore_FilePath(n, path, sizeof path);
        std::ifstream f(board_.path(path), std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(f)), {});
    }
    TestBoard board_;
};

}  // namespace

TEST_F(SysExTest, CommandsAsATable)
{
    struct Case {
        Bytes frame;
        // One length per answer, so an empty list demands silence. Command 0x33 answers with three
        // messages: two bank selects of 3 bytes and a program change of 2.
        std::vector<std::size_t> sizes;  // of the answers
        // Numbers travel as 7-bit groups, low group first. In the answer to 0x07, 48 01 is 72 +
        // 128 = 200, and 74 4A is 116 + 74 * 128 = 9588, the size of a patch image.
        Bytes first;                     // the first answer, when given
    } cases[] = {
        {Frame({0x05}), {7}, Status(0)},
        {Frame({0x50}), {7}, Status(0)},
        {Frame({0x51}), {7}, Status(0)},
        {Frame({0x07}), {10}, Frame({0x06, 0x48, 0x01, 0x74, 0x4A})},
        {Frame({0x44}), {30}, {}},
        {Frame({0x48}), {22}, Frame({0x47, 4, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x0E})},
        {Frame({0x55}), {96}, {}},
        {Frame({0x04}), {}, {}},
        {Frame({0x65}), {}, {}},
        {Frame({0x12}), {}, {}},
        {Frame({0x56}), {}, {}},
        {Frame({0x57}), {}, {}},
        {Frame({0x33}), {3, 3, 2}, {0xB0, 0x00, 0x00}},
        {Frame({0x60, 0x02}), {66}, {}},
        {Frame({0x60, 0x05, 0x00}), {12}, Frame({0x60, 0x03, 0, 0, 0, 0, 0})},
        {Frame({0x60, 0x05, 0x01}), {}, {}},
        {Frame({0x60, 0x06}), {8}, Frame({0x60, 0x05, 0x00})},
        {Frame({0x60, 0x05, 0x00}), {}, {}},  // the last operation is 0x06 now
        {Frame({0x60, 0x0A}), {8}, {}},
        {Frame({0x60, 0x0B}), {}, {}},
        {{0xF0, 0x7E, 0x7F, 0x06, 0x01, 0xF7}, {15}, {}},
    };
    // The rows share one port and depend on their order: 60 05 00 is answered at first, but is met
    // with silence once 60 06 has become the last operation.
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.frame));
        const std::vector<Bytes> got = Send(c.frame);
        ASSERT_EQ(got.size(), c.sizes.size());
        for (std::size_t i = 0; i < got.size(); ++i)
            EXPECT_EQ(got[i].size(), c.sizes[i]);
        if (!c.first.empty() && !got.empty())
            EXPECT_EQ(got[0], c.first);
    }
    // The table reply carries the 90-byte ModelTable.
    std::vector<Bytes> t = Send(Frame({0x55}));
    // Command byte at 4, the table's 90 bytes at 5 to 94, F7 at 95: together the 96 bytes asked
    // for above.
    EXPECT_EQ(t[0][4], 0x54);
    EXPECT_EQ(t[0][5], 1) << "1 in 7x5 form";
    EXPECT_EQ(t[0][94], 2);
    // The file stub's sequence number counts.
    const Bytes a = Send(Frame({0x60, 0x02}))[0], b = Send(Frame({0x60, 0x02}))[0];
    EXPECT_EQ(SysEx_Decode7(b.data() + 7, 2), SysEx_Decode7(a.data() + 7, 2) + 1);
    // Editor mode.
    EXPECT_EQ(Send(Frame({0x52}))[0], Status(0));
    EXPECT_EQ(MidiEfxEditor_Mode(), 1u);
    EXPECT_EQ(Send(Frame({0x53}))[0], Status(0));
    EXPECT_EQ(MidiEfxEditor_Mode(), 0u);
    // Factory reset: status 0 first, the event posted for "Main".
    EXPECT_EQ(Send(Frame({0x5A}))[0], Status(0));
    AppEvent e;
    // SetUp emptied the queue, so the first event found must be the one this command posted.
    ASSERT_EQ(EventQueue_Poll(&e), 0);
    const AppEvent want = AppEvent_Make(1, 4, 17, 0, 0);
    EXPECT_TRUE(AppEvent_Equals(&e, &want));
}

TEST_F(SysExTest, PatchTransferRoundTrip)
{
    // A stored patch that differs from the empty one.
    std::strncpy(g_CurPatch.name, "Round Trip", sizeof g_CurPatch.name);
    // A value the empty patch lacks, so that a dump of an empty patch could not pass for the
    // stored one.
    g_CurPatch.unit[0][2].word[3] = 42;
    ASSERT_EQ(PatchStoreCurrentSync(), 0);
    // The stored patch as the patch store loads it: what a dump carries.
    static PatchImage loaded;
    ASSERT_EQ(PatchLoad(4, &loaded), 0);
    const std::string stored(reinterpret_cast<const char*>(&loaded), sizeof loaded);
    // Kept to show at the end that writes to other patch numbers leave the patch being edited
    // alone.
    const PatchData before = g_CurPatch;

    // PatchRequest bank 0 program 4: 10,974 bytes; the checksum is ~crc32.
    std::vector<Bytes> got = Send(Frame({0x09, 0, 0, 4}));
    ASSERT_EQ(got.size(), 1u);
    Bytes dump = got[0];
    // 10 bytes of header, 10,958 of body, 5 of checksum and F7. The body packs each 7 image bytes
    // into 8: 9588 bytes make 1370 groups, the last one partial, hence 9588 + 1370 = 10,958. The
    // 32-bit checksum needs five 7-bit bytes.
    ASSERT_EQ(dump.size(), 10974u);
    std::vector<uint8_t> image(9588);
    ASSERT_EQ(SysEx_UnpackMsb(image.data(), 9588, dump.data() + 10, 10958), 9588);
    EXPECT_EQ(SysEx_Decode7(dump.data() + 10 + 10958, 5), ~static_cast<uint32_t>(crc32(0, image.data(), 9588)));
    EXPECT_EQ(FirstDiff(image, stored), stored.size());

    // The same bytes as PatchWrite to 19/9 (patch 199): an identical file.
    Bytes write = dump;
    // Bytes 5 and 7 hold tens and units of the patch number: 19 * 10 + 9 = 199. The checksum
    // covers only the image, so the header can be changed without making it again.
    write[5] = 19;
    write[7] = 9;
    std::string out;
    got = Send(write, &out);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0], Status(0)) << out;
    // The word at offset 4 of the image counts what follows the first 8 bytes, so the file on disk
    // is that count plus 8 and may be shorter than the fixed 9588-byte image.
    uint32_t ck;
    std::memcpy(&ck, image.data() + 4, 4);
    const std::string file199 = PatchFile(199);
    EXPECT_EQ(file199.size(), ck + 8u);
    EXPECT_EQ(FirstDiff(image, file199), file199.size()) << "the file holds the image sent";

    struct Case {
        const char* name;
        Bytes frame;
        uint8_t status;
        const char* line;
    };
    Bytes flipped = write;
    // One bit in the packed body, with the old checksum kept, so the sum no longer matches and the
    // answer is status 8.
    flipped[10 + 100] ^= 0x01;
    Bytes bank20 = write;
    bank20[5] = 20;
    bank20[7] = 0;
    Bytes badSize = write;
    // The size stands in bytes 8 and 9 as 74 4A; without its low group it reads 74 * 128 = 9472
    // instead of 9588.
    badSize[8] = 0x00;
    Bytes truncated(write.begin(), write.begin() + 5000);
    // The closing F7 is put back, since the parser calls the handler only at F7; the length check
    // can then refuse the frame. The same holds for the frame without a checksum, which loses 5
    // bytes and F7.
    truncated.push_back(0xF7);
    Bytes noCrc(write.begin(), write.end() - 6);
    noCrc.push_back(0xF7);
    // A bad magic: the image's first byte flipped, the checksum made again.
    std::vector<uint8_t> bad = image;
    bad[0] = 'X';
    Bytes badMagic(write.begin(), write.begin() + 10);
    badMagic.resize(10 + 10958 + 5);
    SysEx_PackMsb(badMagic.data() + 10, bad.data(), 9588);
    // With a matching checksum the frame gets past that test, so it is the magic that refuses it
    // with status 6.
    SysEx_Encode32(SysEx_DumpCrc(bad.data(), 9588), badMagic.data() + 10 + 10958);
    badMagic.push_back(0xF7);
    // Patch 10 * 10 + 1 = 101, a number no other frame here uses; this is why the loop below also
    // watches file 101.
    badMagic[5] = 10;
    badMagic[7] = 1;
    const Case cases[] = {
        {"one flipped bit", flipped, 8, "[MidiPatch] CRC calc="},
        {"bank 20", bank20, 10, "[MidiPatch] pno=200 が範囲外"},
        {"size field", badSize, 7, "[MidiPatch] size="},
        {"truncated body", truncated, 7, "[MidiPatch] 復号長"},
        {"no checksum", noCrc, 7, "[MidiPatch] 復号長"},
        {"bad magic", badMagic, 6, "[MidiPatch] PTCF不一致"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both files are read anew for each row: a refused write must neither alter nor create
        // either of them.
        const std::string before199 = PatchFile(199), before101 = PatchFile(101);
        got = Send(c.frame, &out);
        ASSERT_EQ(got.size(), 1u);
        EXPECT_EQ(got[0], Status(c.status));
        EXPECT_NE(out.find(c.line), std::string::npos) << out;
        EXPECT_EQ(PatchFile(199), before199);
        EXPECT_EQ(PatchFile(101), before101);
    }
    EXPECT_EQ(std::memcmp(&before, &g_CurPatch, sizeof before), 0) << "the edit buffer untouched";

    // Unsaved edits: the advanced request carries them, the plain one the file.
    g_CurPatch.unit[0][2].word[3] = 77;
    Bytes adv = Send(Frame({0x46, 0, 0, 0, 0, 4, 0}))[0];
    // Three bytes more than the plain dump: the header has 13 instead of 10, while body, checksum
    // and F7 are unchanged.
    ASSERT_EQ(adv.size(), 10977u);
    std::vector<uint8_t> advImage(9588);
    SysEx_UnpackMsb(advImage.data(), 9588, adv.data() + 13, 10958);
    uint8_t packed[kPatchFileMax];
    const int32_t n = Pack(packed, &g_CurPatch);
    // Only the n bytes that Pack produced are compared; the image is a fixed 9588 bytes and can be
    // longer.
    EXPECT_EQ(std::memcmp(advImage.data(), packed, static_cast<std::size_t>(n)), 0);
    Bytes plain = Send(Frame({0x09, 0, 0, 4}))[0];
    SysEx_UnpackMsb(image.data(), 9588, plain.data() + 10, 10958);
    EXPECT_EQ(FirstDiff(image, stored), stored.size()) << "the stored file";
    EXPECT_EQ(Send(Frame({0x46, 0, 0, 0, 0, 0, 1}))[0].size(), 10977u);
    EXPECT_EQ(Send(Frame({0x46, 1, 0, 0, 0, 0, 0}))[0], Status(10));

    // The edit buffer: 10,964 bytes; a truncated write changes nothing and says nothing.
    Bytes eb = Send(Frame({0x29}))[0];
    // 5 bytes of header, the 10,958 packed bytes and F7. This form has no patch number, size or
    // checksum.
    EXPECT_EQ(eb.size(), 10964u);
    const PatchData edited = g_CurPatch;
    Bytes ebShort(eb.begin(), eb.begin() + 3000);
    // Turns the answer into a write by setting the command byte; the body is cut at 3,000 bytes.
    ebShort[4] = 0x28;
    ebShort.push_back(0xF7);
    EXPECT_TRUE(Send(ebShort).empty());
    EXPECT_EQ(std::memcmp(&edited, &g_CurPatch, sizeof edited), 0);
}

// --- editor command ---------------------------------------------------------------------

namespace {

// Like Frame, with 0x64 in front of the body: the editor command is byte 5 and its arguments start
// at byte 6.
Bytes Editor(std::initializer_list<uint8_t> body)
{
    Bytes b = {0x64};
    b.insert(b.end(), body);
    Bytes f = {0xF0, MidiManufacturerId, 0x00, D()};
    f.insert(f.end(), b.begin(), b.end());
    f.push_back(0xF7);
    return f;
}

// The device byte is the constant 0x6E here, not the one from D(). Status answers to editor
// commands still come in the form that Frame builds, so the two helpers are not interchangeable.
Bytes Answer(std::initializer_list<uint8_t> body)
{
    Bytes b = {0xF0, MidiManufacturerId, 0x00, 0x6E, 0x64};
    b.insert(b.end(), body);
    b.push_back(0xF7);
    return b;
}

// Lays two effects in category 5 and one in 6. The category lists are built last, once all entries
// are in the catalog.
void LayThreeEffects()
{
    DllSystem_BeginStatic();
    const DllCatalogEntry e[3] = {{0x05000010, 5, "AlphaFx.kdl3", "Alpha", nullptr, 10.0f, 0, 0},
                                  {0x05000020, 5, "BetaFx.kdl3", "Beta", nullptr, 10.0f, 0, 0},
                                  {0x06000010, 6, "GammaFx.kdl3", "Gamma", nullptr, 10.0f, 0, 0}};
    // A failed ASSERT leaves only this helper, not the test that called it.
    for (const auto& x : e)
        ASSERT_GE(DllSystem_AddEntry(&x), 0);
    DllSystem_BuildCategoryLists();
}

}  // namespace

TEST_F(SysExTest, EditorCommandsAsATable)
{
    LayThreeEffects();
    std::string out;
    // 0x04 with the editor mode off: 13 and no scan.
    MidiEfxEditor_SetMode(0);
    EXPECT_EQ(Send(Editor({0x04})), std::vector<Bytes>{Status(13)});
    EXPECT_EQ(MidiEfx_ScanActive(), 0u);

    // A scan over three effects: 0, 64 1C, three records, 64 07, output out and back in.
    MidiEfxEditor_SetMode(1);
    std::vector<Bytes> got = Send(Editor({0x04}));
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0], Status(0));
    EXPECT_EQ(got[1], Answer({0x1C}));
    EXPECT_EQ(MidiEfx_ScanActive(), 1u);
    // The editor pulls the records: each 0x05 yields one effect, and only the fourth, with none
    // left, ends the scan with 64 07.
    for (int i = 0; i < 3; ++i) {
        got = Send(Editor({0x05}));
        ASSERT_EQ(got.size(), 1u);
        // 38 fixed bytes plus at least one record of 11 make 49.
        ASSERT_GE(got[0].size(), 49u);
        EXPECT_EQ(got[0][5], 0x06);
        EXPECT_EQ((got[0].size() - 38) % 11, 0u) << "records of 11 bytes";
        EXPECT_EQ(MidiEfx_ScanActive(), 1u);
    }
    got = Send(Editor({0x05}), &out);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0], Answer({0x07}));
    EXPECT_EQ(MidiEfx_ScanActive(), 0u);
    EXPECT_EQ(*Engine_GetOutputGainPtr(0), INT32_MAX) << "faded in at the end";

    struct Case {
        Bytes frame;
        std::vector<std::size_t> sizes;
        // A part of the expected printed line, or null where the text does not matter. Command
        // 0x03 translates its module byte, 10 to 100 and 9 to 95, while 0x20 passes 20 on as it
        // is.
        const char* line;
    } cases[] = {
        {Editor({0x0D, 1, 0, 0, 0, 0, 0}), {7}, nullptr},        // patch 200: status 10
        {Editor({0x03, 0, 10, 1, 0, 0, 0, 0, 0}), {}, "[MidiEfxEditor] PrmChange unsupported module (Unit=100 Prm=1)"},
        {Editor({0x03, 0, 9, 1, 0, 0, 0, 0, 0}), {}, "unsupported module (Unit=95 Prm=1)"},
        {Editor({0x20, 0, 20, 1, 0, 0, 0, 0, 0}), {}, "unsupported module (Unit=20 Prm=1)"},
        {Editor({0x22, 9}), {}, "unsupported reserve (Prm=6 Val=9)"},
        {Editor({0x24}), {}, "unsupported reserve (Prm=8 Val=1)"},
        {Editor({0x0A}), {62}, nullptr},
        {Editor({0x11}), {12}, nullptr},
        {Editor({0x14}), {19}, nullptr},
        {Editor({0x16}), {7}, nullptr},
        {Editor({0x30}), {6407}, nullptr},
        {Editor({0x40}), {11}, nullptr},
        {Editor({0x29}), {7}, nullptr},
        {Editor({0x01}), {}, nullptr},
        {Editor({0x4A}), {}, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.frame));
        got = Send(c.frame, &out);
        ASSERT_EQ(got.size(), c.sizes.size()) << out;
        for (std::size_t i = 0; i < got.size(); ++i)
            EXPECT_EQ(got[i].size(), c.sizes[i]);
        if (c.line)
            EXPECT_NE(out.find(c.line), std::string::npos) << out;
    }
    EXPECT_EQ(Send(Editor({0x0D, 1, 0, 0, 0, 0, 0}))[0], Status(10));

    // 0x0A against the settings.
    Global_SetLooperLevel(77);
    Global_SetRhythmPattern(12);
    const Bytes g = Send(Editor({0x0A}))[0];
    EXPECT_EQ(std::vector<uint8_t>(g.begin(), g.begin() + 6), (Bytes{0xF0, MidiManufacturerId, 0, 0x6E, 0x64, 0x09}));
    // Split over two 7-bit bytes. The single-byte fields are compared after masking with 0x7F, as
    // a data byte inside a system-exclusive message must keep its top bit clear.
    EXPECT_EQ(SysEx_Decode7(g.data() + 6, 2), PatchData_GetTempo());
    EXPECT_EQ(g[46], 77);
    EXPECT_EQ(g[41], 12);
    EXPECT_EQ(g[39], Global_GetMasterLvl() & 0x7F);
    EXPECT_EQ(g[40], 1);
    EXPECT_EQ(g[60], Global_GetUsbMode() & 0x7F);
    EXPECT_EQ(g[61], 0xF7);

    // 0x14: the versions, a short one padded with spaces.
    const Bytes v = Send(Editor({0x14}))[0];
    const char* contents = System_GetVersion(3);
    // A missing version becomes four spaces and a longer one is cut to four characters, so the
    // field keeps its width.
    std::string want = std::string(contents ? contents : "").substr(0, 4);
    want.resize(4, ' ');
    EXPECT_EQ(std::string(v.begin() + 10, v.begin() + 14), want);

    // 0x02: bounded by the transmit buffer; a first unit above the last answers 64 01 alone.
    EXPECT_EQ(Send(Editor({0x02, 5, 3, 0}))[0], Answer({0x01}));
    const Bytes list = Send(Editor({0x02, 0, 13, 0}))[0];
    // 6 bytes of header, 14 * 2 * 2 * 14 = 784 bytes of records and F7: 791 in all.
    EXPECT_EQ(list.size(), 6u + 14 * 2 * 2 * 14 + 1) << "14 blank units, two entries, two records";
    EXPECT_LE(list.size(), 16384u);

    // 0x30: the patch names after 64 31.
    const Bytes names30 = Send(Editor({0x30}))[0];
    char name4[33];
    PatchGetName(4, name4);
    // Each name takes 32 bytes from byte 6 on, so that of patch 4 starts at 6 + 128 = 134. The
    // first 28 characters are compared. The whole answer is 6 + 200 * 32 + 1 = 6407 bytes.
    EXPECT_EQ(std::string(names30.begin() + 6 + 32 * 4, names30.begin() + 6 + 32 * 4 + 28), std::string(name4, 28));
}

TEST_F(SysExTest, EditorParameterChangeReachesThePanelAsTheChannelTwoCommandWould)
{
    // Module 255: the patch select changes the current patch.
    MidiEfxEditor_PrmChange(255, 2, 7);
    EXPECT_EQ(g_CurPatchNo, 7u);
    const std::string out = Stdout([] { MidiEfxEditor_PrmChange(255, 9, 1); });
    EXPECT_EQ(out, "[MidiEfxEditor] PrmChange unsupported reserve (Prm=9 Val=1)\n");
}

// --- notifications and the change queue -----------------------------------------------

TEST_F(SysExTest, NotificationsOnlyWithAnActivePort)
{
    // The counter shows that messages are not even built, which an empty s_Out alone could not
    // tell.
    const uint32_t before = MidiNotify_BuiltCount();
    MidiNotify_ParamChange(1, 2, 3);
    MidiNotify_PatchLevel(50);
    MidiNotify_EditBufferDump(0);
    SceneCopy(0, 1);
    EXPECT_EQ(MidiNotify_BuiltCount(), before) << "the product's active-port test answers 0";
    EXPECT_EQ(MidiNotify_PortActive(), 0u);

    MidiNotify_ForceActiveForTest(1);
    MidiPort_Init(&g_MidiPortNotify);
    g_MidiPortNotify.send = Capture;
    s_Out.clear();
    MidiNotify_ParamChange(3, 4, 200);
    MidiNotify_PatchLevel(90);
    MidiNotify_ProgramChange(123);
    SceneCopy(0, 1);
    MidiNotify_EditBufferDump(1);
    // The override and the send function are reset before the checks, because a failing ASSERT
    // would leave the test and skip any clean-up after it.
    MidiNotify_ForceActiveForTest(-1);
    g_MidiPortNotify.send = nullptr;
    // One parameter change, one level, three for the program change, one dump for the scene copy
    // and one edit buffer dump.
    ASSERT_EQ(s_Out.size(), 7u);
    EXPECT_EQ(s_Out[0], Answer({0x20, 0, 3, 4, 0x48, 0x01, 0, 0, 0}));
    // The patch level travels as an ordinary parameter change: module 100, parameter 0.
    EXPECT_EQ(s_Out[1], Answer({0x20, 0, 100, 0, 90, 0, 0, 0, 0}));
    EXPECT_EQ(s_Out[2], (Bytes{0xB0, 0x00, 0x00}));
    // Program 123 is sent as 12 tens in the second bank select and 3 in the program change.
    EXPECT_EQ(s_Out[3], (Bytes{0xB0, 0x20, 12}));
    EXPECT_EQ(s_Out[4], (Bytes{0xC0, 3}));
    EXPECT_EQ(s_Out[5].size(), 10977u) << "the advanced dump after a scene copy";
    EXPECT_EQ(s_Out[5][4], 0x45);
    // 9 bytes of header, 10,958 of body, 5 of checksum and F7.
    EXPECT_EQ(s_Out[6].size(), 10973u);
    EXPECT_EQ(std::vector<uint8_t>(s_Out[6].begin(), s_Out[6].begin() + 9),
              (Bytes{0xF0, MidiManufacturerId, 0, 0x6E, 0x64, 0x12, 1, 0x74, 0x4A}));
}

TEST(MidiChangeQueue, PushesToDeliveries)
{
    struct Case {
        const char* name;
        std::vector<std::array<uint32_t, 3>> pushes;
        // An entry is passed over when a newer one for the same module and parameter waits behind
        // it. In the first row 10 and 11 vanish, and 12 comes after 20 because it keeps its own
        // place in the queue.
        std::vector<std::array<uint32_t, 3>> delivered;
    } cases[] = {
        {"newest value of each", {{1, 2, 10}, {1, 3, 20}, {1, 2, 11}, {1, 2, 12}}, {{1, 3, 20}, {1, 2, 12}}},
        {"module 100 parameter 1 counted, held after three",
         {{100, 1, 1}, {100, 1, 2}, {100, 1, 3}, {100, 1, 4}, {100, 1, 5}},
         {{100, 1, 1}, {100, 1, 2}, {100, 1, 3}}},
        {"a different parameter starts again", {{90, 5, 1}, {90, 5, 2}, {91, 5, 3}, {90, 5, 4}},
         {{90, 5, 1}, {90, 5, 2}, {91, 5, 3}, {90, 5, 4}}},
        {"module 100 other parameters merge", {{100, 2, 1}, {100, 2, 2}}, {{100, 2, 2}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MidiNotify_QueueReset();
        // Resetting the queue and clearing the counters are separate calls; a row needs both, as
        // one row ends with its counter at the limit.
        MidiNotify_QueueClearCounters();
        for (const auto& p : c.pushes)
            MidiNotify_QueuePush(p[0], p[1], p[2]);
        std::vector<std::array<uint32_t, 3>> got;
        MidiChange m;
        while (MidiNotify_QueuePop(&m))
            got.push_back({m.module, m.parameter, m.value});
        EXPECT_EQ(got, c.delivered);
    }
    // The ring wraps at 1,171 entries: the oldest gives way, the newest are kept.
    MidiNotify_QueueReset();
    // Each push has a parameter of its own, so nothing merges and only the ring's capacity decides
    // what is lost.
    for (uint32_t i = 0; i < 3000; ++i)
        MidiNotify_QueuePush(1, i, i);
    std::vector<uint32_t> values;
    MidiChange m;
    while (MidiNotify_QueuePop(&m))
        values.push_back(m.value);
    // A ring of this size holds one entry less. With 1,171 places the last 1,170 of 3000 pushes
    // remain, the values 1830 to 2999.
    ASSERT_EQ(values.size(), kMidiChangeQueueSize - 1);
    EXPECT_EQ(values.front(), 3000u - (kMidiChangeQueueSize - 1));
    EXPECT_EQ(values.back(), 2999u);
    MidiNotify_QueuePush(7, 7, 1);
    MidiNotify_QueuePush(7, 7, 2);
    EXPECT_EQ(MidiNotify_QueueHasLater(), 1);
    // Drops the two entries just pushed, so the pop after it must report an empty queue.
    MidiNotify_QueueReset();
    EXPECT_EQ(MidiNotify_QueuePop(&m), 0);
}
