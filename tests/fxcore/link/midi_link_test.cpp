// The MIDI link on channel 4: dispatch and windows, the Bluetooth MIDI relay
// (ring, link reports, transmit), the MidiData builders and applies.
#include "common/formats/midi_data_window.h"
#include "common/sysex_codec.h"
#include "fxcore/chain/abi/fx_package.h"
#include "fxcore/chain/module/dll_system.h"
#include "fxcore/chain/patch/patch_data.h"
#include "fxcore/chain/patch/patch_file.h"
#include "fxcore/chain/patch/patch_store.h"
#include "fxcore/chain/registry/efx_list_change.h"
#include "fxcore/core/base/event_queue.h"
#include "fxcore/link/ipc/api_ipc.h"
#include "fxcore/link/ipc/dispatch/api_ipc_dispatch.h"
#include "fxcore/link/midi/midi_ble.h"
#include "fxcore/link/midi/midi_ble_testing.h"
#include "fxcore/link/midi/midi_data.h"
#include "fxcore/models/library/nam_catalog.h"
#include "fxcore/net/wifi/wifi_task_testing.h"
#include "platform/shm_window/phys_map.h"
#include "support/ble_central.h"
#include "support/board_fixture.h"
#include "support/empty_chain.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

// Holds its own copy of the payload, because an IpcMessage just points at the sender's bytes and
// the checks read them after the send has returned.
struct Sent {
    uint32_t cmd, kind;
    std::vector<uint8_t> payload;
    // The index counts 4-byte words and is not checked, so callers test the payload size first:
    // with 8 bytes, i may be 0 or 1.
    int32_t I32(uint32_t i) const { return static_cast<int32_t>(IpcMessage_ReadU32(&payload[4 * i])); }
};

// Guards s_Sent, which the relay's thread and the test's thread both fill through Record.
std::mutex s_Lock;
std::condition_variable s_Cv;
std::vector<Sent> s_Sent;
// What the link gets back from a send. Atomic because a test sets it while Record may be running
// on another thread; SetUp puts it back to 0.
std::atomic<int> s_SendResult{0};

// Stands in for the channel's send. The message is kept even when the result is a failure, so a
// test that asks for -1 still has a message to take.
int Record(const IpcMessage* m)
{
    std::lock_guard<std::mutex> g(s_Lock);
    s_Sent.push_back({m->cmd, m->kind, std::vector<uint8_t>(m->data, m->data + m->length)});
    s_Cv.notify_all();
    return s_SendResult.load();
}

// The limit against a hang only.
constexpr int kHangMs = 120000;

// What was sent so far, once there are at least atLeast messages.
std::vector<Sent> Take(std::size_t atLeast = 0)
{
    // The outcome of the wait is dropped: after the hang limit the caller gets what there is, and
    // so has to check the size. With atLeast 0 it returns at once, which proves silence only for
    // sends made on the calling thread.
    std::unique_lock<std::mutex> g(s_Lock);
    s_Cv.wait_for(g, std::chrono::milliseconds(kHangMs), [&] { return s_Sent.size() >= atLeast; });
    std::vector<Sent> out;
    // The swap also empties s_Sent, so the next Take starts with messages sent after this one.
    out.swap(s_Sent);
    return out;
}

// Waits for a message of cmd with this payload; what was sent up to and
// including it is dropped, later messages are kept.
bool TakeThrough(uint32_t cmd, const std::vector<uint8_t>& payload)
{
    std::unique_lock<std::mutex> g(s_Lock);
    // Searched afresh at each call, since a push_back during the wait may move the vector's
    // storage and invalidate an earlier iterator.
    const auto at = [&] {
        return std::find_if(s_Sent.begin(), s_Sent.end(),
                            [&](const Sent& m) { return m.cmd == cmd && m.payload == payload; });
    };
    if (!s_Cv.wait_for(g, std::chrono::milliseconds(kHangMs), [&] { return at() != s_Sent.end(); }))
        return false;
    // The lock has been held since the wait succeeded, so the search finds the same message again;
    // the + 1 takes it out together with those before it.
    s_Sent.erase(s_Sent.begin(), at() + 1);
    return true;
}

void Dispatch(uint32_t cmd, uint32_t kind, const std::vector<uint8_t>& payload)
{
    // The message borrows the payload for the length of the call, which is enough because the
    // handlers run on this thread. An empty payload goes as a null pointer with length 0.
    const IpcMessage m = {cmd, kind, 0, static_cast<uint32_t>(payload.size()), payload.empty() ? nullptr : payload.data()};
    API_Ipc_Dispatch(g_IpcMidiTable, kIpcMidiCmdCount, &m);
}

std::vector<uint8_t> Words(std::initializer_list<uint32_t> w)
{
    std::vector<uint8_t> b(4 * w.size());
    uint32_t i = 0;
    for (uint32_t v : w)
        IpcMessage_WriteU32(&b[4 * i++], v);
    return b;
}

