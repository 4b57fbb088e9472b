// This computer: the board's own wall-clock offset, started and limited by the
// board file "/etc/board_clock"; the machine's clock is never set.
#include "platform/clock/clock_board.h"

#include "platform/board/board_path.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// The callers hold the clock lock.
bool s_Loaded = false;
bool s_Refuse = false;
int64_t s_OffsetMs = 0;

void s_Load(int64_t machine_ms)
{
    if (s_Loaded)
        return;
    // Set before the file is opened, so a missing file is not looked for again at each clock read.
    s_Loaded = true;
    s_Refuse = false;
    s_OffsetMs = 0;
    BoardPath path("/etc/board_clock");
    std::FILE* f = path.ok() ? std::fopen(path.c_str(), "r") : nullptr;
    if (!f)
        return;
    char line[128];
    while (std::fgets(line, sizeof line, f)) {
        line[std::strcspn(line, "\r\n")] = '\0';
        if (std::strncmp(line, "date=", 5) == 0) {
            char* end = nullptr;
            long long sec = std::strtoll(line + 5, &end, 10);
            // The number must fill the rest of the line, so "date=12x" is ignored. With the
            // machine at 5000 ms, "date=100" gives an offset of 95000; a later valid date replaces
            // it.
            if (end != line + 5 && *end == '\0')
                s_OffsetMs = static_cast<int64_t>(sec) * 1000 - machine_ms;
        } else if (std::strcmp(line, "set=refuse") == 0) {
            s_Refuse = true;
        }
    }
    std::fclose(f);
}

}  // namespace

int64_t ClockBoard_OffsetMs(int64_t machine_ms)
{
    s_Load(machine_ms);
    return s_OffsetMs;
}

int ClockBoard_Set(int64_t sec, int64_t machine_ms, bool virt, int64_t* new_machine_ms)
{
    (void)virt;
    // Loading first makes a refusal count even when the set is the first call, and keeps a later
    // first read from replacing the new offset with the file's date.
    s_Load(machine_ms);
    *new_machine_ms = machine_ms;
    if (s_Refuse) {
        std::printf("[BoardClock] Clock set to %lld refused by the board.\n", static_cast<long long>(sec));
        errno = EPERM;
        return -1;
    }
    s_OffsetMs = sec * 1000 - machine_ms;
    std::printf("[BoardClock] Clock set to %lld (board offset %+lld s).\n", static_cast<long long>(sec),
                static_cast<long long>(s_OffsetMs / 1000));
    return 0;
}

void ClockBoard_Reset(void)
{
    // The old offset and refusal stay in place until the next call loads the file and clears them.
    s_Loaded = false;
}
