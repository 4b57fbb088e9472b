// The rhythm and looper sequencer: mailbox, thread "RhyLp_Seq", commands,
// musical clock, stream stepping and the looper's reports.
#include "fxcore/models/rhy_lp.h"

#include "common/app_event.h"
#include "common/kos.h"
#include "fxcore/core/audio/engine/audio_hooks.h"
#include "fxcore/core/audio/thread/audio_process.h"
#include "fxcore/core/base/event_queue.h"
#include "fxcore/models/looper.h"
#include "fxcore/models/rhythm.h"
#include "fxcore/models/tool_settings.h"

#include <time.h>

#include <algorithm>
#include <cerrno>

std::atomic<uint32_t> g_LooperState{0};

namespace {

constexpr uint32_t kMbxDepth = 16;
constexpr uint32_t kTicksPerBeat = 12;
constexpr uint64_t kTickUnit = 240000;  // frames x BPM per tick
constexpr uint32_t kXferLag = 48000;
constexpr uint32_t kClearLag = 768;
constexpr uint32_t kFadeFrames = 720000;
constexpr uint32_t kProgressPasses = 40;
constexpr uint32_t kNotSent = 0xFFFFFFFFu;

enum Phase : uint32_t {
    kPhIdle = 0,
    kPhPlay = 1,
    kPhCountIn = 2,
    kPhArmed = 3,
    kPhRecord = 4,
    kPhCloseAtBeat = 5,
    kPhOverdub = 7,
    kPhFinish = 9,
    kPhFade = 10,
};

enum Delayed : uint32_t {
    kDlNone = 0,
    kDlXferFree = 1,
    kDlXferSynced = 2,
    kDlOverdub = 3,
    kDlOverdub2 = 4,
    kDlClear = 5,
};

// Published once made: the link's thread may post before the sequencer starts.
std::atomic<Mbx> s_Mbx{nullptr};
Mbx Box(void)
{
    return s_Mbx.load(std::memory_order_acquire);
}
bool MakeBox(void)
{
    Mbx m = nullptr;
    if (MbxCreate(&m, kMbxDepth, sizeof(RhyLpCmd)) != 0)
        return false;
    s_Mbx.store(m, std::memory_order_release);
    return true;
}
std::atomic<uint32_t> s_Run{0};
pthread_t s_Thread;
bool s_HaveThread = false;
uint32_t (*s_Clock)(void) = nullptr;

// Sequencer state (its thread only, but for the two words posters read).
uint32_t s_Phase = kPhIdle;
uint32_t s_DelayKind = kDlNone;
uint32_t s_DelayFrames = 0;
uint32_t s_FadeFrames = 0;
uint32_t s_LastStatus = kNotSent, s_LastUndo = kNotSent, s_LastProgress = kNotSent;
uint32_t s_PassCount = 0;

std::atomic<uint32_t> s_RhythmState{0};  // 0 off, 1 playing, 2 count-in
uint32_t s_RhythmMode = 0;               // 0 off, 1 count-in stream, 2 pattern stream
uint32_t s_Pattern = 0;
uint32_t s_Bar = 0, s_Beat = 0, s_BeatsPerBar = 4;
const uint8_t* s_Stream = nullptr;
uint32_t s_StreamBytes = 0;
uint32_t s_StreamIndex = 0;
int32_t s_Countdown = 0;
uint8_t s_Pending = 0;
std::atomic<uint32_t> s_RecordedBeats{0};

bool s_HaveFrame = false;
uint32_t s_LastFrame = 0;
uint64_t s_Accum = 0;
uint32_t s_Ticks = 0;

uint32_t Word(void)
{
    return g_LooperState.load(std::memory_order_acquire);
}

void SetWord(uint32_t w)
{
    g_LooperState.store(w, std::memory_order_release);
}

void WordPlus(uint32_t bits)
{
    g_LooperState.fetch_or(bits, std::memory_order_acq_rel);
}

void WordWithout(uint32_t bits)
{
    g_LooperState.fetch_and(~bits, std::memory_order_acq_rel);
}

bool IsArmed(uint32_t w)
{
    return (w & kLpArmed) != 0;
}

void SendEvent(uint32_t id, uint32_t value)
{
    const AppEvent e = AppEvent_Make(kEvSrcSystem, 6, id, value, 0);
    EventQueue_Post(&e);
}

uint32_t Frames(void)
{
    return s_Clock ? s_Clock() : AudioProcess_GetFrameCount();
}

bool PatternMode(void)
{
    return s_RhythmMode == 2;
}

void SetStream(const uint8_t* p, uint32_t bytes)
{
    s_Stream = p;
    s_StreamBytes = bytes;
    if (p && bytes >= 2) {
        s_Countdown = static_cast<int8_t>(p[0]);
        s_Pending = p[1];
        s_StreamIndex = 2;
    } else {
        s_Stream = nullptr;
    }
}

void SetPatternStream(void)
{
    const RhythmPattern* p = Rhythm_GetPattern(s_Pattern);
    SetStream(p ? p->events : nullptr, p ? p->eventBytes : 0);
}

void ClearDelayed(void)
{
    s_DelayKind = kDlNone;
    s_DelayFrames = 0;
}

void SetDelayed(uint32_t kind, uint32_t frames)
{
    s_DelayKind = kind;
    s_DelayFrames = frames;
}

bool OverdubPending(void)
{
    return s_DelayKind == kDlOverdub || s_DelayKind == kDlOverdub2;
}

// "Reset": phase 0, delayed action cleared, busy flag 0.
void Reset(void)
{
    s_Phase = kPhIdle;
    ClearDelayed();
    Looper_ClearBusy();
}

// Recording from a beat (armed, or at the end of a count-in).
void StartSyncedRecording(void)
{
    SetWord((Word() & ~kLpArmed) | kLpInput | kLpContent);
    s_Phase = kPhRecord;
    Looper_SetBusy();
    Looper_ArmSync();
    Looper_RecordStartSynced();
    s_RecordedBeats.store(0, std::memory_order_relaxed);
    SetDelayed(kDlXferSynced, kXferLag);
}

// The end of an overdub before a stop.
void EndOverdubForStop(void)
{
    if (s_Phase != kPhOverdub)
        return;
    if (OverdubPending()) {
        Looper_InputOffMarkEnd();
        ClearDelayed();
    } else {
        Looper_OverdubEnd();
    }
}

void CmdRhythmStart(void)
{
    s_RhythmState.store(1, std::memory_order_relaxed);
    s_Pattern = std::min(ToolSettings_GetRhythmPattern(), kRhythmPatternCount - 1);
    s_Bar = 0;
    s_Beat = 0;
    const RhythmPattern* p = Rhythm_GetPattern(s_Pattern);
    s_BeatsPerBar = p ? p->beatsPerBar : 4;
    s_Accum = 0;
    s_Ticks = 0;
    s_RhythmMode = 2;
    SetPatternStream();
    Rhythm_MixerOn();
}

void CmdRhythmStop(void)
{
    s_RhythmState.store(0, std::memory_order_relaxed);
    s_RhythmMode = 0;
    Rhythm_MixerOff();
}

void CmdRecord(void)
{
    WordPlus(kLpContent);
    if (PatternMode()) {
        if (s_Ticks % kTicksPerBeat < 6) {
            SetWord((Word() & ~kLpArmed) | 0x005);
            s_Phase = kPhRecord;
            Looper_SetBusy();
            Looper_ArmSync();
            Looper_RecordStartSynced();
            SetDelayed(kDlXferSynced, kXferLag);
            s_RecordedBeats.store(0, std::memory_order_relaxed);
        } else {
            WordPlus(0x104);
            s_Phase = kPhArmed;
        }
        return;
    }
    if (ToolSettings_GetLooperTime() != 0)
        Looper_ComputeLength();
    SetWord((Word() & ~kLpArmed) | kLpInput);
    s_Phase = kPhRecord;
    Looper_SetBusy();
    Looper_ArmSync();
    Looper_RecordStartFree();
    Looper_XferStartFree();
    ClearDelayed();
    s_RecordedBeats.store(0, std::memory_order_relaxed);
}

void CmdRecordAfterCountIn(void)
{
    WordPlus(kLpInput);
    s_RhythmState.store(2, std::memory_order_relaxed);
    s_Phase = kPhCountIn;
    s_RhythmMode = 1;
    uint32_t bytes = 0;
    const uint8_t* p = Rhythm_GetCountIn(s_Pattern, &bytes);
    SetStream(p, bytes);
    s_Bar = 0;
    s_Beat = 0;
    s_Ticks = 0;
    const RhythmPattern* rec = Rhythm_GetPattern(s_Pattern);
    s_BeatsPerBar = rec ? rec->beatsPerBar : 4;
    Rhythm_MixerOn();
}

void CmdResetLooper(void)
{
    Reset();
    Looper_Reinit();
    Looper_ClearStateKeepBusy();
}

void CmdCloseLoop(void)
{
    if (s_Phase == kPhArmed) {
        CmdResetLooper();
        return;
    }
    if (PatternMode()) {
        if (s_Ticks % kTicksPerBeat < 6)
            Looper_CloseQuantized();
        else
            s_Phase = kPhCloseAtBeat;
    } else {
        Looper_CloseFree();
    }
    if (Word() & kLpLoop) {
        s_Phase = kPhPlay;
        ClearDelayed();
    }
}

void CmdOverdub(void)
{
    s_Phase = kPhOverdub;
    WordPlus(kLpInput);
    Looper_OverdubPrepare();
    SetDelayed(kDlOverdub, kXferLag);
}

void CmdEndOverdub(void)
{
    WordWithout(kLpInput);
    s_Phase = kPhPlay;
    if (OverdubPending()) {
        Looper_InputOffMarkEnd();
        ClearDelayed();
    } else {
        Looper_OverdubEnd();
        WordPlus(kLpAudible);
    }
}

void CmdPlay(void)
{
    const uint32_t w = Word();
    if (!(w & kLpContent))
        return;
    SetWord((w & ~0x1C1u) | kLpLoop);
    s_Phase = kPhPlay;
    Looper_SetBusy();
    if (!(w & (kLpFinish | kLpFade)))
        Looper_ResetReadPos();
    Looper_StartPlay();
}

void CmdStop(void)
{
    EndOverdubForStop();
    s_Phase = kPhIdle;
    WordWithout(0x1E3);
    ClearDelayed();
    Looper_StopPlay();
}

void CmdStopAtEnd(void)
{
    EndOverdubForStop();
    SetWord((Word() & ~0x121u) | kLpFinish);
    s_Phase = kPhFinish;
    Looper_ArmFinish();
}

void CmdStopByFade(void)
{
    EndOverdubForStop();
    SetWord((Word() & ~0x121u) | kLpFade);
    s_Phase = kPhFade;
    Looper_StartFadeOut();
    s_FadeFrames = kFadeFrames;
}

void CmdUndo(void)
{
    if (s_Phase == kPhOverdub) {
        s_Phase = kPhPlay;
        WordWithout(kLpInput);
        if (OverdubPending()) {
            Looper_InputOffMarkEnd();
            ClearDelayed();
            return;
        }
        Looper_OverdubEndMuted();
    } else if (s_Phase == kPhPlay) {
        Looper_LayerMute();
    }
    WordWithout(kLpAudible);
}

void CmdRedo(void)
{
    if (s_Phase == kPhPlay || s_Phase == kPhOverdub)
        Looper_LayerUnmute();
    WordPlus(kLpAudible);
}

void CmdClear(void)
{
    s_Phase = kPhIdle;
    ClearDelayed();
    Looper_StopPlay();
    SetDelayed(kDlClear, kClearLag);
}

void CmdReposition(void)
{
    Reset();
    if (Word() != 0) {
        Looper_Reinit();
        Looper_ClearStateKeepBusy();
    }
    Looper_InstallHook();
}

void CmdRelength(void)
{
    Reset();
    if (Word() != 0) {
        Looper_Reinit();
        Looper_ClearStateKeepBusy();
    } else {
        Looper_ComputeLength();
    }
}

void RunCommand(uint32_t cmd)
{
    switch (cmd) {
    case 1: CmdRhythmStart(); break;
    case 2: CmdRhythmStop(); break;
    case 3: CmdRecord(); break;
    case 4: CmdRecordAfterCountIn(); break;
    case 5: CmdCloseLoop(); break;
    case 6: CmdOverdub(); break;
    case 7: CmdEndOverdub(); break;
    case 8: CmdPlay(); break;
    case 9: CmdStop(); break;
    case 10: CmdStopAtEnd(); break;
    case 11: CmdStopByFade(); break;
    case 12: CmdUndo(); break;
    case 13: CmdRedo(); break;
    case 14: CmdClear(); break;
    case 15: CmdResetLooper(); break;
    case 16: CmdReposition(); break;
    case 17: CmdRelength(); break;
    default: break;
    }
}

void RunDelayed(uint32_t kind)
{
    switch (kind) {
    case kDlXferFree: Looper_XferStartFree(); break;
    case kDlXferSynced: Looper_XferStartSynced(); break;
    case kDlOverdub:
    case kDlOverdub2: Looper_QuantizedOverdub(); break;
    case kDlClear:
        Looper_ClearBusy();
        Looper_Reinit();
        Looper_ClearStateKeepBusy();
        break;
    default: break;
    }
}

// A tick that completes a beat.
void OnBeat(void)
{
    if (s_RhythmMode == 1 || s_RhythmMode == 2) {
        if (++s_Beat >= s_BeatsPerBar) {
            ++s_Bar;
            s_Beat = 0;
        }
    }
    Looper_ResetPhase();
    switch (s_Phase) {
    case kPhCloseAtBeat:
        Looper_CloseQuantized();
        s_Phase = (Word() & kLpLoop) ? kPhPlay : kPhRecord;
        break;
    case kPhArmed:
        StartSyncedRecording();
        break;
    case kPhRecord:
        if (PatternMode()) {
            const uint32_t beats = s_RecordedBeats.load(std::memory_order_relaxed) + 1;
            s_RecordedBeats.store(beats, std::memory_order_relaxed);
            if (ToolSettings_GetLooperTime() != 0 && beats >= Rhythm_GetTempoCount() / kTicksPerBeat) {
                s_Phase = kPhPlay;
                SetWord((Word() & ~kLpInput) | 0x006);
                ClearDelayed();
                Looper_CloseQuantized();
            }
        }
        break;
    default:
        break;
    }
}

// One step of the current stream.
void StepStream(void)
{
    --s_Countdown;
    // Bounded: a stream cannot fire more than its own pairs in one tick.
    for (uint32_t guard = 0; s_Stream && s_Countdown < 1 && guard < 4096; ++guard) {
        if (s_Pending == kRhythmCodeEnd) {
            if (s_RhythmMode == 1) {
                // The count-in hands over to the pattern and the recording starts.
                s_RhythmMode = 2;
                s_RhythmState.store(1, std::memory_order_relaxed);
                s_Bar = 0;
                s_Beat = 0;
                SetPatternStream();
                Looper_ResetPhase();
                StartSyncedRecording();
            } else {
                SetPatternStream();
            }
            continue;
        }
        Rhythm_Trigger(s_Pending);
        if (s_StreamIndex + 1 < s_StreamBytes) {
            s_Countdown = static_cast<int8_t>(s_Stream[s_StreamIndex]);
            s_Pending = s_Stream[s_StreamIndex + 1];
            s_StreamIndex += 2;
        } else {
            s_Pending = kRhythmCodeEnd;  // a stream without its end marker ends here
        }
    }
}

}  // namespace