// GoogleTest allows one stdout capture at a time, so fn must not capture itself. Lines that other
// threads print meanwhile land in the result too.
std::string StdoutOf(const std::function<void()>& fn)
{
    testing::internal::CaptureStdout();
    fn();
    return testing::internal::GetCapturedStdout();
}

class MidiLinkTest : public ::testing::Test {
protected:
    // The recorder goes in before MidiBle_Init, so whatever the start sends is recorded and then
    // dropped by the Take below. The start's log is kept for the test of the windows.
    void SetUp() override
    {
        MidiBle_ResetForTest();
        MidiBle_SetSendForTest(Record);
        s_SendResult = 0;
        static const bool queue = (EventQueue_Init(), true);  // once: it owns its mailbox
        (void)queue;
        AppEvent e;
        // Events left by an earlier test are thrown away, because the queue lives as long as the
        // process and a later poll must find the test's own event first.
        while (EventQueue_Poll(&e) == 0) {
        }
        init_log_ = StdoutOf(MidiBle_Init);
        Take();
        toCore_ = static_cast<MidiDataWindow*>(PhysMap_Map(kMidiDataWindowToCore, kMidiDataWindowSize));
    }
    void TearDown() override
    {
        if (toCore_)
            PhysMap_Unmap(toCore_, kMidiDataWindowSize);
        MidiBle_ResetForTest();
        MidiBle_SetSendForTest(nullptr);
    }
    // RES 5 {result, size} for a request.
    std::pair<uint32_t, uint32_t> Prepare(uint32_t type, uint32_t argument)
    {
        // The answer is two words, for example {0, 277} for a block of 277 bytes. A missing or
        // misshapen answer gives {99, 0}, which matches no result the tests expect.
        Dispatch(5, REQ, Words({type, argument}));
        const std::vector<Sent> s = Take(1);
        EXPECT_EQ(s.size(), 1u);
        if (s.size() != 1 || s[0].payload.size() != 8)
            return {99, 0};
        EXPECT_EQ(s[0].cmd, 5u);
        EXPECT_EQ(s[0].kind, static_cast<uint32_t>(RES));
        return {static_cast<uint32_t>(s[0].I32(0)), static_cast<uint32_t>(s[0].I32(1))};
    }
    // A view into the shared window, not a copy: the next Prepare may overwrite it, so bytes to
    // compare across two requests are copied out first.
    const uint8_t* Block() { return MidiBle_WindowToPanel()->data; }
    // Plays the panel: fills the window, then asks for the apply. The size stated in the request
    // can differ from the block, so a test can claim 9589 bytes while writing fewer; the default
    // stands for the block's own size.
    uint32_t Apply(uint32_t type, uint32_t argument, const std::vector<uint8_t>& block, uint32_t size = 0xFFFFFFFF)
    {
        // Written at each call because an apply without the guard is refused with 9, which would
        // hide the result under test.
        toCore_->guard = kMidiDataWindowGuard;
        // Cut to the window's data area, whatever size the request states.
        std::memcpy(toCore_->data, block.data(), std::min<std::size_t>(block.size(), kMidiDataMax));
        Dispatch(7, REQ, Words({type, argument, size == 0xFFFFFFFF ? static_cast<uint32_t>(block.size()) : size}));
        const std::vector<Sent> s = Take(1);
        EXPECT_EQ(s.size(), 1u);
        // 99 marks a missing or misshapen answer, as in Prepare.
        return s.size() == 1 && s[0].payload.size() == 4 ? static_cast<uint32_t>(s[0].I32(0)) : 99;
    }

    TestBoard board_;
    std::string init_log_;
    MidiDataWindow* toCore_ = nullptr;
};

}  // namespace

TEST_F(MidiLinkTest, ChannelFourCellsAndWindows)
{
    // The window towards the panel: guard, then magic, read back in the line.
    EXPECT_NE(init_log_.find("[MidiBle] mididata shm 0x81300000 magic=0x4D42554C guard=0x47524432\n"), std::string::npos)
        << init_log_;
    ASSERT_NE(MidiBle_WindowToPanel(), nullptr);
    EXPECT_EQ(std::memcmp(MidiBle_WindowToPanel()->magic, "LUBM", 4), 0);
    // The one towards fxcore is the panel's: left as it was.
    EXPECT_EQ(toCore_->guard, 0u);
    // Compared with memcmp over four bytes because the expected magic is all zeros, which a string
    // compare would take as empty.
    EXPECT_EQ(std::memcmp(toCore_->magic, "\0\0\0\0", 4), 0);

    // None of these three is a request the link answers: 5 and 7 come in another kind than REQ,
    // and 1 is the command that carries bytes towards the panel.
    Dispatch(5, NTF, Words({2, 0}));
    Dispatch(1, NTF, Words({2}));
    Dispatch(7, RES, Words({0, 0, 500}));
    EXPECT_TRUE(Take().empty()) << "the handlers ran on this thread";
    // One word where two are needed. The short request is still answered, with result 1 and size
    // 0.
    Dispatch(5, REQ, Words({2}));
    std::vector<Sent> s = Take(1);
    ASSERT_EQ(s.size(), 1u);
    EXPECT_EQ(s[0].payload, Words({1, 0}));
    // Two words where three are needed, answered with 9.
    Dispatch(7, REQ, Words({0, 0}));
    s = Take(1);
    ASSERT_EQ(s.size(), 1u);
    EXPECT_EQ(s[0].payload, Words({9}));
    // Without the panel's guard every apply is refused.
    toCore_->guard = 0;
    // This request has its full three words, and type 9 is one that can be applied, so the 9 in
    // the answer comes from the missing guard.
    Dispatch(7, REQ, Words({9, 0, 100}));
    s = Take(1);
    ASSERT_EQ(s.size(), 1u);
    EXPECT_EQ(s[0].payload, Words({9}));
    // Neither 9 nor 10 is a type that can be built, so both prepares fail with 1.
    EXPECT_EQ(Prepare(9, 0).first, 1u);
    EXPECT_EQ(Prepare(10, 0).first, 1u);
    // A second Init does nothing.
    EXPECT_EQ(StdoutOf(MidiBle_Init), "");
}

