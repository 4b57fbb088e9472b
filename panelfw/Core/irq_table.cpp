// The firmware's interrupt lines and their handlers (drivers add rows).
#include "panelfw/Core/adc.h"
#include "panelfw/Core/exti.h"
#include "panelfw/Core/i3c.h"
#include "panelfw/Core/ipc.h"
#include "panelfw/Core/spi.h"
#include "panelfw/Core/time_base.h"
#include "panelfw/Core/uart.h"
#include "panelfw/usb/usb_hw.h"
#include "platform/freertos/sim_kernel.h"

// Pairs interrupt line numbers with the driver functions that serve them, so that one row binds a
// peripheral's interrupt to its code. Each line number appears once, in ascending order.
const IrqTableEntry g_IrqTable[] = {
    {23, Exti8_IrqHandler},
    {24, Exti9_IrqHandler},
    {66, SpiDma0_IrqHandler},
    {67, SpiDma1_IrqHandler},
    {81, Adc1_IrqHandler},
    {82, Adc2_IrqHandler},
    {96, I3c0_IrqHandler},
    {98, I3c1_IrqHandler},
    {112, Spi0_IrqHandler},
    {114, UartDin_IrqHandler},
    {115, TimeBase_IrqHandler},
    {139, Spi1_IrqHandler},
    {152, Ipcc_RxIrqHandler},
    {191, UsbDev_Isr},
};
// Counted from the array itself, so an added row needs no second edit.
const uint32_t g_IrqTableSize = sizeof g_IrqTable / sizeof g_IrqTable[0];
