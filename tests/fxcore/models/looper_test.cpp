// The looper engine driven period by period on one thread: the test plays the
// sequencer's part (commands, delayed actions, closes) between periods, so
// every frame is exact.
#include "fxcore/core/audio/io/rec_buffer_pool.h"
#include "fxcore/chain/settings/global.h"
#include "fxcore/chain/patch/patch_data.h"
#include "fxcore/core/audio/engine/engine.h"
#include "fxcore/core/base/q31.h"
#include "fxcore/core/audio/engine/smooth.h"
#include "fxcore/core/startup/system.h"
#include "fxcore/models/looper.h"
#include "fxcore/models/looper_testing.h"
#include "fxcore/models/rhy_lp.h"
#include "fxcore/models/rhythm.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <random>
#include <vector>

namespace {

constexpr uint32_t kBlock = 64;
constexpr int32_t kFull = 0x7FFFFFFF;
constexpr int32_t kLayerOffset = kLooperRingBytes + kLooperLoopBytes;
constexpr double kPi = 3.14159265358979323846;

// A sine per channel; the right channel has its own frequency.
struct Tone {
    double freqL, freqR, amp;
    float operator()(uint64_t frame, int ch) const
    {
        const double f = ch == 0 ? freqL : freqR;
        return static_cast<float>(amp * std::sin(2.0 * kPi * f * static_cast<double>(frame) / 48000.0));
    }
};

const Tone kToneA = {2000.0, 3000.0, 0.3};
const Tone kToneB = {5000.0, 4000.0, 0.25};

enum class Phase { Idle, Play, Record, Overdub, Fade };

// The sequencer's clock in the tests that run it.
uint32_t s_SeqFrames = 0;
uint32_t SeqFrames(void)
{
    return s_SeqFrames;
}

// The test's sequencer: the command effects of the free (no rhythm) flows.
class LooperRig : public ::testing::Test {
protected:
    void SetUp() override
    {
        Smooth_ClearIntSlots();
        Smooth_ClearFloatSlots();
        Smooth_Enable();
        Looper_SetRampWait(0);
        Global_SetLooperTime(0);
        Global_SetLooperLevel(100);
        Global_SetLooperPosition(0);
        PatchData_SetTempo(120);
        Looper_Init();
        Run(13);  // the gate opens over 768 samples
    }

    void TearDown() override
    {
        if (sequencer) {
            RhyLp_ResetForTest();
            RhyLp_SetFrameClock(nullptr);
        }
        Looper_ClearState();
        Smooth_ClearIntSlots();
        Smooth_ClearFloatSlots();
    }

    static uint32_t Word() { return g_LooperState.load(); }
    static void SetWord(uint32_t w) { g_LooperState.store(w); }

    // One period: input, ramps, hook in slot 0 or 1, then one sequencer pass.
    void Period()
    {
        for (uint32_t n = 0; n < kBlock; ++n) {
            g_MainBuf[n] = input ? input(frame + n, 0) : 0.0f;
            g_MainBuf[kBlock + n] = input ? input(frame + n, 1) : 0.0f;
        }
        std::memcpy(lastIn, g_MainBuf, sizeof lastIn);
        Smooth_FloatProcess();
        Smooth_IntProcess();
        RhyLp_RunHook(0);
        RhyLp_RunHook(1);
        if (keep) {
            for (uint32_t n = 0; n < kBlock; ++n) {
                outL.push_back(g_MainBuf[n]);
                outR.push_back(g_MainBuf[kBlock + n]);
            }
        }
        frame += kBlock;
        if (sequencer) {
            s_SeqFrames = static_cast<uint32_t>(frame);
            RhyLp_SeqPass();
        } else if (passes) {
            Pass();
        }
    }

    void Run(uint32_t periods)
    {
        for (uint32_t i = 0; i < periods; ++i)
            Period();
    }

