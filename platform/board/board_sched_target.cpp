/*
 * Returns sched_setscheduler's own result: -1 with errno set on failure.
 */
#include "platform/board/board_sched.h"

#include <sched.h>

int BoardSched_SetOtherThreadFifo(pid_t tid, int priority)
{
    struct sched_param sp = {};
    sp.sched_priority = priority;
    return sched_setscheduler(tid, SCHED_FIFO, &sp);
}
