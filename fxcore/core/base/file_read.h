#pragma once
// Reading a small file whole. The path is the instrument's own (opened through BoardPath).
#include <cstddef>

enum FileReadState {
    kFileMissing,     // it could not be opened
    kFileUnreadable,  // opened, but not a regular file, or its size or memory could not be had
    kFileRead,
};

// The file's bytes with a NUL behind them (free with std::free), or null unless
// *state is kFileRead; *len gets the bytes read when not null.
char* FileRead_Whole(const char* path, FileReadState* state, std::size_t* len);