TEST_F(MidiLinkTest, RelayChunksTheRingAndReportsTheLink)
{
    // The values run 0 to 255 and then 0 to 43, so the second chunk must begin at 0 again.
    std::vector<uint8_t> in(300);
    for (std::size_t i = 0; i < in.size(); ++i)
        in[i] = static_cast<uint8_t>(i);
    // 300 bytes leave in two messages, 256 and then 44, sent by the relay's own thread; hence the
    // Take that waits for two.
    MidiBle_OnBleRx(in.data(), 300);
    std::vector<Sent> s = Take(2);
    ASSERT_EQ(s.size(), 2u);
    EXPECT_EQ(s[0].cmd, 1u);
    EXPECT_EQ(s[0].kind, static_cast<uint32_t>(NTF));
    EXPECT_EQ(s[0].payload, std::vector<uint8_t>(in.begin(), in.begin() + 256));
    EXPECT_EQ(s[1].payload, std::vector<uint8_t>(in.begin() + 256, in.end()));

    // 20,000 bytes into an empty ring: 16,383 kept, one line. Nothing reads
    // while the send blocks, so the ring is filled in one call.
    std::vector<uint8_t> big(20000, 0x42);
    std::string out = StdoutOf([&] { MidiBle_OnBleRx(big.data(), 20000); });
    EXPECT_EQ(out, "[MidiBle] rx ring full. dropped 3617 bytes\n");
    // A message carries at most 256 bytes, so 16,383 bytes need at least 64 of them: 63 x 256 =
    // 16,128, and 255 more.
    s = Take(64);
    std::size_t total = 0;
    for (const Sent& m : s)
        total += m.payload.size();
    EXPECT_EQ(total, 16383u);
    // Null with a length, then a length of 0: both must be ignored without reading the pointer.
    MidiBle_OnBleRx(nullptr, 5);
    MidiBle_OnBleRx(in.data(), 0);
    // A byte after them is relayed alone: they put nothing in the ring.
    const uint8_t mark = 0x5A;
    MidiBle_OnBleRx(&mark, 1);
    s = Take(1);
    ASSERT_EQ(s.size(), 1u);
    EXPECT_EQ(s[0].cmd, 1u);
    EXPECT_EQ(s[0].payload, std::vector<uint8_t>{mark});

    // Link reports: the first always sends the state; a reconnect with the
    // same maximum sends it again.
    struct Step {
        // 0 and 1 are the two states; the 7 in the last step is neither, and must report nothing.
        int connected;
        unsigned max;
        // The expected messages in order: command 3 has the state in one byte, command 4 the
        // maximum in two, low byte first. When just the maximum changes, from 20 to 244, command 4
        // goes alone. After a disconnect the same 244 is sent again, so the old value no longer
        // counts as reported.
        std::vector<std::pair<uint32_t, std::vector<uint8_t>>> sent;
    } steps[] = {
        {0, 0, {{3, {0}}}},
        {1, 20, {{3, {1}}, {4, {20, 0}}}},
        {1, 20, {}},
        {1, 244, {{4, {244, 0}}}},
        {0, 0, {{3, {0}}}},
        {1, 244, {{3, {1}}, {4, {244, 0}}}},
        {7, 0, {}},
    };
    // The steps share one link state, each building on the one before, so their order is part of
    // the test.
    for (const Step& st : steps) {
        SCOPED_TRACE(std::to_string(st.connected) + "/" + std::to_string(st.max));
        StdoutOf([&] { MidiBle_OnLink(st.connected, st.max); });
        s = Take(st.sent.size());  // sent on this thread
        ASSERT_EQ(s.size(), st.sent.size());
        for (std::size_t i = 0; i < s.size(); ++i) {
            EXPECT_EQ(s[i].cmd, st.sent[i].first);
            EXPECT_EQ(s[i].payload, st.sent[i].second);
        }
    }
    // Direct notify: over 480 bytes nothing goes out.
    std::vector<uint8_t> n481(481, 1);
    // One byte over the limit of 480: the size is logged and the send is not called.
    out = StdoutOf([&] { MidiBle_Notify(n481.data(), 481); });
    EXPECT_EQ(out, "[MidiBle] ntf size over : cmd=1 size=481\n");
    EXPECT_TRUE(Take().empty());
    // From here the recorder reports failure, so a notification of an allowed size reaches it and
    // the link logs the failed send.
    s_SendResult = -1;
    out = StdoutOf([&] { MidiBle_Notify(n481.data(), 6); });
    EXPECT_EQ(out, "[MidiBle] ntf send failed : cmd=1 size=6\n");
    // Clears the message that was recorded although its send failed.
    Take(1);
}

