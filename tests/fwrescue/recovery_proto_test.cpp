// Recognising and parsing the host's lines.
#include "fwrescue/recovery_proto.h"

#include <gtest/gtest.h>
#include <string>

namespace {

// Most commands match as a prefix and leave the rest of the line in params, while "Update Start"
// and "Update Finished" must be the whole line, so one more space or "!" gives kNone. With kNone,
// params holds the whole line, not null.
TEST(RecoveryProto, CommandsInOrderPrefixOrExact)
{
    struct Case {
        const char* line;
        RecoveryCommand command;
        const char* params;
    };
    const Case cases[] = {
        {"Version Request", RecoveryCommand::kVersionRequest, ""},
        {"Version Request and more", RecoveryCommand::kVersionRequest, " and more"},
        {"Board ID Request?", RecoveryCommand::kBoardIdRequest, "?"},
        {"Update Start", RecoveryCommand::kUpdateStart, ""},
        {"Update Start ", RecoveryCommand::kNone, "Update Start "},
        {"Update Target:00000003,BOOT1v1", RecoveryCommand::kUpdateTarget, "00000003,BOOT1v1"},
        {"Userfs Clear:1", RecoveryCommand::kUserfsClear, "1"},
        {"Update Info:fip-1,200,0", RecoveryCommand::kUpdateInfo, "fip-1,200,0"},
        {"Update User File:/usr/local/a,1,2", RecoveryCommand::kUpdateUserFile, "/usr/local/a,1,2"},
        {"Update Finished", RecoveryCommand::kUpdateFinished, ""},
        {"Update Finished!", RecoveryCommand::kNone, "Update Finished!"},
        {"Erase Start", RecoveryCommand::kNone, "Erase Start"},
        {"version request", RecoveryCommand::kNone, "version request"},
    };
    for (const Case& c : cases) {
        // Starts null so that a call that leaves it unset fails below: EXPECT_STREQ holds null
        // unequal to every string, the empty one too.
        const char* params = nullptr;
        EXPECT_EQ(Recovery_MatchCommand(c.line, &params), c.command) << c.line;
        EXPECT_STREQ(params, c.params) << c.line;
    }
}

// A target line is a hex mask, a comma and a version text. No comma, or no hex digits before it,
// gives -1, but an empty text after the comma is accepted.
TEST(RecoveryProto, TargetLine)
{
    struct Case {
        const char* params;
        int rc;
        uint32_t mask;
        const char* version;
        // Whether two-copy images are named with both copies: 0x01 or 0x04 alone gives 0, while
        // 0x03, 0x0C and 0x60 give 1, and so does 0x6F, which is the three together.
        int paired;
    };
    // The text starts after any blanks, ends at the next blank and is cut at 31 characters: the
    // last row keeps the 28 of "SYSTEMv1.0.0.0.0.0.0.0.0.0.0" and then "_BO".
    const Case cases[] = {
        {"0000006F,BOOT1v1.0_BOOT2v1.0_SYSTEMv1.0", 0, 0x6F, "BOOT1v1.0_BOOT2v1.0_SYSTEMv1.0", 1},
        {"00000001,BOOT1v1.0", 0, 0x01, "BOOT1v1.0", 0},
        {"00000004,x", 0, 0x04, "x", 0},
        {"00000003", -1, 0, "", 1},
        {",BOOT1v1", -1, 0, "", 1},
        {"zz,BOOT1v1", -1, 0, "", 1},
        {"00000060,", 0, 0x60, "", 1},
        {"0000000C,  BOOT2v2 trailing", 0, 0x0C, "BOOT2v2", 1},
        {"00000003,SYSTEMv1.0.0.0.0.0.0.0.0.0.0_BOOT1v2", 0, 0x03, "SYSTEMv1.0.0.0.0.0.0.0.0.0.0_BO", 1},
    };
    for (const Case& c : cases) {
        uint32_t mask = 0;
        char version[kRecoveryVersionTextSize];
        EXPECT_EQ(Recovery_ParseTarget(c.params, &mask, version), c.rc) << c.params;
        // A refused line promises nothing about its outputs, so mask, version and paired are not
        // compared in a row with -1.
        if (c.rc == 0) {
            EXPECT_EQ(mask, c.mask) << c.params;
            EXPECT_STREQ(version, c.version) << c.params;
            EXPECT_EQ(Recovery_MaskPaired(mask), c.paired) << c.params;
        }
    }
}

// The out variables are shared by all the calls, so they are read only after a call that returned
// 0.
TEST(RecoveryProto, InfoUserFileAndClearLines)
{
    char part[kRecoveryPartitionSize];
    long long size = 0;
    uint32_t crc = 0;
    ASSERT_EQ(Recovery_ParseInfo("rootfs,1234567890123,DEADBEEF", part, &size, &crc), 0);
    EXPECT_STREQ(part, "rootfs");
    // This size does not fit in 32 bits, so a parser that went through an int would fail here.
    EXPECT_EQ(size, 1234567890123LL);
    EXPECT_EQ(crc, 0xDEADBEEFu);
    ASSERT_EQ(Recovery_ParseInfo("bootfs,100,0", part, &size, &crc), 0);
    EXPECT_EQ(size, 100);
    EXPECT_EQ(Recovery_ParseInfo("bootfs,100", part, &size, &crc), -1);
    EXPECT_EQ(Recovery_ParseInfo(",100,0", part, &size, &crc), -1);
    EXPECT_EQ(Recovery_ParseInfo("bootfs,x,0", part, &size, &crc), -1);
    // A long name is cut at 31 characters and then misses its comma.
    EXPECT_EQ(Recovery_ParseInfo((std::string(40, 'p') + ",1,2").c_str(), part, &size, &crc), -1);

    char path[kRecoveryPathSize];
    ASSERT_EQ(Recovery_ParseUserFile("/usr/local/a/b.txt,300,0000ABCD", path, &size, &crc), 0);
    EXPECT_STREQ(path, "/usr/local/a/b.txt");
    EXPECT_EQ(size, 300);
    EXPECT_EQ(crc, 0xABCDu);
    EXPECT_EQ(Recovery_ParseUserFile("/usr/local/a", path, &size, &crc), -1);

    // Starts at a value that neither good line gives, so the first check proves that the call
    // stored its result.
    uint32_t flag = 7;
    ASSERT_EQ(Recovery_ParseClear("1", &flag), 0);
    EXPECT_EQ(flag, 1u);
    ASSERT_EQ(Recovery_ParseClear("0", &flag), 0);
    EXPECT_EQ(flag, 0u);
    // Text without a number is an error and is not taken as 0, which would be a valid flag.
    EXPECT_EQ(Recovery_ParseClear("", &flag), -1);
    EXPECT_EQ(Recovery_ParseClear("q", &flag), -1);

    EXPECT_EQ(Recovery_PartitionBit("fsbl-1"), kTargetFsbl1);
    EXPECT_EQ(Recovery_PartitionBit("fip-2"), kTargetFip2);
    EXPECT_EQ(Recovery_PartitionBit("rootfs"), kTargetRootfs);
    // userfs has no target bit, and 0 selects nothing in whatever mask it is tested against.
    EXPECT_EQ(Recovery_PartitionBit("userfs"), 0u);
}

// The device of each image by the target banks (the Linux bank, the FIP bank).
TEST(RecoveryProto, PartitionDevicesByBank)
{
    struct Row {
        const char* partition;
        char bank;
        int fip;
        const char* device;
    };
    // The volumes move with the bank: from 'A' to 'B', bootfs goes from ubi0_2 to ubi0_4. The fip
    // copies move with the FIP bank: from 0 to 1, fip-1 goes from mtd4 to mtd6.
    const Row rows[] = {
        {"bootfs", 'A', 0, "ubi0_2"}, {"bootfs", 'B', 0, "ubi0_4"}, {"rootfs", 'A', 1, "ubi0_3"},
        {"rootfs", 'B', 1, "ubi0_5"}, {"fsbl-1", 'B', 1, "mtd0"},   {"fsbl-2", 'A', 0, "mtd1"},
        {"fip-1", 'A', 0, "mtd4"},    {"fip-2", 'A', 0, "mtd5"},    {"fip-1", 'A', 1, "mtd6"},
        {"fip-2", 'B', 1, "mtd7"},
    };
    for (const Row& r : rows)
        EXPECT_STREQ(Recovery_PartitionDevice(r.partition, r.bank, r.fip), r.device) << r.partition << r.bank << r.fip;
    // A name without a device gives null, so a caller must check the result before building a path
    // from it.
    EXPECT_EQ(Recovery_PartitionDevice("userfs", 'A', 0), nullptr);
}

}  // namespace
