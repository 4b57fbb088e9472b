#pragma once
#include <cstddef>
// Semihosting of the test images: text to qemu's console, and the end of the
// run with a result qemu passes on (0 success, else failure).
void Semihost_Write(const char* text);
// A host file (relative to qemu's folder) for reading: a handle, or -1.
int Semihost_OpenRead(const char* path);
// Up to size bytes from the file's current position (a file that grows
// gives its new bytes later): the count read, or -1.
int Semihost_Read(int handle, void* buf, size_t size);
[[noreturn]] void Semihost_Exit(int status);
