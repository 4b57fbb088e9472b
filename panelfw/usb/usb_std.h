#pragma once
// The USB 2.0 standard device requests on endpoint 0 that no class handler
// took: status, features, address, descriptors, configuration, interfaces.
#include "panelfw/usb/usb_hw.h"

#include <cstdint>

struct UsbStdState {
    const uint8_t* configuration;  // the selected configuration descriptor, or null
    uint8_t alternate[5];
    uint32_t remoteWakeup;
    uint32_t functionSuspend;
    uint16_t testSelector;
    uint32_t address;
};

// The handler of bRequest (0..12); 0 accepted, else the core stalls.
int32_t UsbStd_Request(const UsbSetup* setup);
// Bus reset: configuration, alternate settings and flags cleared.
void UsbStd_Reset(void);
const UsbStdState* UsbStd_State(void);
// The 1024-byte reply buffer of the device-to-host data stages.
uint8_t* UsbStd_ReplyBuffer(void);

