#pragma once
// Physical addresses of the memory the two processors share: the fixed windows
// (the board's dev/mem on this computer spans them).
#include <cstdint>

constexpr uint64_t kPhysResourceTable = 0x81000000;
constexpr uint64_t kPhysUsbAudioShm = 0x81020000;
constexpr uint64_t kPhysEffectPicture = 0x81100000;
constexpr uint64_t kPhysFileTransferWindow = 0x81200000;
constexpr uint64_t kPhysMidiDataWindow0 = 0x81300000;
constexpr uint64_t kPhysMidiDataWindow1 = 0x81320000;
// End of the last window (the second MidiDataWindow, 0x10014 bytes): the size
// of the board's dev/mem.
constexpr uint64_t kPhysMemEnd = 0x81330014;
constexpr uint64_t kPhysStm32Shm = 0x81400000;  // the link's own memory (1 MiB)
