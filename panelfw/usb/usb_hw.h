#pragma once
// The DWC2 high-speed controller in device mode with its internal DMA: bring
// up, endpoints, the interrupt routine with the isochronous fast path, and the
// deferred half that hands one event at a time to the device core.
#include "panelfw/usb/usb_desc_consts.h"

#include <cstdint>

enum UsbStatus : int32_t {
    kUsbOk = 0,
    kUsbBadArg = -30000,
    kUsbNoEvent = -30001,
    kUsbFifoTooLarge = -30002,
    kUsbNotInit = -30003,
    kUsbNotSupported = -30004,
    kUsbHwTimeout = -30101,
    kUsbAborted = -30106,
    kUsbShort = -30107,
    kUsbStalled = -30108,
    kUsbPending = -30109,
    kUsbSlotBusy = -30111,
    kUsbNothingToAbort = -30112,
    kUsbFailed = -30113,
    kUsbOutArmed = -30114,
    kUsbRegistryFull = -30116,
    kUsbNotHandled = -30117,
    kUsbOverflowShort = -30118,
    kUsbMore = -30119,
    kUsbOverflowFull = -30120,
};

enum UsbHwEvent : uint8_t {
    kUsbEvSession = 1,
    kUsbEvSuspendResume = 2,
    kUsbEvBusReset = 3,
    kUsbEvSetup = 4,
    kUsbEvOutDone = 6,
    kUsbEvInContinue = 7,
    kUsbEvInDone = 8,
    kUsbEvNone = 255,
};

enum UsbSpeed : uint8_t { kUsbSpeedLow = 0, kUsbSpeedFull = 1, kUsbSpeedHigh = 2, kUsbSpeedUnknown = 4 };

constexpr uint32_t kUsbIrqLine = 191;
constexpr uintptr_t kUsbOtgBase = 0x48300000;
constexpr uintptr_t kRccUsbOtg = 0x44200808;
constexpr uintptr_t kRccUsbPhy = 0x4420080C;
constexpr uintptr_t kSyscfgUsb = 0x44232800;
constexpr uint32_t kUsbFifoWords = 4096;

struct UsbHwEndpoint {
    uint8_t attributes;
    uint32_t bounceSize;
    uint8_t* bounce;
    uint32_t programmed;
    uint8_t bounceInUse;
    uint8_t inMode;
    uint8_t streamState;
    uint32_t streamActive;
    uint8_t* streamBuf[2];
    uint32_t streamLen[2];
    uint8_t doneIndex;
    uint8_t programIndex;
    uint32_t completedThisFrame;
};

struct UsbHwSnapshot {
    uint32_t gotgint;
    uint32_t gintsts;
    uint32_t daint;
    uint32_t diepint[6];
    uint32_t doepint[6];
};

struct UsbHwState {
    uint32_t initialised;
    uint8_t speed;
    uint32_t sessionValid;
    UsbHwSnapshot snap;
    uint32_t deferred;
    uint32_t accGotgint, accGintsts, accDaint;
    UsbHwEndpoint ep[12];  // number * 2 + 1 for IN
    uint32_t fastMask;     // DAINT layout
    uint32_t enabledMask;
    uint16_t rxFifo;
    uint16_t txFifo[6];
    uint32_t goutNakReq;
    uint32_t ep0Armed, ep0Data, ep0Status;
    uint16_t isoInBusy, isoOutBusy;
};

struct UsbSetup {
    uint8_t bmRequestType;
    uint8_t bRequest;
    uint16_t wValue;
    uint16_t wIndex;
    uint16_t wLength;
};

// Life cycle. Init plans the FIFOs for the endpoints of every configuration
// the device may take (count descriptors; the largest packet of each counts).
int32_t UsbHw_ResetState(void);
int32_t UsbHw_Init(const UsbEndpointDescriptor* endpoints, uint32_t count);
int32_t UsbHw_Term(void);
int32_t UsbHw_Connect(void);
int32_t UsbHw_Disconnect(void);
int32_t UsbHw_IsReady(void);
int32_t UsbHw_GetSession(uint32_t* out);
int32_t UsbHw_IsAwake(uint32_t* out);
int32_t UsbHw_GetSpeed(uint32_t* out);
int32_t UsbHw_SetAddress(uint32_t address);
// Read-only view (the device core and tests).
const UsbHwState* UsbHw_State(void);

// Endpoints (USB addresses: bit 7 IN, number in bits 0-3; -1 all). An
// endpoint opens as its descriptor says (address, type, packet size).
int32_t UsbHw_EpOpen(const UsbEndpointDescriptor* endpoint);
int32_t UsbHw_EpStall(int32_t ep, int32_t set);
int32_t UsbHw_EpIsStalled(int32_t ep);
int32_t UsbHw_ReadSetup(UsbSetup* setup);
int32_t UsbHw_EpRead(int32_t ep, uint8_t* buffer, uint32_t* length);
int32_t UsbHw_EpReadDone(int32_t ep, uint8_t* buffer, uint32_t* length);
int32_t UsbHw_EpWrite(int32_t ep, const uint8_t* buffer, uint32_t* length);
int32_t UsbHw_EpSetInMode(int32_t ep, uint8_t mode);
int32_t UsbHw_EpIntEnable(int32_t ep);
int32_t UsbHw_EpIntDisable(int32_t ep);
int32_t UsbHw_EpNak(int32_t ep);
int32_t UsbHw_FlushFifo(int32_t ep);
int32_t UsbHw_GlobalOutNak(uint32_t mask, int32_t set);

// Events (device core task).
int32_t UsbHw_NextEvent(uint8_t* event, int32_t* ep);
int32_t UsbHw_EndEvents(void);

// Streams of the fast path (0x02, 0x81, 0x82 opened isochronous).
int32_t UsbHw_IsoStart(int32_t ep);
int32_t UsbHw_IsoStop(int32_t ep);
int32_t UsbHw_IsoPrime(int32_t ep);
int32_t UsbHw_IsoQueue(int32_t ep, uint8_t* buffer, uint32_t length);
int32_t UsbHw_IsoKick(int32_t ep);
int32_t UsbHw_IsoProgram(int32_t ep, int32_t first);
int32_t UsbHw_IsoBufferDone(int32_t ep, uint8_t* buffer, uint32_t length);

int32_t UsbHw_Lock(int32_t enter);

// Line 191's handler.
void UsbDev_Isr(void);
