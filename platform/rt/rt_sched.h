#pragma once
// What thread creation does when SCHED_FIFO is refused for lack of rights.
#include <pthread.h>

// Called after pthread_create refused a SCHED_FIFO thread with EPERM.
// Returns 0 when attr was switched to normal scheduling and the caller is to
// create the thread again, -1 when the refusal stands.
// On the instrument the refusal always stands. On this computer the first call
// prints one line to standard error and every call falls back.
int RtSched_FifoRefused(pthread_attr_t* attr);
