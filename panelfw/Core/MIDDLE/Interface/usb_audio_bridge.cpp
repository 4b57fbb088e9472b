/*
 * Carries stereo blocks between USB and two shared-memory rings whose other ends belong to the
 * A35. One task runs a round every 2 ms: once streams are enabled with a mode it empties the rings
 * and raises the flags, waits for the A35's counter to move, then transfers blocks paced by
 * elapsed time and corrected by ring A's fill. The setters leave atomic flags for the next round
 * to read, while phase, credit and peer index are plain variables of the rounds. The window must
 * be initialised before any of this touches the rings.
 */
#include "panelfw/Core/MIDDLE/Interface/usb_audio_bridge.h"

#include "common/formats/usb_audio_shm.h"
#include "panelfw/Core/MIDDLE/Interface/usb_audio_bridge_testing.h"
#include "panelfw/Core/MIDDLE/Interface/usb_func.h"
#include "panelfw/Core/ipc_req.h"
#include "panelfw/Core/log.h"
#include "panelfw/Core/os.h"
#include "platform/shm_window/shm_window.h"

#include <cstring>

namespace {

constexpr uint32_t kPrefillTarget = 256;
constexpr uint32_t kPrefillStep = 64;
constexpr uint32_t kLowFill = 127;    // at or below: a block of silence is added
constexpr uint32_t kHighFill = 384;   // above: a playback block is dropped
constexpr uint32_t kPeerJumpMax = 1536;
constexpr uint32_t kSyncTimeoutMs = 1000;
// At 12288 per ms a block's 24576 is reached after 2 ms, the playing time of 96 frames at 48 kHz.
constexpr int32_t kCreditPerMs = 12288;
constexpr int32_t kCreditBlock = 24576;
constexpr uint32_t kCreditMaxMs = 8;

enum : uint32_t { kIdle = 0, kSyncing = 1, kRunning = 2 };

UsbAudioShm* s_W;
int32_t s_PlayBlock[kUsbAudioBridgeBlock][2];
int32_t s_RecBlock[kUsbAudioBridgeBlock][2];
uint8_t s_StreamEnabled;
uint32_t s_StreamMode;
uint8_t s_ShmReady;
int32_t s_Credit;
uint8_t s_PeerSeen;
uint32_t s_ConsumedFrames;
uint8_t s_PeerBit;
uint32_t s_PeerIndex;
uint32_t s_LastTick;
uint8_t s_BridgePaused;
uint32_t s_Phase = kIdle;
uint32_t s_SyncElapsed;

void (*s_Sleep)(uint32_t) = OS_Sleep;
int32_t (*s_SendVolume)(int16_t) = IpcReq_UsbAudioBridgeSync;

void Fence()
{
    __atomic_thread_fence(__ATOMIC_SEQ_CST);
}

bool Enabled()
{
    return __atomic_load_n(&s_StreamEnabled, __ATOMIC_RELAXED) != 0;
}

uint32_t Mode()
{
    return __atomic_load_n(&s_StreamMode, __ATOMIC_RELAXED);
}

bool Ready()
{
    // The acquire pairs with the release store in InitWindow, so a caller that sees the flag also
    // sees s_W and the filled header.
    return __atomic_load_n(&s_ShmReady, __ATOMIC_ACQUIRE) != 0 && s_W;
}

void SetFlags(uint32_t flags)
{
    UsbAudioShm_Store(&s_W->streamFlags, flags);
    Fence();
}

uint32_t FillA()
{
    // The counters run freely and the unsigned difference survives their wrap: write 5 and read
    // 0xFFFFFFFB give 10. A reader ahead of the writer shows as a value above the ring size.
    return UsbAudioShm_Load(&s_W->ringA.write) - UsbAudioShm_Load(&s_W->ringA.read);
}

// Writes n frames (null: silence) at ring A's write counter when they fit.
void PutA(const int32_t (*frames)[2], uint32_t n)
{
    const uint32_t write = UsbAudioShm_Load(&s_W->ringA.write);
    const uint32_t room = UsbAudioShm_Load(&s_W->ringA.read) + kUsbAudioRingFrames - write;
    // A block goes in whole or not at all. The second test catches counters that are out of step,
    // where the subtraction yields more room than the ring has.
    if (room < n || room > kUsbAudioRingFrames)
        return;
    for (uint32_t i = 0; i < n; i++) {
        int32_t* slot = s_W->ringA.frames[(write + i) % kUsbAudioRingFrames];
        slot[0] = frames ? frames[i][0] : 0;
        slot[1] = frames ? frames[i][1] : 0;
    }
    // The frames must be visible before the counter that announces them, or the A35 could play
    // stale slots.
    Fence();
    UsbAudioShm_Store(&s_W->ringA.write, write + n);
}

// The A35's own counter of the ring the mode follows.
uint32_t PeerCounter(uint8_t* bit)
{
    // Ring A is followed when both rings are on. The bit tells which ring a value came from, so
    // counters of different rings are never subtracted.
    if (Mode() & kUsbAudioFlagRingA) {
        *bit = 0;
        return UsbAudioShm_Load(&s_W->ringA.read);
    }
    *bit = 1;
    return UsbAudioShm_Load(&s_W->ringB.write);
}

void EnterRunning(uint32_t now)
{
    UsbAudioBridge_Prefill();
    UsbAudioBridge_Transfer(0);
    s_Credit = 0;
    s_LastTick = now;
    s_Phase = kRunning;
}

void Restart()
{
    if (Ready()) {
        SetFlags(0);
        s_Sleep(3);  // the A35's audio period lets go of the rings
    }
    std::memset(s_W->ringA.frames, 0, sizeof s_W->ringA.frames);
    Fence();
    // Each ring is emptied by moving this side's own counter onto the A35's; the A35's counters
    // are only read here.
    UsbAudioShm_Store(&s_W->ringA.write, UsbAudioShm_Load(&s_W->ringA.read));
    UsbAudioShm_Store(&s_W->ringB.read, UsbAudioShm_Load(&s_W->ringB.write));
    Fence();
    UsbAudioBridge_Prefill();
    s_ConsumedFrames = 0;
    s_Credit = 0;
    // The A35's counter before it sees the flags: whatever it takes from
    // then on, even before the next round, ends the sync.
    s_PeerIndex = PeerCounter(&s_PeerBit);
    s_PeerSeen = 1;
    if (Ready())
        SetFlags(Mode());
    s_Phase = kSyncing;
    s_SyncElapsed = 0;
}

void Syncing(uint32_t now)
{
    // Time is counted in rounds of 2 ms, not ticks, so the timeout falls on the 500th round.
    s_SyncElapsed += 2;
    uint8_t bit;
    const uint32_t counter = PeerCounter(&bit);
    if (s_PeerSeen && s_PeerBit == bit) {
        const uint32_t advance = counter - s_PeerIndex;
        // The index is left unchanged on success, so the first Running round still counts these
        // frames as consumed.
        if (advance >= 1 && advance <= kPeerJumpMax)
            return EnterRunning(now);
    }
    s_PeerSeen = 1;
    s_PeerBit = bit;
    s_PeerIndex = counter;
    if (s_SyncElapsed < kSyncTimeoutMs) {
        // Level 1 keeps USB playback drained without adding to ring A, which holds its prefill
        // until the A35 starts reading.
        UsbAudioBridge_Transfer(1);
        return;
    }
    Log_Print(0, "[UAB] sync timeout %lums: A35が消費していない", static_cast<unsigned long>(s_SyncElapsed));
    EnterRunning(now);
}

void Running(uint32_t now)
{
    uint8_t bit;
    const uint32_t counter = PeerCounter(&bit);
    if (s_PeerSeen && s_PeerBit == bit) {
        const uint32_t advance = counter - s_PeerIndex;
        // A counter that jumped or went backwards gives a huge difference and is not counted, but
        // the index still follows it.
        if (advance <= kPeerJumpMax)
            s_ConsumedFrames += advance;
    }
    s_PeerSeen = 1;
    s_PeerBit = bit;
    s_PeerIndex = counter;

    const uint32_t fill = FillA();
    if (fill == 0 || fill > kUsbAudioRingFrames) {
        UsbAudioBridge_Prefill();
        // The next round then only records the counter again, without counting an advance across
        // the gap.
        s_PeerSeen = 0;
        s_Credit = 0;
        return;
    }
    const uint32_t elapsed = now - s_LastTick;
    s_LastTick = now;
    // Two rounds 1 ms apart give 12288 and then 24576, so only the second transfers.
    s_Credit += static_cast<int32_t>(elapsed < kCreditMaxMs ? elapsed : kCreditMaxMs) * kCreditPerMs;
    if (s_Credit < kCreditBlock)
        return;
    // Surplus is dropped: a round 8 ms late moves one block, not four, and the fill level makes up
    // the rest.
    s_Credit = 0;
    // At 127 frames two blocks go in, one of them silence; from 128 to 384 one; at 385 none.
    UsbAudioBridge_Transfer(fill <= kLowFill ? 2 : fill > kHighFill ? 1 : 0);
}

void Round(uint32_t now)
{
    uint16_t volume;
    // Comes before the window and enable checks, so volume changes are forwarded even while no
    // audio runs.
    if (UsbFunc_TakeVolume(&volume))
        s_SendVolume(static_cast<int16_t>(volume));
    if (!s_W)
        return;
    if (!Enabled() || Mode() == 0) {
        if (s_Phase != kIdle && Ready())
            SetFlags(0);
        // Going idle makes the next enabled round run Restart, which realigns the rings.
        s_Phase = kIdle;
        return;
    }
    if (s_Phase == kIdle)
        return Restart();
    if (s_Phase == kSyncing)
        return Syncing(now);
    Running(now);
}

void Task(void*)
{
    for (;;) {
        OS_Sleep(2);
        Round(OS_GetTick());
    }
}

void InitWindow(UsbAudioShm* w)
{
    s_W = w;
    if (!w)
        return;
    std::memset(static_cast<void*>(w), 0, sizeof *w);
    w->sampleRate = 48000;
    w->channels = 2;
    w->ringFrames = kUsbAudioRingFrames;
    w->streamFlags = 0;
    w->generation = 1;
    Fence();
    // The magic is stored behind a fence, so whoever finds it also finds the complete header.
    UsbAudioShm_Store(&w->magic, kUsbAudioShmMagic);
    Fence();
    __atomic_store_n(&s_ShmReady, 1, __ATOMIC_RELEASE);
}

}  // namespace

