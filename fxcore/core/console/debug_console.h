#pragma once
// Developer console: text commands from the FIFO "/tmp/r382_cmd", answers on
// standard output. Nothing in the instrument starts it.
#include <cstddef>

// Creates the console thread (does nothing while it runs already).
void DebugConsole_Start(void);
// Ends and joins the console thread (within 500 ms).
void DebugConsole_Stop(void);
// The console thread's body.
void* DebugConsole_Thread(void* arg);
// Waits in 100 ms slices for input and reads at most size - 1 bytes
// (terminated); null once the console is stopped.
char* DebugConsole_ReadLine(char* buffer, std::size_t size);
// Runs one command line.
void DebugConsole_Dispatch(const char* line);
