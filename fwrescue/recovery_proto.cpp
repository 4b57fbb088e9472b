// Recognising and parsing the host's lines.
#include "fwrescue/recovery_proto.h"

#include <cstdio>
#include <cstring>

namespace {
// Turns a text line into a command and its parameters. Recovery_MatchCommand compares the line
// with a table and hands back a pointer into that same line, past the matched text, for the parser
// of the command. The parsers report failure with -1 and may have filled part of their outputs by
// then. Partition names become mask bits through a second table, and Recovery_PartitionDevice
// chooses the device from those bits.
struct Prefix {
    const char* text;
    bool exact;
    RecoveryCommand command;
};

// The order in which a line is compared.
const Prefix kCommands[] = {
    {"Version Request", false, RecoveryCommand::kVersionRequest},
    {"Board ID Request", false, RecoveryCommand::kBoardIdRequest},
    {"Update Start", true, RecoveryCommand::kUpdateStart},
    {"Update Target:", false, RecoveryCommand::kUpdateTarget},
    {"Userfs Clear:", false, RecoveryCommand::kUserfsClear},
    {"Update Info:", false, RecoveryCommand::kUpdateInfo},
    {"Update User File:", false, RecoveryCommand::kUpdateUserFile},
    {"Update Finished", true, RecoveryCommand::kUpdateFinished},
};

struct Partition {
    const char* name;
    uint32_t bit;
};
const Partition kPartitions[] = {
    {"fsbl-1", kTargetFsbl1}, {"fsbl-2", kTargetFsbl2}, {"fip-1", kTargetFip1},
    {"fip-2", kTargetFip2},   {"bootfs", kTargetBootfs}, {"rootfs", kTargetRootfs},
};
}  // namespace

RecoveryCommand Recovery_MatchCommand(const char* line, const char** params)
{
    for (const Prefix& c : kCommands) {
        const std::size_t n = std::strlen(c.text);
        // An exact entry accepts nothing after its text, so "Update Start2" is unknown; the other
        // entries take the rest as parameters.
        if (c.exact ? std::strcmp(line, c.text) == 0 : std::strncmp(line, c.text, n) == 0) {
            if (params)
                *params = line + n;
            return c.command;
        }
    }
    if (params)
        *params = line;
    return RecoveryCommand::kNone;
}

int Recovery_ParseTarget(const char* params, uint32_t* mask, char* version)
{
    version[0] = '\0';
    unsigned value = 0;
    const char* comma = std::strchr(params, ',');
    if (!comma || std::sscanf(params, "%x", &value) != 1)
        return -1;
    // The version may be missing: "0x60," still succeeds, with an empty text. The 31 in the format
    // leaves room for the terminator in 32 bytes.
    if (std::sscanf(comma + 1, "%31s", version) != 1)
        version[0] = '\0';
    *mask = value;
    return 0;
}

int Recovery_MaskPaired(uint32_t mask)
{
    const uint32_t fsbl = mask & kTargetFsblPair;
    const uint32_t fip = mask & kTargetFipPair;
    // 0x63 passes, with both FSBL copies and no FIP copy; 0x61 fails, because 0x01 names one copy
    // alone.
    return (fsbl == 0 || fsbl == kTargetFsblPair) && (fip == 0 || fip == kTargetFipPair);
}

int Recovery_ParseInfo(const char* params, char* partition, long long* size, uint32_t* crc)
{
    unsigned value = 0;
    // The name scan skips no leading blanks and needs at least one character: "rootfs,1000,1a2b"
    // gives size 1000 and CRC 0x1a2b, while an empty name fails.
    if (std::sscanf(params, "%31[^,],%lld,%x", partition, size, &value) != 3)
        return -1;
    *crc = value;
    return 0;
}

int Recovery_ParseUserFile(const char* params, char* path, long long* size, uint32_t* crc)
{
    unsigned value = 0;
    // A path over 255 characters fails, because the scan stops before it reaches the comma.
    if (std::sscanf(params, "%255[^,],%lld,%x", path, size, &value) != 3)
        return -1;
    *crc = value;
    return 0;
}

int Recovery_ParseClear(const char* params, uint32_t* flag)
{
    unsigned value = 0;
    if (std::sscanf(params, "%x", &value) != 1)
        return -1;
    *flag = value;
    return 0;
}

uint32_t Recovery_PartitionBit(const char* partition)
{
    for (const Partition& p : kPartitions)
        if (std::strcmp(p.name, partition) == 0)
            return p.bit;
    return 0;
}

const char* Recovery_PartitionDevice(const char* partition, char bank, int fipTarget)
{
    const bool b = bank == 'B';
    // Each FIP copy has a device per bank: fip-1 with fipTarget 1 goes to mtd6. The FSBL devices
    // depend on neither bank argument.
    const bool fipB = fipTarget == 1;
    switch (Recovery_PartitionBit(partition)) {
    case kTargetBootfs: return b ? "ubi0_4" : "ubi0_2";
    case kTargetRootfs: return b ? "ubi0_5" : "ubi0_3";
    case kTargetFsbl1: return "mtd0";
    case kTargetFsbl2: return "mtd1";
    case kTargetFip1: return fipB ? "mtd6" : "mtd4";
    case kTargetFip2: return fipB ? "mtd7" : "mtd5";
    default: return nullptr;
    }
}
