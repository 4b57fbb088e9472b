#pragma once
// What the controller driver calls above it: the stream buffer hooks, the
// start-of-frame notice, the device core's interrupt message and the
// descriptor sets for the FIFO plan. The layers above define them; the
// stream hooks' defaults (hook points, Core/hooks/hooks.h) answer nothing.
#include <cstdint>

// At most *count buffers (and their sizes) and one request size for ep.
int32_t UsbDev_IsoGetBuffers(int32_t ep, uint8_t** buffers, uint32_t* sizes, uint32_t* count, uint32_t* size);
// ep's buffer came back; for IN, *length becomes the bytes for its next turn.
int32_t UsbDev_IsoBufferDone(int32_t ep, uint8_t* buffer, uint32_t* length);
// Start of frame, count in 125 us units.
void UsbDev_Sof(uint32_t count);
// The interrupt message to the device core (sets bit 0 of "UsbF_TaskIntr_flg";
// the device core defines it). The descriptor lists come from usb_desc.h.
void UsbCore_IsrMessage(void);
