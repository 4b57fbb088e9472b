#pragma once
// The Bluetooth audio feed: a thread reads card 0's capture stream into a
// FIFO of 64-frame blocks, and the audio thread takes one block per period
// after a pre-fill of 64 blocks that absorbs the drift between the clocks.
#include <atomic>
#include <cstdint>

constexpr uint32_t kBleFifoBlocks = 128;   // 8192 frames, 170 ms
constexpr uint32_t kBleFifoPrefill = 64;   // 85 ms

extern std::atomic<uint32_t> g_BleFifoRun;  // the thread runs while nonzero

void BleFifo_Start(void);
// The thread leaves its loop after the read in progress; the caller joins it.
void BleFifo_Stop(void);
// Thread body (SCHED_FIFO 79, created by the Bluetooth host).
void* BleFifo_Thread(void* arg);

// The audio thread's step: one block into g_BtRaw, or silence while the
// FIFO is empty or pre-filling.
void BleFifo_Consume(void);

// The producer's steps, as the thread runs them: the reset at its start
// (empties the FIFO, clears its own counters) and one block of 64
// interleaved stereo frames.
void BleFifo_ResetProducer(void);
void BleFifo_Push(const int32_t* frames);

// The FIFO's words and the counters since the producer's last reset.
struct BleFifoState {
    uint32_t write, read;
    uint32_t prefill;
    uint32_t underruns, dropped, highest;
};
void BleFifo_GetState(BleFifoState* out);
// Tests: sets both indexes (the consumer's late store after a reset).
void BleFifo_SetIndexes(uint32_t write, uint32_t read);