// --- the thread --------------------------------------------------------------------

static void SeqTick(void)
{
    const uint32_t f = Frames();
    if (!s_HaveFrame) {
        s_HaveFrame = true;
        s_LastFrame = f;
        return;
    }
    const uint32_t d = f - s_LastFrame;
    if (d == 0)
        return;
    // 1. Fading out.
    if (s_Phase == kPhFade) {
        if (s_FadeFrames <= d) {
            s_Phase = kPhIdle;
            WordWithout(0x082);
            Looper_StopPlay();
        } else {
            s_FadeFrames -= d;
        }
    }
    // 2. Recording: close when the first pass has ended.
    if (s_Phase == kPhRecord && !(ToolSettings_GetLooperTime() != 0 && PatternMode())) {
        if (Looper_GetFirstPass() == 0) {
            if (!PatternMode()) {
                Looper_CloseFree();
                if (ToolSettings_GetLooperTime() != 0)
                    Looper_ComputeLength();
            } else {
                Looper_CloseQuantized();
            }
            if (Word() & kLpLoop)
                s_Phase = kPhPlay;
        }
    }
    // 3. Finishing.
    if (s_Phase == kPhFinish && Looper_GetFinishFlag() == 0) {
        s_Phase = kPhIdle;
        WordWithout(0x042);
        Looper_StopPlay();
    }
    // 4. Delayed action.
    if (s_DelayKind != kDlNone) {
        if (s_DelayFrames <= d) {
            const uint32_t kind = s_DelayKind;
            ClearDelayed();
            RunDelayed(kind);
        } else {
            s_DelayFrames -= d;
        }
    }
    // 5. Clock. A tempo of 0 counts as 120 here too.
    uint32_t bpm = ToolSettings_GetTempo();
    if (bpm == 0)
        bpm = 120;
    s_Accum += uint64_t(d) * bpm;
    while (s_Accum >= kTickUnit) {
        s_Accum -= kTickUnit;
        ++s_Ticks;
        if (s_Ticks % kTicksPerBeat == 0)
            OnBeat();
        if ((s_RhythmMode == 1 || s_RhythmMode == 2) && s_Stream)
            StepStream();
    }
    // 6.
    s_LastFrame = f;
}

