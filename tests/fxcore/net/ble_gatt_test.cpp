// The host's GATT side against a central on a socket pair: notifications and
// the chip's statuses, forwarded reads and writes, the notification queue and
// the BLE MIDI transport.
#include "fxcore/net/ble/ble_connect_queue.h"
#include "fxcore/net/ble/ble_task.h"

#include "support/ble_central.h"
#include "support/stdout_of.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace {

// Runs the host's GATT calls against a simulated central that answers notifications with scripted
// statuses and records what it receives. A notify call returns the chip's status, or -1 when the
// host refuses the value or gets no answer. What the central sends takes effect some time after
// the call that sends it, so the tests wait for a visible result with WaitUntil before they go on.
// The MIDI test also records callbacks in vectors outside the test, and reads them under the same
// lock that the callbacks take.
bool Has(const std::string& out, const std::string& line)
{
    return out.find(line) != std::string::npos;
}

std::vector<uint8_t> Bytes(std::size_t n, uint8_t fill)
{
    return std::vector<uint8_t>(n, fill);
}

}  // namespace

TEST(BleGatt, NotifyNeedsACentralAndFitsThePayloadLimit)
{
    BleCentral central;
    const auto one = Bytes(1, 0x11);
    // Refused before anything reaches the wire, as the count of 0 shows. The payload limit of 0
    // tells MIDI callers the same.
    EXPECT_EQ(BleTask_GattNotify(0x0018, one.data(), 1), -1);
    EXPECT_EQ(central.Transmissions(), 0);
    EXPECT_EQ(BleTask_MidiMaxPayloadGet(), 0u);

    central.Connect(0x0041);
    // One byte more than the 20 that hold until an MTU arrives.
    const auto v21 = Bytes(21, 0x21);
    int rc = 0;
    std::string out = StdoutOf([&] { rc = BleTask_LucNotify(v21.data(), 21); });
    EXPECT_EQ(rc, -1);
    EXPECT_EQ(out, "[BleTask] notify payload too long 21 (max 20)\n");
    EXPECT_EQ(central.Transmissions(), 0);

    central.Mtu(247);
    // Sending before the new limit is in force would still be refused. 247 - 3 = 244.
    ASSERT_TRUE(BleCentral::WaitUntil([] { return BleTask_MidiMaxPayloadGet() == 244; }));
    EXPECT_EQ(BleTask_LucNotify(v21.data(), 21), 0);
    auto sent = central.TakeNotifies();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].connection, 0x0041);
    EXPECT_EQ(sent[0].handle, 0x0018);
    EXPECT_EQ(sent[0].data, v21);
    // Never past 380 bytes, whatever the limit.
    const auto big = Bytes(245, 0x45);
    // 245 is one byte more than the 244 now in force.
    EXPECT_EQ(BleTask_LucNotify(big.data(), 245), -1);
}

TEST(BleGatt, ChipStatusesAndRetries)
{
    BleCentral central;
    central.Connect();
    const auto v = Bytes(4, 0x5A);
    // The script lists the central's answers in turn, with 0 for accepted and 1 for busy. The
    // result is what the caller gets, and transmissions counts how often the packet went out.
    struct Case {
        const char* what;
        std::vector<int> script;
        int result;
        int transmissions;
        const char* line;  // nullptr: none
    };
    // 51 busy answers are the first send and 50 retries, after which the host gives up and returns
    // the busy status 1. Three busy answers and one accepted make 4 sends.
    std::vector<int> busy51(51, 1), busy3 = {1, 1, 1, 0};
    const Case cases[] = {
        {"accepted", {0}, 0, 1, nullptr},
        {"busy three times, then accepted", busy3, 0, 4, nullptr},
        {"busy 51 times", busy51, 1, 51, "[BleTask] notify retry exceeded\n"},
        {"tx timeout on the chip", {7}, 7, 1, "[BleTask] notify tx timeout on chip\n"},
        {"other status", {5}, 5, 1, "[BleTask] notify rejected status=5\n"},
        {"no status", {BleCentral::kNoAnswer}, -1, 1, "[BleTask] notify status timeout\n"},
    };
    for (const Case& c : cases) {
        central.Script(c.script, 0);
        // Transmissions is a running total, so each row counts from its own start.
        const int before = central.Transmissions();
        int rc = 0;
        std::string out = StdoutOf([&] { rc = BleTask_LucNotify(v.data(), 4); });
        EXPECT_EQ(rc, c.result) << c.what;
        EXPECT_EQ(central.Transmissions() - before, c.transmissions) << c.what;
        // The whole output is compared, so the row that succeeds after three busy answers also
        // shows that retries print nothing.
        EXPECT_EQ(out, c.line ? c.line : "") << c.what;
    }
    EXPECT_EQ(central.FramingErrors(), 0);
}

