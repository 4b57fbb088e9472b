/*
 * Runs the board's timers on the kernel's simulated clock: a repeating 1 ms tick event, an encoder
 * count moved by scheduled steps, and a free-running count computed from the time.
 */
#include "platform/panel_board/board_timers.h"

#include "platform/freertos/sim_kernel.h"

namespace {

bool s_TimeBaseOn;
bool s_Update;
uint64_t s_NextTick;
uint32_t s_Encoder;

void TimeBaseTick(void*)
{
    s_Update = true;
    SimKernel_RaiseIrq(kBoardTimeBaseLine);
    // Counted from the last due time, not from now, so a late tick does not shift the later ones.
    s_NextTick += 1000;
    SimKernel_At(s_NextTick, TimeBaseTick, nullptr);
}

void Step(void* up)
{
    // Adding 0xFFFFFFFF takes one away, and 0 wraps to 0xFFFFFFFF.
    s_Encoder += up ? 1u : 0xFFFFFFFFu;
}

}  // namespace

void BoardTimers_Reset(void)
{
    s_TimeBaseOn = false;
    s_Update = false;
    s_Encoder = 0;
}

void BoardTimers_StartTimeBase(void)
{
    if (s_TimeBaseOn)
        return;
    s_TimeBaseOn = true;
    // The next whole millisecond: 2500 gives 3000, and 3000 gives 4000.
    s_NextTick = (SimKernel_NowUs() / 1000 + 1) * 1000;
    SimKernel_At(s_NextTick, TimeBaseTick, nullptr);
}

bool BoardTimers_TakeTimeBaseUpdate(void)
{
    const bool u = s_Update;
    s_Update = false;
    return u;
}

uint32_t BoardTimers_EncoderCount(void)
{
    return s_Encoder;
}

void BoardTimers_SetEncoderCount(uint32_t count)
{
    s_Encoder = count;
}

void BoardTimers_Turn(int counts, uint32_t everyMs)
{
    const uint64_t now = SimKernel_NowUs();
    const int n = counts < 0 ? -counts : counts;
    for (int i = 1; i <= n; i++)
        SimKernel_At(now + static_cast<uint64_t>(i) * everyMs * 1000, Step,
                     counts > 0 ? reinterpret_cast<void*>(1) : nullptr);
}

uint32_t BoardTimers_FreeRunning(void)
{
    // 150 counts per µs; the 32 bits wrap about every 28.6 s.
    return static_cast<uint32_t>(SimKernel_NowUs() * 150);
}
