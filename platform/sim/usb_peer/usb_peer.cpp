// The panel's side of the USB audio window on the simulated board.
#include "platform/sim/usb_peer/usb_peer.h"

#include "platform/shm_window/phys_map.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

namespace {

void Barrier(void)
{
    std::atomic_thread_fence(std::memory_order_seq_cst);
}

// Both counters run freely and wrap at 32 bits, and the unsigned difference survives that: write 5
// and read 0xFFFFFFFB give a fill of 10.
uint32_t Fill(const UsbAudioRing* ring)
{
    return UsbAudioShm_Load(&ring->write) - UsbAudioShm_Load(&ring->read);
}

void PutA(UsbPeer* peer, const int32_t* frames, uint32_t n)
{
    UsbAudioRing* ring = &peer->shm->ringA;
    // A relaxed load is enough, since write of ring A is moved from this side alone; fxcore moves
    // read.
    const uint32_t w = __atomic_load_n(&ring->write, __ATOMIC_RELAXED);
    for (uint32_t i = 0; i < n; ++i) {
        const uint32_t slot = (w + i) % kUsbAudioRingFrames;
        ring->frames[slot][0] = frames ? frames[2 * i] : 0;
        ring->frames[slot][1] = frames ? frames[2 * i + 1] : 0;
    }
    // The frames must be visible before the new write count, or the reader could take slots that
    // still hold old samples.
    Barrier();
    UsbAudioShm_Store(&ring->write, w + n);
}

uint32_t FreeA(const UsbPeer* peer)
{
    const UsbAudioRing* ring = &peer->shm->ringA;
    return UsbAudioShm_Load(&ring->read) + kUsbAudioRingFrames - UsbAudioShm_Load(&ring->write);
}

}  // namespace

int UsbPeer_Map(UsbPeer* peer)
{
    void* map = PhysMap_Map(kUsbAudioShmPhys, kUsbAudioShmSize);
    if (!map)
        return -1;
    peer->map = map;
    peer->length = kUsbAudioShmSize;
    peer->shm = static_cast<UsbAudioShm*>(map);
    return 0;
}

void UsbPeer_Unmap(UsbPeer* peer)
{
    // The reset below leaves map null, so a second call does nothing.
    if (peer->map)
        PhysMap_Unmap(peer->map, peer->length);
    *peer = UsbPeer{};
}

void UsbPeer_Init(UsbPeer* peer)
{
    UsbAudioShm* shm = peer->shm;
    // The magic goes to zero first and comes back last, so a reader that checks it does not take a
    // half-written layout for a finished one.
    UsbAudioShm_Store(&shm->magic, 0);
    Barrier();
    std::memset(static_cast<void*>(shm), 0, sizeof *shm);
    shm->sampleRate = 48000;
    shm->channels = 2;
    shm->ringFrames = kUsbAudioRingFrames;
    shm->streamFlags = 0;
    shm->generation = 1;
    Barrier();
    UsbAudioShm_Store(&shm->magic, kUsbAudioShmMagic);
    Barrier();
}

void UsbPeer_SetFlags(UsbPeer* peer, uint32_t flags)
{
    UsbAudioShm_Store(&peer->shm->streamFlags, flags);
    Barrier();
}

void UsbPeer_SetGeneration(UsbPeer* peer, uint32_t generation)
{
    UsbAudioShm_Store(&peer->shm->generation, generation);
    Barrier();
}

void UsbPeer_ResetRings(UsbPeer* peer)
{
    UsbAudioShm* shm = peer->shm;
    std::memset(shm->ringA.frames, 0, sizeof shm->ringA.frames);
    Barrier();
    // Each ring is emptied by setting this side's counter equal to the other side's, whatever its
    // value; zeroing both would move a counter fxcore owns.
    UsbAudioShm_Store(&shm->ringA.write, UsbAudioShm_Load(&shm->ringA.read));
    UsbAudioShm_Store(&shm->ringB.read, UsbAudioShm_Load(&shm->ringB.write));
    Barrier();
}

void UsbPeer_Prefill(UsbPeer* peer)
{
    for (;;) {
        uint32_t fill = Fill(&peer->shm->ringA);
        if (fill > kUsbAudioRingFrames)
            fill = 0;
        if (fill >= kUsbPeerTarget)
            return;
        // Silence goes in at most 64 frames at a time: a fill of 100 needs 156 more, written as
        // 64, 64 and 28.
        const uint32_t step = kUsbPeerTarget - fill < 64 ? kUsbPeerTarget - fill : 64;
        if (FreeA(peer) < step)
            return;
        PutA(peer, nullptr, step);
    }
}

uint32_t UsbPeer_FillA(const UsbPeer* peer)
{
    return Fill(&peer->shm->ringA);
}

uint32_t UsbPeer_WritePlay(UsbPeer* peer, const int32_t* frames, uint32_t n)
{
    // All or nothing: a block is never split, so the caller sees n or 0.
    if (FreeA(peer) < n)
        return 0;
    PutA(peer, frames, n);
    return n;
}

uint32_t UsbPeer_ReadRec(UsbPeer* peer, int32_t* frames, uint32_t n)
{
    UsbAudioRing* ring = &peer->shm->ringB;
    const uint32_t w = UsbAudioShm_Load(&ring->write);
    const uint32_t r = __atomic_load_n(&ring->read, __ATOMIC_RELAXED);
    // Too few frames, or a difference larger than the ring, which means the counters are out of
    // step; neither moves read.
    if (w - r < n || w - r > kUsbAudioRingFrames)
        return 0;
    for (uint32_t i = 0; i < n; ++i) {
        const uint32_t slot = (r + i) % kUsbAudioRingFrames;
        frames[2 * i] = ring->frames[slot][0];
        frames[2 * i + 1] = ring->frames[slot][1];
    }
    // The copy must be finished before read moves on, because that hands the slots back to the
    // writer.
    Barrier();
    UsbAudioShm_Store(&ring->read, r + n);
    return n;
}
