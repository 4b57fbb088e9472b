/*
 * Keeps time as signed 64-bit nanoseconds: ms_to_ktime(5) gives 5000000.
 */
#ifndef KSIM_LINUX_KTIME_H
#define KSIM_LINUX_KTIME_H

#include <linux/compiler.h>

typedef s64 ktime_t;

static inline ktime_t ms_to_ktime(u64 ms) { return (ktime_t)(ms * 1000000ull); }

#endif
