// The streaming layer's arithmetic, one table of its edge cases (also in the
// M33 images, where long is 32 bits).
#include "panelfw/usb/usb_dev.h"
#include "panelfw/usb/usb_stream.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

uint32_t g_Answer[3];
uint32_t g_Calls[3];
uint32_t g_Once[3];

uint32_t Clock(uint32_t selector)
{
    g_Calls[selector]++;
    const uint32_t once = g_Once[selector];
    g_Once[selector] = 0;
    return g_Answer[selector] + once;
}

UsbStreamFormat Format(uint32_t rate)
{
    return {0, rate, UsbSampleFormat_Make(0, 2, 32, 4), UsbSampleFormat_Make(0, 2, 32, 4)};
}

void Open(uint32_t rate, bool highSpeed = true)
{
    ASSERT_EQ(UsbDev_ConfigByProductId(0x0951), 1);
    const UsbStreamFormat f = Format(rate);
    UsbDev_SetCurrentFormat(&f);
    std::memset(g_Answer, 0, sizeof g_Answer);
    std::memset(g_Calls, 0, sizeof g_Calls);
    std::memset(g_Once, 0, sizeof g_Once);
    ASSERT_EQ(UsbStream_Open(&f, 96, Clock), 1);
    if (!highSpeed) {
        UsbStream_SetHighSpeed(0);
        UsbStream_Resync(0);
        UsbStream_Reset(1);
        UsbStream_Resync(1);  // the rate set-up at full speed
        UsbStream_Resync(0);
    }
}

TEST(UsbStreamPortable, FortyEightKilohertzAtHighSpeed)
{
    Open(48000);
    const UsbStream* rec = UsbStream_Of(0);
    EXPECT_EQ(rec->length, 288u);
    EXPECT_EQ(rec->target, 144u);
    EXPECT_EQ(rec->bridgeMargin, 2u);
    EXPECT_EQ(rec->usbMargin, 10u);
    EXPECT_EQ(UsbStream_Estimate(), 0x60000u);
    uint32_t bytes = 0;
    EXPECT_EQ(UsbStream_RequestSize(0, &bytes), 1);
    EXPECT_EQ(bytes, 48u);
    UsbStream_RequestSize(1, &bytes);
    EXPECT_EQ(bytes, 56u);
    uint8_t* addr[2];
    uint32_t sizes[2], count = 4, size = 0;
    EXPECT_EQ(UsbStream_FeedbackBuffers(1, addr, sizes, &count, &size), 1);
    EXPECT_EQ(count, 2u);
    EXPECT_EQ(size, 4u);
    uint32_t nominal = 0;
    std::memcpy(&nominal, addr[0], 4);
    EXPECT_EQ(nominal, 0x00060000u);
    EXPECT_EQ(UsbStream_FeedbackBuffers(0, addr, sizes, &count, &size), 0);
    // Not running: zeros of the size the chooser gives at the target.
    uint8_t packet[512];
    std::memset(packet, 0xAA, sizeof packet);
    uint32_t len = 0;
    UsbStream_RecordPacket(packet, &len);
    EXPECT_EQ(len, 48u);
    for (uint32_t i = 0; i < len; i++)
        ASSERT_EQ(packet[i], 0) << i;
    // The first acquire after open hands out nothing.
    UsbStreamRegions r;
    UsbStream_PlaybackAcquire(&r, 96);
    EXPECT_EQ(r.address1, nullptr);
    EXPECT_EQ(r.frames1, 96u);
    EXPECT_EQ(r.address2, nullptr);
    EXPECT_EQ(r.frames2, 0u);
}

TEST(UsbStreamPortable, HighSpeedRecordCorrection)
{
    struct Row {
        int32_t above;
        uint32_t frames;  // from chooser state 1 with the estimate at 6.0
    };
    const Row rows[] = {{33, 6}, {34, 7}, {0, 6}, {-1, 5}, {-40, 5}, {200, 7}};
    for (const Row& row : rows) {
        Open(48000);
        const int32_t target = static_cast<int32_t>(UsbStream_Of(0)->target);
        EXPECT_EQ(UsbStream_RecordPacketFrames(target + row.above), row.frames) << row.above;
    }
}

