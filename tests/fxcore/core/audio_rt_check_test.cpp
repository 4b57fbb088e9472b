// The audio thread's period allocates nothing, takes no lock and makes no
// system call outside the ALSA calls. This program replaces the allocator,
// the mutex and the usual system-call wrappers with counting versions that
// count only on a thread that is armed.
#include "audio_check.h"
#include "support/board_fixture.h"

#include "fxcore/core/alsa.h"
#include "fxcore/core/audio_process.h"
#include "fxcore/core/ble_fifo.h"
#include "fxcore/core/engine.h"
#include "fxcore/core/engine_gains.h"
#include "fxcore/core/fx_unit.h"
#include "fxcore/core/handoff.h"
#include "fxcore/core/output.h"
#include "fxcore/core/smooth.h"
#include "fxcore/core/usb_audio_bridge.h"
#include "fxcore/net/ble_task.h"
#include "platform/usb_peer/usb_peer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <vector>
#include <chrono>
#include <dlfcn.h>
#include <poll.h>
#include <pthread.h>
#include <thread>
#include <time.h>
#include <unistd.h>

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

void Reset()
{
    s_Allocs.store(0);
    s_Locks.store(0);
    s_Calls.store(0);
}

TEST(AudioRtCheck, PeriodBodyAllocatesLocksAndCallsNothing)
{
    Engine_Reset();
    EngineGains_Init();
    *Engine_GetOutputGainPtr(0) = INT32_MAX;
    // Ramps running through the period, as after a parameter change.
    Smooth_Enable();
    Smooth_FloatTime(&g_EngineGains[kGainPatch], 0.5f, 768.0f, 0);
    Smooth_IntTime(Engine_GetOutputGainPtr(1), INT32_MAX, 240, 0);
    for (int n = 0; n < 128; ++n)
        g_AlsaXfer[0][n] = (n * 7919) << 16;
    Reset();
    t_Armed = true;
    for (int p = 0; p < 200; ++p)
        AudioProcess_RunPeriod();
    t_Armed = false;
    Smooth_Disable();
    EXPECT_EQ(s_Allocs.load(), 0);
    EXPECT_EQ(s_Locks.load(), 0);
    EXPECT_EQ(s_Calls.load(), 0);
    // The counters see what they are to see.
    t_Armed = true;
    void* p = malloc(16);
    free(p);
    t_Armed = false;
    EXPECT_EQ(s_Allocs.load(), 2);
}

std::atomic<int> s_Periods{0};
std::atomic<bool> s_ArmAudio{false};

// A unit in the chain: arms the audio thread while the test wants it.
void ArmingUnit(FxUnitCtx*, FxHostApi*)
{
    t_Armed = s_ArmAudio.load(std::memory_order_relaxed);
    if (t_Armed)
        s_Periods.fetch_add(1, std::memory_order_relaxed);
}

TEST(AudioRtCheck, RunningLoopAllocatesAndLocksNothing)
{
    // ALSA's own handle lock off: what is counted is the engine's and the card's.
    setenv("LIBASOUND_THREAD_SAFE", "0", 1);
    TestBoard board("--codec-plugin " + std::string(FX_CODEC_PLUGIN));
    setenv("FX_SIM_INPUT", "", 1);
    unsetenv("FX_SIM_OUTPUT");
    int allocs = 0, locks = 0, periods = 0;
    // A run in which this computer did not keep the thread in time recovers
    // the streams (the card's own locks): it is made again.
    for (int attempt = 0; attempt < 3; ++attempt) {
        Engine_Reset();
        EngineGains_Init();
        Engine_SetUnitProcess(3, ArmingUnit);
        g_AudioRun.store(1);
        testing::internal::CaptureStderr();
        pthread_t audio;
        ASSERT_TRUE(audio_model::StartFifoThread(&audio, AudioProcess_Thread));
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        Engine_ClearDirectWrites();
        Smooth_Enable();
        Reset();
        s_Periods.store(0);
        s_ArmAudio.store(true);
        Output_FadeIn();  // ramps and a hand-off while armed
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        s_ArmAudio.store(false);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        allocs = s_Allocs.load();
        locks = s_Locks.load();
        periods = s_Periods.load();
        AudioProcess_Stop();
        pthread_join(audio, nullptr);
        Engine_SetDirectWrites();
        Smooth_Disable();
        const std::string err = testing::internal::GetCapturedStderr();
        if (err.find(" at frame ") == std::string::npos)
            break;
        std::printf("attempt %d: the thread missed its time; again\n%s", attempt, err.c_str());
    }
    unsetenv("FX_SIM_INPUT");
    EXPECT_GT(periods, 100);
    EXPECT_EQ(allocs, 0);
    EXPECT_EQ(locks, 0);
}