TEST(BleGatt, ReadsAndWritesOfTheHostsHandles)
{
    BleCentral central;
    central.Connect(0x0042);
    std::vector<BleCentral::Packet> replies;
    // The condition is polled many times and TakeOthers hands packets over, so replies are added
    // up across polls. Packets other than group 2, code 5 are dropped.
    auto collect = [&](std::size_t n) {
        return BleCentral::WaitUntil([&] {
            for (auto& p : central.TakeOthers())
                if (p.group == 0x02 && p.code == 0x05)
                    replies.push_back(p);
            return replies.size() >= n;
        });
    };
    // A goal of 0 is met at the first poll. It takes what connecting left behind, so that replies
    // starts empty.
    collect(0);
    replies.clear();
    std::string out = StdoutOf([&] {
        central.Write(0x001F, {0x01, 0x00});
        central.Read(0x0019);
        central.Read(0x0030);
        central.Write(0x0019, {0x02});  // too short: the value stays
        central.Read(0x001F);
        // Waits inside the capture, so lines logged while the requests are handled are still
        // caught. Only the three reads bring replies, and these come in the order of the requests.
        collect(3);
    });
    ASSERT_EQ(replies.size(), 3u) << out;
    // A reply holds the connection and the handle, both low byte first, then the value. An unknown
    // handle gets the one byte 0x0A instead, the ATT error for attribute not found.
    EXPECT_EQ(replies[0].payload, (std::vector<uint8_t>{0x42, 0x00, 0x19, 0x00, 0x01, 0x00}));
    EXPECT_EQ(replies[1].payload, (std::vector<uint8_t>{0x42, 0x00, 0x30, 0x00, 0x0A}));
    EXPECT_EQ(replies[2].payload, (std::vector<uint8_t>{0x42, 0x00, 0x1F, 0x00, 0x01, 0x00}));
    EXPECT_TRUE(Has(out, "[BleTask] CCCD (Handle:0x001F) Updated: 01 00\n")) << out;
    EXPECT_TRUE(Has(out, "[BleTask] GATT Read Request: ConnID=66, Handle=0x0019\n")) << out;
    EXPECT_TRUE(Has(out, "[BleTask] Sent Read Response for CCCD (Handle:0x0019): 01 00\n")) << out;
    EXPECT_TRUE(Has(out, "[BleTask] Sent Read Response Error for Unknown Handle: 0x0030\n")) << out;
    // 0x0019 is not read again after the short write, so the missing log line is what shows that
    // the write was ignored.
    EXPECT_FALSE(Has(out, "Updated: 02")) << out;
}

