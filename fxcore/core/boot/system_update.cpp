// The firmware update's result word (update_result), read once per run.
#include "fxcore/core/boot/system_update.h"

#include "platform/board/board_tool.h"

#include <cstdlib>
#include <mutex>

namespace {
// Asks fw_printenv for the value at most once until the cache is reset, and answers later calls
// from three variables that share one lock.
std::mutex s_ResultLock;
bool s_ResultRead = false;
bool s_ResultPresent = false;
uint32_t s_ResultValue = 0xFFFFFFFFu;
}  // namespace

int System_GetUpdateResult(uint32_t* value)
{
    std::lock_guard<std::mutex> g(s_ResultLock);
    if (!s_ResultRead) {
        // Set before the tool runs, so a missing or unreadable value is remembered too: later
        // calls return 0 with 0xFFFFFFFF.
        s_ResultRead = true;
        const char* argv[] = {"fw_printenv", "-n", "update_result", nullptr};
        char line[16];
        if (BoardTool_ReadLine(argv, line, sizeof line, nullptr) > 0) {
            char* end = line;
            unsigned long v = std::strtoul(line, &end, 0);
            // Base 0 reads 0x10 as 16 and 010 as 8.
            if (end != line) {
                s_ResultPresent = true;
                s_ResultValue = static_cast<uint32_t>(v);
            }
        }
    }
    if (value)
        *value = s_ResultValue;
    return s_ResultPresent ? 1 : 0;
}

void System_ResetUpdateResultCache(void)
{
    std::lock_guard<std::mutex> g(s_ResultLock);
    s_ResultRead = false;
    s_ResultPresent = false;
    s_ResultValue = 0xFFFFFFFFu;
}
