#pragma once
// The console UART (the firmware's second UART instance): a byte out with a
// 1000 ms time-out, a byte in waiting for ever.
int Console_PutChar(int ch);
int Console_GetChar(void);
