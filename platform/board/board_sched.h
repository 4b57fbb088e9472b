#pragma once
// Scheduling of threads that are not ours (the kernel's audio and softirq threads).
#include <sys/types.h>

// Gives thread tid SCHED_FIFO at priority. On the instrument this is
// sched_setscheduler; on this computer the request is only written to the
// board's "var/log/sched.log", so no process of this machine is touched.
int BoardSched_SetOtherThreadFifo(pid_t tid, int priority);
