// fxcore's side of the USB audio window against the panel's side (the USB
// peer of the simulated board, in this process, on the same dev/mem), and
// the panel's playback volume (command 258) as the USB playback gain.
#include "common/formats/phys_addresses.h"
#include "common/formats/usb_audio_shm.h"
#include "fxcore/core/audio/engine/engine.h"
#include "fxcore/core/audio/feeds/usb_gains.h"
#include "fxcore/core/audio/engine/smooth.h"
#include "fxcore/core/audio/io/usb_audio_bridge.h"
#include "fxcore/link/ipc/api_ipc.h"
#include "fxcore/link/ipc/dispatch/api_ipc_dispatch.h"
#include "platform/sim/usb_peer/usb_peer.h"
#include "support/board_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>
#include <memory>
#include <string>
#include <vector>

namespace {

// Frames tagged by a base: frame i is {base + i, -(base + i)}.
std::vector<int32_t> Frames(int32_t base, uint32_t n)
{
    // Left and right are interleaved, so n frames take 2 * n samples: Frames(10, 2) gives {10,
    // -10, 11, -11}. The opposite signs make swapped channels show up in a comparison as well as
    // shifted frames.
    std::vector<int32_t> v(2 * n);
    for (uint32_t i = 0; i < n; ++i) {
        v[2 * i] = base + static_cast<int32_t>(i);
        v[2 * i + 1] = -(base + static_cast<int32_t>(i));
    }
    return v;
}

class UsbBridgeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The board comes first because the peer maps that board's dev/mem.
        board_ = std::make_unique<TestBoard>();
        ASSERT_EQ(UsbPeer_Map(&peer_), 0);
    }
    void TearDown() override
    {
        // The bridge is reached through free functions, so its state outlives the fixture. Closing
        // it here keeps one test's mapping out of the next; board_ goes only afterwards, with the
        // fixture.
        UsbAudioBridge_Close();
        UsbPeer_Unmap(&peer_);
    }
    // The panel's start: window laid out, rings in use, nothing pending.
    void PanelUp(uint32_t flags = kUsbAudioFlagRingA | kUsbAudioFlagRingB)
    {
        UsbPeer_Init(&peer_);
        UsbPeer_SetFlags(&peer_, flags);
    }
    // Returns what the bridge printed while opening. It expects success, so the test of a failing
    // open calls UsbAudioBridge_Open itself.
    std::string Open()
    {
        testing::internal::CaptureStdout();
        EXPECT_EQ(UsbAudioBridge_Open(), 0);
        return testing::internal::GetCapturedStdout();
    }
    std::vector<int32_t> Read(uint32_t n = 64)
    {
        // The pattern is there so that silence has to be written: samples the bridge left alone
        // would read 0x5A5A5A5A, not 0.
        std::vector<int32_t> v(2 * n, 0x5A5A5A5A);
        UsbAudioBridge_Read(v.data(), n);
        return v;
    }
    UsbAudioShm* shm() { return peer_.shm; }

    std::unique_ptr<TestBoard> board_;
    UsbPeer peer_;
};

TEST_F(UsbBridgeTest, DevMemIsTheSparseWindowFile)
{
    struct stat st = {};
    ASSERT_EQ(stat(board_->path("/dev/mem").c_str(), &st), 0);
    EXPECT_EQ(static_cast<uint64_t>(st.st_size), kPhysMemEnd);
    // st_blocks counts units of 512 bytes, so this bounds the space really taken to under 1 MiB,
    // whatever the file's length.
    EXPECT_LT(static_cast<uint64_t>(st.st_blocks) * 512, 1u << 20);  // sparse
}

TEST_F(UsbBridgeTest, BeforeTheMagicSilenceAndDropsThenWorkingWithoutReopen)
{
    // A missing magic is no error: the open returns 0, and later reads and writes find the window
    // once the panel has laid it out.
    EXPECT_EQ(Open(), "[UsbAudioBridge] mapped. waiting for M33 init (magic).\n");
    EXPECT_EQ(Read(), std::vector<int32_t>(128, 0));
    UsbAudioBridge_Write(Frames(7, 64).data(), 64);
    EXPECT_EQ(shm()->ringB.write, 0u);

    PanelUp();
    // The first generation seen: what was pending before it is dropped.
    ASSERT_EQ(UsbPeer_WritePlay(&peer_, Frames(1, 64).data(), 64), 64u);
    EXPECT_EQ(Read(), std::vector<int32_t>(128, 0));
    ASSERT_EQ(UsbPeer_WritePlay(&peer_, Frames(100, 64).data(), 64), 64u);
    EXPECT_EQ(Read(), Frames(100, 64));
    UsbAudioBridge_Write(Frames(7, 64).data(), 64);
    std::vector<int32_t> rec(128);
    ASSERT_EQ(UsbPeer_ReadRec(&peer_, rec.data(), 64), 64u);
    EXPECT_EQ(rec, Frames(7, 64));
}

