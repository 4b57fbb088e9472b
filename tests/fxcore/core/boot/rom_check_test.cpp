// The firmware self-check on simulated boards: partition CRCs with bad blocks,
// manifests, both sides' files, the checksum and the report.
#include "fxcore/core/boot/rom_check.h"

#include "support/bank_board.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Keeps the result together with the output of the same run, so a failed check on the flags can
// print the log that explains it.
struct CheckRun {
    RomCheckResult r;
    std::string log;
};

// RomCheck_Run returns 0 for damaged boards as well; what it found is in ng_flags. A non-zero
// return would therefore fail any test that goes through here, whatever damage it set up.
CheckRun Check()
{
    CheckRun run;
    run.log = bank::Capture([&] { EXPECT_EQ(RomCheck_Run(&run.r), 0); });
    return run;
}

// Compares whole lines, so an expected line has to be given in full. A longer line that only
// begins with it does not count.
bool Has(const std::string& log, const std::string& line)
{
    for (const std::string& l : bank::Lines(log))
        if (l == line)
            return true;
    return false;
}

// The CRC a partition must give: its good blocks in order, then 0xFF for the bad ones.
uint32_t ExpectedMtdCrc(const std::string& image, uint32_t es, const std::vector<int>& bad)
{
    // Where a bad block lies does not matter, only how many there are. With 4 blocks of 16384
    // bytes and bad {1, 2}, the CRC runs over block 0, block 3 and then 32768 bytes of 0xFF.
    std::string good;
    std::size_t skipped = 0;
    // k counts erase blocks, the same unit as the entries of bad. If the image is no multiple of
    // es, substr cuts the last good block short at the end of the image.
    for (std::size_t k = 0; k * es < image.size(); ++k) {
        bool is_bad = false;
        for (int b : bad)
            is_bad |= static_cast<std::size_t>(b) == k;
        if (is_bad)
            skipped += es;
        else
            good += image.substr(k * es, es);
    }
    return bank::Crc(good + std::string(skipped, '\xFF'));
}

// Describes the flash for the simulated device in a text file next to it. Both lists hold block
// numbers, not offsets: with es 16384, a readerr of 1 makes the read at 0x4000 fail. Each call
// writes the full description, so earlier bad blocks have to be passed again if they should stay.
void SetGeometry(const TestBoard& b, int index, uint32_t es, const std::vector<int>& bad,
                 const std::vector<int>& readerr = {})
{
    std::string g = "erasesize " + std::to_string(es) + "\n";
    for (int k : bad)
        g += "bad " + std::to_string(k) + "\n";
    for (int k : readerr)
        g += "readerr " + std::to_string(k) + "\n";
    b.write("/dev/mtd" + std::to_string(index) + ".geometry", g);
}

// Gives the same bytes for the same n and seed on every run, so failures can be reproduced. Only
// bits 13 to 20 of the product are kept, which makes the result independent of the width of
// size_t. For i = 1 and seed 0 the byte is 0xBB.
std::string Pattern(std::size_t n, unsigned seed)
{
    std::string s(n, '\0');
    for (std::size_t i = 0; i < n; ++i)
        s[i] = static_cast<char>((i * 2654435761u + seed) >> 13);
    return s;
}

