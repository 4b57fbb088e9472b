#pragma once
// The looper engine: records the stereo main buffer through a 2-second ring
// into a base loop and an overdub layer in the record pool, and plays them
// back, all in Q31 fixed point. The audio thread runs Looper_ProcessBlock once
// per period from a hook slot; every other operation runs on the sequencer
// thread and changes gains by ramps, positions and flags by single stores.
#include <cstdint>

// Pool layout (bytes): one area per channel, the right one at kLooperRightOffset.
constexpr int32_t kLooperRingBytes = 384000;    // 96,000 samples, 2 s
constexpr int32_t kLooperLoopBytes = 8640000;   // 45 s
constexpr int32_t kLooperRightOffset = 17664000;
constexpr int32_t kLooperMaxMs = 45000;
constexpr int32_t kLooperMinLoopBytes = 288000;  // 1.5 s

// Start-up: output gains, core, gate ramp, state, lengths and the hook.
void Looper_Init(void);

// The hook (audio thread): works on g_MainBuf in place.
void Looper_ProcessBlock(void);
// Puts the hook in slot 0 (looperPosition 0, PRE) or 1 (POST).
void Looper_InstallHook(void);

void Looper_ResetOutGains(void);
void Looper_ResetCore(void);
void Looper_Reinit(void);
void Looper_ComputeLength(void);
void Looper_ApplyLevel(void);

void Looper_SetBusy(void);
void Looper_ClearBusy(void);
uint32_t Looper_IsBusy(void);

void Looper_ArmSync(void);
void Looper_RecordStartFree(void);
void Looper_RecordStartSynced(void);
void Looper_XferStartFree(void);
void Looper_XferStartSynced(void);
void Looper_CloseFree(void);
void Looper_CloseQuantized(void);
void Looper_StartPlay(void);
void Looper_StopPlay(void);
void Looper_OverdubPrepare(void);
void Looper_QuantizedOverdub(void);
void Looper_InputOffMarkEnd(void);
void Looper_OverdubEnd(void);
void Looper_OverdubEndMuted(void);
void Looper_LayerMute(void);
void Looper_LayerUnmute(void);
void Looper_ResetReadPos(void);
void Looper_ResetPhase(void);
void Looper_ArmFinish(void);
void Looper_StartFadeOut(void);
void Looper_ClearState(void);
void Looper_ClearStateKeepBusy(void);

uint32_t Looper_GetFinishFlag(void);
uint32_t Looper_GetFirstPass(void);
// Byte positions and lengths for the progress.
int32_t Looper_GetLoopLength(void);
int32_t Looper_GetRecorded(void);
int32_t Looper_GetLoopRead(void);
// From the state word (any thread): 1 while the top layer exists and is muted.
uint32_t Looper_IsUndone(void);
// 0..100: the recorded length while recording, the read position while the
// loop plays, overdubs, finishes or fades, else 0; over the loop length.
uint32_t Looper_GetProgress(void);