void UsbAudioBridge_Start(void)
{
    if (__atomic_load_n(&s_ShmReady, __ATOMIC_ACQUIRE))
        return;
    InitWindow(static_cast<UsbAudioShm*>(ShmWindow_At(static_cast<uint32_t>(kUsbAudioShmPhys))));
    if (!s_W)
        Log_Print(0, "[UAB] no window at 0x%08lX", static_cast<unsigned long>(kUsbAudioShmPhys));
    OS_TaskCreate(Task, "UsbAudioBridge", 1024, nullptr, 30, nullptr);  // stops the firmware on failure
}

void UsbAudioBridge_SetStreams(uint32_t play, uint32_t rec)
{
    const uint32_t mode = (play ? kUsbAudioFlagRingA : 0) | (rec ? kUsbAudioFlagRingB : 0);
    __atomic_store_n(&s_StreamMode, mode, __ATOMIC_RELAXED);
    if (mode == 0 && Ready())
        SetFlags(0);
}

void UsbAudioBridge_SetEnabled(uint32_t on)
{
    __atomic_store_n(&s_StreamEnabled, on ? 1 : 0, __ATOMIC_RELAXED);
}

void UsbAudioBridge_SetPaused(uint32_t on)
{
    // A pause stops only Transfer. Rounds go on, so a ring A that runs empty is refilled with
    // silence by Prefill.
    __atomic_store_n(&s_BridgePaused, on ? 1 : 0, __ATOMIC_RELAXED);
    Fence();
}

