#pragma once
// The byte path from the gadget tty: a 4096-byte receive buffer filled by
// poll and read, lines taken from its front, raw bytes gathered for images.
#include <cstddef>

constexpr std::size_t kRecoveryRxSize = 4096;
constexpr std::size_t kRecoveryLineSize = 256;  // a line keeps at most 255 characters
constexpr int kRecoveryWaitMs = 5000;           // every wait while updating

// Appends what one wait (timeout_ms on the monotonic clock, -1 for ever)
// brings. 0, or -1 when the buffer is full, the wait fails or times out, or
// the tty hangs up or ends.
int Recovery_RxFill(int fd, int timeout_ms);
// The next line, one CR before its LF removed, cut to 255 characters, into out
// (kRecoveryLineSize bytes). Its length, or -1 when the link failed.
int Recovery_RecvLine(int fd, char* out, int timeout_ms);
// Takes exactly n bytes from the buffer, refilling with waits of timeout_ms.
// 0, or -1 when the link failed first.
int Recovery_RxGather(int fd, void* out, std::size_t n, int timeout_ms);
// Empties the buffer.
void Recovery_RxClear(void);

// Opens the tty (read-write, not the controlling terminal), raw, 8-bit, applied
// at once, input flushed, buffer emptied. The descriptor, or -1 after logging why.
int Recovery_OpenTty(const char* path);
// Sends one reply as a single write. 0 or -1.
int Recovery_Reply(int fd, const char* text);
