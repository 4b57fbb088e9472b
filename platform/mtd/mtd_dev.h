#pragma once
// A raw flash partition, read only. Failures set errno.
//
// On this computer the partition is the board's image file for the device path
// (made by make_board) and its geometry the side file of the same name with
// ".geometry" appended: a line "erasesize N", and lines "bad K" (erase block K
// is bad) and "readerr K" (reads of block K fail with EIO).
#include <cstddef>
#include <cstdint>
#include <sys/types.h>

struct MtdDevInfo {
    uint64_t size;       // bytes
    uint32_t erasesize;  // bytes of one erase block
};

struct MtdDev;  // an open partition

MtdDev* MtdDev_Open(const char* path);  // the real path (BoardPath mapped); null on failure
int MtdDev_GetInfo(MtdDev* dev, MtdDevInfo* info);  // 0 or -1
int MtdDev_IsBad(MtdDev* dev, uint64_t offset);     // 1 bad, 0 good, -1 failure
ssize_t MtdDev_Read(MtdDev* dev, void* buf, std::size_t n, uint64_t offset);  // bytes, or -1
void MtdDev_Close(MtdDev* dev);
