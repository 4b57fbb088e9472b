/*
 * Brings up two I3C controllers and turns their interrupts into semaphore gives that a waiting
 * task can block on. I3c_Init prepares each bus from its row in kBuses; afterwards the HAL's
 * completion and error callbacks find the bus by the address of its handle and update that bus's
 * counters. Both outcomes give the same semaphore, so a waiter reads I3c_ErrorCount to tell them
 * apart: zero after a completion, above zero after an error. The counters are accessed atomically
 * because interrupts write them while tasks read them.
 */
#include "panelfw/Core/i3c.h"

#include "panelfw/Core/event.h"
#include "panelfw/Core/os.h"
#include "panelfw/Core/port_pins.h"
#include "platform/freertos/cmsis.h"
#include "platform/freertos/platform_halt.h"

namespace {

struct Bus {
    I3C_TypeDef* instance;
    uint32_t claimId;
    uintptr_t clockWord;
    // Interrupt number; row 0 is served by I3c0_IrqHandler and row 1 by I3c1_IrqHandler.
    IRQn_Type line;
    uint8_t sclPort, sclPin, sdaPort, sdaPin, alternate;
};
const Bus kBuses[2] = {
    {I3C1, 48, kRccBase + 0x0710, 96, kPortG, 13, kPortI, 1, 10},
    {I3C2, 49, kRccBase + 0x0714, 98, kPortC, 12, kPortG, 0, 4},
};

struct BusState {
    I3C_HandleTypeDef handle;
    SemaphoreHandle_t done;
    uint32_t errors;
    uint32_t total;
    uint32_t lastError;
};
BusState s_Bus[2];

int BusOf(const I3C_HandleTypeDef* h)
{
    // -1 marks a handle that is not in s_Bus; the callbacks then return without touching a counter
    // or semaphore.
    return h == &s_Bus[0].handle ? 0 : h == &s_Bus[1].handle ? 1 : -1;
}

void Give(int bus)
{
    BaseType_t woken = pdFALSE;
    OS_SemGiveFromISR(s_Bus[bus].done, &woken);
    portYIELD_FROM_ISR(woken);
}

void Completed(I3C_HandleTypeDef* h)
{
    const int bus = BusOf(h);
    if (bus < 0)
        return;
    // Cleared before the give, so a task woken by it already reads zero.
    __atomic_store_n(&s_Bus[bus].errors, 0u, __ATOMIC_RELAXED);
    Give(bus);
}

}  // namespace

void I3c_Init(void)
{
    for (uint32_t b = 0; b < 2; b++) {
        const Bus& bus = kBuses[b];
        BusState& s = s_Bus[b];
        // Has to exist before the interrupt is enabled, since the callbacks give it.
        OS_SemCreate(&s.done, 0);
        s.handle.Instance = bus.instance;
        // Controller role, standard-mode legacy I2C timing; FIFOs and
        // controller options are the driver's defaults.
        if (HAL_I3C_Init(&s.handle) != HAL_OK)
            Platform_Halt("I3c_Init");
        ResMgr_Request(2, bus.claimId);
        HAL_RCC_EnableClock(bus.clockWord, 0x2u);
        NVIC_SetPriority(bus.line, 5);
        NVIC_EnableIRQ(bus.line);
        // The pin number becomes a one-bit mask: pin 13 gives 0x2000.
        const GPIO_InitTypeDef scl = {static_cast<uint16_t>(1u << bus.sclPin), GPIO_MODE_AF_OD, GPIO_NOPULL,
                                      GPIO_SPEED_FREQ_LOW, bus.alternate};
        Port_InitPin(bus.sclPort, &scl);
        const GPIO_InitTypeDef sda = {static_cast<uint16_t>(1u << bus.sdaPin), GPIO_MODE_AF_OD, GPIO_NOPULL,
                                      GPIO_SPEED_FREQ_LOW, bus.alternate};
        Port_InitPin(bus.sdaPort, &sda);
    }
}

I3C_HandleTypeDef* I3c_Handle(uint32_t bus)
{
    return bus < 2 ? &s_Bus[bus].handle : nullptr;
}

SemaphoreHandle_t I3c_Done(uint32_t bus)
{
    return bus < 2 ? s_Bus[bus].done : nullptr;
}

uint32_t I3c_ErrorCount(uint32_t bus)
{
    return bus < 2 ? __atomic_load_n(&s_Bus[bus].errors, __ATOMIC_RELAXED) : 0;
}

uint32_t I3c_ErrorTotal(uint32_t bus)
{
    return bus < 2 ? __atomic_load_n(&s_Bus[bus].total, __ATOMIC_RELAXED) : 0;
}

uint32_t I3c_LastError(uint32_t bus)
{
    return bus < 2 ? __atomic_load_n(&s_Bus[bus].lastError, __ATOMIC_RELAXED) : 0;
}

void I3c0_IrqHandler(void)
{
    HAL_I3C_EV_IRQHandler(&s_Bus[0].handle);
}

void I3c1_IrqHandler(void)
{
    HAL_I3C_EV_IRQHandler(&s_Bus[1].handle);
}

void HAL_I3C_CtrlTxCpltCallback(I3C_HandleTypeDef* h)
{
    Completed(h);
}

void HAL_I3C_CtrlRxCpltCallback(I3C_HandleTypeDef* h)
{
    Completed(h);
}

void HAL_I3C_ErrorCallback(I3C_HandleTypeDef* h)
{
    const int bus = BusOf(h);
    if (bus < 0)
        return;
    BusState& s = s_Bus[bus];
    __atomic_store_n(&s.lastError, h->ErrorCode, __ATOMIC_RELAXED);
    const uint32_t n = __atomic_add_fetch(&s.errors, 1u, __ATOMIC_RELAXED);
    __atomic_fetch_add(&s.total, 1u, __ATOMIC_RELAXED);
    // n counts errors in a row: 1 and 2 post nothing, 3 posts, and so does each further one until
    // a completion resets the count.
    if (n > 2)
        Event_PostFromISR(kEvSrcSystem, 3, 18, 1, 0);
    Give(bus);
}