// The checksum of a clean board of bank A, computed from its files.
uint32_t CleanChecksum(const TestBoard& b)
{
    // Each CRC is fed into the running value in a fixed order: manifest, the partitions mtd0, 1, 4
    // and 5, the active files, the inactive files. Swapping two steps changes the result. The
    // metadata partitions mtd2 and mtd3 are not part of it.
    uint32_t sum = 0;
    sum = bank::Feed(sum, bank::Crc(b.read("/etc/firmware.manifest")));
    for (int i : {0, 1, 4, 5})
        sum = bank::Feed(sum, bank::Crc(b.read("/dev/mtd" + std::to_string(i))));
    // Files listed under /boot/ live in the boot volume and not in the root's own /boot directory,
    // so the volume is unpacked to read them.
    bank::Unpack(b, "ubi0_2", "/tmp/ref_boot");
    std::vector<std::string> files;
    // An entry reads "F crc size path", and the path is what follows the last blank. This works as
    // long as no listed path contains a blank.
    for (const std::string& l : bank::Lines(b.read("/etc/firmware.manifest")))
        if (l.rfind("F ", 0) == 0)
            files.push_back(l.substr(l.rfind(' ') + 1));
    auto content = [&](const std::string& p) {
        // "/boot/" is 6 characters long, so "/boot/Image" becomes "Image" inside the unpacked
        // volume. Other paths are read from the root directly.
        return p.rfind("/boot/", 0) == 0 ? b.read("/tmp/ref_boot/" + p.substr(6)) : b.read(p);
    };
    for (const std::string& p : files)  // active side
        sum = bank::Feed(sum, bank::Crc(content(p)));
    // Reads the active files a second time in place of the inactive ones. That only holds while
    // both banks carry the same firmware, so this helper does not fit a board whose inactive side
    // was edited.
    for (const std::string& p : files)  // inactive side: the same firmware
        sum = bank::Feed(sum, bank::Crc(content(p)));
    bank::Sh("rm -rf '" + b.path("/tmp/ref_boot") + "'");
    return sum;
}

// out must have room for 9 characters, 8 digits and the terminator. Small values are padded, so
// 0xABCD becomes "0000ABCD", the form used in the result. The return value carries nothing.
char Hex(uint32_t v, char* out)
{
    std::snprintf(out, 9, "%08X", v);
    return 0;
}

}  // namespace

TEST(RomCheckMtdCrc, BadBlocksCountAsErasedFlash)
{
    BankBoard board;
    struct Case {
        const char* name;
        uint32_t es;
        int blocks;
        std::vector<int> bad;
    } cases[] = {
        {"none", 16384, 4, {}},
        {"start", 16384, 4, {0}},
        {"middle", 16384, 4, {1, 2}},
        {"end", 16384, 4, {3}},
        {"all", 16384, 4, {0, 1, 2, 3}},
        {"blocks larger than a read chunk", 393216, 3, {1}},
    };
    for (const Case& c : cases) {
        std::string image = Pattern(static_cast<std::size_t>(c.es) * c.blocks, c.es + c.blocks);
        // The bad blocks are filled with other data on purpose. If their content were read into
        // the CRC, the result would differ from the expected one.
        for (int k : c.bad)
            image.replace(static_cast<std::size_t>(k) * c.es, c.es, Pattern(c.es, 99 + k));  // garbage
        board.write("/dev/mtd0", image);
        SetGeometry(board, 0, c.es, c.bad);
        uint32_t crc = 0;
        std::string log = bank::Capture([&] { EXPECT_EQ(RomCheck_MtdCrc(0, &crc), 0) << c.name; });
        EXPECT_EQ(crc, ExpectedMtdCrc(image, c.es, c.bad)) << c.name;
        // Bad blocks are a normal state of this flash, so skipping them must not print anything.
        EXPECT_EQ(log, "") << c.name;
    }

    // A copy whose last (erased) block went bad still matches its twin.
    const std::string fsbl = board.read("/dev/mtd1");
    // The last block of the image is erased, all 0xFF, and starts at 3 * 16384 = 49152. Once it is
    // marked bad, the CRC leaves out its garbage and adds 16384 bytes of 0xFF at the end, which is
    // the same byte sequence as before. A bad block holding data would not come out equal.
    uint32_t clean = 0, worn = 0;
    ASSERT_EQ(RomCheck_MtdCrc(1, &clean), 0);
    std::string garbage = fsbl;
    garbage.replace(3 * 16384, 16384, Pattern(16384, 5));
    board.write("/dev/mtd1", garbage);
    SetGeometry(board, 1, 16384, {3});
    ASSERT_EQ(RomCheck_MtdCrc(1, &worn), 0);
    EXPECT_EQ(worn, clean);
    EXPECT_EQ(clean, bank::Crc(fsbl));
}