    // Delayed actions and closes, as the sequencer's tick runs them.
    void Pass()
    {
        if (phase == Phase::Fade) {
            if (fadeLeft <= kBlock) {
                phase = Phase::Idle;
                SetWord(Word() & ~0x082u);
                Looper_StopPlay();
            } else {
                fadeLeft -= kBlock;
            }
        }
        if (phase == Phase::Record && Looper_GetFirstPass() == 0) {
            Looper_CloseFree();
            if (Global_GetLooperTime() != 0)
                Looper_ComputeLength();
            if (Word() & kLpLoop)
                phase = Phase::Play;
        }
        if (delayed) {
            if (delayLeft <= kBlock) {
                auto fn = delayed;
                delayed = nullptr;
                fn();
            } else {
                delayLeft -= kBlock;
            }
        }
    }

    void After(uint32_t frames, std::function<void()> fn)
    {
        delayed = std::move(fn);
        delayLeft = frames;
    }

    void Record()
    {
        SetWord(Word() | kLpContent);
        if (Global_GetLooperTime() != 0)
            Looper_ComputeLength();
        SetWord((Word() & ~kLpArmed) | kLpInput);
        phase = Phase::Record;
        Looper_SetBusy();
        Looper_ArmSync();
        Looper_RecordStartFree();
        Looper_XferStartFree();
        delayed = nullptr;
        recordFrame = frame;
    }

    void Close()
    {
        Looper_CloseFree();
        if (Word() & kLpLoop) {
            phase = Phase::Play;
            delayed = nullptr;
        }
    }

    void Overdub()
    {
        phase = Phase::Overdub;
        SetWord(Word() | kLpInput);
        Looper_OverdubPrepare();
        After(48000, [] { Looper_QuantizedOverdub(); });
    }

    void EndOverdub()
    {
        SetWord(Word() & ~kLpInput);
        phase = Phase::Play;
        if (delayed) {
            Looper_InputOffMarkEnd();
            delayed = nullptr;
        } else {
            Looper_OverdubEnd();
            SetWord(Word() | kLpAudible);
        }
    }

    void Undo()
    {
        if (phase == Phase::Overdub) {
            phase = Phase::Play;
            SetWord(Word() & ~kLpInput);
            if (delayed) {
                Looper_InputOffMarkEnd();
                delayed = nullptr;
                return;
            }
            Looper_OverdubEndMuted();
        } else if (phase == Phase::Play) {
            Looper_LayerMute();
        }
        SetWord(Word() & ~kLpAudible);
    }

    void Redo()
    {
        if (phase == Phase::Play || phase == Phase::Overdub)
            Looper_LayerUnmute();
        SetWord(Word() | kLpAudible);
    }

    void FadeOutStop()
    {
        SetWord((Word() & ~0x121u) | kLpFade);
        phase = Phase::Fade;
        Looper_StartFadeOut();
        fadeLeft = 720000;
    }

    void Clear()
    {
        phase = Phase::Idle;
        delayed = nullptr;
        Looper_StopPlay();
        After(768, [] {
            Looper_ClearBusy();
            Looper_Reinit();
            Looper_ClearStateKeepBusy();
        });
    }

    // A free recording of kToneA closed after 1 s: a 1.5 s loop.
    void RecordOneAndHalfSeconds()
    {
        input = kToneA;
        Record();
        Run(750);
        Close();
        Run(375);
        ASSERT_EQ(phase, Phase::Play);
        input = nullptr;
    }

    // Output of frame f (kept outputs only; keepFrom is the first kept frame).
    float Out(uint64_t f, int ch) const
    {
        const auto& v = ch == 0 ? outL : outR;
        return v.at(static_cast<std::size_t>(f - keepFrom));
    }

    void Keep()
    {
        keep = true;
        keepFrom = frame;
        outL.clear();
        outR.clear();
    }

    static int32_t LayerWord(int32_t ch, int32_t pos)
    {
        int32_t v;
        std::memcpy(&v, RecBufferPool_Get() + ch + kLayerOffset + pos, 4);
        return v;
    }

    static int32_t BaseWord(int32_t ch, int32_t pos)
    {
        int32_t v;
        std::memcpy(&v, RecBufferPool_Get() + ch + kLooperRingBytes + pos, 4);
        return v;
    }

    static int32_t RingWord(int32_t ch, int32_t pos)
    {
        int32_t v;
        std::memcpy(&v, RecBufferPool_Get() + ch + pos, 4);
        return v;
    }

