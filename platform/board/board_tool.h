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

// A program reading its standard input from a pipe of ours ("nandwrite -p /dev/mtd0 -").
struct BoardPipe {
    int fd = -1;   // the writing end
    int pid = -1;  // the program
};

// Starts the program (argv as for BoardTool_Run) with its standard input on a
// pipe; the pipe is not inherited by programs started later. Returns 0 with
// *pipe filled, or -1 (nothing left open).
int BoardTool_OpenPipe(const char* const argv[], BoardPipe* pipe);
// Writes all n bytes. False when the program no longer reads (it ended: with
// SIGPIPE ignored the write fails with EPIPE) or the write fails.
bool BoardTool_WritePipe(BoardPipe* pipe, const void* data, std::size_t n);
// Closes the writing end and waits for the program: its exit status (0..255),
// or -1 when it ended by a signal or was not open. *pipe is left closed.
int BoardTool_ClosePipe(BoardPipe* pipe);