void RhyLp_SeqPass(void)
{
    RhyLpCmd item = {};
    if (Box() && MbxReceiveT(Box(), &item, 0) == 0 && item.command >= 1 && item.command <= 17)
        RunCommand(item.command);
    SeqTick();
    const uint32_t status = RhyLp_GetStatus();
    if (status != s_LastStatus) {
        s_LastStatus = status;
        SendEvent(kEvLooperStatus, status);
    }
    const uint32_t undo = Looper_IsUndone();
    if (undo != s_LastUndo) {
        s_LastUndo = undo;
        SendEvent(kEvLooperUndo, undo);
    }
    if (++s_PassCount >= kProgressPasses) {
        s_PassCount = 0;
        const uint32_t progress = Looper_GetProgress();
        if (progress != s_LastProgress) {
            s_LastProgress = progress;
            SendEvent(kEvLooperProgress, progress);
        }
    }
}

static void* SeqThread(void*)
{
    while (s_Run.load(std::memory_order_acquire)) {
        struct timespec ts = {0, 1000000L};
        while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
        }
        RhyLp_SeqPass();
    }
    return nullptr;
}

void RhyLp_SeqStart(void)
{
    s_Run.store(1, std::memory_order_release);
    s_HaveFrame = false;
    s_Accum = 0;
    s_Ticks = 0;
    if (!Box() && !MakeBox())
        return;
    if (s_HaveThread)
        return;
    s_HaveThread = TaskCreate(SeqThread, "RhyLp_Seq", 4096, nullptr, 50, &s_Thread) == 0;
}

