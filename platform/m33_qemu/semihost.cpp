/*
 * Passes console text, host file reads and the end of the run to the debugger or emulator through
 * semihosting breakpoints. The C library's hooks sit on top: _write and _exit use the functions
 * above them, and _sbrk hands out memory between _heap_start and _heap_limit.
 */
#include "platform/m33_qemu/semihost.h"

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <sys/stat.h>

namespace {

// The operation number goes in r0, its argument in r1, and the answer returns in r0. The memory
// clobber keeps stores to argument blocks and buffers ahead of the breakpoint.
int Call(int op, const void* arg)
{
    register int r0 __asm("r0") = op;
    register const void* r1 __asm("r1") = arg;
    __asm volatile("bkpt 0xAB" : "+r"(r0) : "r"(r1) : "memory");
    return r0;
}

}  // namespace

void Semihost_Write(const char* text)
{
    Call(0x04, text);  // SYS_WRITE0
}

int Semihost_OpenRead(const char* path)
{
    const uintptr_t args[3] = {reinterpret_cast<uintptr_t>(path), 0 /* "r" */, std::strlen(path)};
    return Call(0x01, args);  // SYS_OPEN
}

int Semihost_Read(int handle, void* buf, size_t size)
{
    const uintptr_t args[3] = {static_cast<uintptr_t>(handle), reinterpret_cast<uintptr_t>(buf), size};
    const int left = Call(0x06, args);  // SYS_READ: what was not read
    // With size 100 and 30 bytes left unread the result is 70; at end of file left equals size,
    // giving 0.
    return left < 0 ? -1 : static_cast<int>(size) - left;
}

void Semihost_Exit(int status)
{
    // SYS_EXIT: "application exit" is success, anything else a failure.
    const uintptr_t reason = status == 0 ? 0x20026 : 0x20023;
    Call(0x18, reinterpret_cast<const void*>(reason));
    for (;;) {
    }
}

extern "C" {

extern char _heap_start, _heap_limit;

int _write(int, const char* buf, int len)
{
    // Room for 128 bytes and the terminator SYS_WRITE0 needs: 300 bytes go out as 128, 128 and 44.
    char chunk[129];
    int done = 0;
    while (done < len) {
        const int n = len - done < 128 ? len - done : 128;
        std::memcpy(chunk, buf + done, static_cast<size_t>(n));
        chunk[n] = 0;
        Semihost_Write(chunk);
        done += n;
    }
    return len;
}

void* _sbrk(ptrdiff_t incr)
{
    static char* brk = &_heap_start;
    // The break may reach _heap_limit but not pass it; a refused request leaves it unmoved.
    if (brk + incr > &_heap_limit) {
        errno = ENOMEM;
        return reinterpret_cast<void*>(-1);
    }
    char* prev = brk;
    brk += incr;
    return prev;
}

void _exit(int status)
{
    Semihost_Exit(status);
}

int _close(int) { return -1; }
int _fstat(int, struct stat* st)
{
    st->st_mode = S_IFCHR;
    return 0;
}
int _isatty(int) { return 1; }
int _lseek(int, int, int) { return 0; }
int _read(int, char*, int) { return 0; }
int _kill(int, int) { return -1; }
int _getpid(void) { return 1; }
}
