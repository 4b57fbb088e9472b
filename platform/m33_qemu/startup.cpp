// Non-secure reset and vector table of the images on qemu's mps2-an505 (a
// Cortex-M33 with its FPU; secure_boot.cpp enters it): the FPU is switched
// on, .data copied, .bss cleared, constructors run, then main; its result
// ends qemu through semihosting. Interrupts go through the firmware's line table; SVC, PendSV,
// SysTick and the faults to the kernel.
#include "platform/freertos/cmsis.h"
#include "platform/freertos/platform_halt.h"
#include "platform/freertos/port_m33.h"
#include "platform/m33_qemu/board_irq.h"
#include "platform/m33_qemu/semihost.h"

#include <cstdint>
#include <cstring>

extern "C" {
extern uint32_t _stack_top, _data_load, _data_start, _data_end, _bss_start, _bss_end;
void __libc_init_array(void);
int main(void);
void Reset_Handler(void);
}

namespace {

void Irq(void)
{
    BoardIrq_Dispatch(__get_IPSR() - 16);
}

void Nothing(void) {}

typedef void (*Vector)(void);
constexpr int kLines = 128;

struct Vectors {
    uint32_t* sp;
    Vector v[15 + kLines];
};

}  // namespace

extern "C" __attribute__((section(".vectors"), used)) const Vectors g_Vectors = {
    &_stack_top,
    {Reset_Handler, Nothing, PortM33_FaultHandler, PortM33_FaultHandler, PortM33_FaultHandler, PortM33_FaultHandler,
     PortM33_FaultHandler, nullptr, nullptr, nullptr, PortM33_SvcHandler, Nothing, nullptr, PortM33_PendSvHandler,
     PortM33_SysTickHandler,
#define L8 Irq, Irq, Irq, Irq, Irq, Irq, Irq, Irq
     L8, L8, L8, L8, L8, L8, L8, L8, L8, L8, L8, L8, L8, L8, L8, L8}};

// A halt ends the test image as a failure instead of looping.
void Platform_OnHalt(void)
{
    Semihost_Exit(1);
}

// The C library's init hooks (no crti/crtn in these images).
extern "C" void _init(void) {}
extern "C" void _fini(void) {}

extern "C" void Reset_Handler(void)
{
    Reg_Write32(kScbCpacr, Reg_Read32(kScbCpacr) | (0xFu << 20));
    __DSB();
    __ISB();
    std::memcpy(&_data_start, &_data_load,
                reinterpret_cast<uintptr_t>(&_data_end) - reinterpret_cast<uintptr_t>(&_data_start));
    std::memset(&_bss_start, 0,
                reinterpret_cast<uintptr_t>(&_bss_end) - reinterpret_cast<uintptr_t>(&_bss_start));
    __libc_init_array();
    Semihost_Exit(main());
}