TEST(BleGatt, FourNotifyingThreadsNeverInterleave)
{
    BleCentral central;
    central.Connect();
    central.Mtu(247);
    ASSERT_TRUE(BleCentral::WaitUntil([] { return BleTask_MidiMaxPayloadGet() == 244; }));
    // Every third transmission is answered busy.
    std::vector<int> script;
    // Statuses repeat as 0, 0, 1. The 100 notifications need 149 sends, so the script does not run
    // out, and no value comes near the retry limit.
    for (int i = 0; i < 400; ++i)
        script.push_back(i % 3 == 2 ? 1 : 0);
    central.Script(script, 0);
    constexpr int kEach = 25;
    std::vector<std::thread> threads;
    std::atomic<int> failures{0};
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < kEach; ++i) {
                // The fill names the sender and its step: thread 2, step 17 sends 40 + 100 + 17 =
                // 157 bytes of 0x31. The longest value, 40 + 150 + 24 = 214 bytes, stays under the
                // limit of 244.
                auto v = Bytes(40 + 50 * t + i, static_cast<uint8_t>(0x10 * (t + 1) + i % 16));
                if ((t % 2 ? BleTask_MidiSend(v.data(), static_cast<uint16_t>(v.size()))
                           : BleTask_LucNotify(v.data(), static_cast<uint16_t>(v.size()))) != 0)
                    ++failures;
            }
        });
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(failures, 0);
    EXPECT_EQ(central.FramingErrors(), 0);
    int accepted[4] = {};
    // The highest fill is 0x4F, so 0xFF matches none and the first value of each thread is
    // counted.
    uint8_t lastFill[4] = {0xFF, 0xFF, 0xFF, 0xFF};
    for (const auto& n : central.Notifies()) {
        ASSERT_FALSE(n.data.empty());
        // 0x31 / 0x10 - 1 = 2 gives the thread back.
        int t = n.data[0] / 0x10 - 1;
        ASSERT_GE(t, 0);
        ASSERT_LT(t, 4);
        EXPECT_EQ(n.handle, t % 2 ? 0x001E : 0x0018);
        EXPECT_EQ(n.data, Bytes(n.data.size(), n.data[0]));
        // Neighbouring steps of one thread have different fills, also where 15 wraps to 0, so
        // equal neighbours can only be retries.
        if (n.data[0] != lastFill[t])
            ++accepted[t];  // a retry repeats the same bytes
        lastFill[t] = n.data[0];
    }
    for (int t = 0; t < 4; ++t)
        EXPECT_EQ(accepted[t], kEach) << t;
}

TEST(BleGatt, QueueSendsInOrderAndDropsWhatDoesNotFit)
{
    BleCentral central;
    central.Connect();
    central.Mtu(100);
    ASSERT_TRUE(BleCentral::WaitUntil([] { return BleTask_MidiMaxPayloadGet() == 97; }));
    // 65 bytes would fit the payload limit of 97, so this refusal comes from the queue's own limit
    // for one entry.
    const auto v65 = Bytes(65, 1);
    EXPECT_EQ(BleConnect_QueueNotify(v65.data(), 65), -1);
    EXPECT_EQ(BleConnect_QueueNotify(nullptr, 3), -1);

    // The worker holds the first while the chip does not answer; four more wait.
    central.Hold();
    std::string out = StdoutOf([&] {
        for (uint8_t id = 0x21; id <= 0x25; ++id) {
            const uint8_t msg[2] = {id, 0x01};
            EXPECT_EQ(BleConnect_QueueNotify(msg, 2), 0) << int(id);
            // The worker must have taken 0x21 before the rest are queued. Then 0x22 to 0x25 fill
            // the four places and 0x26 finds none; without the wait, 0x25 could already be
            // refused.
            if (id == 0x21)
                BleCentral::WaitUntil([&] { return central.Transmissions() == 1; });
        }
        const uint8_t extra[2] = {0x26, 0x01};
        EXPECT_EQ(BleConnect_QueueNotify(extra, 2), -1);
    });
    EXPECT_EQ(out, "[BleTask] LUC notify queue full\n");
    central.Release();
    ASSERT_TRUE(BleCentral::WaitUntil([&] { return central.Notifies().size() == 5; }));
    auto sent = central.TakeNotifies();
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(sent[i].data, (std::vector<uint8_t>{static_cast<uint8_t>(0x21 + i), 0x01})) << i;

    // A refused one: the worker's line, then it goes on with the next. A
    // third queued after them ends the count: each of the two was sent once.
    central.Script({5, 0});
    out = StdoutOf([&] {
        const uint8_t a[2] = {0x23, 0x02}, b[1] = {0x25}, end[1] = {0x7E};
        EXPECT_EQ(BleConnect_QueueNotify(a, 2), 0);
        EXPECT_EQ(BleConnect_QueueNotify(b, 1), 0);
        EXPECT_EQ(BleConnect_QueueNotify(end, 1), 0);
        // Waits for the marker and not for a count, so a repeat of the refused value would arrive
        // before it and break the size of 3 below.
        EXPECT_TRUE(BleCentral::WaitUntil([&] {
            auto got = central.Notifies();
            return !got.empty() && got.back().data == std::vector<uint8_t>{0x7E};
        }));
    });
    // The number in the worker's line is the first byte of the value.
    EXPECT_TRUE(Has(out, "[BleTask] notify rejected status=5\n[BleTask] LUC notify failed (msg 0x23)\n")) << out;
    sent = central.TakeNotifies();
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(sent[0].data, (std::vector<uint8_t>{0x23, 0x02}));
    EXPECT_EQ(sent[0].status, 5);
    EXPECT_EQ(sent[1].data, (std::vector<uint8_t>{0x25}));
}

