// Recording stand-ins of the debug console's targets (see console_standin.h).
#include "fxcore/core/console/console_standin.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

namespace {

// Gathers formatted lines in one string until they are taken, under a lock that keeps each line
// whole between threads.
std::mutex s_Lock;
std::string s_Record;

}  // namespace

void ConsoleStandin_Record(const char* format, ...)
{
    char line[640];
    va_list ap;
    va_start(ap, format);
    // Text past 639 characters is cut here.
    std::vsnprintf(line, sizeof line, format, ap);
    va_end(ap);
    std::lock_guard<std::mutex> g(s_Lock);
    s_Record += line;
    s_Record += '\n';
}

std::size_t ConsoleStandin_Take(char* out, std::size_t size)
{
    std::lock_guard<std::mutex> g(s_Lock);
    std::size_t n = 0;
    if (out && size) {
        n = s_Record.size() < size - 1 ? s_Record.size() : size - 1;
        std::memcpy(out, s_Record.data(), n);
        out[n] = '\0';
    }
    // Cleared even when out is null or too small, so what did not fit is dropped.
    s_Record.clear();
    return n;
}

