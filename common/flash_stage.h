#pragma once
// Flash writes of data that must be verified before it may land: the bytes go
// to a private staging file (mkstemp, mode 0600, in the board's /tmp) while
// they arrive, and only after the verdict to a raw flash partition
// (flash_erase, nandwrite -p, then a read-back). Also the read-back CRC of a
// partition that nandwrite wrote: bad erase blocks are skipped as nandwrite
// skips them.
#include <cstddef>
#include <cstdint>

struct FlashStage {
    int fd = -1;
    char path[1024] = {};  // the real path of the staging file
    uint64_t size = 0;     // bytes staged
    uint32_t crc = 0;      // CRC-32 of the bytes staged
};

// Creates the staging file. 0, or -1 (nothing left open).
int FlashStage_Open(FlashStage* stage);
// Appends n bytes. 0, or -1 when the file could not take them.
int FlashStage_Write(FlashStage* stage, const void* data, std::size_t n);
// Erases the partition (instrument path "/dev/mtdN"), writes the staged bytes
// with "nandwrite -p DEVICE FILE" and reads them back. 0 when the read-back
// matches, -1 when the write tool failed, -2 when the read-back failed or
// differed (*readback_crc then holds what was read, when it could be read).
int FlashStage_WriteMtd(const FlashStage* stage, const char* device, uint32_t* readback_crc);
// Removes the staging file; the stage is empty afterwards. A closed stage is ignored.
void FlashStage_Close(FlashStage* stage);

// CRC-32 of the first length bytes of a raw flash partition, reading its good
// erase blocks in order. 0, -1 when the device cannot be opened, -2 when a
// read fails or the good blocks end first.
int FlashStage_MtdCrc(const char* device, uint64_t length, uint32_t* crc);
// The size of a raw flash partition in bytes, or 0 when it cannot be read.
uint64_t FlashStage_MtdSize(const char* device);
