// Tuner mode and its poller.
#include "fxcore/core/audio/tuner/tuner_mode.h"
#include "fxcore/core/base/notify.h"

#include "fxcore/core/audio/engine/engine_gains.h"
#include "fxcore/core/audio/engine/mute.h"
#include "fxcore/core/audio/engine/routing.h"

#include <atomic>
#include <cstring>
#include <pthread.h>
#include <unistd.h>

namespace {

std::atomic<uint32_t> s_TunerOutput{0};
std::atomic<uint32_t> s_PollRun{0};
bool s_PollStarted = false;  // a thread to join (setter threads are serialised)
pthread_t s_Poller;
uint64_t s_LastSent[2];
std::atomic<const TunerModeTool*> s_Tool{nullptr};

const TunerModeTool* Tool(void)
{
    return s_Tool.load(std::memory_order_acquire);
}

void ApplyOutputChoice(void)
{
    if (s_TunerOutput.load() == 1)
        EngineGains_MuteAll();
    else
        EngineGains_MuteToBypass();
}

}  // namespace

void* TunerPoll_Thread(void*)
{
    const TunerModeTool* tool = Tool();
    if (tool) {
        tool->buildNoteTable();
        tool->reset();
    }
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

void System_SetTunerOutputSetting(uint32_t value)
{
    s_TunerOutput.store(value);
}

void System_SetTunerMode(uint32_t on)
{
    if (on) {
        Routing_SetTunerBypass(1);
        TunerMode_SetFlag(1);
        ApplyOutputChoice();
        if (!s_PollRun.load()) {
            s_PollRun.store(1, std::memory_order_release);
            s_PollStarted = pthread_create(&s_Poller, nullptr, TunerPoll_Thread, nullptr) == 0;
        }
        return;
    }
    Routing_SetTunerBypass(0);
    TunerMode_SetFlag(0);
    // The all-bypass state recorded meanwhile stays in force.
    if (Mute_IsOn())
        EngineGains_MuteToBypass();
    else
        EngineGains_UnmuteFromBypass();
    if (s_PollRun.load()) {
        s_PollRun.store(0, std::memory_order_release);
        if (s_PollStarted)
            pthread_join(s_Poller, nullptr);
        s_PollStarted = false;
    }
    if (const TunerModeTool* tool = Tool())
        tool->reset();
}

void System_ApplyTunerMute(void)
{
    ApplyOutputChoice();
}

TunerResult* System_GetTunerResult(void)
{
    const TunerModeTool* tool = Tool();
    return tool ? tool->result() : nullptr;
}

void TunerMode_SetTool(const TunerModeTool* tool)
{
    s_Tool.store(tool, std::memory_order_release);
}