TEST(RomCheckMtdCrc, FailuresAndEmptyPartition)
{
    BankBoard board;
    uint32_t crc = 7;
    std::string log = bank::Capture([&] { EXPECT_EQ(RomCheck_MtdCrc(9, &crc), -1); });
    // The number in brackets is errno; 2 is ENOENT, as no mtd9 exists yet.
    EXPECT_EQ(log, "[RomCheck] /dev/mtd9: open failed (2)\n");

    // Now the device exists but has no geometry file, so opening works and the geometry query is
    // the step that fails. Only the start of the message is compared, which leaves the errno open.
    board.write("/dev/mtd9", "no geometry");
    log = bank::Capture([&] { EXPECT_EQ(RomCheck_MtdCrc(9, &crc), -1); });
    EXPECT_EQ(log.rfind("[RomCheck] /dev/mtd9: MEMGETINFO failed (", 0), 0u) << log;

    // A partition without any bytes is no error: the call returns 0 and gives the CRC of no data,
    // which is 0.
    board.write("/dev/mtd9", "");
    SetGeometry(board, 9, 16384, {});
    log = bank::Capture([&] { EXPECT_EQ(RomCheck_MtdCrc(9, &crc), 0); });
    EXPECT_EQ(crc, 0u);

    // The good block 0 is read first, then block 1 fails at 1 * 16384 = 0x4000 with errno 5, EIO.
    // One unreadable good block fails the whole partition, unlike a block marked bad.
    SetGeometry(board, 4, 16384, {}, {1});
    log = bank::Capture([&] { EXPECT_EQ(RomCheck_MtdCrc(4, &crc), -1); });
    EXPECT_EQ(log, "[RomCheck] /dev/mtd4: read error at 0x4000 (5)\n");
}

TEST(RomCheckManifest, ParsesEntriesAndRejectsBadHeaders)
{
    TestBoard board("", false);
    std::string text = "R382MANIFEST 2\n"
                       "F 0000abcd 12 /etc/a\n"
                       "# comment\n"
                       "F zz 1 /bad\n"               // does not parse: skipped
                       "G 00000001 1 /not-an-entry\n"
                       "F DEADBEEF 18446744073709551615 /boot/k\n"
                       "F 1 2\n";                    // no path
    // Two entries above are valid, so entry i of this loop lands at index i + 2: /f299 is at 301
    // and the count is 302. This shows that the list grows and keeps its order.
    for (int i = 0; i < 300; ++i)                   // beyond the first 256 entries
        text += "F " + std::to_string(i) + " 0 /f" + std::to_string(i) + "\n";
    board.write("/etc/m", text);
    RomCheckList list = {};
    ASSERT_EQ(RomCheck_ReadManifest("/etc/m", &list), 0);
    ASSERT_EQ(list.count, 302u);
    EXPECT_EQ(list.entries[0].crc, 0xABCDu);
    EXPECT_EQ(list.entries[0].size, 12u);
    EXPECT_STREQ(list.entries[0].path, "/etc/a");
    EXPECT_EQ(list.entries[1].crc, 0xDEADBEEFu);
    // The largest 64-bit value, so a size kept in 32 bits would show up here.
    EXPECT_EQ(list.entries[1].size, 18446744073709551615ull);
    EXPECT_STREQ(list.entries[301].path, "/f299");
    // The CRC covers the whole text of the file, including the comment and the lines skipped while
    // parsing.
    EXPECT_EQ(list.manifest_crc, bank::Crc(text));
    // The entries belong to the caller after a successful read and have to be given back with this
    // call before the list is used again below.
    RomCheck_FreeList(&list);

    // The number in the message is the version that was read. It is 0 if the header is wrong or
    // has no number, so "MANIFEST 2" is reported as 0 and not as 2.
    struct Bad {
        const char* content;
        const char* message;
    } bad[] = {
        {"R382MANIFEST 3\nF 1 1 /x\n", "[RomCheck] manifest header/version invalid (3): /etc/m\n"},
        {"R382MANIFEST\n", "[RomCheck] manifest header/version invalid (0): /etc/m\n"},
        {"MANIFEST 2\n", "[RomCheck] manifest header/version invalid (0): /etc/m\n"},
        {"", "[RomCheck] manifest header/version invalid (0): /etc/m\n"},
    };
    for (const Bad& b : bad) {
        board.write("/etc/m", b.content);
        std::string log = bank::Capture([&] { EXPECT_EQ(RomCheck_ReadManifest("/etc/m", &list), -1); });
        EXPECT_EQ(log, b.message) << b.content;
        EXPECT_EQ(list.count, 0u);
    }
    std::string log = bank::Capture([&] { EXPECT_EQ(RomCheck_ReadManifest("/etc/none", &list), -1); });
    EXPECT_EQ(log, "[RomCheck] manifest not readable: /etc/none\n");
}

