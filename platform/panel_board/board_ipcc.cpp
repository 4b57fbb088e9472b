/*
 * Tracks for each mailbox channel whether it is filled, active and already handed out, and raises
 * the receive interrupt when a filled, active channel has not been handed out. A message goes from
 * BoardIpcc_Fill through the interrupt to BoardIpcc_TakeSignalled, and BoardIpcc_Ack frees the
 * channel again. A host thread polls the remoteproc state and turns a stop into a fill of the stop
 * channel.
 */
#include "platform/panel_board/board_ipcc.h"

#include "platform/board/board_path.h"
#include "platform/freertos/sim_kernel.h"
#include "platform/panel_board/panel_board.h"
#include "platform/stm32hal/stm32hal.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

namespace {

bool s_Filled[kBoardIpccChannels];
bool s_Active[kBoardIpccChannels];
bool s_HandedOut[kBoardIpccChannels];
std::atomic<bool> s_Watch{false};
std::thread s_Watcher;

// One interrupt is enough for several ready channels, since BoardIpcc_TakeSignalled collects them
// together.
void Raise(void)
{
    for (uint32_t ch = 0; ch < kBoardIpccChannels; ch++) {
        if (s_Filled[ch] && s_Active[ch] && !s_HandedOut[ch]) {
            SimKernel_RaiseIrq(kIpccRxLine);
            return;
        }
    }
}

void FillStop(void*)
{
    BoardIpcc_Fill(kBoardIpccStopChannel);
}

void WatchMain(void)
{
    BoardPath state("/sys/class/remoteproc/remoteproc0/state");
    bool seen = false;
    while (s_Watch.load()) {
        char buf[32] = {};
        if (FILE* f = std::fopen(state.c_str(), "r")) {
            if (!std::fgets(buf, sizeof buf, f))
                buf[0] = 0;
            std::fclose(f);
        }
        // Only four characters are compared, so a trailing newline does not matter; a file that
        // cannot be read leaves the buffer empty and counts as no stop.
        const bool stop = std::strncmp(buf, "stop", 4) == 0;
        // Fires once per stop: the state must read as something else before another stop counts.
        if (stop && !seen) {
            // The channel flags belong to the kernel's token, so this thread hands the fill to the
            // kernel.
            SimKernel_Call(FillStop, nullptr);
            PanelBoard_Log("panel_board", "remoteproc stop");  // the stop channel filled
        }
        seen = stop;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

}  // namespace

void BoardIpcc_Reset(void)
{
    std::memset(s_Filled, 0, sizeof s_Filled);
    std::memset(s_Active, 0, sizeof s_Active);
    std::memset(s_HandedOut, 0, sizeof s_HandedOut);
}

void BoardIpcc_WatchRemoteproc(void)
{
    // The exchange lets only the first call start a thread; assigning over a running std::thread
    // would end the process.
    if (s_Watch.exchange(true))
        return;
    s_Watcher = std::thread(WatchMain);
}

void BoardIpcc_StopWatching(void)
{
    if (s_Watch.exchange(false) && s_Watcher.joinable())
        s_Watcher.join();
}

void BoardIpcc_Fill(uint32_t ch)
{
    if (ch >= kBoardIpccChannels)
        return;
    s_Filled[ch] = true;
    Raise();
}

void BoardIpcc_SetActive(uint32_t ch, bool active)
{
    if (ch >= kBoardIpccChannels)
        return;
    s_Active[ch] = active;
    // A message that arrived while the channel was inactive is signalled now.
    if (active)
        Raise();
}

uint32_t BoardIpcc_TakeSignalled(void)
{
    uint32_t mask = 0;
    for (uint32_t ch = 0; ch < kBoardIpccChannels; ch++) {
        if (s_Filled[ch] && s_Active[ch] && !s_HandedOut[ch]) {
            // Keeps a channel from being reported twice before its Ack: with 0 and 2 ready the
            // first call returns 0x5, the next 0.
            s_HandedOut[ch] = true;
            mask |= 1u << ch;
        }
    }
    return mask;
}

void BoardIpcc_Ack(uint32_t ch)
{
    if (ch >= kBoardIpccChannels)
        return;
    s_Filled[ch] = false;
    s_HandedOut[ch] = false;
    if (ch == kBoardIpccStopChannel)
        PanelBoard_Offline();
}

bool BoardIpcc_IsFilled(uint32_t ch)
{
    return ch < kBoardIpccChannels && s_Filled[ch];
}
