// The defaults of the hooks above the driver (the layers above define them).
#include "panelfw/usb/usb_hooks.h"

#include "panelfw/Core/hooks/hooks.h"

FX_HOOK int32_t UsbDev_IsoGetBuffers(int32_t, uint8_t**, uint32_t*, uint32_t* count, uint32_t* size)
{
    *count = 0;
    *size = 0;
    return 0;
}

FX_HOOK int32_t UsbDev_IsoBufferDone(int32_t, uint8_t*, uint32_t*)
{
    return 0;
}

FX_HOOK void UsbDev_Sof(uint32_t) {}