TEST(UsbStreamPortable, FullSpeedAt44100AveragesTheEstimate)
{
    Open(44100, false);
    EXPECT_EQ(UsbStream_PacketFrames(0), 44u);
    EXPECT_EQ(UsbStream_PacketFrames(2), 45u);
    const int32_t target = static_cast<int32_t>(UsbStream_Of(0)->target);
    uint32_t sum = 0, fortyFive = 0;
    for (int i = 0; i < 1000; i++) {
        const uint32_t f = UsbStream_RecordPacketFrames(target);
        ASSERT_TRUE(f == 44 || f == 45) << f;
        sum += f;
        fortyFive += f == 45;
    }
    EXPECT_GE(sum, 44099u);
    EXPECT_LE(sum, 44101u);
    EXPECT_GE(fortyFive, 99u);
    EXPECT_LE(fortyFive, 101u);
    // The feedback at full speed: 10.14 in three bytes, 44.1 frames a frame.
    uint8_t fb[4] = {};
    uint32_t len = 0;
    UsbStream_Feedback(fb, &len);
    EXPECT_EQ(len, 3u);
    const uint32_t v = static_cast<uint32_t>(fb[0] | fb[1] << 8 | fb[2] << 16);
    EXPECT_GE(v, 722518u);  // 44.1 * 16384 = 722534.4
    EXPECT_LE(v, 722551u);
}

TEST(UsbStreamPortable, ReadThatEmptiesTheRingRequestsAResync)
{
    Open(48000);
    UsbStream_Resync(1);
    uint8_t packet[512];
    uint32_t len = 0;
    UsbStream_RecordPacket(packet, &len);  // places the USB side target frames behind
    const UsbStream* rec = UsbStream_Of(0);
    ASSERT_EQ(rec->synced, 1);
    uint32_t read = 6;
    int packets = 1;
    while (!rec->resync && packets < 100) {
        UsbStream_RecordPacket(packet, &len);
        read += len / 8;
        packets++;
    }
    // The read of the last 6 frames (available 6 ≤ 6) asks for it.
    EXPECT_EQ(read, 144u);
    EXPECT_EQ(packets, 24);
}

TEST(UsbStreamPortable, DriftOfARingLengthIsDroppedAtAPlacement)
{
    Open(48000);
    UsbStream_Resync(1);
    g_Once[2] = 288;  // one ring length of device clock at the placement
    uint8_t packet[56] = {};
    uint32_t len = 48;
    UsbStream_PlaybackPacket(packet, &len);
    const UsbStream* play = UsbStream_Of(1);
    EXPECT_EQ(play->drift, 0);
    EXPECT_EQ(play->synced, 1);
    // Placed target frames after the bridge, then moved by the packet.
    EXPECT_EQ(play->usbIndex, play->bridgeIndex + play->target + 6);
}

TEST(UsbStreamPortable, UnknownRateAndDriftAccounting)
{
    Open(22050);
    // Packet row of index 0, timing of index 1.
    EXPECT_EQ(UsbStream_PacketFrames(0), 3u);
    EXPECT_EQ(UsbStream_PacketFrames(2), 5u);
    EXPECT_EQ(UsbStream_Of(0)->length, 128u);
    EXPECT_EQ(UsbStream_Of(0)->target, 67u);
    // Direction flags 3: the playback acquire accounts both drifts, the record one none.
    Open(48000);
    UsbStreamRegions r;
    std::memset(g_Calls, 0, sizeof g_Calls);
    UsbStream_PlaybackAcquire(&r, 96);
    EXPECT_EQ(g_Calls[1], 1u);
    EXPECT_EQ(g_Calls[2], 1u);
    UsbStream_RecordAcquire(&r, 96);
    EXPECT_EQ(g_Calls[1], 1u);
    EXPECT_EQ(g_Calls[2], 1u);
    // The first accounting (no device frames) sets the anchor at -96 frames;
    // 96 frames a period then keep it; one frame more moves 655/65536 of
    // the difference back toward the anchor.
    const int32_t anchor = -(96 << 16);
    EXPECT_EQ(UsbStream_Of(1)->drift, anchor);
    g_Answer[1] = g_Answer[2] = 96;
    UsbStream_PlaybackAcquire(&r, 96);
    EXPECT_EQ(UsbStream_Of(1)->drift, anchor);
    g_Answer[2] = 97;
    UsbStream_PlaybackAcquire(&r, 96);
    const int32_t d = anchor + 0x10000;
    EXPECT_EQ(UsbStream_Of(1)->drift, d + static_cast<int32_t>((static_cast<int64_t>(anchor) - d) * 655 >> 16));
}

}  // namespace
