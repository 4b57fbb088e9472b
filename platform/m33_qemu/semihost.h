#pragma once
// Semihosting of the test images: text to qemu's console, and the end of the
// run with a result qemu passes on (0 success, else failure).
void Semihost_Write(const char* text);
[[noreturn]] void Semihost_Exit(int status);