TEST_F(MidiLinkTest, TransmitThroughTheBluetoothHost)
{
    // Takes the answer to a transmit and returns its status, or 99 when it is misshapen. It
    // expects exactly one message, so link reports have to be taken before it is called.
    auto TxDone = [] {
        std::vector<Sent> s = Take(1);
        EXPECT_EQ(s.size(), 1u);
        EXPECT_EQ(s.empty() ? 0u : s[0].cmd, 6u);
        return s.size() == 1 && s[0].payload.size() == 4 ? s[0].I32(0) : 99;
    };
    const std::vector<uint8_t> bytes = {0x80, 0x80, 0xB0, 0x07, 0x7F};
    // No central: -1 and nothing sent.
    std::string out = StdoutOf([&] { Dispatch(2, NTF, bytes); });
    EXPECT_EQ(out, "[MidiBle] TX dropped : not connected (5 bytes)\n");
    EXPECT_EQ(TxDone(), -1);
    // An empty transmit is answered as well, so the panel gets one status for each command 2.
    Dispatch(2, NTF, {});
    EXPECT_EQ(TxDone(), -1);

    // Declared before the central, so it ends after the central's loop: the
    // connection pauses Wi-Fi reconnecting and the disconnect resumes it, each
    // on a thread of its own, and the test waits for both to finish.
    struct WifiIdleAtEnd {
        ~WifiIdleAtEnd() { EXPECT_TRUE(WifiTask_WaitIdleForTest(kHangMs)); }
    } wifiIdle;
    BleCentral central;
    central.Connect(0x0044);
    // (Connect waits 3 s at most for the host to take the connection.)
    ASSERT_TRUE(BleCentral::WaitUntil([] { return BleTask_Flags().le_conn_id != 0; }, kHangMs));
    // An ATT notification spends 3 bytes on its opcode and handle, so an MTU of 64 leaves 61 for
    // MIDI data.
    central.Mtu(64);
    ASSERT_TRUE(BleCentral::WaitUntil([] { return BleTask_MidiMaxPayloadGet() == 61; }, kHangMs));
    // Drops the connection report and any earlier maximum along with this one, so that the next
    // Take sees just the central's write.
    ASSERT_TRUE(TakeThrough(4, {61, 0})) << "the link reports";
    // The central's write reaches the panel unchanged.
    const std::vector<uint8_t> write = {0x80, 0x80, 0x90, 0x3C, 0x64};
    central.Write(0x001C, write);
    std::vector<Sent> s = Take(1);
    ASSERT_EQ(s.size(), 1u);
    EXPECT_EQ(s[0].cmd, 1u);
    EXPECT_EQ(s[0].payload, write);
    // The panel's bytes as a notification, answered 0.
    Dispatch(2, NTF, bytes);
    EXPECT_EQ(TxDone(), 0);
    // The answer has already been taken, so the notification was handed to the host before this
    // look.
    auto sent = central.TakeNotifies();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].handle, 0x001E);
    EXPECT_EQ(sent[0].data, bytes);
    // Over the maximum: sent whole all the same (the host's own answer comes back).
    std::vector<uint8_t> over(70, 0x11);
    // Set inside the captured function, because the transmit and its answer both have to fall
    // within the capture.
    int32_t r = 0;
    out = StdoutOf([&] {
        Dispatch(2, NTF, over);
        r = TxDone();
    });
    EXPECT_NE(out.find("[MidiBle] TX over max payload : 70 > 61\n"), std::string::npos) << out;
    // Sends the same 70 bytes to the host directly and compares the two statuses, so the test does
    // not fix what the host answers to an oversized block.
    EXPECT_EQ(r, BleTask_MidiSend(over.data(), 70)) << "the host's status for the whole block";
    // Drops whatever the two oversized sends produced.
    central.TakeNotifies();
    central.Disconnect();
    ASSERT_TRUE(BleCentral::WaitUntil([] { return BleTask_MidiMaxPayloadGet() == 0; }, kHangMs));
    // The report comes from another thread; without waiting for it, it could be taken in place of
    // the transmit's answer below.
    ASSERT_TRUE(TakeThrough(3, {0})) << "the link report";
    Dispatch(2, NTF, bytes);
    EXPECT_EQ(TxDone(), -1);
}

