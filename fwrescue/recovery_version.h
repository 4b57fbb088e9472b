#pragma once
// The versions fwrescue reports: the boot loader's and the firmware package's
// from the U-Boot environment, the system's and the contents' from their files.
#include <cstddef>

constexpr std::size_t kRecoveryVersionSize = 16;  // at most 15 characters
constexpr std::size_t kRecoveryFieldSize = 64;    // at most 63 characters

// 0 BOOT1, 1 BOOT2, 2 SYSTEM, 3 CONTENTS ("Unknown" when not found); any other
// index gives "*.**". Read once, on the first call.
const char* Recovery_GetVersion(int index);
// Prints the start banner.
void Recovery_PrintVersions(void);
// The value of the first "KEY=value" line of an instrument file (leading
// blanks and tabs skipped, cut at CR or LF, at most 15 characters) into out
// (kRecoveryVersionSize bytes). A missing file or key leaves out unchanged.
void Recovery_ReadKeyValue(const char* path, const char* key, char* out);
// The value of field key of a version text ("BOOT1v1.0_BOOT2v1.0_SYSTEMv1.0"):
// the key at the start or after "_", the value up to the next "_", at most 63
// characters, into out (kRecoveryFieldSize bytes); empty when absent.
void Recovery_GetVersionField(const char* text, const char* key, char* out);
// Tests: the next Recovery_GetVersion reads again.
void Recovery_ResetVersions(void);
