// Counting versions of the allocator, the mutex and the usual system-call
// wrappers; each forwards to the C library's own.
#include "rt_check.h"

#include <atomic>
#include <dlfcn.h>
#include <poll.h>
#include <pthread.h>
#include <time.h>
#include <unistd.h>

extern "C" {
// The allocator wrappers forward to these glibc names instead of using Next, because dlsym may
// itself allocate and would then come back into the malloc defined below.
void* __libc_malloc(size_t);
void* __libc_calloc(size_t, size_t);
void* __libc_realloc(void*, size_t);
void __libc_free(void*);
void* __libc_memalign(size_t, size_t);
}

namespace {
// Kept per thread, so work done by the test framework or by helper threads stays out of the totals
// while one thread is being watched.
thread_local bool t_Armed = false;
// The totals are shared by all armed threads, hence atomic. Relaxed increments suffice because
// they order no other data.
std::atomic<int> s_Allocs{0}, s_Locks{0}, s_Calls{0};

inline void CountAlloc()
{
    if (t_Armed)
        s_Allocs.fetch_add(1, std::memory_order_relaxed);
}
inline void CountCall()
{
    if (t_Armed)
        s_Calls.fetch_add(1, std::memory_order_relaxed);
}
template <typename F>
F Next(const char* name)
{
    // RTLD_NEXT searches the objects loaded after this one and so finds the C library's function.
    // Calling it by its plain name would return to the wrapper and recurse without end.
    return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}
}  // namespace

namespace rt_check {

void SetArmed(bool on)
{
    t_Armed = on;
}

void Reset()
{
    s_Allocs.store(0);
    s_Locks.store(0);
    s_Calls.store(0);
}

int Allocs()
{
    return s_Allocs.load();
}

int Locks()
{
    return s_Locks.load();
}

int Calls()
{
    return s_Calls.load();
}

}  // namespace rt_check

extern "C" {
void* malloc(size_t n)
{
    CountAlloc();
    return __libc_malloc(n);
}
void* calloc(size_t a, size_t b)
{
    CountAlloc();
    return __libc_calloc(a, b);
}
void* realloc(void* p, size_t n)
{
    CountAlloc();
    return __libc_realloc(p, n);
}
void free(void* p)
{
    // Freeing null does nothing, so it is not counted.
    if (p)
        CountAlloc();
    __libc_free(p);
}
int posix_memalign(void** out, size_t align, size_t n)
{
    CountAlloc();
    *out = __libc_memalign(align, n);
    // This call reports failure by its return value: 0 when memory was obtained, otherwise 12,
    // which is ENOMEM on Linux.
    return *out ? 0 : 12;
}
void* aligned_alloc(size_t align, size_t n)
{
    CountAlloc();
    return __libc_memalign(align, n);
}
int pthread_mutex_lock(pthread_mutex_t* m)
{
    if (t_Armed)
        s_Locks.fetch_add(1, std::memory_order_relaxed);
    // Looked up on the first call and kept for later ones.
    static auto real = Next<int (*)(pthread_mutex_t*)>("pthread_mutex_lock");
    return real(m);
}
int pthread_mutex_trylock(pthread_mutex_t* m)
{
    // An attempt counts whether or not it gets the mutex.
    if (t_Armed)
        s_Locks.fetch_add(1, std::memory_order_relaxed);
    static auto real = Next<int (*)(pthread_mutex_t*)>("pthread_mutex_trylock");
    return real(m);
}
ssize_t write(int fd, const void* b, size_t n)
{
    // Only calls made through this symbol are seen; glibc's internal writes, such as a stdio
    // flush, bypass it.
    CountCall();
    static auto real = Next<ssize_t (*)(int, const void*, size_t)>("write");
    return real(fd, b, n);
}
ssize_t read(int fd, void* b, size_t n)
{
    CountCall();
    static auto real = Next<ssize_t (*)(int, void*, size_t)>("read");
    return real(fd, b, n);
}
int nanosleep(const struct timespec* a, struct timespec* b)
{
    CountCall();
    static auto real = Next<int (*)(const struct timespec*, struct timespec*)>("nanosleep");
    return real(a, b);
}
int clock_nanosleep(clockid_t c, int f, const struct timespec* a, struct timespec* b)
{
    CountCall();
    static auto real = Next<int (*)(clockid_t, int, const struct timespec*, struct timespec*)>("clock_nanosleep");
    return real(c, f, a, b);
}
int usleep(useconds_t us)
{
    CountCall();
    static auto real = Next<int (*)(useconds_t)>("usleep");
    return real(us);
}
int poll(struct pollfd* p, nfds_t n, int t)
{
    CountCall();
    static auto real = Next<int (*)(struct pollfd*, nfds_t, int)>("poll");
    return real(p, n, t);
}
int sched_yield(void)
{
    CountCall();
    static auto real = Next<int (*)(void)>("sched_yield");
    return real();
}
}
