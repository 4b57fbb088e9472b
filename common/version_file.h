#pragma once
// Version texts of the instrument: "KEY=value" lines of its version files and
// variables of the U-Boot environment, each kept in 16 bytes (15 characters).
#include <cstddef>

constexpr std::size_t kVersionTextSize = 16;

// The first line whose key (after leading blanks and tabs) is followed by "=":
// the rest of it cut at CR or LF, at most 15 characters, into out. Lines are
// read 63 characters at a time. A missing file or key leaves out unchanged.
void VersionFile_ReadKey(const char* path, const char* key, char* out);
// The first line "fw_printenv -n NAME" prints, at most 15 characters, into
// out; unchanged when it prints nothing.
void VersionFile_ReadEnv(const char* name, char* out);
