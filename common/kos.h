#pragma once
// The OS layer: named threads with a checked priority, bounded mailboxes of
// fixed-size items copied by value, semaphores waited in 100 ms slices, and a
// millisecond clock. fxcore and fwrescue both link it.
#include <pthread.h>
#include <semaphore.h>
#include <cstddef>
#include <cstdint>

// Priority 255 means normal time-sharing scheduling; 1..99 are SCHED_FIFO.
constexpr int kTaskPrioNormal = 255;

// Sanitizer frames are several times larger than the instrument's: a
// sanitizer build gives every thread this many times its stated stack; the
// instrument and the plain host build keep the stated size (factor 1).
extern const std::size_t kTaskStackFactor;

// The bytes the C library takes from the top of every thread's stack
// (thread-local storage of the loaded libraries, the thread record).
std::size_t TaskStackReserve(void);

// The stack a thread stated at `stated` bytes gets in this build (0 stays 0:
// the system default): the stated size times the build's factor for the
// thread's own frames, plus TaskStackReserve(), whole pages, at least
// PTHREAD_STACK_MIN.
std::size_t TaskStackBytes(std::size_t stated);

// Creates a named thread; priority is 1..99 (SCHED_FIFO) or kTaskPrioNormal.
// stack_bytes 0 takes the system default; otherwise the thread gets
// TaskStackBytes(stack_bytes).
// Returns 0, or the error number of the failing call (22 for a priority out of range).
int TaskCreate(void* (*entry)(void*), const char* name, std::size_t stack_bytes, void* arg,
               int priority, pthread_t* out_thread);

int SemCreate(sem_t* sem, unsigned value);
int SemReset(sem_t* sem, unsigned value);
int SemDelete(sem_t* sem);
// Waits until taken; 0, or -1 only when the clock cannot be read.
int SemWait(sem_t* sem);

// Wall-clock milliseconds.
uint64_t GetTimeMs(void);

struct KosMbx;
typedef KosMbx* Mbx;

// Time-out that waits for ever; 0 fails at once.
constexpr uint32_t kMbxForever = 0xFFFFFFFFu;

// All return 0, or -1 for null arguments, a time-out or (create) no memory.
int MbxCreate(Mbx* out_handle, uint32_t depth, uint32_t item_size);
// Must not be called while a thread waits on the mailbox.
int MbxDelete(Mbx* handle_ptr);
int MbxSend(Mbx mbx, const void* item);
int MbxSendT(Mbx mbx, const void* item, uint32_t timeout_ms);
int MbxReceive(Mbx mbx, void* out);
int MbxReceiveT(Mbx mbx, void* out, uint32_t timeout_ms);
uint32_t MbxCount(Mbx mbx);
// The layer's self-test: 0 when all pass; ends the process with status 1 otherwise.
int MbxSelfTest(void);
