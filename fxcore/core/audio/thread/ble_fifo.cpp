// The Bluetooth audio feed: producer thread and the audio thread's consumer step.
#include "fxcore/core/audio/thread/ble_fifo.h"

#include "fxcore/core/audio/io/alsa.h"
#include "fxcore/core/audio/engine/engine.h"

#include <cstdio>
#include <cstring>
#include <unistd.h>

std::atomic<uint32_t> g_BleFifoRun{1};

namespace {

alignas(64) int32_t s_Slots[kBleFifoBlocks][2][kEngineBlock];
// Each word has one writer: the indexes their side, the pre-fill flag and the
// underrun count the consumer, the drop count and highest fill the producer.
alignas(64) std::atomic<uint32_t> s_Write{0};
alignas(64) std::atomic<uint32_t> s_Read{0};
std::atomic<uint32_t> s_Prefill{1};
std::atomic<uint32_t> s_Underruns{0};
alignas(64) std::atomic<uint32_t> s_Dropped{0};
std::atomic<uint32_t> s_Highest{0};
// The consumer's underrun count when the producer last reset: the shutdown
// line counts from the thread's start.
std::atomic<uint32_t> s_UnderrunBase{0};
// The producer's stream number, one more at every reset; the consumer re-arms
// its pre-fill when it sees a new one.
std::atomic<uint32_t> s_Stream{0};
uint32_t s_StreamSeen = 0;  // consumer's

void Silence(void)
{
    std::memset(g_BtRaw, 0, sizeof g_BtRaw);
}

}  // namespace

void BleFifo_Start(void)
{
    g_BleFifoRun.store(1);
}

void BleFifo_Stop(void)
{
    g_BleFifoRun.store(0);
}

void BleFifo_ResetProducer(void)
{
    // Only the producer's own words: the FIFO empties by write := read, and
    // the consumer re-arms its pre-fill when it sees the new stream number
    // (published before the write index, so a consumer that sees the reset's
    // write index sees the new stream too).
    s_UnderrunBase.store(s_Underruns.load(std::memory_order_relaxed), std::memory_order_relaxed);
    s_Dropped.store(0, std::memory_order_relaxed);
    s_Highest.store(0, std::memory_order_relaxed);
    s_Stream.store(s_Stream.load(std::memory_order_relaxed) + 1, std::memory_order_release);
    s_Write.store(s_Read.load(std::memory_order_acquire), std::memory_order_release);
}

void BleFifo_Push(const int32_t* frames)
{
    const uint32_t w = s_Write.load(std::memory_order_relaxed);
    const uint32_t fill = w - s_Read.load(std::memory_order_acquire);
    if (fill > kBleFifoBlocks)
        return;  // out of step for a moment after a reset: the consumer resynchronises
    if (fill > s_Highest.load(std::memory_order_relaxed))
        s_Highest.store(fill, std::memory_order_relaxed);
    if (fill >= kBleFifoBlocks) {
        s_Dropped.store(s_Dropped.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
        return;
    }
    int32_t (*slot)[kEngineBlock] = s_Slots[w % kBleFifoBlocks];
    for (uint32_t n = 0; n < kEngineBlock; ++n) {
        slot[0][n] = frames[2 * n];
        slot[1][n] = frames[2 * n + 1];
    }
    s_Write.store(w + 1, std::memory_order_release);
}

void BleFifo_Consume(void)
{
    const uint32_t w = s_Write.load(std::memory_order_acquire);
    const uint32_t stream = s_Stream.load(std::memory_order_acquire);
    const uint32_t r = s_Read.load(std::memory_order_relaxed);
    const uint32_t fill = w - r;
    if (stream != s_StreamSeen) {
        // A new stream: it waits for its own pre-fill.
        s_StreamSeen = stream;
        s_Prefill.store(1, std::memory_order_relaxed);
    }
    if (fill > kBleFifoBlocks) {
        // A read-index store that landed after the producer's reset: empty,
        // and wait for a fresh pre-fill.
        s_Read.store(w, std::memory_order_release);
        s_Prefill.store(1, std::memory_order_relaxed);
        Silence();
        return;
    }
    if (s_Prefill.load(std::memory_order_relaxed)) {
        if (fill < kBleFifoPrefill) {
            Silence();
            return;
        }
        s_Prefill.store(0, std::memory_order_relaxed);
    } else if (fill == 0) {
        Silence();
        s_Underruns.store(s_Underruns.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
        s_Prefill.store(1, std::memory_order_relaxed);
        return;
    }
    std::memcpy(g_BtRaw, s_Slots[r % kBleFifoBlocks], sizeof g_BtRaw);
    s_Read.store(r + 1, std::memory_order_release);
}

void* BleFifo_Thread(void*)
{
    BleFifo_ResetProducer();
    std::printf("[BleFifo] capacity=%d blocks (%d frames, %d ms) prefill=%d blocks (%d ms)\n", 128, 8192, 170, 64,
                85);
    AlsaStream* row = &g_AlsaStreams[kAlsaBluetooth];
    snd_pcm_t* pcm = Alsa_OpenStream(row, SND_PCM_STREAM_CAPTURE);
    if (!pcm)
        return nullptr;
    snd_pcm_prepare(pcm);
    if (snd_pcm_state(pcm) == SND_PCM_STATE_PREPARED && snd_pcm_start(pcm) < 0)
        std::printf("Error: Failed to start capture stream\n");
    std::printf("Starting BLE Audio Stream...\n");

    int32_t frames[2 * kEngineBlock];
    while (g_BleFifoRun.load(std::memory_order_relaxed)) {
        if (snd_pcm_readi(pcm, frames, kEngineBlock) != static_cast<snd_pcm_sframes_t>(kEngineBlock)) {
            // An overrun or a suspended stream: start again, uncounted.
            snd_pcm_prepare(pcm);
            snd_pcm_start(pcm);
            usleep(1000);
            continue;
        }
        BleFifo_Push(frames);
    }

    std::printf("[AudioProcess] Shutting down BLEaudio thread...\n");
    std::memset(g_BtRaw, 0, sizeof g_BtRaw);
    snd_pcm_drop(pcm);
    snd_pcm_close(pcm);
    row->pcm = nullptr;
    std::printf("[BleFifo] 枯渇(無音を出した)=%u回 / 満杯で破棄=%uブロック / 最大滞留=%uブロック(容量%d)\n",
                s_Underruns.load() - s_UnderrunBase.load(), s_Dropped.load(), s_Highest.load(), 128);
    std::printf("[AudioProcess] BLE Audio thread gracefully exited.\n");
    return nullptr;
}

void BleFifo_GetState(BleFifoState* out)
{
    out->write = s_Write.load();
    out->read = s_Read.load();
    out->prefill = s_Prefill.load();
    out->underruns = s_Underruns.load() - s_UnderrunBase.load();
    out->dropped = s_Dropped.load();
    out->highest = s_Highest.load();
}

void BleFifo_SetIndexes(uint32_t write, uint32_t read)
{
    s_Write.store(write);
    s_Read.store(read);
}
