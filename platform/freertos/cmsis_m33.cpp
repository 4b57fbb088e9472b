// The Cortex-M33 core registers and barriers.
#include "platform/freertos/cmsis.h"

// Gives C++ code the Cortex-M33 barriers, exception number and interrupt masks, one instruction to
// a function. The memory clobber on barriers and mask writes keeps the compiler from moving memory
// accesses across them, so data touched in a masked section stays inside it.
void __DSB(void) { __asm volatile("dsb 0xF" ::: "memory"); }
void __ISB(void) { __asm volatile("isb 0xF" ::: "memory"); }
void __DMB(void) { __asm volatile("dmb 0xF" ::: "memory"); }
void __NOP(void) { __asm volatile("nop"); }

uint32_t __get_IPSR(void)
{
    uint32_t v;
    __asm volatile("mrs %0, ipsr" : "=r"(v));
    return v;
}

uint32_t __get_BASEPRI(void)
{
    uint32_t v;
    __asm volatile("mrs %0, basepri" : "=r"(v));
    return v;
}

void __set_BASEPRI(uint32_t value) { __asm volatile("msr basepri, %0" ::"r"(value) : "memory"); }

uint32_t __get_PRIMASK(void)
{
    uint32_t v;
    __asm volatile("mrs %0, primask" : "=r"(v));
    return v;
}

void __set_PRIMASK(uint32_t value) { __asm volatile("msr primask, %0" ::"r"(value) : "memory"); }
void __disable_irq(void) { __asm volatile("cpsid i" ::: "memory"); }
void __enable_irq(void) { __asm volatile("cpsie i" ::: "memory"); }

