// The HAL's parameter-check trap.
#include "panelfw/Core/assert_failed.h"
#include "platform/freertos/platform_halt.h"

#include <cstdint>
#include <cstdio>

void Assert_Failed(const uint8_t* file, uint32_t line)
{
    char where[160];
    // A null file prints as "?", and snprintf limits the text to 159 characters plus the
    // terminator, whatever the path.
    std::snprintf(where, sizeof where, "Assert_Failed %s:%lu", file ? reinterpret_cast<const char*>(file) : "?",
                  static_cast<unsigned long>(line));
    Platform_Halt(where);
}
