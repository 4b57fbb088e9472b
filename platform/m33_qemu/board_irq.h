#pragma once
// Interrupt lines on qemu's board: a handler the board set for one of qemu's
// own lines comes first, then the firmware's line table. Lines the emulated
// core does not have (the panel board's mailbox) are run by their raiser.
#include <cstdint>

void BoardIrq_Set(uint32_t line, void (*handler)(void));
// Runs the handler of line (from the vector table, or a board model's handler).
void BoardIrq_Dispatch(uint32_t line);
