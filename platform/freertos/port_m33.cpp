// The kernel's Cortex-M33 core layer (see port_m33.h).
#include "platform/freertos/port_m33.h"

#include "platform/freertos/cmsis.h"
#include "platform/freertos/platform_halt.h"

#include <cstdio>

namespace {

// Starts the first task and switches between tasks by swapping saved stack frames. The start
// routine sets priorities and the tick, then raises SVC, whose handler asks the kernel for a first
// frame and returns into it. From then on PendSV pushes the running task's registers, passes the
// new stack top to the kernel and restores the frame it gets back. Hand-built frames must match
// what both handlers pop.
constexpr uintptr_t kScbShpr2 = 0xE000ED1C;  // SVC priority in bits 31..24
constexpr uintptr_t kScbShpr3 = 0xE000ED20;  // PendSV 23..16, SysTick 31..24
constexpr uintptr_t kScbShcsr = 0xE000ED24;
constexpr uint32_t kShcsrFaultsOn = (1u << 16) | (1u << 17) | (1u << 18);  // mem, bus, usage faults
constexpr uintptr_t kScbCfsr = 0xE000ED28;
constexpr uint32_t kCfsrStackOverflow = 1u << 20;  // UFSR.STKOF
constexpr uintptr_t kScbBfar = 0xE000ED38;
constexpr uintptr_t kSysTickCtrl = 0xE000E010;
constexpr uintptr_t kSysTickLoad = 0xE000E014;
constexpr uintptr_t kSysTickVal = 0xE000E018;
constexpr uint32_t kSysTickOn = 0x7;  // processor clock, interrupt, enable
// qemu's mps2-an505 runs its core at 20 MHz.
constexpr uint32_t kCoreHz = 20000000u;
constexpr uint32_t kThumb = 0x01000000u;
// Thread mode, process stack, no FPU frame (added to the SVC's own value).
constexpr uint32_t kExcReturnTaskBits = 0x14u;

// Stays 0 until the SVC runs, so frames built earlier carry 0 in their return word.
uint32_t s_ExcReturn = 0;

// A 64-bit result comes back in r0 and r1, so the assembly finds the stack top in r0 and the limit
// in r1.
uint64_t Pack(PortM33_Next n)
{
    return static_cast<uint64_t>(reinterpret_cast<uintptr_t>(n.top)) | (static_cast<uint64_t>(n.limit) << 32);
}

}  // namespace

static_assert(configMAX_SYSCALL_INTERRUPT_PRIORITY == 0x50u, "the switch masks with #0x50");

extern "C" __attribute__((used)) uint64_t PortM33_StartFromSvc(uint32_t excReturn)
{
    // Keeps the security bits of the SVC's own value: 0xFFFFFFF9 becomes 0xFFFFFFFD.
    s_ExcReturn = excReturn | kExcReturnTaskBits;
    return Pack(KernelM33_Start(s_ExcReturn));
}

extern "C" __attribute__((used)) uint64_t PortM33_SwitchFromPendSv(uint32_t* savedTop)
{
    return Pack(KernelM33_Switch(savedTop));
}

// Uses 17 words below the aligned top: 0x20001000 gives a core frame at 0x20000FE0 and returns
// 0x20000FBC.
uint32_t* PortM33_InitStack(uint32_t* top, TaskFunction_t entry, void* param, void (*exit)(void))
{
    top = reinterpret_cast<uint32_t*>(reinterpret_cast<uintptr_t>(top) & ~uintptr_t{7});
    top -= 8;  // the frame the core unstacks: r0-r3, r12, lr, pc, xpsr
    top[0] = reinterpret_cast<uintptr_t>(param);
    for (int i = 1; i < 5; i++)
        top[i] = 0;
    top[5] = reinterpret_cast<uintptr_t>(exit);
    // A stacked pc has bit 0 clear; Thumb state comes from the xpsr word instead.
    top[6] = reinterpret_cast<uintptr_t>(entry) & ~uintptr_t{1};
    top[7] = kThumb;
    top -= 9;  // r4-r11 and the exception return value
    for (int i = 0; i < 8; i++)
        top[i] = 0;
    top[kPortM33ExcReturnWord] = s_ExcReturn;
    return top;
}

