#pragma once
// fwrescue's frame: entry, process and gadget preparation, SIGINT.

// Start, versions, preparation, the session, stop. Returns 0.
int Recovery_Main(void);
// Unbuffered output, locked memory, SIGINT, GPIO and LED, the USB serial gadget.
void Recovery_Init(void);
// The gadget set-up script with the board's paths. 0, or -1 when it does not fit.
int Recovery_GadgetScript(char* out, unsigned size);
void Recovery_OnSignal(int signal);
int Recovery_IsRunning(void);
