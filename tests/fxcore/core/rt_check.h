#pragma once
// Counting stand-ins for the allocator, the mutex and the usual system-call
// wrappers (rt_check.cpp): they count only on a thread that is armed. A test
// program that links rt_check.cpp gets them in place of the C library's.

namespace rt_check {

// Arms or disarms the calling thread.
void SetArmed(bool on);
// Sets every counter to zero.
void Reset();
int Allocs();  // malloc, calloc, realloc, free, posix_memalign, aligned_alloc
int Locks();   // pthread_mutex_lock, pthread_mutex_trylock
int Calls();   // write, read, nanosleep, clock_nanosleep, usleep, poll, sched_yield

}  // namespace rt_check