// The reference checksum is computed by the test from the board's files, not taken from an earlier
// run. A change in what the checksum covers, or in which order, therefore shows up here.
TEST(RomCheckRun, CleanBoardPassesWithTheIndependentChecksum)
{
    BankBoard board;
    CheckRun run = Check();
    EXPECT_EQ(run.r.executed, 1u);
    EXPECT_EQ(run.r.ng_flags, 0u) << run.log;
    EXPECT_EQ(run.r.rootfs_bank, 'A');
    EXPECT_EQ(run.r.fip_bank, 'A');
    EXPECT_EQ(run.r.total_files, 5u);
    EXPECT_EQ(run.r.active_failures + run.r.inactive_failures, 0u);
    char want[9];
    Hex(CleanChecksum(board), want);
    EXPECT_EQ(run.r.checksum_valid, 1u);
    EXPECT_STREQ(run.r.checksum, want);
    for (const char* line : {"[RomCheck] start", "[RomCheck] bank: rootfs=A fip=A", "[RomCheck] manifest: 5 files",
                             "[RomCheck] scanning FSBL (mtd0/mtd1)...", "[RomCheck] scanning FIP bank A (mtd4/mtd5)...",
                             "[RomCheck] verifying active side files...", "[RomCheck] verifying inactive side files..."})
        EXPECT_TRUE(Has(run.log, line)) << line << "\n" << run.log;

    std::string report = bank::Capture([&] { RomCheck_Report(&run.r); });
    EXPECT_NE(report.find("[RomCheck] RESULT   : OK\n"), std::string::npos);
    EXPECT_NE(report.find(std::string("[RomCheck] CHECKSUM : ") + want + "\n"), std::string::npos);
    // The report names flags only when there are some, so a clean result must not contain that
    // line at all.
    EXPECT_EQ(report.find("ng_flags"), std::string::npos);
    // Mount points are left unmounted.
    EXPECT_EQ(board.read("/var/run/board_mounts"), "");
}

// The same worn block as in the CRC test, now through a full run: the two FSBL copies must still
// count as equal, and the checksum shown to the user must not change as the flash ages.
TEST(RomCheckRun, ChecksumFollowsBadBlocksOfErasedFlash)
{
    BankBoard board;
    const std::string before = Check().r.checksum;
    std::string img = board.read("/dev/mtd1");
    img.replace(3 * 16384, 16384, Pattern(16384, 1));  // the erased last block went bad
    board.write("/dev/mtd1", img);
    SetGeometry(board, 1, 16384, {3});
    CheckRun run = Check();
    EXPECT_EQ(run.r.ng_flags, 0u) << run.log;
    EXPECT_EQ(std::string(run.r.checksum), before);
}

// setup damages a fresh board, and flags is the exact set expected afterwards, so a side effect in
// another flag fails the row. The entries of lines are matched as whole lines.
struct FlagCase {
    const char* name;
    std::function<void(const TestBoard&)> setup;
    uint32_t flags;
    std::vector<std::string> lines;
};

