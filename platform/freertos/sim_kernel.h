#pragma once
// The kernel's simulation side on this computer (not on the M33): the run
// token, time (wall clock, or virtual time that moves only when asked), model
// events and interrupt lines raised by models and host threads.
#include "platform/freertos/freertos.h"

#include <cstddef>
#include <cstdint>
#include <string>

typedef void (*IrqHandler)(void);
struct IrqTableEntry {
    uint16_t line;
    IrqHandler handler;
};

struct SimKernelConfig {
    bool virtualTime = false;
    // >= 0: the calling thread becomes the task "Test" of this priority and
    // holds the token on return; < 0: vTaskStartScheduler starts the kernel.
    int callerPriority = -1;
};

// Starts the kernel's clock and the idle and timer service tasks. 0 or -1.
int SimKernel_Start(const SimKernelConfig* cfg);
// Ends every task (their threads unwind) and forgets all kernel objects.
void SimKernel_Shutdown(void);
bool SimKernel_IsVirtual(void);

// Time in microseconds since start (virtual time: only what was advanced).
uint64_t SimKernel_NowUs(void);
// Runs fn(ctx) on the token at time us (kernel context, interrupts may be
// raised from it). Returns an id for SimKernel_Cancel.
uint64_t SimKernel_At(uint64_t us, void (*fn)(void*), void* ctx);
void SimKernel_Cancel(uint64_t id);

// Interrupt lines: pending until taken, when enabled, unmasked and above the
// running priority. Any thread.
void SimKernel_RaiseIrq(uint32_t line);
void SimKernel_SetIrqHandler(uint32_t line, IrqHandler handler);
// The firmware's table (panelfw/Core/irq_table.cpp), installed at start.
extern const IrqTableEntry g_IrqTable[] __attribute__((weak));
extern const uint32_t g_IrqTableSize __attribute__((weak));

// Runs fn(ctx) on the token and waits for it (from a host thread; a task
// calls it directly). 0, or -1 when the kernel halted or is not running.
int SimKernel_Call(void (*fn)(void*), void* ctx);
// Virtual time: moves time by ms through every due event in order, letting
// all tasks settle between them. 0, or -1 when the tasks did not settle
// within 120 s of wall time (a hang; a busy machine takes far less). In
// wall-clock mode it just waits ms.
int SimKernel_Advance(uint32_t ms);
// Virtual time: lets every task settle (all blocked, no interrupt or host
// call pending) without moving time, until done(ctx) holds there, or wallMs of
// wall time passed. done runs on the token with the tasks settled; it is
// asked again after each change on the token (kernel context, SimKernel_Call)
// and each SimKernel_Wake, so what it reads changes in one of those ways.
// Null: settled is enough. 0, or -1 on the limit. In wall-clock mode it asks
// done every tick.
int SimKernel_SettleUntil(bool (*done)(void*), void* ctx, uint32_t wallMs);
// A host thread changed what a SettleUntil may wait for. Any thread.
void SimKernel_Wake(void);
// Keeps the calling task running (not settled) while ms pass.
void SimKernel_Busy(uint32_t ms);
void SimKernel_BusyUs(uint64_t us);
// One line per task: "name priority stackWords".
std::string SimKernel_Tasks(void);
bool SimKernel_Halted(void);
void SimKernel_SetHalted(void);
// A switch point for the HAL layer's calls (interrupts taken, a higher task run).
void SimKernel_Point(void);
// Tests: fn(ctx) runs in the running task at each of its switch points
// (not in handlers, not nested; it may block or call SimKernel_Busy, so a
// test can let time pass at a chosen point of a call). Null clears it.
void SimKernel_SetPointHook(void (*fn)(void*), void* ctx);
// True when the caller is a kernel task.
bool SimKernel_InTask(void);
