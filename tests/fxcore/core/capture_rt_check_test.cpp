// The capture period allocates nothing, takes no lock and makes no system
// call: the audio thread's period loop in capture mode (recording with ramps
// running, to its end, and looping the test program), with the allocator,
// the mutex and the usual system-call wrappers replaced by counting versions
// that count only on an armed thread.
#include "fxcore/core/alsa.h"
#include "fxcore/core/audio_process.h"
#include "fxcore/core/cap_sig.h"
#include "fxcore/core/capture.h"
#include "fxcore/core/capture_testing.h"
#include "fxcore/core/engine.h"
#include "fxcore/core/smooth.h"
#include "support/board_fixture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <dlfcn.h>
#include <poll.h>
#include <pthread.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>
#include <vector>

extern "C" {
void* __libc_malloc(size_t);
void* __libc_calloc(size_t, size_t);
void* __libc_realloc(void*, size_t);
void __libc_free(void*);
void* __libc_memalign(size_t, size_t);
}

namespace {
thread_local bool t_Armed = false;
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
    return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}
}  // namespace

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
    if (p)
        CountAlloc();
    __libc_free(p);
}
int posix_memalign(void** out, size_t align, size_t n)
{
    CountAlloc();
    *out = __libc_memalign(align, n);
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
    static auto real = Next<int (*)(pthread_mutex_t*)>("pthread_mutex_lock");
    return real(m);
}
int pthread_mutex_trylock(pthread_mutex_t* m)
{
    if (t_Armed)
        s_Locks.fetch_add(1, std::memory_order_relaxed);
    static auto real = Next<int (*)(pthread_mutex_t*)>("pthread_mutex_trylock");
    return real(m);
}
ssize_t write(int fd, const void* b, size_t n)
{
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

namespace {

TEST(CaptureRtCheck, CapturePeriodsAllocateLockAndCallNothing)
{
    TestBoard board("", false);
    for (const char* d : {"/usr", "/usr/local", "/usr/local/R382"})
        mkdir(board.path(d).c_str(), 0755);
    Engine_Reset();
    Capture_Enter();  // smoothing off: the fades are direct writes, and no period runs here
    ASSERT_TRUE(Capture_IsModeOn());
    Capture_StopNotifier();
    std::vector<int16_t> file(64 * 150 + 17, 1200);
    CapSig_SetFile(file.data(), static_cast<uint32_t>(file.size()));
    Smooth_Enable();
    Capture_StartPlay(0, 1);
    Capture_SetLevel(80);  // a ramp running through the periods
    for (int n = 0; n < 128; ++n)
        g_AlsaXfer[1][n] = (n * 7919) << 16;
    s_Allocs = 0;
    s_Locks = 0;
    s_Calls = 0;
    t_Armed = true;
    for (int p = 0; p < 200; ++p)  // to the end of the recording and past it
        AudioProcess_RunPeriod();
    t_Armed = false;
    EXPECT_EQ(Capture_GetState(), 0u);
    EXPECT_EQ(Capture_GetDoneFlag(), 1u);
    Capture_StartPlay(3, 0);
    t_Armed = true;
    for (int p = 0; p < 4000; ++p)  // the program loops once
        AudioProcess_RunPeriod();
    t_Armed = false;
    EXPECT_EQ(Capture_GetState(), 1u);
    Smooth_Disable();
    EXPECT_EQ(s_Allocs.load(), 0);
    EXPECT_EQ(s_Locks.load(), 0);
    EXPECT_EQ(s_Calls.load(), 0);
    t_Armed = true;
    void* p = malloc(16);
    free(p);
    t_Armed = false;
    EXPECT_EQ(s_Allocs.load(), 2);
    Capture_ForceState(0);
    Capture_Exit();
    CapSig_SetFile(nullptr, 0);
}

}  // namespace