TEST_F(MidiLinkTest, RingKeepsEveryByteInOrderAcrossWrapArounds)
{
    // 1,048,576 bytes, about 64 times round a ring that keeps 16,383, so reads and writes cross
    // its end many times.
    constexpr std::size_t kTotal = 1 << 20;
    // Bytes the test has received, written by this thread and read by the producer to limit what
    // is in flight.
    std::atomic<std::size_t> forwarded{0};
    std::vector<uint8_t> got;
    got.reserve(kTotal);
    // Has no capture, as the hook takes a plain function, so it works through the file's own list.
    // It does not notify, since the loop below polls.
    MidiBle_SetSendForTest([](const IpcMessage* m) {
        std::lock_guard<std::mutex> g(s_Lock);
        s_Sent.push_back({m->cmd, m->kind, std::vector<uint8_t>(m->data, m->data + m->length)});
        return 0;
    });
    std::thread producer([&] {
        // The step goes 1, 38, 75 and on, staying between 37 and 735 after the first. The uneven
        // sizes make writes meet the ring's end at varying places, and 735 fits both chunk and the
        // uint16_t length.
        std::size_t at = 0, step = 1;
        uint8_t chunk[1024];
        while (at < kTotal) {
            const std::size_t n = std::min(kTotal - at, step);
            // The value depends on the position in the whole stream: i * 7 alone repeats after 256
            // bytes, and adding i >> 8 shifts each block by one. Byte 0 is 0 and byte 256 is 1, so
            // a lost or swapped 256-byte message shows.
            for (std::size_t i = 0; i < n; ++i)
                chunk[i] = static_cast<uint8_t>((at + i) * 7 + ((at + i) >> 8));
            // Never more in flight than the ring holds.
            while (at + n - forwarded.load() > kMidiBleRingSize - 1)
                std::this_thread::yield();
            MidiBle_OnBleRx(chunk, static_cast<uint16_t>(n));
            at += n;
            step = step % 699 + 37;
        }
    });
    while (got.size() < kTotal) {
        std::vector<Sent> s;
        {
            // Held just for the swap, so the relay's thread is not kept waiting while the bytes
            // are copied.
            std::lock_guard<std::mutex> g(s_Lock);
            s.swap(s_Sent);
        }
        for (const Sent& m : s) {
            ASSERT_LE(m.payload.size(), 256u);
            got.insert(got.end(), m.payload.begin(), m.payload.end());
        }
        // Stored after the bytes are in got. The count can lag behind what has left the ring but
        // not run ahead, so the producer's limit errs towards waiting and no byte is dropped for
        // want of room.
        forwarded.store(got.size());
        if (s.empty())
            std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    producer.join();
    // More bytes than were written would mean some were relayed twice.
    ASSERT_EQ(got.size(), kTotal);
    for (std::size_t i = 0; i < kTotal; ++i)
        ASSERT_EQ(got[i], static_cast<uint8_t>(i * 7 + (i >> 8))) << i;
}

// --- blocks ---------------------------------------------------------------------------------

namespace {

constexpr uint32_t kFixUnit = 3;
constexpr uint32_t kFixType = 0x05000077;

// Returns the length of the text, 2 or 3, as snprintf counts it without the terminator.
uint32_t OnOffText(uint32_t v, char* dst, uint32_t size)
{
    return static_cast<uint32_t>(std::snprintf(dst, size, "%s", v ? "On" : "Off"));
}

// Entry 0 is the on/off switch and entry 1 the effect type; Mode, Depth and Rate follow as entries
// 2 to 4. The parameter ids in the unit's JSON start at 0, so id 1, Depth, is entry 2 + 1 = 3. The
// last entry carries kPrmFlagLast, and the getter's count must agree with the table.
const FxPrmDesc kFixTable[5] = {
    {1, 0, 0, 0, nullptr, nullptr, OnOffText, 0, 0},
    {0xFFFFFFFFu, 0, 1, 0, nullptr, nullptr, nullptr, 0, 0},
    {1, 0, 0, 0, nullptr, nullptr, OnOffText, 0x4 | 0x400, 0},
    {100, 10, 0, 50, nullptr, nullptr, nullptr, 0x2, 0},
    {200, 20, 0, 0, nullptr, nullptr, nullptr, kPrmFlagLast, 0},
};

void FixGetter(FxPackage* pkg)
{
    pkg->count = 5;
    pkg->table = kFixTable;
    pkg->special = nullptr;
}

// Builds the one-effect chain that the block tests read. It returns void because ASSERT macros
// return from the function they stand in.
void LayChain()
{
    EmptyChain_Setup();
    DllSystem_BeginStatic();
    const DllCatalogEntry e = {kFixType, 5, "FixFx.kdl3", "Fix Effect", "Fix", 120.5f, 3, 0};
    ASSERT_GE(DllSystem_AddEntry(&e), 0);
    DllSystem_BuildCategoryLists();
    DllSystem_SetUnitGetter(kFixUnit, FixGetter);
    // Names the parameters behind the table's last three entries; the labels checked in the blocks
    // come from here.
    ASSERT_EQ(DllSystem_ApplyUnitInfo(kFixUnit, R"({"category":5,"parameters":[
        {"id":0,"label":"Mode","max":1,"init":0},{"id":1,"label":"Depth","max":100,"init":10},
        {"id":2,"label":"Rate","max":200,"init":20}]})"),
              0);
    DllSystem_RunUnitGetter(kFixUnit);
    DllSystem_SetUnitType(kFixUnit, kFixType);
    // The type is written into each block of the patch too, so that the patch and the registry
    // agree on what unit 3 holds.
    for (uint32_t b = 0; b < kUnitBlockCount; ++b)
        g_CurPatch.unit[b][kFixUnit].word[1] = kFixType;
}

