#include "usb_test_opener.h"

namespace {

std::vector<UsbStateEvent> g_Events;

void OnState(uint32_t kind, uint32_t, const uint32_t* value)
{
    g_Events.push_back({kind, value ? *value : 0});
}

}  // namespace

std::vector<UsbStateEvent>& UsbTestOpener_StateEvents(void)
{
    return g_Events;
}

UsbDeviceDescription UsbTestOpener_Describe(const UsbDeviceConfig* c, uint32_t layout)
{
    UsbDeviceDescription d{};
    d.layout = layout;
    d.idVendor = c->idVendor;
    d.idProduct = c->idProduct;
    d.bcdDevice = c->bcdDevice;
    d.bmAttributes = 0xC0;
    const uint32_t superMa = c->selfCurrentSuper + 7u > 900u ? 900u : c->selfCurrentSuper + 7u;
    const uint32_t ma = c->selfCurrent + 1u > 500u ? 500u : c->selfCurrent + 1u;
    d.maxPowerSuper = static_cast<uint8_t>(superMa / 8);
    d.maxPower = static_cast<uint8_t>(ma / 2);
    d.reserved1 = 11;
    d.reserved2 = 0;
    d.product = c->product;
    d.manufacturer = c->manufacturer;
    d.serial = nullptr;
    d.audioEnabled = c->audioEnabled;
    for (uint32_t speed = 0; speed < 2; speed++) {
        d.names[speed * 5 + 0] = c->audioName;
        d.names[speed * 5 + 1] = c->audioName;
        d.names[speed * 5 + 3] = c->audioName;
    }
    d.playbackTerminal = c->playbackTerminal;
    d.recordTerminal = c->recordTerminal;
    for (uint32_t i = 0; i < 4; i++) {
        d.clockTypes[i] = c->clockTypes[i];
        d.clockNames[i] = c->clockNames[i];
    }
    for (uint32_t i = 0; i < 3; i++)
        d.blocks[i] = c->blocks[i];
    d.sendPorts = c->sendPorts;
    d.receivePorts = c->receivePorts;
    d.midiControlName = c->midiName;
    d.midiStreamingName = c->midiName;
    for (uint32_t p = 0; p < 2; p++) {
        d.receiveNames[p] = c->receiveNames[p];
        d.sendNames[p] = c->sendNames[p];
        d.sendNamesOut[p] = c->sendNames[p];
        d.receiveNamesOut[p] = c->receiveNames[p];
    }
    return d;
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
