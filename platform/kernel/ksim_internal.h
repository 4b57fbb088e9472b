// Shared inside the kernel harness: one lock over all of its state.
#pragma once

#include <condition_variable>
#include <mutex>
#include <string>

namespace ksim {

std::mutex &Lock();
std::condition_variable &Changed();  // notified on every change of state
using Guard = std::unique_lock<std::mutex>;

// Called with the lock held.
void Fault(const std::string &text);
s64 NowLocked();
// A block of memory is about to be freed: anything armed inside it is a fault.
void CheckFreedLocked(const void *base, size_t size);
// The injected failure of this kind, taken once (0 when none); takes the lock.
int TakeFailure(int kind);
// Appends a log line (lock held).
void LogLocked(int level, const std::string &line);
// Callers held at the gate (lock held).
int GateHeldLocked();

// Per-file parts of reset and of the leak report (lock held).
void ResetSchedLocked();
void ResetDevicesLocked();
void LeaksSchedLocked(std::string &out);

}  // namespace ksim