void RhyLp_SeqStop(void)
{
    s_Run.store(0, std::memory_order_release);
    if (s_HaveThread) {
        pthread_join(s_Thread, nullptr);
        s_HaveThread = false;
    }
}

void RhyLp_ResetForTest(void)
{
    RhyLp_SeqStop();
    if (Box()) {
        RhyLpCmd item;
        while (MbxReceiveT(Box(), &item, 0) == 0) {
        }
    } else {
        MakeBox();
    }
    s_Phase = kPhIdle;
    ClearDelayed();
    s_FadeFrames = 0;
    s_LastStatus = s_LastUndo = s_LastProgress = kNotSent;
    s_PassCount = 0;
    s_RhythmState.store(0);
    s_RhythmMode = 0;
    s_Pattern = 0;
    s_Bar = s_Beat = 0;
    s_BeatsPerBar = 4;
    s_Stream = nullptr;
    s_RecordedBeats.store(0);
    s_HaveFrame = false;
    s_LastFrame = 0;
    s_Accum = 0;
    s_Ticks = 0;
    SetWord(0);
}

void RhyLp_SetFrameClock(uint32_t (*clock)(void))
{
    s_Clock = clock;
}

int RhyLp_TakePosted(uint32_t* command)
{
    RhyLpCmd item = {};
    if (!Box() || MbxReceiveT(Box(), &item, 0) != 0)
        return -1;
    if (command)
        *command = item.command;
    return 0;
}

