/*
 * Appends a line such as "123 FIFO 80" to the board's log and leaves the thread's scheduling
 * alone.
 */
#include "platform/board/board_sched.h"

#include "platform/board/board_path.h"

#include <cstdio>

int BoardSched_SetOtherThreadFifo(pid_t tid, int priority)
{
    BoardPath log("/var/log/sched.log");
    std::FILE* f = std::fopen(log.c_str(), "a");
    if (!f)
        return -1;
    std::fprintf(f, "%d FIFO %d\n", static_cast<int>(tid), priority);
    std::fclose(f);
    return 0;
}
