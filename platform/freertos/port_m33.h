#pragma once
// The kernel's Cortex-M33 core layer: a task's first stack frame, the start of
// the first task (SVC), the context switch (PendSV, callee-saved and lazily
// stacked FPU registers, PSPLIM per task), the SysTick tick and the fault
// report. Written for either security state: the exception return value is
// taken from the state the scheduler starts in.
#include "platform/freertos/freertos.h"

#include <cstdint>

// Builds the frame a task starts from at the top of its stack; returns the
// saved stack pointer. excReturn: PortM33_ExcReturn(), 0 before the start
// (the start fills it in, see PortM33_StartFirstTask).
uint32_t* PortM33_InitStack(uint32_t* top, TaskFunction_t entry, void* param, void (*exit)(void));
// Index of the exception return word in a saved frame of a task never run.
constexpr int kPortM33ExcReturnWord = 8;
uint32_t PortM33_ExcReturn(void);
// Gives PendSV and SysTick the lowest priority, starts the tick at hz and
// enters the first task through SVC; does not return.
[[noreturn]] void PortM33_StartFirstTask(uint32_t hz);
void PortM33_RequestSwitch(void);
bool PortM33_InHandler(void);
void PortM33_WaitForInterrupt(void);

// Exception entries of the vector table.
extern "C" void PortM33_SvcHandler(void);
extern "C" void PortM33_PendSvHandler(void);
extern "C" void PortM33_SysTickHandler(void);
// A fault: a stack-limit fault of a task is reported as its stack overflow,
// anything else as "fault" with the fault status; then the core halts.
extern "C" void PortM33_FaultHandler(void);

// The kernel's side, called by the core layer in handler mode with the
// kernel's interrupts masked.
struct PortM33_Next {
    uint32_t* top;
    uint32_t limit;
};
// The first task to run; excReturn is the value that returns to it.
PortM33_Next KernelM33_Start(uint32_t excReturn);
// Saves the running task's stack pointer and picks the next task.
PortM33_Next KernelM33_Switch(uint32_t* savedTop);
void KernelM33_Tick(void);
const char* KernelM33_RunningName(void);
