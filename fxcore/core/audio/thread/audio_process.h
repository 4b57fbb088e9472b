#pragma once
// The audio thread: every 64 frames it reads the two capture streams, runs the
// signal stages and the chain, and writes the two playback streams.
#include <atomic>
#include <cstdint>

extern std::atomic<uint32_t> g_AudioRun;  // the loop runs while nonzero

// Thread body, started by AudioThread_Start (SCHED_FIFO 80).
void* AudioProcess_Thread(void* arg);
// The stop sequence: fade out, mute the outputs, power the codecs down, end
// the audio loops. Called from a thread other than the audio thread.
void AudioProcess_Stop(void);
// From now on the backlog guard trims the capture backlog before every period.
void AudioProcess_RequestResync(void);
uint32_t AudioProcess_GetFrameCount(void);

// One period between the reads and the writes: de-interleaves the transfer
// buffers, runs the stages and the chain, interleaves the outputs.
void AudioProcess_RunPeriod(void);
// An empty stage of the period (also run by the capture mode's period).
void AudioProcess_Hook(void);
