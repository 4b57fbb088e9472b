// The chain edit lock.
#include "fxcore/chain/abi/fx_edit_lock.h"

#include <atomic>
#include <cstdio>
#include <ctime>
#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

// Provides one process-wide recursive lock and records its holder, so that a long wait can name
// who is in the way. Taking the lock polls once a millisecond; the outermost lock stores name and
// thread id, and the matching unlock clears them. The records are atomics that can be read without
// the lock, but each is read alone, so name and id may briefly belong to different holders.
pthread_mutex_t s_Mutex;
pthread_once_t s_Once = PTHREAD_ONCE_INIT;
std::atomic<uint32_t> s_Depth{0};
std::atomic<const char*> s_Holder{"none"};
std::atomic<unsigned long> s_HolderTid{0};

void Create(void)
{
    pthread_mutexattr_t a;
    pthread_mutexattr_init(&a);
    pthread_mutexattr_settype(&a, PTHREAD_MUTEX_RECURSIVE);
    pthread_mutexattr_setprotocol(&a, PTHREAD_PRIO_INHERIT);
    if (pthread_mutex_init(&s_Mutex, &a) != 0) {
        // Without priority inheritance (not offered everywhere) the lock still works.
        pthread_mutexattr_setprotocol(&a, PTHREAD_PRIO_NONE);
        pthread_mutex_init(&s_Mutex, &a);
    }
    pthread_mutexattr_destroy(&a);
}

// Created before main, so no thread can meet it missing.
struct Creator {
    Creator() { pthread_once(&s_Once, Create); }
} s_Creator;

int64_t NowMs(void)
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

unsigned long SelfTid(void)
{
    return static_cast<unsigned long>(syscall(SYS_gettid));
}

}  // namespace

void FxEditLock_Init(void)
{
    pthread_once(&s_Once, Create);
}

void FxEditLock_Lock(const char* holder)
{
    // Repeated here because a static constructor elsewhere may take the lock before s_Creator has
    // run.
    pthread_once(&s_Once, Create);
    if (!holder)
        holder = "unknown";
    const int64_t start = NowMs();
    bool warned = false;
    while (pthread_mutex_trylock(&s_Mutex) != 0) {
        usleep(1000);
        const int64_t waited = NowMs() - start;
        // Warns once per wait, from 500 ms on; the loop then keeps trying without a limit.
        if (!warned && waited >= 500) {
            warned = true;
            std::printf("[FxEditLock] WARNING: [%s] が Lock待ち %ldms 超過 - 保持中: [%s] tid=%lu\n", holder,
                        static_cast<long>(waited), s_Holder.load(std::memory_order_relaxed),
                        s_HolderTid.load(std::memory_order_relaxed));
            std::fflush(stdout);
        }
    }
    // Only the step from 0 to 1 records a holder, so nested locks keep the outermost name. Just
    // the pointer is stored: the text must outlive the lock, as a literal does.
    if (s_Depth.fetch_add(1, std::memory_order_relaxed) == 0) {
        s_HolderTid.store(SelfTid(), std::memory_order_relaxed);
        s_Holder.store(holder, std::memory_order_relaxed);
    }
}

void FxEditLock_LockUnknown(void)
{
    FxEditLock_Lock("unknown");
}

void FxEditLock_Unlock(void)
{
    if (s_Depth.load(std::memory_order_relaxed) == 0)
        return;
    // Cleared while the mutex is still held; after the release this could wipe out the next
    // holder's entry.
    if (s_Depth.fetch_sub(1, std::memory_order_relaxed) == 1) {
        s_Holder.store("none", std::memory_order_relaxed);
        s_HolderTid.store(0, std::memory_order_relaxed);
    }
    pthread_mutex_unlock(&s_Mutex);
}

const char* FxEditLock_GetHolder(void)
{
    return s_Holder.load(std::memory_order_relaxed);
}

unsigned long FxEditLock_GetHolderTid(void)
{
    return s_HolderTid.load(std::memory_order_relaxed);
}

uint32_t FxEditLock_GetDepth(void)
{
    return s_Depth.load(std::memory_order_relaxed);
}
