/*
 * Formats each message on the stack and writes it to the console byte by byte; the level is
 * ignored.
 */
#include "panelfw/Core/log.h"

#include "panelfw/Core/console.h"

#include <cstdarg>
#include <cstdio>

void Log_Print(uint32_t, const char* fmt, ...)
{
    char line[256];
    va_list ap;
    va_start(ap, fmt);
    int n = std::vsnprintf(line, sizeof line, fmt, ap);
    va_end(ap);
    if (n < 0)
        return;
    // vsnprintf returns the untruncated length, so 300 is cut to 255, excluding the terminator.
    if (n >= static_cast<int>(sizeof line))
        n = sizeof line - 1;
    for (int i = 0; i < n; i++)
        Console_PutChar(static_cast<unsigned char>(line[i]));
    if (n == 0 || line[n - 1] != '\n')
        Console_PutChar('\n');
}
