// Weak forms of the hooks above the driver (replaced by the layers above).
#include "panelfw/usb/usb_hooks.h"

__attribute__((weak)) int32_t UsbDev_IsoGetBuffers(int32_t, uint8_t**, uint32_t*, uint32_t* count, uint32_t* size)
{
    *count = 0;
    *size = 0;
    return 0;
}

__attribute__((weak)) int32_t UsbDev_IsoBufferDone(int32_t, uint8_t*, uint32_t*)
{
    return 0;
}

__attribute__((weak)) void UsbDev_Sof(uint32_t) {}