void RhyLp_GetDebug(RhyLpDebug* out)
{
    if (!out)
        return;
    out->phase = s_Phase;
    out->rhythmState = s_RhythmState.load(std::memory_order_relaxed);
    out->rhythmMode = s_RhythmMode;
    out->bar = s_Bar;
    out->beat = s_Beat;
    out->beatsPerBar = s_BeatsPerBar;
    out->ticks = s_Ticks;
    out->delayedKind = s_DelayKind;
    out->delayedFrames = s_DelayFrames;
    out->fadeFrames = s_FadeFrames;
    out->recordedBeats = s_RecordedBeats.load(std::memory_order_relaxed);
}

// --- posting -----------------------------------------------------------------------

int RhyLp_Post(uint32_t command)
{
    RhyLpCmd item = {};
    item.command = command;
    const Mbx box = Box();
    return box ? MbxSend(box, &item) : -1;
}

void RhyLp_ReqRhythm(void)
{
    const uint32_t w = Word();
    RhyLp_Post(RhyLp_IsRecording(w) || IsArmed(w) ? 15 : 1);
}

void RhyLp_ReqRhythmStop(void)
{
    RhyLp_Post(2);
    const uint32_t w = Word();
    if (RhyLp_IsRecording(w) || IsArmed(w))
        RhyLp_Post(15);
}

