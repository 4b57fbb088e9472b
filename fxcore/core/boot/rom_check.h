#pragma once
// Firmware self-check: the boot loader copies on raw flash, the FWU metadata,
// and every manifest file of the running and of the other bank. It yields
// failure flags, per-side failure counts and one firmware checksum.
#include <cstddef>
#include <cstdint>

enum : uint32_t {
    ROMCHECK_NG_MANIFEST = 0x01,
    ROMCHECK_NG_FSBL = 0x02,
    ROMCHECK_NG_FIP = 0x04,
    ROMCHECK_NG_METADATA = 0x08,
    ROMCHECK_NG_FILE_ACTIVE = 0x10,
    ROMCHECK_NG_FILE_INACTIVE = 0x20,
    ROMCHECK_NG_MOUNT = 0x40,
    ROMCHECK_NG_BANK = 0x80,
};

struct RomCheckResult {
    uint32_t executed;        // 1 when a run completed
    uint32_t ng_flags;
    uint32_t checksum_valid;  // 1 when checksum holds the text
    char checksum[9];         // "%08X"
    char rootfs_bank;         // 'A', 'B' or '?': the running bank
    char fip_bank;            // the bank whose boot image copies were checked
    uint32_t total_files;     // entries of the running bank's manifest
    uint32_t active_failures;
    uint32_t inactive_failures;
    uint32_t elapsed_ms;
};

struct RomCheckEntry {
    uint32_t crc;
    uint64_t size;  // read, not compared
    char path[256];
};

struct RomCheckList {
    RomCheckEntry* entries;
    std::size_t count;
    std::size_t capacity;
    uint32_t manifest_crc;  // CRC-32 of the whole manifest file
};

struct RomCheckStamp {
    int hour, minute, second;
};

int RomCheck_Run(RomCheckResult* result);  // always 0: failures become flags
void RomCheck_Report(const RomCheckResult* result);
// path is an instrument path. 0, or -1 after printing why; list is then empty.
int RomCheck_ReadManifest(const char* path, RomCheckList* list);
void RomCheck_FreeList(RomCheckList* list);
int RomCheck_FileCrc(const char* path, uint32_t* crc);  // 0, or -1 with errno kept
int RomCheck_MtdCrc(int index, uint32_t* crc);          // 0, or -1
// Hour, minute and second of the local time (all 0 when it cannot be had).
void RomCheck_Now(RomCheckStamp* stamp);