void UsbAudioBridge_Prefill(void)
{
    if (!s_W)
        return;
    for (;;) {
        uint32_t fill = FillA();
        if (fill > kUsbAudioRingFrames)
            fill = 0;
        if (fill >= kPrefillTarget)
            return;
        // With 100 frames in the ring, 156 are missing and go in as 64, 64 and 28.
        const uint32_t step = kPrefillTarget - fill < kPrefillStep ? kPrefillTarget - fill : kPrefillStep;
        // PutA reports nothing, so an unchanged write counter is the sign that it refused, and
        // ends the loop.
        const uint32_t before = UsbAudioShm_Load(&s_W->ringA.write);
        PutA(nullptr, step);
        if (UsbAudioShm_Load(&s_W->ringA.write) == before)
            return;  // no room for the step
    }
}

void UsbAudioBridge_Transfer(uint32_t level)
{
    if (!s_W || __atomic_load_n(&s_BridgePaused, __ATOMIC_ACQUIRE))
        return;
    const uint32_t got = UsbFunc_ReadPlayback(s_PlayBlock, kUsbAudioBridgeBlock);
    // A short read is padded with silence: after 40 frames, slots 40 to 95 are zeroed, so no old
    // samples are replayed.
    for (uint32_t i = got < kUsbAudioBridgeBlock ? got : kUsbAudioBridgeBlock; i < kUsbAudioBridgeBlock; i++)
        s_PlayBlock[i][0] = s_PlayBlock[i][1] = 0;
    if (level != 1) {
        PutA(s_PlayBlock, kUsbAudioBridgeBlock);
        if (level == 2)
            PutA(nullptr, kUsbAudioBridgeBlock);
    }
    const uint32_t read = UsbAudioShm_Load(&s_W->ringB.read);
    // Recording moves whole blocks at any level; fewer than 96 frames wait in ring B for a later
    // call.
    if (UsbAudioShm_Load(&s_W->ringB.write) - read < kUsbAudioBridgeBlock)
        return;
    for (uint32_t i = 0; i < kUsbAudioBridgeBlock; i++) {
        const int32_t* slot = s_W->ringB.frames[(read + i) % kUsbAudioRingFrames];
        s_RecBlock[i][0] = slot[0];
        s_RecBlock[i][1] = slot[1];
    }
    // The copy must be finished before the read counter hands the slots back to the A35 for
    // overwriting.
    Fence();
    UsbAudioShm_Store(&s_W->ringB.read, read + kUsbAudioBridgeBlock);
    UsbFunc_WriteRecord(s_RecBlock, kUsbAudioBridgeBlock);
}

