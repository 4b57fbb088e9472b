// The DMA arena and its bus addresses.
#include "panelfw/usb/usb_dma.h"

#include "platform/dma_bus/dma_bus.h"

namespace {
UsbDmaArena s_Arena __attribute__((aligned(32)));
bool s_Laid;
}  // namespace

UsbDmaArena* UsbDma_Arena(void)
{
    if (!s_Laid) {
        DmaBus_SetArena(&s_Arena, sizeof s_Arena);
        s_Laid = true;
    }
    return &s_Arena;
}

uint32_t UsbDma_Address(const void* p)
{
    UsbDma_Arena();
    return DmaBus_Address(p);
}
