#pragma once
// The part of the clocks that differs between this computer and the instrument.
#include <cstdint>

// What is added to the machine's wall time (ms): the board's offset here, 0 there.
int64_t ClockBoard_OffsetMs(int64_t machine_ms);
// Sets the wall clock to sec, the machine's wall time being machine_ms.
// Returns 0, or -1 with errno set. virt: the machine's clock is virtual.
int ClockBoard_Set(int64_t sec, int64_t machine_ms, bool virt, int64_t* new_machine_ms);
void ClockBoard_Reset(void);
