#pragma once
// The stack's DMA buffers, in one arena (non-cacheable on the panel core) in
// this order: the endpoint bounce buffers, then the room the upper layers
// take for their own DMA buffers.
#include <cstdint>

struct UsbDmaArena {
    alignas(32) uint8_t ep4In[512];
    uint8_t ep0In[64];
    uint8_t ep3Out[512];
    uint8_t ep0Out[64];
    alignas(32) uint8_t upper[16384];  // class, request and stream buffers
    alignas(32) uint8_t reply[1024];   // standard requests' data stages
    alignas(32) uint8_t midiTx[1024];  // USB-MIDI transmit (256 packets)
    alignas(32) uint8_t midiRx[512];   // USB-MIDI receive (one high-speed packet)
    alignas(32) uint8_t audioCtl[1024];  // audio class control data stages
    alignas(32) uint8_t streamFeedback[8];   // two 4-byte feedback buffers
    alignas(32) uint8_t streamRecord[1024];  // two 512-byte record packets
    alignas(32) uint8_t streamPlayback[1024];  // two 512-byte playback packets
};

UsbDmaArena* UsbDma_Arena(void);
// The 32-bit bus address of a buffer for the controller's DMA.
uint32_t UsbDma_Address(const void* p);
