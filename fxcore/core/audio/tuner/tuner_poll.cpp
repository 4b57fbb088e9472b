// The poller of tuner mode.
#include "fxcore/core/audio/tuner/tuner_poll.h"

#include "fxcore/core/audio/tuner/tuner_mode.h"
#include "fxcore/core/base/notify.h"

#include <atomic>
#include <cstring>
#include <pthread.h>
#include <unistd.h>

namespace {

// Runs one thread that updates the tuner analysis about every 40 ms and notifies the panel when
// the 16-byte reading differs from the last one sent. The run flag ends the loop and also tells
// start and stop whether there is work to do, so stop clears it before joining.
std::atomic<uint32_t> s_PollRun{0};
bool s_PollStarted = false;  // a thread to join (setter threads are serialised)
pthread_t s_Poller;
uint64_t s_LastSent[2];

}  // namespace

void* TunerPoll_Thread(void*)
{
    // The tool is fetched once: one set later is not used until the thread starts again.
    const TunerModeTool* tool = TunerMode_GetTool();
    if (tool) {
        tool->buildNoteTable();
        tool->reset();
    }
    // A first reading of all zeros equals this cleared state and is not sent.
    std::memset(s_LastSent, 0, sizeof s_LastSent);
    while (s_PollRun.load(std::memory_order_acquire)) {
        usleep(40000);
        if (!tool)
            continue;
        tool->update();
        uint8_t reading[kTunerResultBytes];
        tool->copyResult(reading);
        uint64_t words[2];
        std::memcpy(words, reading, sizeof words);
        if (words[0] != s_LastSent[0] || words[1] != s_LastSent[1]) {
            s_LastSent[0] = words[0];
            s_LastSent[1] = words[1];
            Notify_TunerResult(reading);
        }
    }
    return nullptr;
}

uint32_t TunerPoll_IsRunning(void)
{
    return s_PollRun.load();
}

void TunerPoll_Start(void)
{
    if (s_PollRun.load())
        return;
    s_PollRun.store(1, std::memory_order_release);
    s_PollStarted = pthread_create(&s_Poller, nullptr, TunerPoll_Thread, nullptr) == 0;
}

void TunerPoll_Stop(void)
{
    if (!s_PollRun.load())
        return;
    s_PollRun.store(0, std::memory_order_release);
    if (s_PollStarted)
        pthread_join(s_Poller, nullptr);
    s_PollStarted = false;
}
