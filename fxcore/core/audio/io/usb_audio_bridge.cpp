// The USB audio bridge: fxcore's reads and writes of the shared USB audio rings.
#include "fxcore/core/audio/io/usb_audio_bridge.h"

#include "common/formats/usb_audio_shm.h"
#include "platform/shm_window/phys_map.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

namespace {

// Moves stereo frames between the audio thread and two rings in a shared memory block.
// UsbAudioBridge_Open maps the block, Read drains ring A, Write fills ring B and Close unmaps it.
// The ring counters run freely and are reduced modulo the ring size only to find a slot, so write
// minus read is the fill. Both directions check the magic and their stream flag on every call.
void* s_Map = nullptr;
size_t s_MapLen = 0;
std::atomic<UsbAudioShm*> s_Shm{nullptr};
// Stays 0 until the magic is seen in UsbAudioBridge_Open, so a block that becomes ready later with
// another generation makes the first read drop what is pending.
uint32_t s_LastGeneration = 0;

// The block while it carries its magic, else null.
UsbAudioShm* Ready(void)
{
    UsbAudioShm* shm = s_Shm.load(std::memory_order_relaxed);
    if (!shm || UsbAudioShm_Load(&shm->magic) != kUsbAudioShmMagic)
        return nullptr;
    return shm;
}

}  // namespace

int UsbAudioBridge_Open(void)
{
    const int fd = PhysMap_Open();
    if (fd < 0) {
        std::printf("[UsbAudioBridge] open(/dev/mem) failed. bridge disabled.\n");
        return -1;
    }
    void* map = PhysMap_MapFd(fd, kUsbAudioShmPhys, kUsbAudioShmSize);
    // A mapping outlives its descriptor, so this closes it whether or not the mapping worked.
    close(fd);
    if (!map) {
        std::printf("[UsbAudioBridge] mmap(0x%08lX) failed. bridge disabled.\n",
                    static_cast<unsigned long>(kUsbAudioShmPhys));
        return -1;
    }
    s_Map = map;
    s_MapLen = kUsbAudioShmSize;
    UsbAudioShm* shm = static_cast<UsbAudioShm*>(map);
    s_LastGeneration = 0;
    s_Shm.store(shm, std::memory_order_release);
    // A missing magic is no error: the mapping stays, and Ready looks for the magic again at every
    // call.
    if (UsbAudioShm_Load(&shm->magic) == kUsbAudioShmMagic) {
        s_LastGeneration = UsbAudioShm_Load(&shm->generation);
        std::printf("[UsbAudioBridge] ready (magic OK, gen=%u, Fs=%u).\n", s_LastGeneration,
                    UsbAudioShm_Load(&shm->sampleRate));
    } else {
        std::printf("[UsbAudioBridge] mapped. waiting for M33 init (magic).\n");
    }
    return 0;
}

void UsbAudioBridge_Read(int32_t* frames, uint32_t n)
{
    UsbAudioShm* shm = Ready();
    if (!shm || !(UsbAudioShm_Load(&shm->streamFlags) & kUsbAudioFlagRingA)) {
        std::memset(frames, 0, sizeof(int32_t) * 2 * n);
        return;
    }
    UsbAudioRing* ring = &shm->ringA;
    const uint32_t w = UsbAudioShm_Load(&ring->write);
    uint32_t r = __atomic_load_n(&ring->read, __ATOMIC_RELAXED);
    const uint32_t gen = UsbAudioShm_Load(&shm->generation);
    // A new generation, or counters out of step (the window was laid anew
    // under us): everything pending is dropped.
    if (gen != s_LastGeneration || w - r > kUsbAudioRingFrames) {
        s_LastGeneration = gen;
        r = w;
        UsbAudioShm_Store(&ring->read, r);
    }
    // Unsigned subtraction survives counter wrap: w = 5 and r = 0xFFFFFFFE give 7 pending frames.
    const uint32_t fill = w - r;
    const uint32_t k = fill < n ? fill : n;
    for (uint32_t i = 0; i < k; ++i) {
        const uint32_t slot = (r + i) % kUsbAudioRingFrames;
        frames[2 * i] = ring->frames[slot][0];
        frames[2 * i + 1] = ring->frames[slot][1];
    }
    // A short ring is padded: with n = 64 and 40 frames pending, 40 are copied and the last 24
    // become zeros.
    std::memset(frames + 2 * k, 0, sizeof(int32_t) * 2 * (n - k));
    // Stored after the copy, so the other side does not see the slots as free while they are still
    // being read.
    UsbAudioShm_Store(&ring->read, r + k);
}

void UsbAudioBridge_Write(const int32_t* frames, uint32_t n)
{
    UsbAudioShm* shm = Ready();
    if (!shm || !(UsbAudioShm_Load(&shm->streamFlags) & kUsbAudioFlagRingB))
        return;
    UsbAudioRing* ring = &shm->ringB;
    const uint32_t r = UsbAudioShm_Load(&ring->read);
    uint32_t w = __atomic_load_n(&ring->write, __ATOMIC_RELAXED);
    if (w - r > kUsbAudioRingFrames) {
        // Out of step: start again from the reader's position.
        w = r;
        UsbAudioShm_Store(&ring->write, w);
    }
    // A block is written whole or not at all: with room for 63 frames, a block of 64 is dropped.
    if (r + kUsbAudioRingFrames - w < n)
        return;
    for (uint32_t i = 0; i < n; ++i) {
        const uint32_t slot = (w + i) % kUsbAudioRingFrames;
        ring->frames[slot][0] = frames[2 * i];
        ring->frames[slot][1] = frames[2 * i + 1];
    }
    // Moved on last, once the frames are in their slots.
    UsbAudioShm_Store(&ring->write, w + n);
}

void UsbAudioBridge_Close(void)
{
    UsbAudioShm* shm = Ready();
    if (shm) {
        UsbAudioShm_Store(&shm->ringA.read, UsbAudioShm_Load(&shm->ringA.write));
        std::atomic_thread_fence(std::memory_order_seq_cst);
    }
    // Cleared before unmapping, so that Ready returns null from here on and later reads give
    // zeros.
    s_Shm.store(nullptr, std::memory_order_relaxed);
    std::atomic_thread_fence(std::memory_order_seq_cst);
    if (s_Map) {
        PhysMap_Unmap(s_Map, s_MapLen);
        s_Map = nullptr;
        s_MapLen = 0;
        std::printf("[UsbAudioBridge] deinit done (munmap).\n");
    }
}
