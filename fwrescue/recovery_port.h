#pragma once
// The status LED (GPIOD 2, active low) and the three board-id straps
// (GPIOI 5, 0, 4: bits 0, 1, 2, active high), with the LED's blink thread.

// Requests the four lines from the chips under /dev; the LED lights (low).
void Recovery_PortInit(void);
// Index 0 (the LED) only: on drives the line to its active level.
void Recovery_PortSet(int index, int on);
// Index 0..2: board-id bit 0..2, 1 when at its active level. Others, or a line
// that was not found, read 0.
int Recovery_PortGet(int index);
// 0..7, read on the first call.
int Recovery_GetBoardId(void);
// Tests: releases the lines and forgets the board id.
void Recovery_PortReset(void);

// Starts the thread "LED" (FIFO 51): steadily on until told to blink.
void Recovery_LedStart(void);
void* Recovery_LedTask(void* arg);
// Blinks with equal on and off times of ms each.
void Recovery_LedBlink(unsigned ms);
void Recovery_LedSteady(void);
void Recovery_LedOn(void);
void Recovery_LedOff(void);
