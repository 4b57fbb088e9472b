/*
 * Runs the bring-up steps in order and returns the stage of the first one that fails, so a test
 * can tell which step refused. State changes the core reports land in one file-wide list, emptied
 * at the start of each prepare.
 */
#include "usb_test_opener.h"

#include "panelfw/usb/usb_dev.h"

namespace {

std::vector<UsbStateEvent> g_Events;

void OnState(uint32_t kind, uint32_t, const uint32_t* value)
{
    // A null value pointer is recorded as 0, so the list alone cannot tell it from a real 0.
    g_Events.push_back({kind, value ? *value : 0});
}

}  // namespace

std::vector<UsbStateEvent>& UsbTestOpener_StateEvents(void)
{
    return g_Events;
}

UsbDeviceDescription UsbTestOpener_Describe(const UsbDeviceConfig* c, uint32_t layout)
{
    return UsbDev_Describe(c, layout, 1, nullptr, 11, 0);
}

int UsbTestOpener_Prepare(uint16_t product, const UsbProductTables* tables)
{
    g_Events.clear();
    if (!UsbDev_ConfigByProductId(product))
        return kOpenConfig;
    if (!(tables ? UsbDev_CheckConfigOf(&tables->config) : UsbDev_CheckConfigs()))
        return kOpenCheckConfig;
    if (!(tables ? UsbDev_CheckFormatOf(&tables->format, &tables->config) : UsbDev_CheckFormats()))
        return kOpenCheckFormat;
    if (!(tables ? UsbDev_CheckTimingOf(tables->timing) : UsbDev_CheckTimings()))
        return kOpenCheckTiming;
    UsbCore_Reset();
    const UsbDeviceDescription d = UsbTestOpener_Describe(UsbDev_Config(1), UsbDev_Layout());
    if (UsbDesc_Build(&d) != 0)
        return kOpenBuild;
    if (UsbCore_SetStateCallback(OnState) != 0)
        return kOpenStateCallback;
    return kOpenOk;
}
