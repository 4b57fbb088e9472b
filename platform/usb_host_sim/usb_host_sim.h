#pragma once
// The computer at the other end of the panel's USB cable, at bus level: it
// touches only the controller model's bus side. Attach and detach, bus reset
// at full or high speed, suspend and resume, the (micro)frame clock with SOF,
// and isochronous exchanges each (micro)frame. In virtual time each
// (micro)frame is one event; in real time 1 ms frames (eight microframes
// together at high speed).
#include <cstdint>

struct UsbHostIsoStats {
    uint32_t packets;  // moved
    uint32_t missed;   // polls the device did not answer
    uint64_t bytes;
};

// Registers the "usb" commands (once) and forgets any earlier state.
void UsbHostSim_Init(void);
void UsbHostSim_Stop(void);
int UsbHostSim_Attach(uint32_t speed);  // 1 full, 2 high: session, reset, frames
void UsbHostSim_Detach(void);
void UsbHostSim_Reset(void);
void UsbHostSim_Suspend(void);
void UsbHostSim_Resume(void);
// Polls ep (0x81/0x82 IN, 0x02 OUT with outBytes of data) every (micro)frame.
void UsbHostSim_IsoPoll(uint32_t ep, uint32_t outBytes);
// The next (micro)frame sends no token to ep.
void UsbHostSim_IsoSkipOnce(uint32_t ep);
UsbHostIsoStats UsbHostSim_IsoStats(uint32_t ep);
uint32_t UsbHostSim_Frames(void);
