// Four waiting notifications, first in first out, sent one at a time by a
// detached worker that lives for the rest of the process.
#include "fxcore/net/ble/ble_connect_queue.h"

#include "fxcore/net/ble/ble_task.h"

#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <pthread.h>

namespace {

constexpr int kSlots = 4;
constexpr uint16_t kSlotBytes = 64;

struct Entry {
    uint8_t data[kSlotBytes];
    uint16_t length;
};

// Never destroyed: the worker still waits on it when the process ends.
struct Queue {
    std::mutex lock;
    std::condition_variable wake;
    Entry slots[kSlots];
    // head is the index of the oldest entry and count how many wait, so the next free slot is
    // (head + count) % kSlots: with head 3 and count 2 that is slot 1.
    int head = 0, count = 0;
};
Queue& s_Q = *new Queue;
std::once_flag s_Once;
bool s_WorkerOk = false;

void* s_Worker(void*)
{
    for (;;) {
        Entry e;
        {
            std::unique_lock<std::mutex> g(s_Q.lock);
            s_Q.wake.wait(g, [] { return s_Q.count > 0; });
            // The entry is copied out and its slot freed under the lock, but sent after the lock
            // is released. Sending can wait seconds for the chip's status, and a caller that
            // queues must not wait with it.
            e = s_Q.slots[s_Q.head];
            s_Q.head = (s_Q.head + 1) % kSlots;
            --s_Q.count;
        }
        if (BleTask_LucNotify(e.data, e.length) != 0)
            std::printf("[BleTask] LUC notify failed (msg 0x%02X)\n", e.length ? e.data[0] : 0);
    }
    return nullptr;
}

void s_StartWorker()
{
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    pthread_t t;
    int rc = pthread_create(&t, &attr, s_Worker, nullptr);
    pthread_attr_destroy(&attr);
    if (rc != 0) {
        std::fprintf(stderr, "pthread_create(luc post): %s\n", std::strerror(rc));
        return;
    }
    pthread_setname_np(t, "LucPost");
    s_WorkerOk = true;
}

}  // namespace

int BleConnect_QueueNotify(const uint8_t* data, uint16_t length)
{
    if (length > kSlotBytes || (!data && length > 0))
        return -1;
    // The worker gets one start attempt per process. If that fails, s_WorkerOk stays false and
    // each later call returns -1.
    std::call_once(s_Once, s_StartWorker);
    if (!s_WorkerOk)
        return -1;
    {
        std::lock_guard<std::mutex> g(s_Q.lock);
        // A full queue drops the new notification and keeps the four already waiting, so their
        // order is unchanged.
        if (s_Q.count == kSlots) {
            std::printf("[BleTask] LUC notify queue full\n");
            return -1;
        }
        Entry& e = s_Q.slots[(s_Q.head + s_Q.count) % kSlots];
        if (length)
            std::memcpy(e.data, data, length);
        e.length = length;
        ++s_Q.count;
    }
    s_Q.wake.notify_one();
    return 0;
}
