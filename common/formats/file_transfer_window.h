#pragma once
// The file-transfer window between the panel firmware and fxcore (channel 3):
// the operation codes, the listing entry and the shared block at 0x81200000.
// File data moves at most 512 bytes per Read or Write through the read-out and
// write-in areas; the two big buffers belong to fxcore alone.
#include <cstddef>
#include <cstdint>

constexpr uint64_t kFileTransferWindowPhys = 0x81200000;
constexpr uint32_t kFileTransferWindowSize = 0xF0414;
constexpr uint32_t kFileTransferWindowMagic = 0x46545331;  // bytes "1STF"
constexpr uint32_t kFileTransferWindowGuard = 0x47524431;  // bytes "1DRG"
constexpr uint32_t kFileTransferChunk = 512;
constexpr uint32_t kFileTransferBuffer = 0x78000;  // read-ahead and staging, each
constexpr uint32_t kFileTransferPathField = 256;

// The cmd of a channel-3 message.
enum FileTransferOp : uint32_t {
    FT_OP_Open = 1,
    FT_OP_Close = 2,
    FT_OP_Read = 3,
    FT_OP_Write = 4,
    FT_OP_Unlink = 5,
    FT_OP_FindFirst = 6,
    FT_OP_FindNext = 7,
    FT_OP_FindClose = 8,
    FT_OP_FileLength = 9,
    FT_OP_DiskFree = 10,
    FT_OP_Abort = 11,
};

// One listing answer (268 bytes).
struct FileTransferFindEntry {
    uint32_t valid;        // 1 an entry follows, 0 none
    uint32_t isDirectory;  // 1 or 0
    uint32_t size;         // low 32 bits; 0 for a directory
    char name[256];        // at most 255 characters, the rest zero
};
static_assert(sizeof(FileTransferFindEntry) == 268);

struct FileTransferWindow {
    uint8_t magic[4];
    uint8_t unused[12];
    uint8_t readOut[kFileTransferChunk];   // the bytes of the last Read (fxcore)
    uint8_t writeIn[kFileTransferChunk];   // the bytes for the next Write (panel)
    uint8_t readAhead[kFileTransferBuffer];
    uint8_t staging[kFileTransferBuffer];
    uint32_t guard;
};
static_assert(offsetof(FileTransferWindow, readOut) == 0x10);
static_assert(offsetof(FileTransferWindow, writeIn) == 0x210);
static_assert(offsetof(FileTransferWindow, readAhead) == 0x410);
static_assert(offsetof(FileTransferWindow, staging) == 0x78410);
static_assert(offsetof(FileTransferWindow, guard) == 0xF0410);
static_assert(sizeof(FileTransferWindow) == kFileTransferWindowSize);