uint32_t PortM33_ExcReturn(void)
{
    return s_ExcReturn;
}

void PortM33_StartFirstTask(uint32_t hz)
{
    // At the lowest priority PendSV never preempts another handler, so a switch waits until they
    // have finished.
    Reg_Write32(kScbShpr3, (Reg_Read32(kScbShpr3) & 0x0000FFFFu) | 0xFFFF0000u);
    Reg_Write32(kScbShpr2, Reg_Read32(kScbShpr2) & 0x00FFFFFFu);
    // Unless enabled, these faults escalate to HardFault.
    Reg_Write32(kScbShcsr, Reg_Read32(kScbShcsr) | kShcsrFaultsOn);
    Reg_Write32(kSysTickCtrl, 0);
    // The counter takes LOAD + 1 cycles per period: 1000 Hz gives 19999. hz must not be 0.
    Reg_Write32(kSysTickLoad, kCoreHz / hz - 1);
    Reg_Write32(kSysTickVal, 0);
    Reg_Write32(kSysTickCtrl, kSysTickOn);
    __set_BASEPRI(0);
    __DSB();
    __ISB();
    __asm volatile("cpsie i\n"
                   "svc 0\n" ::: "memory");
    for (;;) {
    }
}

void PortM33_RequestSwitch(void)
{
    Reg_Write32(kScbIcsr, kScbIcsrPendSvSet);
    __DSB();
    __ISB();
}

bool PortM33_InHandler(void)
{
    return __get_IPSR() != 0;
}

void PortM33_WaitForInterrupt(void)
{
    __asm volatile("dsb\n"
                   "wfi\n"
                   "isb\n" ::: "memory");
}

extern "C" __attribute__((naked)) void PortM33_SvcHandler(void)
{
    // The pop leaves r0 at the core's frame, which becomes psp; bx lr then unstacks it.
    __asm volatile("mov r0, lr\n"
                   "bl PortM33_StartFromSvc\n"
                   "ldmia r0!, {r4-r11, lr}\n"
                   "msr psp, r0\n"
                   "msr psplim, r1\n"
                   "movs r0, #0\n"
                   "msr basepri, r0\n"
                   "isb\n"
                   "bx lr\n");
}

extern "C" __attribute__((naked)) void PortM33_PendSvHandler(void)
{
    // Bit 4 of lr is clear when the task has an FPU frame. The second test reads the incoming
    // task's lr, just popped, so each task restores what it saved. psplim is 0 while psp moves, so
    // the new stack is never checked against the old limit.
    __asm volatile("mrs r0, psp\n"
                   "isb\n"
                   "tst lr, #0x10\n"
                   "it eq\n"
                   "vstmdbeq r0!, {s16-s31}\n"  // the task used the FPU: its high registers too
                   "stmdb r0!, {r4-r11, lr}\n"
                   "mov r1, #0x50\n"
                   "msr basepri, r1\n"
                   "dsb\n"
                   "isb\n"
                   "bl PortM33_SwitchFromPendSv\n"
                   "movs r2, #0\n"
                   "msr psplim, r2\n"
                   "ldmia r0!, {r4-r11, lr}\n"
                   "tst lr, #0x10\n"
                   "it eq\n"
                   "vldmiaeq r0!, {s16-s31}\n"
                   "msr psp, r0\n"
                   "msr psplim, r1\n"
                   "msr basepri, r2\n"
                   "isb\n"
                   "bx lr\n");
}

extern "C" void PortM33_SysTickHandler(void)
{
    KernelM33_Tick();
}

extern "C" void PortM33_FaultHandler(void)
{
    // The text may live on this stack because the halt never returns.
    const uint32_t cfsr = Reg_Read32(kScbCfsr);
    char where[96];
    if (cfsr & kCfsrStackOverflow)
        std::snprintf(where, sizeof where, "stack overflow in task %s", KernelM33_RunningName());
    else
        std::snprintf(where, sizeof where, "fault cfsr=%08lx bfar=%08lx in task %s", static_cast<unsigned long>(cfsr),
                      static_cast<unsigned long>(Reg_Read32(kScbBfar)), KernelM33_RunningName());
    Platform_Halt(where);
}