// MIDI keeps the top bit for status bytes, so data inside a SysEx message has to stay below 0x80.
bool Below80(const uint8_t* p, uint32_t n)
{
    for (uint32_t i = 0; i < n; ++i)
        if (p[i] >= 0x80)
            return false;
    return true;
}

}  // namespace

TEST_F(MidiLinkTest, BuildersByTypeAndArgument)
{
    LayChain();
    // Makes patch 4 the one being edited, with a name that tells the edit buffer from the stored
    // file.
    g_CurPatchNo = 4;
    std::strncpy(g_CurPatch.name, "Edited Name", sizeof g_CurPatch.name);
    struct Case {
        // For type 6 the low byte is the first unit, the next byte the last, and bit 16 selects
        // the brief form. 0x10D05 asks for units 5 to 13 in brief: 9 units x 2 entries x 37 bytes
        // = 666. 0x0305 has its first unit after its last and is refused.
        uint32_t type, argument;
        // Type 5 has 49 bytes of head, then 11 for a record and 65 for texts per parameter: 49 +
        // 76 x 3 = 277. Type 4 has 32 bytes for each of 200 patches, 6400, which is also why patch
        // 200 is refused for type 1.
        uint32_t result, size;  // size 0: not checked beyond failure
        std::vector<uint8_t> lead;
    } cases[] = {
        {2, 0, 0, 5, {0x41, 0x05, 0x04, 0x01}},
        {3, 0, 0, 90, {1, 0, 0, 0, 0}},
        {4, 0, 0, 6400, {}},
        {5, 0, 0, 49, {}},  // a unit without UI parameters
        {5, kFixUnit, 0, 49 + 76 * 3, {'F', 'i', 'x', ' ', 'E'}},
        {5, 14, 1, 0, {}},
        {6, 0x10000 | (kFixUnit << 8) | kFixUnit, 0, 37 * 5, {kFixUnit, 0, 0}},
        {6, (kFixUnit << 8) | kFixUnit, 0, 74 * 5, {kFixUnit, 0, 0}},
        {6, 0x10D05, 0, 37 * 2 * 9, {5, 0, 0}},  // units 5..13, blank: two entries each
        {6, 0x0D05, 0, 74 * 2 * 9, {5, 0, 0}},
        {6, 0x0305, 1, 0, {}},
        {7, 0, 0, 425, {4, 0, 0, 0, 0}},
        {1, 200, 1, 0, {}},
        {0, 0, 0, 0, {'P', 'T', 'C', 'F'}},
        {1, 4, 0, 0, {'P', 'T', 'C', 'F'}},
        {1, 7, 0, 0, {'P', 'T', 'C', 'F'}},
        {9, 0, 1, 0, {}},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.type) + " arg " + std::to_string(c.argument));
        std::pair<uint32_t, uint32_t> r;
        // The result goes through a variable outside the function because StdoutOf returns just
        // the text.
        StdoutOf([&] { r = Prepare(c.type, c.argument); });
        EXPECT_EQ(r.first, c.result);
        if (c.result != 0) {
            EXPECT_EQ(r.second, 0u);
            continue;
        }
        if (c.size)
            EXPECT_EQ(r.second, c.size);
        if (!c.lead.empty())
            EXPECT_EQ(std::memcmp(Block(), c.lead.data(), c.lead.size()), 0);
        // Types 0 and 1 carry a patch file's bytes as they are; from type 2 on the block is 7-bit
        // data.
        if (c.type >= 2)
            EXPECT_TRUE(Below80(Block(), r.second));
    }
    // Type 6, full form, the fixture unit: value and label records of each entry.
    ASSERT_EQ(Prepare(6, (kFixUnit << 8) | kFixUnit).first, 0u);
    // Entry e starts at 74 x e with its value record, and its label record follows 37 bytes later;
    // the text of either begins at byte 5. The label of Mode, entry 2, is thus at 148 + 37 + 5 =
    // 190.
    const uint8_t* t = Block();
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(t + 37 + 5)), "OnOff");
    EXPECT_EQ(t[37 + 2], 1);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(t + 74 + 5)), "Fix Effect");
    EXPECT_EQ(t[74 * 2 + 37 + 2], 1 + 2) << "the tap target";
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(t + 74 * 2 + 37 + 5)), "Mode");
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(t + 74 * 3 + 37 + 5)), "Depth");
    // Type 5 of the fixture: records and texts.
    ASSERT_EQ(Prepare(5, kFixUnit).first, 0u);
    const uint8_t* u = Block();
    EXPECT_EQ(u[48], 4);
    // A record is 11 bytes, with the maximum at 0, the delimiter at 4 and the flags at 6, in
    // groups of seven bits, lowest group first.
    EXPECT_EQ(SysEx_Decode7(u + 49 + 11 * 1, 2), 100u);  // Depth max
    EXPECT_EQ(SysEx_Decode7(u + 49 + 11 * 1 + 4, 2), 50u);  // its delimiter
    EXPECT_EQ(SysEx_Decode7(u + 49 + 6, 2), 0x10u | 0x0u) << "flag 0x4 of Mode";
    // The third group of the flags holds bits 14 and up: 0x100010 >> 14 is 64.
    EXPECT_EQ(u[49 + 8], (0x100000u | 0x10u) >> 14);
    EXPECT_EQ(SysEx_Decode7(u + 49 + 11 * 2 + 6, 2) & 0x6, 0x6u) << "the last record";
    // The texts follow the three records of 11 bytes. Each parameter has 65: a label of 32, a
    // count at byte 32, then two value texts of 16 at 33 and 49.
    const uint8_t* text0 = u + 49 + 33;
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(text0)), "Mode");
    EXPECT_EQ(text0[32], 2);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(text0 + 33)), "Off");
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(text0 + 49)), "On");
    EXPECT_EQ(text0[65 + 32], 0) << "Depth has no value texts";
    // Type 4: the current patch from the edit buffer, the others from their files.
    ASSERT_EQ(Prepare(4, 0).first, 0u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(Block() + 32 * 4), 11), "Edited Name");
    EXPECT_EQ(Block()[32 * 4 + 28], 0);
    char stored[33];
    PatchGetName(7, stored);
    // The list holds 28 characters of a name, so the stored one is compared over that length.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(Block() + 32 * 7), 28), std::string(stored, 28));
    // Type 1 of the current number carries the edits; another the stored file.
    ASSERT_EQ(Prepare(0, 0).first, 0u);
    // Copied because the next Prepare writes to the same window.
    const std::vector<uint8_t> current(Block(), Block() + 200);
    std::pair<uint32_t, uint32_t> four = Prepare(1, 4);
    EXPECT_EQ(std::vector<uint8_t>(Block(), Block() + 200), current);
    (void)four;
    // Type 8 with an empty NAM catalogue: section 3 is 3, 0, 0.
    std::pair<uint32_t, uint32_t> cat = Prepare(8, 0);
    ASSERT_EQ(cat.first, 0u);
    const uint8_t* c = Block();
    EXPECT_EQ(SysEx_Decode7(c, 2), 2u) << "the blank type and the fixture";
    // Built with an explicit length, as the block has zero bytes inside it and a plain C string
    // would end at the first.
    const std::string whole(reinterpret_cast<const char*>(c), cat.second);
    const std::size_t at = whole.find(std::string("FixFx") + '\0');
    ASSERT_NE(at, std::string::npos);
    // Five groups of seven bits give 35, enough for a 32-bit type. They stand just before the
    // name.
    EXPECT_EQ(SysEx_Decode7(c + at - 5, 5), kFixType);
    // The name takes 5 letters and a terminator, so the load starts at 6 and, being 5 groups long,
    // puts the per-type word at 11 and the short name at 12.
    EXPECT_EQ(SysEx_Decode7(c + at + 6, 5), 120500u) << "load x 1000";
    EXPECT_EQ(c[at + 11], 3) << "the per-type word";
    EXPECT_EQ(whole.substr(at + 12, 4), std::string("Fix") + '\0');
    // Sections: DAZ (1), storage (2, 1, 0), NAM (3), IR (4), as the board's catalogues have them.
    const std::size_t storage = whole.find(std::string("\x02\x01\x00", 3), at + 16);
    ASSERT_NE(storage, std::string::npos);
    ASSERT_EQ(NamCatalog_Count(), 0u);
    EXPECT_EQ(whole.substr(storage + 13, 3), std::string("\x03\x00\x00", 3)) << "an empty NAM catalogue";
    EXPECT_TRUE(Below80(c, cat.second));
}