namespace {
// The callbacks capture nothing, so what they record has to live outside the test.
std::mutex s_MidiLock;
std::vector<std::vector<uint8_t>> s_MidiIn;
std::vector<std::pair<int, unsigned>> s_Links;
}  // namespace

TEST(BleGatt, MidiTransport)
{
    BleTask_SetMidiRxCallback([](const uint8_t* d, uint16_t n) {
        std::lock_guard<std::mutex> g(s_MidiLock);
        s_MidiIn.emplace_back(d, d + n);
    });
    BleTask_SetMidiLinkCallback([](int connected, unsigned limit) {
        std::lock_guard<std::mutex> g(s_MidiLock);
        // Records changes only; the same state reported twice leaves one entry.
        if (s_Links.empty() || s_Links.back() != std::make_pair(connected, limit))
            s_Links.emplace_back(connected, limit);
    });
    auto links = [] {
        std::lock_guard<std::mutex> g(s_MidiLock);
        return s_Links;
    };
    {
        // Scoped, so that the central is gone before the callbacks are taken off.
        BleCentral central;
        central.Connect(0x0043);
        ASSERT_TRUE(BleCentral::WaitUntil([&] { return !links().empty() && links().back().first == 1; }));
        EXPECT_EQ(links().back(), std::make_pair(1, 20u));
        central.Mtu(185);
        ASSERT_TRUE(BleCentral::WaitUntil([&] { return links().back() == std::make_pair(1, 182u); }));
        EXPECT_EQ(BleTask_MidiMaxPayloadGet(), 182u);

        // The central's MIDI bytes, unchanged; the host's as a notification of 0x001E.
        const std::vector<uint8_t> in = {0x80, 0x80, 0x90, 0x3C, 0x64};
        // Each direction has its own handle: the central writes to 0x001C, and the host notifies
        // on 0x001E.
        central.Write(0x001C, in);
        ASSERT_TRUE(BleCentral::WaitUntil([] {
            std::lock_guard<std::mutex> g(s_MidiLock);
            return !s_MidiIn.empty();
        }));
        {
            std::lock_guard<std::mutex> g(s_MidiLock);
            EXPECT_EQ(s_MidiIn[0], in);
        }
        const std::vector<uint8_t> outBytes = {0x81, 0x82, 0xB0, 0x07, 0x7F};
        EXPECT_EQ(BleTask_MidiSend(outBytes.data(), 5), 0);
        auto sent = central.TakeNotifies();
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0].handle, 0x001E);
        EXPECT_EQ(sent[0].data, outBytes);

        central.Disconnect();
        // Link down and limit 0 are reported together, and sending fails from then on.
        ASSERT_TRUE(BleCentral::WaitUntil([&] { return links().back() == std::make_pair(0, 0u); }));
        EXPECT_EQ(BleTask_MidiMaxPayloadGet(), 0u);
        EXPECT_EQ(BleTask_MidiSend(outBytes.data(), 5), -1);
    }
    BleTask_SetMidiRxCallback(nullptr);
    BleTask_SetMidiLinkCallback(nullptr);
}
