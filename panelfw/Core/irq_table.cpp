// The firmware's interrupt lines and their handlers (drivers add rows).
#include "panelfw/Core/adc.h"
#include "panelfw/Core/ipc.h"
#include "panelfw/Core/time_base.h"
#include "panelfw/Core/uart.h"
#include "panelfw/usb/usb_hw.h"
#include "platform/freertos/sim_kernel.h"

const IrqTableEntry g_IrqTable[] = {
    {81, Adc1_IrqHandler},
    {82, Adc2_IrqHandler},
    {114, UartDin_IrqHandler},
    {115, TimeBase_IrqHandler},
    {152, Ipcc_RxIrqHandler},
    {191, UsbDev_Isr},
};
const uint32_t g_IrqTableSize = sizeof g_IrqTable / sizeof g_IrqTable[0];
