#pragma once
// The panel firmware's side of the USB audio window, on the simulated board:
// the same window (the board's dev/mem at 0x81020000), laid out and written
// as the panel's USB audio bridge does.
#include "common/formats/usb_audio_shm.h"

#include <cstddef>
#include <cstdint>

struct UsbPeer {
    void* map = nullptr;
    size_t length = 0;
    UsbAudioShm* shm = nullptr;
};

constexpr uint32_t kUsbPeerBlock = 96;      // frames per 2 ms round
constexpr uint32_t kUsbPeerTarget = 256;    // ring A fill kept by the prefill
constexpr uint32_t kUsbPeerReadBlock = 64;  // fxcore takes ring A a period (64 frames) at a time

// Maps the window of the board's /dev/mem. 0, or -1 with errno set.
int UsbPeer_Map(UsbPeer* peer);
void UsbPeer_Unmap(UsbPeer* peer);

// Lays the window out: zeroed, the fields, generation 1, then the magic last.
void UsbPeer_Init(UsbPeer* peer);
void UsbPeer_SetFlags(UsbPeer* peer, uint32_t flags);
void UsbPeer_SetGeneration(UsbPeer* peer, uint32_t generation);
// Both rings empty without moving fxcore's counters: ring A's write := its
// read, ring B's read := its write. Streams are stopped (flags 0) around it.
void UsbPeer_ResetRings(UsbPeer* peer);
// Silence into ring A until it holds 256 frames (a fill above 512 counts as 0).
void UsbPeer_Prefill(UsbPeer* peer);
// Ring A fill (write - read).
uint32_t UsbPeer_FillA(const UsbPeer* peer);
// n frames into ring A when there is room for all; returns n or 0.
uint32_t UsbPeer_WritePlay(UsbPeer* peer, const int32_t* frames, uint32_t n);
// n frames out of ring B when it holds that many; returns n or 0.
uint32_t UsbPeer_ReadRec(UsbPeer* peer, int32_t* frames, uint32_t n);
