#pragma once
// Shell command lines of the instrument ("mkdir -p X && mount ..."), run by
// /bin/sh -c and waited for. On this computer PATH then holds only the board's
// tools folder, so every program the line names is the board's stand-in.
#include <cstddef>

// Returns the exit status (0..255), or -1 when the shell could not run or ended by a signal.
int BoardShell_Run(const char* command);

struct BoardPipe;  // platform/board/board_tool.h
// Starts the command line with its standard input on a pipe ("ubiupdatevol
// /dev/ubi0_3 -s 4096 -"): write with BoardTool_WritePipe, end with
// BoardTool_ClosePipe (the shell's exit status). 0, or -1 with nothing open.
int BoardShell_OpenPipe(const char* command, BoardPipe* pipe);

// Writes an instrument path as one shell word into out: mapped by BoardPath and
// single-quoted only when it holds characters other than letters, digits and
// "/._:,+-". Returns 0, or -1 when it does not fit.
int BoardShell_Path(const char* path, char* out, std::size_t size);

// The same for a word that is already a real path (or any other text).
int BoardShell_Quote(const char* word, char* out, std::size_t size);