const std::vector<FlagCase>& FlagCases()
{
    // The two damaged boot volumes behave differently. On the inactive side only the mount flag is
    // set. On the active side the listed /boot/ files are also reported, so
    // ROMCHECK_NG_FILE_ACTIVE joins it. With an unknown running bank the FIP bank is still A,
    // because it does not come from the command line.
    static const std::vector<FlagCase> cases = {
        {"manifest version 3",
         [](const TestBoard& b) { b.write("/etc/firmware.manifest", "R382MANIFEST 3\nF 1 1 /etc/x\n"); },
         ROMCHECK_NG_MANIFEST,
         {"[RomCheck] manifest header/version invalid (3): /etc/firmware.manifest"}},
        {"FSBL copies differ",
         [](const TestBoard& b) {
             std::string m = b.read("/dev/mtd1");
             // Flipping one bit is sure to change the byte, whatever the image holds there.
             m[5] ^= 1;
             b.write("/dev/mtd1", m);
         },
         ROMCHECK_NG_FSBL, {"[RomCheck] FSBL: copy mismatch"}},
        {"FSBL copy unreadable", [](const TestBoard& b) { SetGeometry(b, 0, 16384, {}, {0}); }, ROMCHECK_NG_FSBL,
         {"[RomCheck] /dev/mtd0: read error at 0x0 (5)"}},
        {"FIP copies differ",
         [](const TestBoard& b) {
             std::string m = b.read("/dev/mtd5");
             m[100] ^= 1;
             b.write("/dev/mtd5", m);
         },
         ROMCHECK_NG_FIP, {"[RomCheck] FIP: copy mismatch"}},
        {"first metadata copy bad",
         [](const TestBoard& b) {
             std::string m = b.read("/dev/mtd2");
             // With only the first copy broken, the second one still supplies the bank. The
             // mismatch is logged but sets no flag.
             m[50] ^= 1;
             b.write("/dev/mtd2", m);
         },
         0, {"[RomCheck] metadata1: CRC mismatch", "[RomCheck] bank: rootfs=A fip=A"}},
        {"both metadata copies bad",
         [](const TestBoard& b) {
             std::string m = b.read("/dev/mtd2");
             m[50] ^= 1;
             b.write("/dev/mtd2", m);
             b.write("/dev/mtd3", m.substr(0, 10));  // short: passed over silently
         },
         ROMCHECK_NG_METADATA,
         {"[RomCheck] metadata1: CRC mismatch", "[RomCheck] FWU metadata: NG (both copies)"}},
        {"active file differs",
         [](const TestBoard& b) { b.write("/etc/asound.conf", "changed\n"); },
         ROMCHECK_NG_FILE_ACTIVE, {"[RomCheck] active NG (mismatch): /etc/asound.conf"}},
        {"active file missing",
         [](const TestBoard& b) { std::remove(b.path("/etc/system_version.txt").c_str()); },
         ROMCHECK_NG_FILE_ACTIVE,
         {"[RomCheck] active NG (unreadable: No such file or directory): /etc/system_version.txt"}},
        // "/boot/" paths come from the mounted boot volume, not from the root's /boot.
        {"root /boot is not the boot volume", [](const TestBoard& b) { b.write("/boot/Image", "decoy"); }, 0, {}},
        {"inactive file differs",
         [](const TestBoard& b) {
             bank::EditVolume(b, "ubi0_5", [&](const std::string& d) { b.write(d + "/etc/system_version.txt", "x"); });
         },
         ROMCHECK_NG_FILE_INACTIVE, {"[RomCheck] inactive NG (mismatch): /etc/system_version.txt"}},
        {"inactive boot file differs",
         [](const TestBoard& b) {
             // The boot volume's own top directory stands for /boot, so this file is reported as
             // /boot/r382.dtb.
             bank::EditVolume(b, "ubi0_4", [&](const std::string& d) { b.write(d + "/r382.dtb", "other"); });
         },
         ROMCHECK_NG_FILE_INACTIVE, {"[RomCheck] inactive NG (mismatch): /boot/r382.dtb"}},
        {"inactive manifest missing",
         [](const TestBoard& b) {
             bank::EditVolume(b, "ubi0_5",
                              [&](const std::string& d) { std::remove(b.path(d + "/etc/firmware.manifest").c_str()); });
         },
         ROMCHECK_NG_FILE_INACTIVE, {"[RomCheck] inactive manifest not readable"}},
        {"inactive-only entries",
         [](const TestBoard& b) {
             // Both new entries exist only in the inactive manifest. The first passes, since
             // 352441c2 is the CRC-32 of "abc" and the size is 3. The second names a file that is
             // not there, so it alone must be reported.
             bank::EditVolume(b, "ubi0_5", [&](const std::string& d) {
                 b.write(d + "/etc/only_here", "abc");
                 b.write(d + "/etc/firmware.manifest",
                         b.read(d + "/etc/firmware.manifest") + "F 352441c2 3 /etc/only_here\n"
                                                                 "F 00000000 3 /etc/only_here_too\n");
             });
         },
         ROMCHECK_NG_FILE_INACTIVE, {"[RomCheck] inactive NG: /etc/only_here_too"}},
        {"inactive boot volume damaged", [](const TestBoard& b) { bank::Corrupt(b, "ubi0_4"); }, ROMCHECK_NG_MOUNT,
         {"[RomCheck] mount failed: ubi0:boot_b -> /run/romcheck/boot_ina", "[RomCheck] inactive side mount failed"}},
        {"active boot volume damaged", [](const TestBoard& b) { bank::Corrupt(b, "ubi0_2"); },
         ROMCHECK_NG_MOUNT | ROMCHECK_NG_FILE_ACTIVE, {"[RomCheck] mount failed: ubi0:boot_a -> /run/romcheck/boot_act"}},
        {"running bank unknown", [](const TestBoard& b) { b.write("/proc/cmdline", "root=/dev/sda\n"); },
         ROMCHECK_NG_BANK, {"[RomCheck] cannot determine running bank", "[RomCheck] bank: rootfs=? fip=A"}},
    };
    return cases;
}

