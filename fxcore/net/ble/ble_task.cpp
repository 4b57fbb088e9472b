// Start and end of the Bluetooth audio thread.
#include "fxcore/net/ble/ble_task.h"

#include "fxcore/core/audio/thread/ble_fifo.h"
#include "platform/rt/rt_sched.h"

#include <cerrno>
#include <cstdio>
#include <pthread.h>
#include <time.h>

namespace {

pthread_t s_AudioThread;
bool s_AudioStarted = false;

}  // namespace

void BleTask_StartAudioCapture(void)
{
    BleFifo_Start();
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    // An attribute that cannot be set is reported; the thread is still made.
    if ((errno = pthread_attr_setinheritsched(&attr, PTHREAD_EXPLICIT_SCHED)) != 0)
        std::perror("pthread_attr_setinheritsched");
    // The pthread calls return their error and do not set errno; it is stored there so that perror
    // can print it.
    if ((errno = pthread_attr_setschedpolicy(&attr, SCHED_FIFO)) != 0)
        std::perror("pthread_attr_setschedpolicy");
    struct sched_param sp = {};
    sp.sched_priority = 79;
    if ((errno = pthread_attr_setschedparam(&attr, &sp)) != 0)
        std::perror("pthread_attr_setschedparam");
    // Only EPERM, a refused real-time priority, leads to a second attempt, and only when
    // RtSched_FifoRefused returns 0 for these attributes. They must therefore stay alive until
    // after it.
    int rc = pthread_create(&s_AudioThread, &attr, BleFifo_Thread, nullptr);
    if (rc == EPERM && RtSched_FifoRefused(&attr) == 0)
        rc = pthread_create(&s_AudioThread, &attr, BleFifo_Thread, nullptr);
    pthread_attr_destroy(&attr);
    if (rc != 0) {
        errno = rc;
        std::perror("pthread_create");
        std::printf("[Error] BLEオーディオスレッド作成に失敗しました。root権限で実行していますか？\n");
        return;
    }
    s_AudioStarted = true;
    std::printf("[Main] BLEオーディオ処理スレッドをリアルタイム優先度(FIFO:79)で起動しました。\n");
}

void BleTask_JoinAudioCapture(void)
{
    if (!s_AudioStarted)
        return;
    pthread_join(s_AudioThread, nullptr);
    // A thread may be joined only once, so the flag is cleared as soon as the join is done.
    s_AudioStarted = false;
}

void BleTask_StopAudioCapture(void)
{
    if (!s_AudioStarted)
        return;
    BleFifo_Stop();
    struct timespec deadline;
    clock_gettime(CLOCK_REALTIME, &deadline);
    // pthread_timedjoin_np takes an absolute CLOCK_REALTIME time, hence now plus two seconds.
    deadline.tv_sec += 2;
    if (pthread_timedjoin_np(s_AudioThread, nullptr, &deadline) != 0) {
        // The flag stays set after a time-out, so a later join or stop still finds the thread.
        std::printf("[BleTask] %s の終了待ちがタイムアウトしました。続行します\n", "BleAudio");
        return;
    }
    s_AudioStarted = false;
}
