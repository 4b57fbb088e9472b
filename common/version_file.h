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

// The instrument's four versions, read once on the first call: 0 the boot
// loader's (fsbl_version), 1 the firmware package's (fip_version), 2 SYSTEM of
// /etc/system_version.txt, 3 CONTENTS of /usr/local/R382/contents_version.txt;
// "Unknown" when not found. Any other kind gives "*.**".
const char* VersionFile_Get(int kind);
// The next VersionFile_Get reads again (tests).
void VersionFile_ResetCache(void);