class RomCheckFlags : public ::testing::TestWithParam<std::size_t> {};

TEST_P(RomCheckFlags, FlagsAndLines)
{
    const FlagCase& c = FlagCases()[GetParam()];
    BankBoard board;
    // The damage has to be in place before the run, and every row starts from a new board, so no
    // damage carries over between rows.
    c.setup(board);
    CheckRun run = Check();
    EXPECT_EQ(run.r.ng_flags, c.flags) << c.name << "\n" << run.log;
    EXPECT_EQ(run.r.executed, 1u) << c.name;
    // The checksum stays valid on each row, even with an unreadable FSBL copy or an unknown bank.
    // It identifies what was found and does not say that the firmware is good.
    EXPECT_EQ(run.r.checksum_valid, 1u) << c.name;
    for (const std::string& l : c.lines)
        EXPECT_TRUE(Has(run.log, l)) << c.name << ": no line " << l << "\n" << run.log;
}

INSTANTIATE_TEST_SUITE_P(Cases, RomCheckFlags, ::testing::Range<std::size_t>(0, FlagCases().size()),
                         [](const ::testing::TestParamInfo<std::size_t>& info) {
                             // Names in this table contain blanks, slashes and hyphens that gtest
                             // does not allow in a test name. "inactive-only entries" becomes
                             // "inactive_only_entries". Two names that differ only in such
                             // characters would clash.
                             std::string n;
                             // The cast is needed because isalnum is undefined for negative values
                             // other than EOF, which a plain char can hold.
                             for (const char* p = FlagCases()[info.param].name; *p; ++p)
                                 n += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                             return n;
                         });

TEST(RomCheckRun, SidePathsAndWhatTheChecksumCovers)
{
    // An extra inactive-only entry that passes changes neither flags nor checksum.
    BankBoard board;
    // Taken before the edit, as the value the changed board has to reproduce.
    const std::string clean = Check().r.checksum;
    bank::EditVolume(board, "ubi0_5", [&](const std::string& d) {
        board.write(d + "/etc/only_here", "abc");
        // Only the inactive manifest grows. The checksum follows the list of the active one, so
        // the extra file is verified but leaves no trace in the result.
        board.write(d + "/etc/firmware.manifest",
                    board.read(d + "/etc/firmware.manifest") + "F 352441c2 3 /etc/only_here\n");
    });
    CheckRun run = Check();
    EXPECT_EQ(run.r.ng_flags, 0u) << run.log;
    EXPECT_EQ(std::string(run.r.checksum), clean);

    // Version 3: no files are checked and the checksum covers the boot partitions only.
    board.write("/etc/firmware.manifest", "R382MANIFEST 3\n");
    run = Check();
    EXPECT_EQ(run.r.total_files, 0u);
    EXPECT_EQ(run.r.ng_flags, ROMCHECK_NG_MANIFEST) << run.log;
    EXPECT_EQ(run.log.find("verifying active side"), std::string::npos);
    // Starts at 0 and feeds the four partitions only. The rejected manifest's own CRC is left out
    // too, although the file could be read.
    uint32_t sum = 0;
    for (int i : {0, 1, 4, 5})
        sum = bank::Feed(sum, bank::Crc(board.read("/dev/mtd" + std::to_string(i))));
    char want[9];
    Hex(sum, want);
    EXPECT_STREQ(run.r.checksum, want);
}