// Both feeds active: the Bluetooth FIFO holding blocks (then running
// empty), ring A with USB playback (then dry), ring B taking the record
// signal (then full).
TEST(AudioRtCheck, PeriodBodyWithBothFeedsAllocatesLocksAndCallsNothing)
{
    TestBoard board;
    UsbPeer peer;
    ASSERT_EQ(UsbPeer_Map(&peer), 0);
    UsbPeer_Init(&peer);
    UsbPeer_SetFlags(&peer, kUsbAudioFlagRingA | kUsbAudioFlagRingB);
    ASSERT_EQ(UsbAudioBridge_Open(), 0);
    Engine_Reset();
    EngineGains_Init();
    *Engine_GetOutputGainPtr(0) = INT32_MAX;
    BleFifo_ResetProducer();
    BleFifo_Consume();
    int32_t frames[2 * 512];
    for (int i = 0; i < 2 * 512; ++i)
        frames[i] = (i * 7919) << 16;
    for (int b = 0; b < 100; ++b)
        BleFifo_Push(frames);
    UsbAudioBridge_Read(frames, 0);  // the generation is seen
    ASSERT_EQ(UsbPeer_WritePlay(&peer, frames, 512), 512u);
    Reset();
    t_Armed = true;
    for (int p = 0; p < 200; ++p)
        AudioProcess_RunPeriod();
    t_Armed = false;
    EXPECT_EQ(s_Allocs.load(), 0);
    EXPECT_EQ(s_Locks.load(), 0);
    EXPECT_EQ(s_Calls.load(), 0);
    BleFifoState st;
    BleFifo_GetState(&st);
    EXPECT_EQ(st.write, st.read);  // every block was taken
    EXPECT_EQ(UsbPeer_FillA(&peer), 0u);
    EXPECT_EQ(peer.shm->ringB.write - peer.shm->ringB.read, 512u);
    UsbAudioBridge_Close();
    UsbPeer_Unmap(&peer);
}

TEST(AudioRtCheck, RunningLoopWithBothFeedsAllocatesAndLocksNothing)
{
    setenv("LIBASOUND_THREAD_SAFE", "0", 1);
    TestBoard board("--codec-plugin " + std::string(FX_CODEC_PLUGIN));
    setenv("FX_SIM_INPUT", "", 1);
    unsetenv("FX_SIM_OUTPUT");
    // The phone streams noise; the panel plays into ring A and records ring B.
    std::vector<double> noise = audio_model::Noise(48000, 0.1);
    ASSERT_TRUE(audio_model::WriteWav(board.root() + "/phone.wav", noise, 2, 32));
    setenv("FX_SIM_BT_INPUT", (board.root() + "/phone.wav").c_str(), 1);
    UsbPeer peer;
    ASSERT_EQ(UsbPeer_Map(&peer), 0);
    UsbPeer_Init(&peer);
    UsbPeer_Prefill(&peer);
    UsbPeer_SetFlags(&peer, kUsbAudioFlagRingA | kUsbAudioFlagRingB);
    std::atomic<bool> quit{false};
    std::thread panel([&] {
        int32_t block[2 * kUsbPeerBlock] = {};
        while (!quit.load()) {
            if (UsbPeer_FillA(&peer) < 256)
                UsbPeer_WritePlay(&peer, block, kUsbPeerBlock);
            while (UsbPeer_ReadRec(&peer, block, kUsbPeerBlock) == kUsbPeerBlock) {
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    int allocs = 0, locks = 0, periods = 0;
    uint32_t taken = 0, usbRead = 0;
    for (int attempt = 0; attempt < 3; ++attempt) {
        Engine_Reset();
        EngineGains_Init();
        Engine_SetUnitProcess(3, ArmingUnit);
        g_AudioRun.store(1);
        testing::internal::CaptureStderr();
        testing::internal::CaptureStdout();
        pthread_t audio;
        ASSERT_TRUE(audio_model::StartFifoThread(&audio, AudioProcess_Thread));
        BleTask_StartAudioCapture();
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        Engine_ClearDirectWrites();
        Smooth_Enable();
        BleFifoState st0, st1;
        BleFifo_GetState(&st0);
        const uint32_t usb0 = UsbAudioShm_Load(&peer.shm->ringA.read);
        Reset();
        s_Periods.store(0);
        s_ArmAudio.store(true);
        Output_FadeIn();
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        s_ArmAudio.store(false);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        allocs = s_Allocs.load();
        locks = s_Locks.load();
        periods = s_Periods.load();
        BleFifo_GetState(&st1);
        taken = st1.read - st0.read;
        usbRead = UsbAudioShm_Load(&peer.shm->ringA.read) - usb0;
        BleFifo_Stop();
        BleTask_JoinAudioCapture();
        AudioProcess_Stop();
        pthread_join(audio, nullptr);
        Engine_SetDirectWrites();
        Smooth_Disable();
        testing::internal::GetCapturedStdout();
        const std::string err = testing::internal::GetCapturedStderr();
        if (err.find("hw:1,") == std::string::npos || err.find(" at frame ") == std::string::npos)
            break;
        std::printf("attempt %d: the thread missed its time; again\n%s", attempt, err.c_str());
    }
    quit.store(true);
    panel.join();
    UsbPeer_Unmap(&peer);
    unsetenv("FX_SIM_INPUT");
    unsetenv("FX_SIM_BT_INPUT");
    EXPECT_GT(periods, 100);
    EXPECT_GT(taken, 100u) << "the Bluetooth feed was not playing";
    EXPECT_GT(usbRead, 100u * 64) << "ring A was not read";
    EXPECT_EQ(allocs, 0);
    EXPECT_EQ(locks, 0);
}

}  // namespace