TEST_F(MidiLinkTest, AppliesAsATable)
{
    LayChain();
    g_CurPatchNo = 4;
    uint8_t image[kPatchFileMax];
    const int32_t n = Pack(image, &g_CurPatch);
    // The table below cuts the image at 447 and 448, so the whole image has to be longer than
    // that.
    ASSERT_GT(n, 448);
    std::vector<uint8_t> good(image, image + n);
    std::vector<uint8_t> noMagic = good;
    noMagic[0] = 'X';
    std::vector<uint8_t> badCk = good;
    // The chunk size at byte 4 becomes n; with its 8-byte head the chunk would need n + 8 bytes,
    // more than the n in the block.
    IpcMessage_WriteU32(badCk.data() + 4, static_cast<uint32_t>(n));  // ckSize + 8 > size
    struct Case {
        const char* name;
        uint32_t type, argument;
        std::vector<uint8_t> block;
        // The size stated in the request, apart from the block's own, and the expected answer: 7
        // for a bad size, 6 for the wrong content or type, 10 for the patch number. Patch 200
        // gives 10 with a good image but 6 without the magic, so the content is checked before the
        // number.
        uint32_t size, result;
    } cases[] = {
        {"447 bytes", 1, 9, good, 447, 7},
        {"448 without PTCF", 1, 9, std::vector<uint8_t>(448, 'x'), 448, 6},
        {"bad chunk size", 1, 9, badCk, static_cast<uint32_t>(n), 7},
        {"too big", 1, 9, good, 9589, 7},
        {"patch 200, checked first", 1, 200, good, static_cast<uint32_t>(n), 10},
        {"patch 200 with a bad image", 1, 200, noMagic, static_cast<uint32_t>(n), 6},
        {"other type", 4, 0, good, static_cast<uint32_t>(n), 6},
        {"sync body too big", 9, 0, std::vector<uint8_t>(100, 1), 20000, 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        uint32_t r = 0;
        StdoutOf([&] { r = Apply(c.type, c.argument, c.block, c.size); });
        EXPECT_EQ(r, c.result);
    }

    // Type 1: the board's patch file holds the image; the edit buffer stays.
    g_CurPatch.unit[0][kFixUnit].word[3] = 77;
    const PatchData before = g_CurPatch;
    std::string out;
    uint32_t r = 0;
    out = StdoutOf([&] { r = Apply(1, 9, good); });
    EXPECT_EQ(r, 0u);
    EXPECT_NE(out.find("[MidiBle] rx patch -> pno=9 stored\n"), std::string::npos) << out;
    std::ifstream f(board_.path("/usr/local/R382/UserData/Patch/PATCH009.kptc"), std::ios::binary);
    const std::string file((std::istreambuf_iterator<char>(f)), {});
    EXPECT_EQ(file, std::string(good.begin(), good.end()));
    EXPECT_EQ(std::memcmp(&before, &g_CurPatch, sizeof before), 0);

    // Type 9: stored and posted; a second before "Main" took the first: 9.
    EXPECT_EQ(Apply(9, 0, std::vector<uint8_t>(100, 5)), 0u);
    AppEvent e;
    // Takes the event off the queue but leaves the body in place, so the next apply still finds
    // the first one pending.
    ASSERT_EQ(EventQueue_Poll(&e), 0);
    const AppEvent want = AppEvent_Make(2, 2, 9, 0, 0);
    EXPECT_TRUE(AppEvent_Equals(&e, &want));
    EXPECT_EQ(Apply(9, 0, std::vector<uint8_t>(100, 6)), 9u);
    uint8_t body[kEfxListBufferSize];
    // 100 bytes of fives: the refused second apply did not overwrite the first body.
    EXPECT_EQ(EfxListChange_Take(body), 100u);
    EXPECT_EQ(body[0], 5);
    EfxListChange_Release();
}

// Not a check: the slowest builds of a full registry and 200 stored patches,
// against the panel's 5000 ms prepare time-out.
TEST_F(MidiLinkTest, MeasuredBuildsOfAFullRegistry)
{
    EmptyChain_Setup();
    DllSystem_BeginStatic();
    std::vector<std::string> names;
    // Stops at the registry's capacity, or earlier if an entry is refused. The types step by 0x10
    // from 0x05000010 to stay distinct, and the entries spread over 32 categories.
    for (uint32_t i = 0; DllSystem_Count() < kDllRegistryCapacity; ++i) {
        names.push_back("Effect_Number_" + std::to_string(i) + ".kdl3");
        const DllCatalogEntry e = {0x05000000u + 0x10 * (i + 1), i % 32, names.back().c_str(),
                                   "A Long Effect Type Name", "Short Name Here", 12.5f, 1, 0};
        if (DllSystem_AddEntry(&e) < 0)
            break;
    }
    DllSystem_BuildCategoryLists();
    for (uint32_t type : {4u, 8u}) {
        double worst = 0;
        uint32_t size = 0;
        for (int round = 0; round < 5; ++round) {
            // Times the whole request, dispatch and answer included, and keeps the slowest round.
            const auto t = std::chrono::steady_clock::now();
            std::pair<uint32_t, uint32_t> r = Prepare(type, 0);
            const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t).count();
            ASSERT_EQ(r.first, 0u);
            size = r.second;
            worst = std::max(worst, ms);
        }
        // Dividing by 50 turns milliseconds into percent of 5000: 25 ms is 0.5 %.
        std::printf("MidiData type %u: %u bytes, slowest of 5 builds %.2f ms = %.3f %% of the 5000 ms time-out\n",
                    type, size, worst, worst / 50.0);
    }
}
