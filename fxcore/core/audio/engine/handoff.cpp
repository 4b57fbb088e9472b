// Hand-off boxes between the control threads and the audio thread.
#include "fxcore/core/audio/engine/handoff.h"

#include "fxcore/core/audio/engine/engine_direct_writes.h"

#include "platform/clock/clock.h"

#include <atomic>
#include <cstring>
#include <mutex>
#include <sched.h>

namespace {

template <typename W, int32_t Bytes>
struct Box {
    static constexpr uint32_t kWords = Bytes / sizeof(W);
    W staging[kWords] = {};
    std::atomic<W*> dest{nullptr};
    std::atomic<uint32_t> count{0};  // 0: empty
    std::mutex reqLock;              // serialises requesters; the audio thread never takes it
};

constexpr uint32_t kBusy = 0xFFFFFFFFu;  // the audio thread is copying

Box<uint32_t, kHandoff32Bytes> s_Box32;
Box<uint64_t, kHandoff64Bytes> s_Box64;
std::atomic<int> s_Consumer{0};

template <typename W>
void CopyWords(W* dst, const W* src, uint32_t words)
{
    // Word by word, so the audio thread never sees a word half written.
    for (uint32_t i = 0; i < words; ++i)
        __atomic_store_n(dst + i, src[i], __ATOMIC_RELAXED);
}

template <typename W, int32_t Bytes>
void Copy(Box<W, Bytes>& box, void* destination, const void* source, int32_t bytes)
{
    if (!destination || !source || bytes <= 0)
        return;
    if (bytes > Bytes)
        bytes = Bytes;
    const uint32_t words = static_cast<uint32_t>(bytes) / sizeof(W);
    if (words == 0)
        return;
    std::lock_guard<std::mutex> g(box.reqLock);
    if (Engine_IsDirectWrites() || !s_Consumer.load(std::memory_order_acquire)) {
        CopyWords(static_cast<W*>(destination), static_cast<const W*>(source), words);
        return;
    }
    // The instrument's monotonic clock (a test's virtual one), read before
    // the request is posted.
    const int64_t give_up = Clock_MonoMs() + 100;
    std::memcpy(box.staging, source, words * sizeof(W));
    box.dest.store(static_cast<W*>(destination), std::memory_order_relaxed);
    box.count.store(words, std::memory_order_release);
    while (box.count.load(std::memory_order_acquire) != 0) {
        // The audio thread left its loop, or has not come between two periods
        // for 75 periods: take the request back and write it here.
        if (!s_Consumer.load(std::memory_order_acquire) || Clock_MonoMs() > give_up) {
            uint32_t expected = words;
            if (box.count.compare_exchange_strong(expected, 0, std::memory_order_acq_rel)) {
                box.dest.store(nullptr, std::memory_order_relaxed);
                CopyWords(static_cast<W*>(destination), static_cast<const W*>(source), words);
                return;
            }
            // The audio thread is copying right now: it is done in a moment.
        }
        sched_yield();
    }
}

template <typename W, int32_t Bytes>
void Service(Box<W, Bytes>& box)
{
    // Claim the request first: a requester giving up can then no longer take
    // it back half copied, and an empty box is left alone (clearing it would
    // swallow a request posted in the meantime).
    uint32_t words = box.count.load(std::memory_order_acquire);
    if (words == 0 || words == kBusy)
        return;
    if (!box.count.compare_exchange_strong(words, kBusy, std::memory_order_acq_rel))
        return;
    if (words <= Box<W, Bytes>::kWords) {
        if (W* dst = box.dest.load(std::memory_order_relaxed))
            for (uint32_t i = 0; i < words; ++i)
                __atomic_store_n(dst + i, box.staging[i], __ATOMIC_RELAXED);
    }
    box.dest.store(nullptr, std::memory_order_relaxed);
    box.count.store(0, std::memory_order_release);
}

template <typename W, int32_t Bytes>
void Reset(Box<W, Bytes>& box)
{
    std::lock_guard<std::mutex> g(box.reqLock);
    std::memset(box.staging, 0, sizeof box.staging);
    box.dest.store(nullptr);
    box.count.store(0);
}

}  // namespace

void Handoff_Copy32(void* destination, const void* source, int32_t bytes)
{
    Copy(s_Box32, destination, source, bytes);
}

void Handoff_Copy64(void* destination, const void* source, int32_t bytes)
{
    Copy(s_Box64, destination, source, bytes);
}

void Handoff_Reset32(void)
{
    Reset(s_Box32);
}

void Handoff_Reset64(void)
{
    Reset(s_Box64);
}

void Handoff_Service32(void)
{
    Service(s_Box32);
}

void Handoff_Service64(void)
{
    Service(s_Box64);
}

void Handoff_SetConsumer(int consuming)
{
    s_Consumer.store(consuming ? 1 : 0, std::memory_order_release);
}

int Handoff_IsConsumer(void)
{
    return s_Consumer.load(std::memory_order_acquire);
}

int Handoff_Waiting(void)
{
    return s_Box32.count.load(std::memory_order_acquire) != 0 || s_Box64.count.load(std::memory_order_acquire) != 0;
}
