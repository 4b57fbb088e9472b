/*
 * Offers no fallback: attr stays untouched and the refusal is final.
 */
#include "platform/rt/rt_sched.h"

int RtSched_FifoRefused(pthread_attr_t*)
{
    return -1;
}