void UsbAudioBridge_InitForTest(UsbAudioShm* w)
{
    // Cleared first so that a null window leaves the bridge not ready. The peer index, last tick
    // and sync time need no reset, as Restart and EnterRunning set them before use.
    s_ShmReady = 0;
    s_StreamEnabled = 0;
    s_StreamMode = 0;
    s_BridgePaused = 0;
    s_Phase = kIdle;
    s_Credit = 0;
    s_PeerSeen = 0;
    s_ConsumedFrames = 0;
    InitWindow(w);
}

void UsbAudioBridge_RoundForTest(uint32_t nowMs)
{
    Round(nowMs);
}

void UsbAudioBridge_SetSleepForTest(void (*sleep)(uint32_t ms))
{
    // Null puts the real function back; InitForTest does not.
    s_Sleep = sleep ? sleep : OS_Sleep;
}

void UsbAudioBridge_SetVolumeSenderForTest(int32_t (*send)(int16_t volume))
{
    s_SendVolume = send ? send : IpcReq_UsbAudioBridgeSync;
}

uint32_t UsbAudioBridge_PhaseForTest(void)
{
    return s_Phase;
}

uint32_t UsbAudioBridge_ConsumedFramesForTest(void)
{
    return s_ConsumedFrames;
}

uint32_t UsbAudioBridge_EnabledForTest(void)
{
    return __atomic_load_n(&s_StreamEnabled, __ATOMIC_RELAXED);
}
