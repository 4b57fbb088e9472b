#pragma once
// The rhythm and looper sequencer: the thread "RhyLp_Seq" owns every change
// of the looper's state and of the rhythm's playback. Other threads only read
// the state word and post commands to its mailbox.
#include <atomic>
#include <cstdint>

// LooperState bits.
enum : uint32_t {
    kLpInput = 0x001,     // audio is being recorded (recording, overdub, count-in)
    kLpLoop = 0x002,      // a closed loop plays
    kLpContent = 0x004,   // a recording exists or is being made
    kLpUndo = 0x008,      // the last overdub is held in its own layer
    kLpAudible = 0x010,   // the top layer is heard
    kLpFinish = 0x040,    // playing to the loop's end, then stopping
    kLpFade = 0x080,      // fading out
    kLpArmed = 0x100,     // recording starts at the next beat
};

// Looper status codes.
enum : uint32_t {
    kLpStatusEmpty = 0,
    kLpStatusStopped = 256,
    kLpStatusRecording = 257,
    kLpStatusPlaying = 258,
    kLpStatusOverdub = 259,
};

// Events sent (source 1, category 6), value in the flag word.
enum : uint32_t {
    kEvLooperStatus = 19,
    kEvLooperUndo = 20,
    kEvLooperProgress = 21,
    kEvLooperCommand = 22,
};

// The state word: written by the sequencer and the engine's reset operations,
// read by every thread.
extern std::atomic<uint32_t> g_LooperState;

// Mailbox item, padded to the mailbox's 24-byte item.
struct RhyLpCmd {
    uint32_t command;  // 1..17
    uint32_t pad;
    uint64_t argument;  // always 0
    uint64_t reserved;
};
static_assert(sizeof(RhyLpCmd) == 24, "one mailbox item");

// Start-up: run flag, clock, mailbox (16 x 24), then the thread (FIFO 50).
void RhyLp_SeqStart(void);
// Stops and joins the thread (tests).
void RhyLp_SeqStop(void);
// Posts a raw command (1..17); 0, or -1 without a mailbox.
int RhyLp_Post(uint32_t command);

// Posting operations (any thread; they test the state word, then post).
void RhyLp_ReqRhythm(void);
void RhyLp_ReqRhythmStop(void);
void RhyLp_ReqRec(void);
void RhyLp_ReqPlay(void);
void RhyLp_ReqOverdub(void);
void RhyLp_ReqStop(void);
void RhyLp_ReqStopIfBusy(void);
void RhyLp_ReqUndo(void);
void RhyLp_ReqRedo(void);
void RhyLp_ReqClear(void);
void RhyLp_ReqCloseLoop(void);
void RhyLp_ReqEndOverdub(void);

// What the sequencer does when a setting changed (the chain stores the
// setting first, rhy_lp_setting.h): looperTime or looperPosition changed (a
// running loop no longer fits: 15 or 14, then 17 or 16); a new rhythmPattern
// (Begin posts 15 while recording and returns 1 while the rhythm plays; the
// chain stores the pattern; End reloads the voices and posts 1 when the rhythm
// was playing or the looper plays); a new patch tempo (17 when idle, else
// event 22 with 2 and 14 while looperTime is not Manual).
void RhyLp_LooperTimeChanged(void);
void RhyLp_LooperPositionChanged(void);
uint32_t RhyLp_BeginPatternChange(void);
void RhyLp_EndPatternChange(uint32_t rhythmWasOn);
void RhyLp_TempoChanged(void);
// Sends event 22 with value while the looper is active (see the rules).
void RhyLp_NotifyMode(uint32_t value);

// Queries.
uint32_t RhyLp_GetStatus(void);
uint32_t RhyLp_StatusOf(uint32_t word);
// State-word tests: recording (input and content, no loop yet), playing,
// overdubbing, and finishing or fading out.
bool RhyLp_IsRecording(uint32_t word);
bool RhyLp_IsPlaying(uint32_t word);
bool RhyLp_IsOverdubbing(uint32_t word);
bool RhyLp_IsFinishingOrFading(uint32_t word);
// The engine's busy flag (capture mode waits for it to fall).
uint32_t RhyLp_IsBusy(void);
// For the engine: beats recorded since a synced recording started, and 1
// while the rhythm plays (rhythm state not 0).
uint32_t RhyLp_GetRecordedBeats(void);
uint32_t RhyLp_RhythmRuns(void);

// The per-period hook table: slot 0 before the chain, slot 1 after the master
// EQ and headroom stage. Looper_InstallHook fills it; null is the empty hook.
void RhyLp_SetHook(uint32_t index, void (*hook)(void));
void RhyLp_RunHook(uint32_t index);

// Tests: one pass of the thread loop without the 1 ms sleep (takes at most
// one command, ticks, sends the events), and the frame clock it reads
// (null: the audio thread's frame count).
void RhyLp_SeqPass(void);
void RhyLp_SetFrameClock(uint32_t (*clock)(void));
// Tests: takes the oldest posted command without running it; 0, or -1 when none.
int RhyLp_TakePosted(uint32_t* command);
// Tests: the sequencer's inner state.
struct RhyLpDebug {
    uint32_t phase;
    uint32_t rhythmState, rhythmMode;
    uint32_t bar, beat, beatsPerBar;
    uint32_t ticks;
    uint32_t delayedKind;
    uint32_t delayedFrames;
    uint32_t fadeFrames;
    uint32_t recordedBeats;
};
void RhyLp_GetDebug(RhyLpDebug* out);
// Tests: back to the state before start-up (thread must be stopped).
void RhyLp_ResetForTest(void);
