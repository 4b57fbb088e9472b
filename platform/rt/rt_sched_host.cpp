/*
 * Downgrades refused thread attributes to normal scheduling, with an atomic flag keeping the
 * notice to one line.
 */
#include "platform/rt/rt_sched.h"

#include <atomic>
#include <cstdio>
#include <sched.h>

int RtSched_FifoRefused(pthread_attr_t* attr)
{
    static std::atomic<bool> s_Logged{false};
    if (!s_Logged.exchange(true))
        std::fprintf(stderr, "SCHED_FIFO not permitted: real-time threads run with normal scheduling\n");

    struct sched_param sp = {};
    // Linux accepts only priority 0 with SCHED_OTHER.
    sp.sched_priority = 0;
    if (pthread_attr_setschedpolicy(attr, SCHED_OTHER) != 0 || pthread_attr_setschedparam(attr, &sp) != 0)
        return -1;
    return 0;
}
