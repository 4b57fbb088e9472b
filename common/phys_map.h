#pragma once
// Physical memory shared by the two processors: the fixed windows and their
// mapping through /dev/mem (the board's dev/mem on this computer).
#include <cstddef>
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

// Maps [phys, phys + size) read-write and shared. Returns the address of phys,
// or null with errno set.
void* PhysMap_Map(uint64_t phys, std::size_t size);
// The two steps of PhysMap_Map for callers that report them apart: the
// descriptor of /dev/mem (or -1 with errno), then the mapping through it (the
// caller closes fd).
int PhysMap_Open(void);
void* PhysMap_MapFd(int fd, uint64_t phys, std::size_t size);
// Undoes PhysMap_Map(phys, size) that returned addr.
void PhysMap_Unmap(void* addr, std::size_t size);