TEST_F(UsbBridgeTest, OpenWithTheMagicAndClose)
{
    PanelUp();
    EXPECT_EQ(Open(), "[UsbAudioBridge] ready (magic OK, gen=1, Fs=48000).\n");
    // These 100 frames stay unread, so the close has to move ring A's read index itself for the
    // indexes to match below. The peer's own mapping still shows the window after the bridge's
    // munmap.
    UsbPeer_WritePlay(&peer_, Frames(1, 100).data(), 100);
    testing::internal::CaptureStdout();
    UsbAudioBridge_Close();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "[UsbAudioBridge] deinit done (munmap).\n");
    EXPECT_EQ(shm()->ringA.read, shm()->ringA.write);  // ring A left empty
    EXPECT_EQ(Read(), std::vector<int32_t>(128, 0));   // closed: silence
}

TEST_F(UsbBridgeTest, WithoutDevMemTheBridgeStaysDisabled)
{
    // The peer mapped the file in SetUp, and that mapping survives the unlink, so TearDown can
    // still unmap it.
    unlink(board_->path("/dev/mem").c_str());
    testing::internal::CaptureStdout();
    EXPECT_EQ(UsbAudioBridge_Open(), -1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "[UsbAudioBridge] open(/dev/mem) failed. bridge disabled.\n");
    EXPECT_EQ(Read(), std::vector<int32_t>(128, 0));
    UsbAudioBridge_Write(Frames(1, 64).data(), 64);  // nothing to write into, no fault
}

