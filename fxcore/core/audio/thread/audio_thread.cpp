// The audio thread: its start, its join and its restart.
#include "fxcore/core/audio/thread/audio_thread.h"

#include "fxcore/core/audio/thread/audio_process.h"
#include "fxcore/core/audio/engine/output.h"
#include "fxcore/core/base/port.h"
#include "platform/rt/rt_sched.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <pthread.h>

namespace {
// Owns the life of the audio thread: AudioThread_Start creates it, AudioThread_Join waits for it,
// and Close and Restart build on these two. Join does not end the loop; g_AudioRun must have been
// cleared before, by AudioProcess_Stop or AudioThread_Close.
pthread_t s_AudioThread;
// Stays 1 after a timed-out join, so a later call can try again.
std::atomic<int> s_AudioStarted{0};
}  // namespace

int AudioThread_Start(void)
{
    pthread_attr_t attr;
    if (pthread_attr_init(&attr) != 0) {
        std::perror("pthread_attr_init");
        return -1;
    }
    // The pthread calls return their error and leave errno alone, so it is assigned for perror.
    // Without explicit scheduling the thread would inherit its creator's policy and ignore the two
    // settings below.
    if ((errno = pthread_attr_setinheritsched(&attr, PTHREAD_EXPLICIT_SCHED)) != 0)
        std::perror("pthread_attr_setinheritsched");
    if ((errno = pthread_attr_setschedpolicy(&attr, SCHED_FIFO)) != 0)
        std::perror("pthread_attr_setschedpolicy");
    struct sched_param sp = {};
    sp.sched_priority = 80;
    if ((errno = pthread_attr_setschedparam(&attr, &sp)) != 0)
        std::perror("pthread_attr_setschedparam");
    int rc = pthread_create(&s_AudioThread, &attr, AudioProcess_Thread, nullptr);
    // EPERM means real-time scheduling was refused; creation is tried once more if
    // RtSched_FifoRefused returns 0.
    if (rc == EPERM && RtSched_FifoRefused(&attr) == 0)
        rc = pthread_create(&s_AudioThread, &attr, AudioProcess_Thread, nullptr);
    pthread_attr_destroy(&attr);
    if (rc != 0) {
        errno = rc;
        std::perror("pthread_create");
        std::printf("[Error] スレッド作成に失敗しました。root権限で実行していますか？\n");
        return -1;
    }
    s_AudioStarted.store(1);
    std::printf("[Main] オーディオ処理スレッドをリアルタイム優先度(FIFO:80)で起動しました。\n");
    return 0;
}

int AudioThread_Join(void)
{
    if (!s_AudioStarted.load())
        return 1;
    std::printf("[System] Audioスレッドの終了を待機中...\n");
    struct timespec deadline;
    // pthread_timedjoin_np takes an absolute CLOCK_REALTIME time, not a duration.
    if (clock_gettime(CLOCK_REALTIME, &deadline) != 0) {
        std::perror("clock_gettime");
        return 0;
    }
    deadline.tv_sec += 2;
    if (pthread_timedjoin_np(s_AudioThread, nullptr, &deadline) != 0) {
        std::printf("[System] Audioスレッドの終了待ちがタイムアウトしました。続行します\n");
        return 0;
    }
    s_AudioStarted.store(0);
    return 1;
}

void AudioThread_Close(void)
{
    if (!s_AudioStarted.load())
        return;
    Output_FadeOut();
    g_AudioRun.store(0);
    AudioThread_Join();
}

int AudioThread_Restart(void)
{
    if (!AudioThread_Join())
        return -1;
    // Set only after the join, or the old loop could carry on, and before the start, because the
    // new loop tests it first.
    g_AudioRun.store(1);
    if (AudioThread_Start() != 0)
        return -1;
    // Undoes the Port_Set(1, 0) of AudioProcess_Stop before the fade-in.
    Port_Set(1, 1);
    Output_FadeIn();
    return 0;
}