void RhyLp_ReqRec(void)
{
    if (Word() != 0)
        return;
    const bool rhythm = s_RhythmState.load(std::memory_order_relaxed) == 1;
    RhyLp_Post(rhythm && ToolSettings_GetRhythmPreCount() != 0 ? 4 : 3);
}

void RhyLp_ReqPlay(void)
{
    RhyLp_Post(8);
}

void RhyLp_ReqOverdub(void)
{
    if (RhyLp_IsPlaying(Word()))
        RhyLp_Post(6);
}

void RhyLp_ReqStop(void)
{
    const uint32_t w = Word();
    if (RhyLp_IsRecording(w) || IsArmed(w)) {
        RhyLp_Post(15);
    } else if (RhyLp_IsFinishingOrFading(w)) {
        RhyLp_Post(9);
    } else if (RhyLp_IsPlaying(w) || RhyLp_IsOverdubbing(w)) {
        const uint32_t how = ToolSettings_GetLooperStop();
        RhyLp_Post(how == 1 ? 10 : how == 2 ? 11 : 9);
    }
}

void RhyLp_ReqStopIfBusy(void)
{
    const uint32_t w = Word();
    if (RhyLp_IsRecording(w) || IsArmed(w))
        RhyLp_Post(15);
    else if (RhyLp_IsFinishingOrFading(w) || RhyLp_IsPlaying(w) || RhyLp_IsOverdubbing(w))
        RhyLp_Post(9);
}

void RhyLp_ReqUndo(void)
{
    const uint32_t w = Word();
    if (!RhyLp_IsFinishingOrFading(w) && (w & 0x18u) == 0x18u)
        RhyLp_Post(12);
}

void RhyLp_ReqRedo(void)
{
    const uint32_t w = Word();
    if (!RhyLp_IsFinishingOrFading(w) && (w & 0x18u) == 0x08u)
        RhyLp_Post(13);
}

void RhyLp_ReqClear(void)
{
    RhyLp_Post(14);
}

