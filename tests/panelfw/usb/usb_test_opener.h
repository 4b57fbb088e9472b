#pragma once
// Opens the USB device the way the application layer will: configuration by
// product id, the three table checks, core reset, descriptor build, the
// device-state callback, core start. Stands in until that layer exists.
#include "panelfw/usb/usb_core.h"
#include "panelfw/usb/usb_desc.h"

#include <cstdint>
#include <vector>

enum UsbOpenStage : int {
    kOpenOk = 0,
    kOpenConfig = 1,
    kOpenCheckConfig = 2,
    kOpenCheckFormat = 3,
    kOpenCheckTiming = 4,
    kOpenBuild = 5,
    kOpenStateCallback = 6,
};

// The device description of the chosen configuration (self-powered, no serial).
UsbDeviceDescription UsbTestOpener_Describe(const UsbDeviceConfig* config, uint32_t layout);
// Up to the core's start (which the caller runs from a task of its own: the
// controller's bring-up waits). tables: checked in place of the built-in ones.
int UsbTestOpener_Prepare(uint16_t product, const UsbProductTables* tables = nullptr);

struct UsbStateEvent {
    uint32_t kind;
    uint32_t value;
};
// What the device-state callback heard.
std::vector<UsbStateEvent>& UsbTestOpener_StateEvents(void);
