// The instrument: the system clock itself.
#include "platform/clock/clock_board.h"

#include <sys/time.h>

int64_t ClockBoard_OffsetMs(int64_t machine_ms)
{
    (void)machine_ms;
    return 0;
}

int ClockBoard_Set(int64_t sec, int64_t machine_ms, bool virt, int64_t* new_machine_ms)
{
    *new_machine_ms = sec * 1000 + machine_ms % 1000;
    // The virtual clock takes over the time passed back, 100250 for sec 100 at machine time 5250,
    // and the system clock stays untouched.
    if (virt)
        return 0;
    struct timeval tv = {static_cast<time_t>(sec), 0};
    return settimeofday(&tv, nullptr);
}

void ClockBoard_Reset(void)
{
}
