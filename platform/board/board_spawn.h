#pragma once
// Starting and waiting for the board's programs: shared by BoardTool and BoardShell.
#include <sys/types.h>

struct BoardPipe;

// Starts path with argv and envp (null: this process's environment); in_fd
// and out_fd (when >= 0) become its standard input and output. 0 or -1.
int BoardSpawn_Start(const char* path, const char* const argv[], char* const envp[], int in_fd, int out_fd,
                     pid_t* pid);
// The exit status (0..255), or -1 when it ended by a signal or cannot be waited for.
int BoardSpawn_Wait(pid_t pid);
// Starts path with its standard input on a new pipe: pipe->fd is the writing end.
int BoardSpawn_OpenPipe(const char* path, const char* const argv[], char* const envp[], BoardPipe* pipe);
