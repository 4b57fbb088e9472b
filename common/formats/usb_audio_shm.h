#pragma once
// The USB audio window between the panel firmware and fxcore: two
// single-producer, single-consumer rings of stereo S32 frames at a fixed
// physical address. The panel firmware creates and initialises it (magic
// last); fxcore maps it through /dev/mem.
//
// Ring A carries USB playback (panel -> fxcore), ring B USB record
// (fxcore -> panel). Counters are free-running frame counts; a frame with
// counter n lives in slot n mod 512; fill = write - read (mod 2^32), valid
// 0..512, anything above means the counters are out of step.
#include <cstddef>
#include <cstdint>

constexpr uint64_t kUsbAudioShmPhys = 0x81020000;
constexpr uint32_t kUsbAudioShmSize = 0x2040;  // 8256 bytes
constexpr uint32_t kUsbAudioShmMagic = 0x55415331;  // bytes 31 53 41 55
constexpr uint32_t kUsbAudioRingFrames = 512;
constexpr uint32_t kUsbAudioFlagRingA = 1u << 0;  // playback ring in use
constexpr uint32_t kUsbAudioFlagRingB = 1u << 1;  // record ring in use

struct UsbAudioRing {
    uint32_t write;  // frames written
    uint32_t read;   // frames read
    uint32_t reserved[2];
    int32_t frames[kUsbAudioRingFrames][2];  // {left, right}
};

struct UsbAudioShm {
    uint32_t magic;
    uint32_t generation;  // ring A's reader resynchronises when it changes
    uint32_t sampleRate;
    uint32_t channels;
    uint32_t ringFrames;
    uint32_t streamFlags;
    uint32_t reserved[2];
    UsbAudioRing ringA;  // written by the panel, read by fxcore
    UsbAudioRing ringB;  // written by fxcore, read by the panel
};

static_assert(offsetof(UsbAudioShm, magic) == 0x0000);
static_assert(offsetof(UsbAudioShm, generation) == 0x0004);
static_assert(offsetof(UsbAudioShm, sampleRate) == 0x0008);
static_assert(offsetof(UsbAudioShm, channels) == 0x000C);
static_assert(offsetof(UsbAudioShm, ringFrames) == 0x0010);
static_assert(offsetof(UsbAudioShm, streamFlags) == 0x0014);
static_assert(offsetof(UsbAudioShm, ringA.write) == 0x0020);
static_assert(offsetof(UsbAudioShm, ringA.read) == 0x0024);
static_assert(offsetof(UsbAudioShm, ringA.frames) == 0x0030);
static_assert(offsetof(UsbAudioShm, ringB.write) == 0x1030);
static_assert(offsetof(UsbAudioShm, ringB.read) == 0x1034);
static_assert(offsetof(UsbAudioShm, ringB.frames) == 0x1040);
static_assert(sizeof(UsbAudioShm) == kUsbAudioShmSize);

// Word access across the two processors: the other side's counters are read
// with acquire order, one's own are published with release order after the
// frames they cover.
inline uint32_t UsbAudioShm_Load(const uint32_t* word)
{
    return __atomic_load_n(word, __ATOMIC_ACQUIRE);
}

inline void UsbAudioShm_Store(uint32_t* word, uint32_t value)
{
    __atomic_store_n(word, value, __ATOMIC_RELEASE);
}