// With bank B the roles swap: the FIP copies are mtd6 and mtd7 in place of mtd4 and mtd5, and the
// inactive root to mount is rootfs_a. The tool log proves that mount, which the run's own output
// does not show on success.
TEST(RomCheckRun, BankBFollowsTheMetadata)
{
    BankBoard board("--bank b");
    CheckRun run = Check();
    EXPECT_EQ(run.r.rootfs_bank, 'B');
    EXPECT_EQ(run.r.fip_bank, 'B');
    EXPECT_TRUE(Has(run.log, "[RomCheck] scanning FIP bank B (mtd6/mtd7)...")) << run.log;
    EXPECT_TRUE(Has(board.read("/var/log/tools.log"), "mount -t ubifs -o ro,bulk_read ubi0:rootfs_a /run/romcheck/rootfs_ina"));
    EXPECT_EQ(run.r.ng_flags, 0u) << run.log;
}

TEST(RomCheckReport, Lines)
{
    // An all-zero result has executed = 0, and the report then stops after the result line.
    // Without that test, ng_flags 0 would read as a passed check.
    RomCheckResult r = {};
    std::string out = bank::Capture([&] { RomCheck_Report(&r); });
    EXPECT_EQ(out, "[RomCheck] ==============================\n[RomCheck] RESULT   : (not executed)\n"
                   "[RomCheck] ==============================\n");
    r.executed = 1;
    // 0x41 is 0x01 + 0x40, printed as "manifest" and "mount" in bit order. checksum_valid is still
    // 0 here, so dashes appear in place of a checksum.
    r.ng_flags = 0x41;
    r.rootfs_bank = 'A';
    r.fip_bank = 'B';
    r.total_files = 12;
    r.active_failures = 1;
    r.inactive_failures = 2;
    // Milliseconds are printed as seconds with three decimals: 12045 becomes 12.045.
    r.elapsed_ms = 12045;
    out = bank::Capture([&] { RomCheck_Report(&r); });
    EXPECT_EQ(out, "[RomCheck] ==============================\n"
                   "[RomCheck] RESULT   : NG\n"
                   "[RomCheck] CHECKSUM : ---- (not computable)\n"
                   "[RomCheck] bank     : rootfs=A fip=B\n"
                   "[RomCheck] files    : total=12 ng_active=1 ng_inactive=2\n"
                   "[RomCheck] ng_flags : 0x041 manifest mount\n"
                   "[RomCheck] elapsed  : 12.045 sec\n"
                   "[RomCheck] ==============================\n");
    // All eight low bits are set, which checks each name and the order in which the names are
    // printed.
    r.ng_flags = 0xFF;
    r.checksum_valid = 1;
    std::strcpy(r.checksum, "0012ABCD");
    out = bank::Capture([&] { RomCheck_Report(&r); });
    EXPECT_NE(out.find("[RomCheck] CHECKSUM : 0012ABCD\n"), std::string::npos);
    EXPECT_NE(out.find("[RomCheck] ng_flags : 0x0ff manifest fsbl fip metadata file_active file_inactive mount bank\n"),
              std::string::npos);
}

TEST(RomCheckNow, LocalTime)
{
    // With the zone fixed to UTC, local time equals what gmtime_r returns, so the expected value
    // needs no zone of its own. tzset makes the C library take up the new setting.
    setenv("TZ", "UTC", 1);
    tzset();
    RomCheckStamp s;
    time_t before = time(nullptr);
    RomCheck_Now(&s);
    struct tm tm;
    gmtime_r(&before, &tm);
    EXPECT_EQ(s.hour, tm.tm_hour);
    EXPECT_EQ(s.minute, tm.tm_min);
    EXPECT_GE(s.second, 0);
    // 60 is allowed because tm_sec may hold a leap second.
    EXPECT_LE(s.second, 60);
}