    std::function<float(uint64_t, int)> input;
    uint64_t frame = 0;
    uint64_t recordFrame = 0;
    Phase phase = Phase::Idle;
    std::function<void()> delayed;
    uint32_t delayLeft = 0;
    uint32_t fadeLeft = 0;
    bool keep = false;
    bool passes = true;
    bool sequencer = false;  // run the real sequencer's passes instead of the test's
    uint64_t keepFrom = 0;
    std::vector<float> outL, outR;
    float lastIn[2 * kBlock] = {};
};

TEST_F(LooperRig, IdleHookLeavesTheBufferBitIdentical)
{
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> d(-3.0f, 3.0f);
    ASSERT_EQ(Looper_IsBusy(), 0u);
    const int32_t phase0 = Looper_GetCore()->phase;
    for (int p = 0; p < 50; ++p) {
        float buf[2 * kBlock];
        for (auto& x : buf)
            x = d(rng);
        buf[3] = -0.0f;
        buf[70] = 1e30f;
        std::memcpy(g_MainBuf, buf, sizeof buf);
        Smooth_FloatProcess();
        Smooth_IntProcess();
        Looper_ProcessBlock();
        ASSERT_EQ(std::memcmp(g_MainBuf, buf, sizeof buf), 0) << "period " << p;
    }
    // Time still runs: the phase moved 50 periods on, wrapping at the loop length.
    const int32_t len = Looper_GetLoopLength();
    EXPECT_EQ(Looper_GetCore()->phase, (phase0 + 50 * 64 * 4) % len);
}

TEST_F(LooperRig, InitStateAndHookSlot)
{
    const LooperCore* c = Looper_GetCore();
    EXPECT_EQ(Word(), 0u);
    EXPECT_EQ(Looper_IsBusy(), 0u);
    EXPECT_EQ(c->ringRead, -1);
    EXPECT_EQ(c->loopWrite, -2);
    EXPECT_EQ(c->xferEnd, -1);
    EXPECT_EQ(c->rightOffset, kLooperRightOffset);
    EXPECT_EQ(c->dcB0, 536756200);
    EXPECT_EQ(c->dcB1, -536756200);
    EXPECT_EQ(c->dcA1, 536641488);
    // Manual without the rhythm: 45 s.
    EXPECT_EQ(Looper_GetLoopLength(), 2160000 * 4);
    EXPECT_FLOAT_EQ(Looper_GetGate(), 1.0f);
    // Level 100 of full scale, reached by its ramp.
    EXPECT_GT(c->outLevel, kFull - 4);
}

// Quantized lengths from looperTime and the patch tempo.
TEST_F(LooperRig, ComputeLengthTable)
{
    struct Case {
        uint32_t bpm, time;
        int32_t samples;
    };
    const Case cases[] = {
        {120, 4, 96000},      // four quarter notes
        {120, 0, 2160000},    // Manual, no rhythm: 45000 ms
        {0, 4, 96000},        // tempo 0 counts as 120
        {30, 64, 1536000},    // 128 s halved to 64 s, then to 32 s
        {120, 64, 1536000},   // 32 s fits
        {200, 1, 115207},     // 14400 doubled three times plus 7
        {120, 1, 96003},      // 24000 doubled twice plus 3
        {90, 3, 96000},       // 2 s
    };
    for (const Case& k : cases) {
        PatchData_SetTempo(k.bpm);
        Global_SetLooperTime(k.time);
        Looper_ComputeLength();
        EXPECT_EQ(Looper_GetLoopLength(), k.samples * 4) << k.bpm << " BPM, time " << k.time;
    }
}

TEST_F(LooperRig, FreeRecordClosedAtOneSecondMakesOneAndAHalfSeconds)
{
    input = kToneA;
    Keep();
    Record();
    EXPECT_EQ(RhyLp_StatusOf(Word()), kLpStatusRecording);
    Run(750);
    EXPECT_EQ(Looper_GetRecorded(), 48000 * 4);
    Close();
    // Too short: the loop becomes 1.5 s and recording goes on.
    EXPECT_EQ(Looper_GetLoopLength(), kLooperMinLoopBytes);
    EXPECT_EQ(Word() & kLpLoop, 0u);
    EXPECT_EQ(phase, Phase::Record);
    Run(374);
    EXPECT_EQ(phase, Phase::Record);
    Run(1);  // the first pass ends with frame 72,000
    ASSERT_EQ(phase, Phase::Play);
    EXPECT_EQ(Looper_GetLoopLength(), 72000 * 4);
    EXPECT_EQ(Word(), kLpContent | kLpLoop);
    EXPECT_EQ(RhyLp_StatusOf(Word()), kLpStatusPlaying);
    // The free transfer had no lag: it stopped at once.
    EXPECT_EQ(Looper_GetCore()->ringRead, -1);

    // While recording the hook passed the input through untouched.
    for (uint64_t f = recordFrame; f < recordFrame + 72000; f += 997)
        ASSERT_EQ(Out(f, 0), kToneA(f, 0)) << f;

    // Then the loop plays the recording back, sample for sample.
    input = nullptr;
    Run(3375);
    for (uint64_t m = 1200; m < 72000; m += 7) {
        const uint64_t played = recordFrame + 72000 + m;
        ASSERT_NEAR(Out(played, 0), kToneA(recordFrame + m, 0), 0.004) << m;
        ASSERT_NEAR(Out(played, 1), kToneA(recordFrame + m, 1), 0.004) << m;
    }
    // Later passes repeat it, the loop start included: the close keeps the
    // base whole (only the recording's own 576-sample fade-in remains).
    for (uint64_t m = 600; m < 72000; ++m) {
        const uint64_t played = recordFrame + 2 * 72000 + m;
        ASSERT_NEAR(Out(played, 0), kToneA(recordFrame + m, 0), 0.004) << m;
        ASSERT_NEAR(Out(played, 0), Out(played - 72000, 0), 0.001) << m;
    }
    for (uint64_t m = 0; m < 600; ++m) {
        const double gain = std::min(1.0, 3728270.0 * static_cast<double>(m + 1) / 2147483648.0);
        ASSERT_NEAR(Out(recordFrame + 2 * 72000 + m, 0), gain * kToneA(recordFrame + m, 0), 0.004) << m;
    }
    for (uint64_t m = 0; m < 72000; ++m) {
        const uint64_t played = recordFrame + 3 * 72000 + m;
        ASSERT_NEAR(Out(played, 0), Out(played - 72000, 0), 1e-6) << m;
    }
}

TEST_F(LooperRig, PresetLengthClosesByItself)
{
    Global_SetLooperTime(4);
    input = kToneA;
    Record();
    EXPECT_EQ(Looper_GetLoopLength(), 96000 * 4);
    Run(1499);
    EXPECT_EQ(phase, Phase::Record);
    Run(1);
    ASSERT_EQ(phase, Phase::Play);
    EXPECT_EQ(Looper_GetLoopLength(), 96000 * 4);
    EXPECT_EQ(Word(), kLpContent | kLpLoop);
}

// The hook plays in slot 0 (PRE) or 1 (POST) and only there.
TEST_F(LooperRig, PlaysBackInEitherSlot)
{
    for (uint32_t pos : {0u, 1u}) {
        SCOPED_TRACE(pos);
        Global_SetLooperPosition(pos);
        Looper_InstallHook();
        RecordOneAndHalfSeconds();
        Run(20);
        // The other slot is empty: it leaves the buffer and the engine alone.
        const int32_t rw = Looper_GetCore()->ringWrite;
        float buf[2 * kBlock];
        for (uint32_t n = 0; n < 2 * kBlock; ++n)
            buf[n] = 0.5f;
        std::memcpy(g_MainBuf, buf, sizeof buf);
        RhyLp_RunHook(1 - pos);
        EXPECT_EQ(std::memcmp(g_MainBuf, buf, sizeof buf), 0);
        EXPECT_EQ(Looper_GetCore()->ringWrite, rw);
        // The loop plays back what was recorded.
        Keep();
        Run(1125);
        const uint64_t start = keepFrom;
        for (uint64_t f = start; f < start + 72000; f += 11) {
            const uint64_t recorded = recordFrame + (f - recordFrame) % 72000;
            if (recorded - recordFrame < 1200)
                continue;
            ASSERT_NEAR(Out(f, 0), kToneA(recorded, 0), 0.004) << f;
            ASSERT_NEAR(Out(f, 1), kToneA(recorded, 1), 0.004) << f;
        }
        Clear();
        Run(13);
        ASSERT_EQ(Looper_IsBusy(), 0u);
        keep = false;
    }
}

// Overdub, undo within 576 samples, redo, and a new overdub after an undo
// that erases the muted material before it writes.
TEST_F(LooperRig, OverdubUndoRedoAndErase)
{
    RecordOneAndHalfSeconds();
    // Frame f plays what was recorded at frame recordFrame + offsetOf(f).
    auto offsetOf = [&](uint64_t f) { return static_cast<int32_t>((f - recordFrame) % 72000); };
    Run(125);  // 8000 samples into the second pass

    // Overdub B for 59,968 samples.
    const uint64_t odStart = frame;
    const int32_t odPos = offsetOf(odStart);  // loop read (in samples) at the press
    input = kToneB;
    Overdub();
    EXPECT_EQ(RhyLp_StatusOf(Word()), kLpStatusOverdub);
    Run(749);
    EXPECT_NE(delayed, nullptr);
    Run(1);  // 48,000 frames: the quantized overdub starts
    EXPECT_EQ(delayed, nullptr);
    EXPECT_EQ(Word() & 0x18u, 0x18u);
    EXPECT_EQ(Looper_GetCore()->loopWrite, odPos * 4);
    Run(187);  // 59,968 frames of overdub
    input = nullptr;
    EndOverdub();
    EXPECT_EQ(RhyLp_StatusOf(Word()), kLpStatusPlaying);
    Run(800);  // the lagging transfer completes
    ASSERT_EQ(Looper_GetCore()->ringRead, -1);

    // One pass: A everywhere, plus B where it was overdubbed.
    auto expectPass = [&](bool withB, const char* what) {
        Keep();
        Run(1125);
        for (uint64_t f = keepFrom; f < keepFrom + 72000; f += 5) {
            const int32_t pos = offsetOf(f);
            const uint64_t a = recordFrame + static_cast<uint64_t>(pos);
            double want = pos >= 1200 ? kToneA(a, 0) : NAN;
            const int32_t j = static_cast<int32_t>((f - odStart) % 72000);  // sample j of the overdub
            const bool inB = j < 59968;
            if (withB && inB) {
                if (j < 1200 || j > 59968 - 300)
                    continue;
                want += kToneB(odStart + static_cast<uint64_t>(j), 0);
            }
            if (std::isnan(want))
                continue;
            ASSERT_NEAR(Out(f, 0), want, 0.006) << what << " pos " << pos << " j " << j;
        }
    };
    expectPass(true, "after the overdub");

    // Undo: the layer is silent within 576 samples.
    Undo();
    EXPECT_EQ(Looper_IsUndone(), 1u);
    Run(9);
    EXPECT_LE(Looper_GetCore()->playLayer, 127);
    expectPass(false, "after undo");

    Redo();
    EXPECT_EQ(Looper_IsUndone(), 0u);
    Run(10);
    EXPECT_EQ(Looper_GetCore()->playLayer, kFull);
    expectPass(true, "after redo");

    // Undo again, then overdub silence: the muted range is zeroed first, so B
    // is not merged back into the base.
    Undo();
    Run(10);
    int32_t nonzero = 0;
    for (int32_t j = 1200; j < 59000; j += 97)
        nonzero += LayerWord(0, ((odPos + 1 + j) % 72000) * 4) != 0;
    EXPECT_GT(nonzero, 0);
    Overdub();
    Run(750);
    ASSERT_EQ(delayed, nullptr);
    for (int32_t j = 0; j < 59968; ++j) {
        const int32_t pos = ((odPos + j) % 72000) * 4;
        ASSERT_EQ(LayerWord(0, pos), 0) << j;
        ASSERT_EQ(LayerWord(kLooperRightOffset, pos), 0) << j;
    }
    Run(1200);
    EndOverdub();
    Run(800);
    expectPass(false, "after a new overdub");
}

// With the rhythm playing, a recording started on a beat and closed early in
// the fifth beat becomes four beats, aligned to the beat, through the lagging
// synced transfer.
TEST_F(LooperRig, QuantizedCloseOnTheBeat)
{
    sequencer = true;
    RhyLp_ResetForTest();
    RhyLp_SetFrameClock(SeqFrames);
    Global_SetRhythmPattern(0);
    Global_SetRhythmPreCountOnf(0);
    Period();
    RhyLp_Post(1);  // rhythm start
    auto untilBeat = [&] {
        RhyLpDebug d0, d;
        RhyLp_GetDebug(&d0);
        for (int i = 0; i < 400; ++i) {
            Period();
            RhyLp_GetDebug(&d);
            if (d.ticks != d0.ticks && d.ticks % 12 == 0)
                return;
        }
        FAIL() << "no beat";
    };
    untilBeat();
    EXPECT_EQ(Looper_GetCore()->phase, 0);  // the phase restarts on every beat
    const uint64_t beat0 = frame;
    input = kToneA;
    RhyLp_Post(3);  // record: early in the beat, so at once
    Period();
    EXPECT_EQ(Word(), kLpContent | kLpInput);
    EXPECT_EQ(Looper_GetCore()->startPhase, 256);
    for (int b = 0; b < 4; ++b)
        untilBeat();
    RhyLpDebug d;
    RhyLp_GetDebug(&d);
    EXPECT_EQ(d.recordedBeats, 4u);
    EXPECT_EQ(frame, beat0 + 96000);
    RhyLp_Post(5);  // close, early in the fifth beat
    Period();
    EXPECT_EQ(Word(), kLpContent | kLpLoop);
    EXPECT_EQ(Looper_GetLoopLength(), 96000 * 4);
    EXPECT_EQ(Rhythm_GetQuantizedLength(), 96000u);
    EXPECT_EQ(Rhythm_GetQuantizedCount(), 48u);
    EXPECT_EQ(Looper_GetCore()->loopRead, Looper_GetCore()->phase);
    EXPECT_NE(Looper_GetCore()->ringRead, -1);  // the transfer lags a second
    input = nullptr;
    Run(760);
    EXPECT_EQ(Looper_GetCore()->ringRead, -1);
    // Frame f plays what came in at beat0 + (f - beat0) mod 96000.
    Keep();
    Run(1500);
    for (uint64_t f = keepFrom; f < frame; f += 7) {
        const uint64_t off = (f - beat0) % 96000;
        if (off < 64 + 1200 || off > 96000 - 400)
            continue;
        ASSERT_NEAR(Out(f, 0), kToneA(beat0 + off, 0), 0.004) << off;
        ASSERT_NEAR(Out(f, 1), kToneA(beat0 + off, 1), 0.004) << off;
    }
}

// The end of a transfer fades over its last 240 samples.
TEST_F(LooperRig, TransferEndFadesOver240Samples)
{
    RecordOneAndHalfSeconds();
    Run(100);
    input = kToneB;
    Overdub();
    Run(750);
    const int32_t savedPhase = Looper_GetCore()->loopWrite;
    const int32_t savedRing = Looper_GetCore()->ringRead;
    Run(300);
    EndOverdub();
    const int32_t end = Looper_GetCore()->xferEnd;
    ASSERT_NE(end, -1);
    input = nullptr;
    Run(760);
    ASSERT_EQ(Looper_GetCore()->ringRead, -1);
    // Ring position r went to loop position savedPhase + (r - savedRing).
    const int32_t count = ((end - savedRing) % kLooperRingBytes + kLooperRingBytes) % kLooperRingBytes / 4;
    ASSERT_GT(count, 1000);
    for (int32_t k = count - 600; k <= count; ++k) {
        const int32_t rp = (savedRing + 4 * k) % kLooperRingBytes;
        const int32_t lp = (savedPhase + 4 * k) % Looper_GetLoopLength();
        const int32_t left = count - k;  // samples before the end
        int32_t fade = kFull;
        if (left > 0 && left < 240)
            fade = kFull - (240 - left) * 8947849;
        for (int32_t ch : {0, kLooperRightOffset}) {
            const int32_t want = left == 0 ? 0 : Q31_Mul(Q31_Mul(fade, RingWord(ch, rp)), kFull);
            ASSERT_EQ(LayerWord(ch, lp), want) << "sample " << k << " of " << count;
        }
    }
    // The fade really acted on audio.
    EXPECT_NE(RingWord(0, (savedRing + 4 * (count - 100)) % kLooperRingBytes), 0);
}

TEST_F(LooperRig, FadeOutEndsAfter720000FramesStopped)
{
    RecordOneAndHalfSeconds();
    Run(20);
    FadeOutStop();
    EXPECT_EQ(RhyLp_StatusOf(Word()), kLpStatusPlaying);
    int32_t prev = Looper_GetFade();
    bool falling = true;
    for (uint32_t p = 1; p < 11250; ++p) {
        Period();
        const int32_t f = Looper_GetFade();
        falling = falling && f <= prev;
        prev = f;
        if (p == 1498)  // about 95,900 samples: e^-1
            EXPECT_NEAR(f / 2147483648.0, std::exp(-1.0), 0.01);
        ASSERT_EQ(phase, Phase::Fade) << p;
    }
    EXPECT_TRUE(falling);
    Period();
    EXPECT_EQ(phase, Phase::Idle);
    EXPECT_EQ(Word(), kLpContent);
    EXPECT_EQ(RhyLp_StatusOf(Word()), kLpStatusStopped);
    Run(10);
    EXPECT_EQ(Looper_GetCore()->playBase, 0);
    EXPECT_EQ(Looper_IsBusy(), 1u);
}

TEST_F(LooperRig, ClearResetsAfter768Frames)
{
    RecordOneAndHalfSeconds();
    Run(30);
    Clear();
    Run(11);
    EXPECT_EQ(Looper_IsBusy(), 1u);
    EXPECT_EQ(Looper_GetCore()->playBase, 0);
    Run(1);
    EXPECT_EQ(Looper_IsBusy(), 0u);
    EXPECT_EQ(Word(), 0u);
    EXPECT_EQ(RhyLp_StatusOf(Word()), kLpStatusEmpty);
    EXPECT_EQ(Looper_GetLoopLength(), 2160000 * 4);
    EXPECT_EQ(Looper_GetCore()->ringRead, -1);
    EXPECT_EQ(Looper_GetCore()->loopWrite, -2);
    // Idle again: the buffer passes bit for bit.
    Keep();
    input = kToneA;
    Run(5);
    for (uint64_t f = keepFrom; f < frame; ++f)
        ASSERT_EQ(Out(f, 0), kToneA(f, 0));
}

// An overdub ended before its transfer started never reaches the loop.
TEST_F(LooperRig, ShortOverdubNeverReachesTheLoop)
{
    RecordOneAndHalfSeconds();
    Run(1135);  // one kept pass: the base words settle
    std::vector<int32_t> before(2000);
    for (int32_t i = 0; i < 2000; ++i)
        before[i] = BaseWord(0, i * 4 * 36);
    input = kToneB;
    Overdub();
    Run(400);
    EndOverdub();
    EXPECT_EQ(delayed, nullptr);
    input = nullptr;
    Run(1200);
    EXPECT_EQ(Word() & 0x18u, 0u);
    EXPECT_EQ(Looper_GetCore()->ringRead, -1);
    for (int32_t i = 0; i < 2000; ++i)
        ASSERT_EQ(BaseWord(0, i * 4 * 36), before[i]) << i;
}

// A loop is never longer than its area, whatever the recorded length.
TEST_F(LooperRig, FreeCloseKeepsTheLoopInItsArea)
{
    input = kToneA;
    Record();
    Run(33749);
    EXPECT_EQ(phase, Phase::Record);
    // The sequencer comes late: the first pass ended two periods before it closes.
    passes = false;
    Run(3);
    passes = true;
    EXPECT_EQ(Looper_GetRecorded(), kLooperLoopBytes + 2 * 64 * 4);
    Pass();
    EXPECT_EQ(phase, Phase::Play);
    EXPECT_EQ(Looper_GetLoopLength(), kLooperLoopBytes);
    Run(10);
}

}  // namespace
