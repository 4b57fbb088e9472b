#pragma once
// Runs the instrument's external programs (fw_printenv, fw_setenv, poweroff, ...)
// from the place BoardPath_Tool gives, with an argument vector and no shell.
#include <cstddef>

// argv[0] is the program's name, the list ends with nullptr. Returns the exit
// status (0..255), or -1 when it could not run or ended by a signal.
int BoardTool_Run(const char* const argv[]);

// As BoardTool_Run, and copies the first line of the program's output, CR and
// LF cut, at most size - 1 characters, into out. Returns the number of
// characters copied, or -1 when the program could not run or printed nothing;
// out is then left unchanged. *status gets the exit status when not null.
int BoardTool_ReadLine(const char* const argv[], char* out, std::size_t size, int* status);
