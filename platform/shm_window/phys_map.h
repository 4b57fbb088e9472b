#pragma once
// Mapping the shared physical memory (common/formats/phys_addresses.h) through
// /dev/mem (the board's dev/mem on this computer).
#include "common/formats/phys_addresses.h"

#include <cstddef>
#include <cstdint>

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