void RhyLp_ReqCloseLoop(void)
{
    if (ToolSettings_GetLooperTime() == 0)
        RhyLp_Post(5);
}

void RhyLp_ReqEndOverdub(void)
{
    RhyLp_Post(7);
}

// --- settings ----------------------------------------------------------------------

// The looper time and position changes: a running loop no longer fits.
static void s_LooperRelayout(uint32_t last)
{
    const uint32_t w = Word();
    if (RhyLp_IsRecording(w)) {
        RhyLp_Post(15);
        RhyLp_Post(last);
    } else if (w != 0) {
        RhyLp_Post(14);
        RhyLp_Post(last);
    } else {
        RhyLp_Post(last);
    }
}

void RhyLp_LooperTimeChanged(void)
{
    s_LooperRelayout(17);
}

void RhyLp_LooperPositionChanged(void)
{
    s_LooperRelayout(16);
}

uint32_t RhyLp_BeginPatternChange(void)
{
    const bool rhythm = s_RhythmState.load(std::memory_order_relaxed) != 0;
    if (RhyLp_IsRecording(Word()))
        RhyLp_Post(15);
    return rhythm ? 1u : 0u;
}

void RhyLp_EndPatternChange(uint32_t rhythmWasOn)
{
    Rhythm_ReloadPattern();
    if (rhythmWasOn || RhyLp_IsPlaying(Word()))
        RhyLp_Post(1);
}

void RhyLp_TempoChanged(void)
{
    if (Word() == 0) {
        RhyLp_Post(17);
    } else if (ToolSettings_GetLooperTime() != 0) {
        SendEvent(kEvLooperCommand, 2);
        RhyLp_Post(14);
    }
}

void RhyLp_NotifyMode(uint32_t value)
{
    const uint32_t w = Word();
    if (w == 0)
        return;
    if ((w & 7u) == 4 && (value == 0 || value == 3))
        return;
    SendEvent(kEvLooperCommand, value);
}

// --- queries -----------------------------------------------------------------------

uint32_t RhyLp_StatusOf(uint32_t w)
{
    if (w == 0)
        return kLpStatusEmpty;
    if ((w & 0x27u) == 7)
        return kLpStatusOverdub;
    if ((w & ~0x18u) == 5 || w == 1 || (w & kLpArmed))
        return kLpStatusRecording;
    if ((w & 0xC7u) == 6 || (w & (kLpFinish | kLpFade)))
        return kLpStatusPlaying;
    return kLpStatusStopped;
}

uint32_t RhyLp_GetStatus(void)
{
    return RhyLp_StatusOf(Word());
}

bool RhyLp_IsRecording(uint32_t w)
{
    return (w & ~0x18u) == 5;
}

bool RhyLp_IsPlaying(uint32_t w)
{
    return (w & 0xC7u) == 6;
}

bool RhyLp_IsOverdubbing(uint32_t w)
{
    return (w & 0x27u) == 7;
}

bool RhyLp_IsFinishingOrFading(uint32_t w)
{
    return (w & (kLpFinish | kLpFade)) != 0;
}

uint32_t RhyLp_IsBusy(void)
{
    return Looper_IsBusy();
}

uint32_t RhyLp_GetRecordedBeats(void)
{
    return s_RecordedBeats.load(std::memory_order_relaxed);
}

uint32_t RhyLp_RhythmRuns(void)
{
    return s_RhythmState.load(std::memory_order_relaxed) != 0 ? 1u : 0u;
}

// --- hook table --------------------------------------------------------------------

static std::atomic<void (*)(void)> s_Hooks[2];

void RhyLp_SetHook(uint32_t index, void (*hook)(void))
{
    if (index < 2)
        s_Hooks[index].store(hook, std::memory_order_release);
}

void RhyLp_RunHook(uint32_t index)
{
    if (index >= 2)
        return;
    if (void (*hook)(void) = s_Hooks[index].load(std::memory_order_acquire))
        hook();
}

namespace {
// The audio period runs the two hooks through the engine's hook table.
[[maybe_unused]] const bool s_Hooked = (AudioHooks_SetRhyLp(RhyLp_RunHook), true);
}  // namespace