// Each row sets the window up as the panel left it, then fxcore makes one
// read or write of 64 frames.
TEST_F(UsbBridgeTest, ReadsAndWritesAgainstThePanelSide)
{
    struct Case {
        const char* name;
        std::function<void(UsbAudioShm*, UsbPeer*)> panel;
        bool write;  // a write to ring B, else a read of ring A
        std::vector<int32_t> wantRead;  // frames read
        uint32_t wantIndex;             // ring A's read index or ring B's write index afterwards
        // Optional further check on the window; {} leaves it empty and the loop skips it.
        std::function<void(UsbAudioShm*)> more;
    };
    auto zeros = [](uint32_t n) { return std::vector<int32_t>(2 * n, 0); };
    auto cat = [](std::vector<int32_t> a, const std::vector<int32_t>& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    const Case cases[] = {
        {"64 pending", [](UsbAudioShm*, UsbPeer* p) { UsbPeer_WritePlay(p, Frames(10, 64).data(), 64); }, false,
         Frames(10, 64), 64, {}},
        {"generation change with 300 pending",
         [](UsbAudioShm*, UsbPeer* p) {
             // The read has to skip all 300 pending frames, not just the 64 asked for: the read
             // index ends at 300 and the caller gets silence.
             UsbPeer_WritePlay(p, Frames(10, 300).data(), 300);
             UsbPeer_SetGeneration(p, 2);
         },
         false, zeros(64), 300, {}},
        {"40 pending", [](UsbAudioShm*, UsbPeer* p) { UsbPeer_WritePlay(p, Frames(10, 40).data(), 40); }, false,
         cat(Frames(10, 40), zeros(24)), 40, {}},
        {"ring A's flag clear",
         [](UsbAudioShm*, UsbPeer* p) {
             // A clear flag leaves the ring untouched: the 100 frames stay pending and the read
             // index stays 0, unlike a generation change, which drops them.
             UsbPeer_WritePlay(p, Frames(10, 100).data(), 100);
             UsbPeer_SetFlags(p, kUsbAudioFlagRingB);
         },
         false, zeros(64), 0, {}},
        {"ring A wrapping past 2^32",
         [](UsbAudioShm* s, UsbPeer* p) {
             // The indexes run freely over 32 bits and only their difference counts: 0xFFFFFFE0 +
             // 64 wraps to 0x20, and write - read is still 64.
             s->ringA.read = s->ringA.write = 0xFFFFFFE0u;
             UsbPeer_WritePlay(p, Frames(10, 64).data(), 64);
         },
         false, Frames(10, 64), 0x20, {}},
        {"ring A out of step (mend: resynchronised)",
         [](UsbAudioShm* s, UsbPeer*) {
             // 1000 - 2000 wraps to 4294966296, far above the 512 frames the ring holds, so the
             // read index is set to the write index and silence is returned. A fill of exactly
             // 512, in the next row, is still valid.
             s->ringA.write = 1000;
             s->ringA.read = 2000;
         },
         false, zeros(64), 1000, {}},
        {"ring A fill exactly 512", [](UsbAudioShm*, UsbPeer* p) { UsbPeer_WritePlay(p, Frames(10, 512).data(), 512); },
         false, Frames(10, 64), 64, {}},
        {"ring B with room", [](UsbAudioShm*, UsbPeer*) {}, true, {}, 64,
         [](UsbAudioShm* s) { EXPECT_EQ(s->ringB.frames[63][0], 63 + 500); }},
        {"ring B with 50 frames free",
         [](UsbAudioShm* s, UsbPeer*) {
             // The fill is 462, which leaves 50 frames. A block that does not fit is dropped
             // whole, so the write index does not move.
             s->ringB.read = 1000;
             s->ringB.write = 1462;
         },
         true, {}, 1462, {}},
        {"ring B with exactly 64 free",
         [](UsbAudioShm* s, UsbPeer*) {
             // The fill is 448, so the block just fits: 1448 + 64 = 1512 and the ring is then full
             // at 512.
             s->ringB.read = 1000;
             s->ringB.write = 1448;
         },
         true, {}, 1512, {}},
        {"ring B's flag clear", [](UsbAudioShm*, UsbPeer* p) { UsbPeer_SetFlags(p, kUsbAudioFlagRingA); }, true, {},
         0, {}},
        {"ring B wrapping past 2^32",
         [](UsbAudioShm* s, UsbPeer*) { s->ringB.read = s->ringB.write = 0xFFFFFFF0u; },
         true, {}, 0x30,
         [](UsbAudioShm* s) {
             // The slot is the index modulo 512: 0xFFFFFFF0 falls on slot 496, so frames 0 to 15
             // fill slots 496 to 511 and frame 16 goes to slot 0.
             EXPECT_EQ(s->ringB.frames[511][0], 15 + 500);
             EXPECT_EQ(s->ringB.frames[0][0], 16 + 500);
         }},
        {"ring B out of step (mend: from the reader's position)",
         [](UsbAudioShm* s, UsbPeer*) {
             // A fill of 4900 is impossible, so writing restarts at the read index: slot 100 gets
             // the first frame and the write index ends at 100 + 64 = 164.
             s->ringB.read = 100;
             s->ringB.write = 5000;
         },
         true, {}, 164, [](UsbAudioShm* s) { EXPECT_EQ(s->ringB.frames[100][0], 500); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The window is laid out before the open, so the bridge has already taken up generation 1
        // and the frames a row adds afterwards are not dropped as old ones. The close at the end
        // of the loop gives the next row a fresh start.
        PanelUp();
        Open();
        c.panel(shm(), &peer_);
        if (c.write) {
            UsbAudioBridge_Write(Frames(500, 64).data(), 64);
            EXPECT_EQ(shm()->ringB.write, c.wantIndex);
        } else {
            EXPECT_EQ(Read(), c.wantRead);
            EXPECT_EQ(shm()->ringA.read, c.wantIndex);
        }
        if (c.more)
            c.more(shm());
        // Captured only to keep the close message out of the test's output.
        testing::internal::CaptureStdout();
        UsbAudioBridge_Close();
        testing::internal::GetCapturedStdout();
    }
}

TEST_F(UsbBridgeTest, AfterAGenerationChangeNewFramesFlowAgain)
{
    PanelUp();
    Open();
    UsbPeer_WritePlay(&peer_, Frames(10, 300).data(), 300);
    // The generation jumps from 1 to 5: a change is enough, it need not be the next number.
    UsbPeer_SetGeneration(&peer_, 5);
    EXPECT_EQ(Read(), std::vector<int32_t>(128, 0));
    UsbPeer_WritePlay(&peer_, Frames(900, 64).data(), 64);
    EXPECT_EQ(Read(), Frames(900, 64));
    EXPECT_EQ(Read(), std::vector<int32_t>(128, 0));  // generation 5 is now the one seen
}

TEST_F(UsbBridgeTest, PanelLaysTheWindowOutAgainWhileRunning)
{
    // The panel starts again (generation 1 as before) while fxcore's own
    // counters are far along: both rings pick up from the new counters.
    PanelUp();
    Open();
    // 100 rounds of 64 frames take the counters to 6400, well past the ring's 512. Both rings are
    // drained in each round, so neither fills up.
    for (int i = 0; i < 100; ++i) {
        UsbPeer_WritePlay(&peer_, Frames(i, 64).data(), 64);
        Read();
        UsbAudioBridge_Write(Frames(i, 64).data(), 64);
        std::vector<int32_t> rec(128);
        UsbPeer_ReadRec(&peer_, rec.data(), 64);
    }
    const uint32_t oldRead = shm()->ringA.read;
    PanelUp();
    // fxcore's stores from before the restart land after it.
    shm()->ringA.read = oldRead;
    // The generation is 1 again and cannot reveal the restart. What does is the fill: an index of
    // 6400 against a new counter of 0 is out of range on both rings, and each resynchronises to
    // the panel's index.
    shm()->ringB.write = oldRead;
    EXPECT_EQ(Read(), std::vector<int32_t>(128, 0));
    EXPECT_EQ(shm()->ringA.read, shm()->ringA.write);
    UsbPeer_WritePlay(&peer_, Frames(4000, 64).data(), 64);
    EXPECT_EQ(Read(), Frames(4000, 64));
    UsbAudioBridge_Write(Frames(6000, 64).data(), 64);
    std::vector<int32_t> rec(128);
    ASSERT_EQ(UsbPeer_ReadRec(&peer_, rec.data(), 64), 64u);
    EXPECT_EQ(rec, Frames(6000, 64));
}

// --- command 258 -------------------------------------------------------------------

void SendVolume(uint32_t word, uint32_t length = 4)
{
    // The buffer holds 4 bytes whatever length says; length is only what the message declares,
    // which lets a row send a short one.
    uint8_t payload[4];
    IpcMessage_WriteU32(payload, word);
    IpcMessage m = {IPC_CMD_UsbPlayVolumeSet, REQ, 0, length, payload};
    API_Ipc_Dispatch(g_IpcCmdTable, kIpcCmdCount, &m);
}

// Periods of the audio side of the ramps.
void RunRamps(int periods)
{
    for (int p = 0; p < periods; ++p) {
        // One call per period comes before its 64 ticks, so 12 periods make up a ramp of 768
        // samples.
        Smooth_FloatProcess();
        for (uint32_t n = 0; n < 64; ++n)
            Smooth_FloatTick(n);
    }
}

TEST(UsbPlayVolume, Command258SetsTheUsbPlaybackGain)
{
    struct Case {
        uint32_t word;
        uint32_t length;
        float want;
    };
    // The low 16 bits are a signed level in 1/256 dB: -2560 / 256 = -10 dB, or 0.316228. A word of
    // 1 is just above 0 dB and still gives 1.0, so the gain stops at unity. The rows run in order,
    // each ramping from the gain the last one left.
    const Case cases[] = {
        {static_cast<uint32_t>(-10240), 4, 0.0f},  // -40 dB and below: mute
        {static_cast<uint32_t>(-10239), 4, 0.0100046f},
        {1, 4, 1.0f},
        {static_cast<uint16_t>(-2560), 4, 0.316228f},  // -10 dB
        {0xABCD0000u | static_cast<uint16_t>(-5120), 4, 0.1f},  // only the low 16 bits count
        {0, 4, 1.0f},
        {static_cast<uint32_t>(-5120), 3, 1.0f},  // under 4 bytes: ignored, the gain stays
    };
    // Slots left by earlier tests are cleared, and smoothing is enabled so that the gain ramps
    // instead of stepping.
    Smooth_ClearFloatSlots();
    Smooth_Enable();
    float* gain = &UsbGains_Get()[1];
    *gain = 1.0f;
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int32_t>(c.word));
        const float before = *gain;
        SendVolume(c.word, c.length);
        RunRamps(6);  // 384 of 768 samples
        // Half way along, the gain is the mean of both ends: from 1.0 to mute it is near 0.5. A
        // gain that jumped at once would fail here.
        if (c.want != before) {
            EXPECT_NEAR(*gain, (before + c.want) / 2, 0.01f);  // still ramping
        }
        // 13 periods in all, or 832 samples, one period more than the ramp needs.
        RunRamps(7);
        EXPECT_NEAR(*gain, c.want, 1e-5f);
    }
    // Smoothing is shared by the whole process, so it is switched off again for the tests that
    // follow.
    Smooth_Disable();
}

}  // namespace
