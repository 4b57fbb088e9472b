#pragma once
// The device side of the recovery line protocol: command recognition, the
// parameter parsers and the target mask's partition bits.
#include <cstddef>
#include <cstdint>

// Target mask bits (the partition images of one session).
constexpr uint32_t kTargetFsbl1 = 0x01;
constexpr uint32_t kTargetFsbl2 = 0x02;
constexpr uint32_t kTargetFip1 = 0x04;
constexpr uint32_t kTargetFip2 = 0x08;
constexpr uint32_t kTargetBootfs = 0x20;
constexpr uint32_t kTargetRootfs = 0x40;
constexpr uint32_t kTargetFsblPair = kTargetFsbl1 | kTargetFsbl2;
constexpr uint32_t kTargetFipPair = kTargetFip1 | kTargetFip2;
constexpr uint32_t kTargetVolumes = kTargetBootfs | kTargetRootfs;

constexpr std::size_t kRecoveryVersionTextSize = 32;  // at most 31 characters
constexpr std::size_t kRecoveryPartitionSize = 32;
constexpr std::size_t kRecoveryPathSize = 256;

enum class RecoveryCommand {
    kNone,
    kVersionRequest,
    kBoardIdRequest,
    kUpdateStart,
    kUpdateTarget,
    kUserfsClear,
    kUpdateInfo,
    kUpdateUserFile,
    kUpdateFinished,
};

// Recognises a line; *params (when not null) gets the text after a prefix.
RecoveryCommand Recovery_MatchCommand(const char* line, const char** params);

// "MASK,VERSION": 0, or -1 without a comma or a mask that parses. version
// (kRecoveryVersionTextSize bytes) gets the first word after the comma.
int Recovery_ParseTarget(const char* params, uint32_t* mask, char* version);
// 1 when each mirror pair is all or none.
int Recovery_MaskPaired(uint32_t mask);
// "PARTITION,SIZE,CRC" (partition kRecoveryPartitionSize bytes): 0 or -1.
int Recovery_ParseInfo(const char* params, char* partition, long long* size, uint32_t* crc);
// "PATH,SIZE,CRC" (path kRecoveryPathSize bytes): 0 or -1.
int Recovery_ParseUserFile(const char* params, char* path, long long* size, uint32_t* crc);
// "FLAG" in hexadecimal: 0 or -1.
int Recovery_ParseClear(const char* params, uint32_t* flag);
// The mask bit of a partition name, 0 for an unknown one.
uint32_t Recovery_PartitionBit(const char* partition);
// The device under /dev a partition image goes to: the Linux volumes in bank
// ('A' or 'B'), the FIP copies in fipTarget (1 the second bank); null for an
// unknown name.
const char* Recovery_PartitionDevice(const char* partition, char bank, int fipTarget);
