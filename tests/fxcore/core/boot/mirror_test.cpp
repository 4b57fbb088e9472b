// Boot-bank reconciliation, repair, the mirror after an update and the update
// result, on simulated boards with the board's tool stand-ins.
#include "fxcore/core/boot/mirror.h"
#include "fxcore/core/boot/system_update.h"

#include "support/bank_board.h"

#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <string>
#include <vector>

namespace {

// Selects what the self-check is meant to trip over. Prepare turns three of the values into damage
// on the board. kNone and kMountUnknown change nothing there, because the one kMountUnknown row
// gets its condition from its BOARD_FAIL value "mkdir".
enum class SelfCheck { kNone, kManifest, kMountActive, kMountUnknown, kInactiveDiffers };

// One row of the table: the board to build, then what must hold after a single
// Mirror_CheckAndRepair. Rows are filled by position, so a field added or moved here shifts the
// meaning of the values in every row.
struct Case {
    const char* name;
    // Board
    char running;              // 'A', 'B' or 0 (command line names neither)
    const char* main_bank;     // main_boot_bank, nullptr: unset
    // Prepare writes this letter as the whole content of mirror_pending. With 0 no file is
    // written, which is a different start from a mark naming the running bank.
    char mark;                 // 0, 'a', 'b'
    const char* update;        // update_result, nullptr: unset
    bool probe_fails;          // the inactive root file system is damaged
    SelfCheck check;
    // Goes into the environment as it stands on every row, "" included. A plain tool name such as
    // "ubiupdatevol" makes that tool fail, while "mount:mirror_src" picks out the bind mount and
    // leaves other mounts working.
    const char* fail;          // BOARD_FAIL
    // Outcome
    const char* env_after;     // main_boot_bank afterwards
    bool probed;
    // True only for a repair that ran to its end. A repair that starts and breaks off is false
    // here, and such a row needs "fails" in its name, because the test otherwise demands that no
    // copy command ran.
    bool repaired;             // the copy commands ran (in their order)
    const char* mark_after;    // "" none
    // Prepare never sets boot_attempt, so "1" is the value the board starts with. The table
    // expects "0" only where an unmarked fallback led to a repair being started, even if the root
    // copy then failed. Repairs driven by a mark leave "1".
    const char* boot_attempt;  // "0" cleared, "1" left
    // Each entry has to match the start of some output line, so a row can stop before a part that
    // varies. The entries of absent are stricter: they may not occur anywhere in the output, not
    // even in the middle of a line.
    std::vector<std::string> lines;
    std::vector<std::string> absent;
};

const std::vector<Case>& Cases()
{
    using S = SelfCheck;
    // Letter case shows whether the variable was written: rows start with "a" or "b", and a switch
    // stores "A" or "B". In fallback_inactive_differs the board runs A with main_boot_bank "b", so
    // it becomes "A". There is no mark, so the inactive side is probed and checked, flag 0x20
    // reports a difference, and boot then root are copied. The mark is gone afterwards and
    // boot_attempt is "0". In env_switch_fails the value stays "b", yet the probe still runs.
    static const std::vector<Case> cases = {
        {"no_fallback_no_mark", 'A', "a", 0, nullptr, false, S::kNone, "", "a", false, false, "", "1", {}, {"[Mirror]"}},
        {"fallback_inactive_differs", 'A', "b", 0, nullptr, false, S::kInactiveDiffers, "", "A", true, true, "", "0",
         {"[Mirror] fallback detected: main_boot_bank=B running=A", "[Mirror] main_boot_bank switched to A",
          "[Mirror] probe: mount ok ( ubi0:rootfs_b )", "[Mirror] probe: mount ok ( ubi0:boot_b )",
          "[Mirror] romcheck: inactive side NG ( differs from the active side, ng_flags=0x20 )",
          "[Mirror] repairing bank B ( boot_b, rootfs_b )", "[Mirror] copy done: boot_a -> boot_b",
          "[Mirror] / -> rootfs_b(ubi0_5) ...", "[Mirror] copy done: / -> rootfs_b",
          "[Mirror] repair completed: A -> B"},
         {}},
        {"fallback_check_ok", 'A', "b", 0, nullptr, false, S::kNone, "", "A", true, false, "", "1",
         {"[Mirror] main_boot_bank switched to A", "[RomCheck] RESULT   : OK"},
         {"[Mirror] repairing"}},
        {"fallback_manifest_inconclusive", 'A', "b", 0, nullptr, false, S::kManifest, "", "A", true, false, "", "1",
         {"[Mirror] romcheck: inconclusive, manifest ( ng_flags=0x01 )"}, {"[Mirror] repairing"}},
        {"fallback_mount_ng_from_active_side", 'A', "b", 0, nullptr, false, S::kMountActive, "", "A", true, false, "",
         "1",
         {"[Mirror] WARNING: romcheck NG_MOUNT is from the active boot volume ( the inactive side mounted fine in the "
          "probe ). the running side may be damaged; consider reflashing"},
         {"[Mirror] repairing", "inconclusive"}},
        {"fallback_mount_inconclusive_without_probe", 'A', "b", 0, nullptr, false, S::kMountUnknown, "mkdir", "A",
         false, false, "", "1",
         {"[Mirror] probe: cannot create mount points, skipping mount test",
          "[Mirror] romcheck: inconclusive, mount ( ng_flags=0x50 )"},
         {"[Mirror] repairing", "WARNING"}},
        {"fallback_probe_fails", 'A', "b", 0, nullptr, true, S::kNone, "", "A", true, true, "", "0",
         {"[Mirror] probe: mount failed ( ubi0:rootfs_b )", "[Mirror] probe: mount ok ( ubi0:boot_b )",
          "[Mirror] inactive side cannot be mounted; repairing without romcheck", "[Mirror] repair completed: A -> B"},
         {"[RomCheck] start"}},
        {"mark_inactive_no_fallback", 'A', "a", 'b', nullptr, false, S::kNone, "", "a", false, true, "", "1",
         {"[Mirror] mirror_pending = b", "[Mirror] repairing bank B ( boot_b, rootfs_b )",
          "[Mirror] repair completed: A -> B"},
         {"[RomCheck] start", "fallback"}},
        {"mark_inactive_with_fallback", 'A', "b", 'b', nullptr, false, S::kNone, "", "A", false, true, "", "1",
         {"[Mirror] mirror_pending = b", "[Mirror] main_boot_bank switched to A", "[Mirror] repair completed: A -> B"},
         {"[RomCheck] start"}},
        {"mark_running", 'A', "a", 'a', nullptr, false, S::kNone, "", "a", false, false, "", "1",
         {"[Mirror] mirror_pending = a",
          "[Mirror] WARNING: mirror_pending points at the running bank ( a ). the running rootfs may be an incomplete "
          "repair. discarding the flag; consider reflashing"},
         {"[Mirror] repairing"}},
        {"mark_running_with_fallback", 'A', "b", 'a', nullptr, false, S::kNone, "", "A", true, false, "", "1",
         {"[Mirror] WARNING: mirror_pending points at the running bank ( a ). the running rootfs may be an incomplete "
          "repair. discarding the flag; consider reflashing",
          "[Mirror] romcheck: inactive side OK ( ng_flags=0x00, "},
         {"[Mirror] repairing"}},
        {"update_result_defers_probe", 'A', "b", 0, "0x0", false, S::kInactiveDiffers, "", "A", false, false, "", "1",
         {"[Mirror] main_boot_bank switched to A",
          "[Mirror] update path owns this boot ( update_result present ), deferring repair"},
         {"[RomCheck] start", "[Mirror] repairing"}},
        {"update_result_defers_marked_repair", 'A', "a", 'b', "5", false, S::kNone, "", "a", false, false, "b", "1",
         {"[Mirror] mirror_pending = b", "[Mirror] update path owns this boot ( update_result present ), deferring repair"},
         {"[Mirror] repairing"}},
        {"update_result_without_digits_is_absent", 'A', "a", 'b', "none", false, S::kNone, "", "a", false, true, "",
         "1", {"[Mirror] repair completed: A -> B"}, {"deferring"}},
        {"running_bank_unknown", 0, "b", 'b', nullptr, false, S::kNone, "", "b", false, false, "b", "1",
         {"[Mirror] cannot determine running bank, skipping"}, {"fallback"}},
        {"bank_b_running_after_fallback", 'B', "a", 0, nullptr, false, S::kInactiveDiffers, "", "B", true, true, "",
         "0",
         {"[Mirror] fallback detected: main_boot_bank=A running=B", "[Mirror] probe: mount ok ( ubi0:rootfs_a )",
          "[Mirror] repairing bank A ( boot_a, rootfs_a )", "[Mirror] repair completed: B -> A"},
         {}},
        {"main_boot_bank_leading_blank", 'A', " B", 0, nullptr, false, S::kNone, "", "A", true, false, "", "1",
         {"[Mirror] fallback detected: main_boot_bank=B running=A"}, {}},
        {"main_boot_bank_unknown", 'A', "x", 0, nullptr, false, S::kNone, "", "x", false, false, "", "1", {},
         {"fallback"}},
        {"main_boot_bank_unset", 'A', nullptr, 0, nullptr, false, S::kNone, "", "", false, false, "", "1", {},
         {"fallback"}},
        {"env_switch_fails", 'A', "b", 0, nullptr, false, S::kNone, "fw_setenv", "b", true, false, "", "1",
         {"[Mirror] failed to switch main_boot_bank to A ( env write error )"}, {"switched"}},
        {"bootfs_copy_fails_keeps_mark", 'A', "a", 'b', nullptr, false, S::kNone, "ubiupdatevol", "a", false, false,
         "b", "1",
         {"[Mirror] copy failed (rc=1): boot_a -> boot_b", "[Mirror] repair: bootfs copy failed, aborting"},
         {"[Mirror] repair completed"}},
        {"rootfs_copy_fails_keeps_mark", 'A', "b", 0, nullptr, false, S::kInactiveDiffers, "mkfs.ubifs", "A", true,
         false, "b", "0",
         {"[Mirror] copy done: boot_a -> boot_b", "[Mirror] copy failed (rc=1): / -> rootfs_b",
          "[Mirror] repair: rootfs copy failed, aborting"},
         {"[Mirror] repair completed"}},
        {"bind_mount_fails_keeps_mark", 'A', "a", 'b', nullptr, false, S::kNone, "mount:mirror_src", "a", false, false,
         "b", "1", {"[Mirror] bind mount failed: /run/mirror_src", "[Mirror] repair: rootfs copy failed, aborting"},
         {}},
    };
    return cases;
}

// Builds the start state of a row on a fresh board. The inactive side has to be worked out before
// the damage is applied, since the volume to edit or corrupt depends on which bank is running.
void Prepare(const TestBoard& b, const Case& c)
{
    // SetBank takes a lower-case letter while the table uses upper case, hence the tolower. For 0
    // the kernel command line is replaced by one that names neither bank, which is how the running
    // bank becomes unknown.
    if (c.running)
        bank::SetBank(b, static_cast<char>(std::tolower(c.running)));
    else
        b.write("/proc/cmdline", "root=/dev/mmcblk0p2 console=ttySTM0\n");
    // nullptr and the empty string are the same here: the unset row writes "" and expects to read
    // "" back. The variable is written on every row, so no row depends on the board's own default.
    bank::SetEnv("main_boot_bank", c.main_bank ? c.main_bank : "");
    if (c.update)
        bank::SetEnv("update_result", c.update);
    if (c.mark)
        b.write("/usr/local/R382/mirror_pending", std::string(1, c.mark));
    // A running bank of 0 falls into the same branch as 'A', giving 'b'. The test body uses the
    // same rule when it builds the expected commands, so the two must change together.
    const char inactive = c.running == 'B' ? 'a' : 'b';
    // The volume numbers follow the board's layout: ubi0_2 is boot_a, ubi0_3 rootfs_a, ubi0_4
    // boot_b and ubi0_5 rootfs_b. With A running, the inactive root is therefore ubi0_5 and the
    // active boot volume ubi0_2.
    const std::string ina_root = inactive == 'a' ? "ubi0_3" : "ubi0_5";
    const std::string act_boot = inactive == 'a' ? "ubi0_4" : "ubi0_2";
    switch (c.check) {
    case SelfCheck::kNone:
    case SelfCheck::kMountUnknown:
        break;
    case SelfCheck::kManifest:
        // Version 3 is a header the self-check does not accept, so it reports ng_flags 0x01. That
        // says nothing about the inactive side, which is why the row expects "inconclusive" and no
        // repair.
        b.write("/etc/firmware.manifest", "R382MANIFEST 3\n");
        break;
    case SelfCheck::kMountActive:
        bank::Corrupt(b, act_boot);
        break;
    case SelfCheck::kInactiveDiffers:
        // The edit touches one file of the inactive root and leaves the volume mountable. The
        // probe therefore succeeds and only the file comparison of the self-check can find the
        // difference.
        bank::EditVolume(b, ina_root, [&](const std::string& d) { b.write(d + "/etc/system_version.txt", "old"); });
        break;
    }
    // Only the root volume is damaged. The row can thus expect rootfs_b to fail and boot_b to
    // mount in the same probe, and a repair that skips the self-check.
    if (c.probe_fails)
        bank::Corrupt(b, ina_root);
    // Has to stay last: the steps above may run tools themselves, and the test must see only the
    // calls made by the code it exercises.
    bank::ClearToolCalls(b);
}

// Compares only the first want.size() characters, so "[Mirror] romcheck: inactive side OK (
// ng_flags=0x00, " matches whatever follows the comma. A line shorter than want does not match.
bool HasLine(const std::vector<std::string>& lines, const std::string& want)
{
    for (const std::string& l : lines)
        if (l.compare(0, want.size(), want) == 0)
            return true;
    return false;
}

// A missing file gives "", so mark_after can be compared with one EXPECT_EQ whether the mark was
// removed or kept. A file that exists but is empty would look the same.
std::string Read(const TestBoard& b, const std::string& p)
{
    return std::filesystem::exists(b.path(p)) ? b.read(p) : "";
}

// The parameter is an index into Cases(), not the row itself. gtest puts the instantiation's
// prefix before the suite name of these tests, so the plain TEST further down can use the same
// suite name without clashing.
class MirrorReconcile : public ::testing::TestWithParam<std::size_t> {};

}  // namespace

TEST_P(MirrorReconcile, Outcome)
{
    const Case& c = Cases()[GetParam()];
    BankBoard board;
    Prepare(board, c);
    // The update result is read once and then remembered for the whole process. Without this reset
    // a row would see the update_result of the row before it, and a repair could be deferred or
    // run for the wrong reason.
    System_ResetUpdateResultCache();
    // The failure is switched on after Prepare and off again before the checks, so it can hit
    // neither the building of the board nor the reads that follow.
    setenv("BOARD_FAIL", c.fail, 1);
    const std::string out = bank::Capture([] { Mirror_CheckAndRepair(); });
    unsetenv("BOARD_FAIL");
    const auto lines = bank::Lines(out);

    EXPECT_EQ(bank::GetEnv("main_boot_bank"), c.env_after) << out;
    EXPECT_EQ(bank::GetEnv("boot_attempt"), c.boot_attempt) << out;
    EXPECT_EQ(Read(board, "/usr/local/R382/mirror_pending"), c.mark_after) << out;
    const char ina = c.running == 'B' ? 'a' : 'b';
    // The mount point tells the probe apart from the self-check, which mounts the same volumes
    // under /run/romcheck. Matching on the volume name alone would count both.
    const std::string probe = std::string("mount -t ubifs -o ro,bulk_read ubi0:rootfs_") + ina + " /run/ab_probe/rootfs";
    EXPECT_EQ(!bank::ToolCalls(board, {probe}).empty(), c.probed) << out;

    // These four commands make up the copy work. The result is compared as one list, so an extra,
    // missing or reordered call fails the row.
    const auto copies = bank::ToolCalls(board, {"ubiupdatevol", "mount -o bind", "mkfs.ubifs", "umount /run/mirror_src"});
    if (c.repaired) {
        const std::string src_boot = ina == 'a' ? "ubi0_4" : "ubi0_2", dst_boot = ina == 'a' ? "ubi0_2" : "ubi0_4";
        const std::string dst_root = ina == 'a' ? "ubi0_3" : "ubi0_5";
        // The sysfs file ends in a newline that must not reach the expected command line: "4096\n"
        // has to become "4096". If there were no newline, find would return npos and substr would
        // keep the whole text.
        const std::string size = board.read("/sys/class/ubi/" + src_boot + "/data_bytes");
        // The boot volume comes first, then the root through a bind mount. A plain bind of /
        // leaves out file systems mounted below it, so mkfs.ubifs packs the root file system
        // itself and not /proc or /sys.
        const std::vector<std::string> want = {
            "ubiupdatevol /dev/" + dst_boot + " -s " + size.substr(0, size.find('\n')) + " /dev/" + src_boot,
            "mount -o bind / /run/mirror_src",
            "mkfs.ubifs -y -r /run/mirror_src /dev/" + dst_root,
            "umount /run/mirror_src",
        };
        EXPECT_EQ(copies, want) << out;
        EXPECT_EQ(board.read("/dev/" + dst_boot), board.read("/dev/" + src_boot));
        EXPECT_EQ(board.read("/var/run/board_mounts"), "") << "the bind mount is undone";
    } else if (std::string(c.name).find("fails") == std::string::npos) {
        // Rows with "fails" in the name are let off because a broken repair has already called a
        // tool: bootfs_copy_fails_keeps_mark runs ubiupdatevol once before it stops.
        EXPECT_TRUE(copies.empty()) << out;
    }
    for (const std::string& l : c.lines)
        EXPECT_TRUE(HasLine(lines, l)) << "no line: " << l << "\n" << out;
    for (const std::string& a : c.absent)
        EXPECT_EQ(out.find(a), std::string::npos) << "unexpected: " << a << "\n" << out;
}

// The row name becomes part of the test name, so it must be unique and use only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Table, MirrorReconcile, ::testing::Range<std::size_t>(0, Cases().size()),
                         [](const ::testing::TestParamInfo<std::size_t>& info) { return Cases()[info.param].name; });

// Two starts on one board. The first finds the old version file, begins the repair and breaks at
// mkfs.ubifs, leaving the mark. The second must finish the job from the mark alone.
TEST(MirrorReconcile, FailedCopyIsRepairedAtTheNextStartWithoutProbe)
{
    BankBoard board;
    bank::SetEnv("main_boot_bank", "b");
    bank::EditVolume(board, "ubi0_5", [&](const std::string& d) { board.write(d + "/etc/system_version.txt", "old"); });
    System_ResetUpdateResultCache();
    setenv("BOARD_FAIL", "mkfs.ubifs", 1);
    std::string out = bank::Capture([] { Mirror_CheckAndRepair(); });
    unsetenv("BOARD_FAIL");
    // An ASSERT, since everything after it relies on the mark being there.
    ASSERT_EQ(board.read("/usr/local/R382/mirror_pending"), "b") << out;
    EXPECT_EQ(bank::GetEnv("boot_attempt"), "0");

    // The next start: the boot loader counted another attempt; the mark drives the repair.
    bank::SetEnv("boot_attempt", "1");
    // The first start did probe, so its mount calls must be dropped or the check for "no probe"
    // below would find them.
    bank::ClearToolCalls(board);
    System_ResetUpdateResultCache();
    out = bank::Capture([] { Mirror_CheckAndRepair(); });
    EXPECT_NE(out.find("[Mirror] mirror_pending = b\n"), std::string::npos) << out;
    EXPECT_NE(out.find("[Mirror] repair completed: A -> B\n"), std::string::npos) << out;
    // The first start already switched main_boot_bank to A, so running bank and variable agree now
    // and only the mark can trigger the repair.
    EXPECT_EQ(out.find("fallback"), std::string::npos) << out;
    EXPECT_TRUE(bank::ToolCalls(board, {"mount -t ubifs"}).empty()) << "no probe, no self-check";
    EXPECT_FALSE(std::filesystem::exists(board.path("/usr/local/R382/mirror_pending")));
    EXPECT_EQ(bank::GetEnv("boot_attempt"), "1") << "a marked repair leaves boot_attempt";
    // The repaired bank now passes the check.
    bank::Unpack(board, "ubi0_5", "/tmp/check");
    EXPECT_EQ(board.read("/tmp/check/etc/system_version.txt"), board.read("/etc/system_version.txt"));
}

// Mirror_Run copies without looking for a fallback first. The two copy failures start with no mark
// and end with "b", so the mark is in place before the first copy completes and a broken mirror
// can be resumed. With an unknown bank neither mark nor boot_attempt is touched.
TEST(MirrorRun, CopiesBothVolumesAndClearsTheMark)
{
    struct RunCase {
        const char* name;
        char running;
        char mark;
        const char* fail;
        int want;
        const char* mark_after;
        const char* boot_attempt;
        const char* line;
    } cases[] = {
        {"A to B", 'A', 0, "", 1, "", "0", "[Mirror] A/B mirror completed"},
        {"B to A", 'B', 0, "", 1, "", "0", "[Mirror] mirroring boot slot B -> A"},
        {"marked: boot_attempt left", 'A', 'b', "", 1, "", "1", "[Mirror] A/B mirror completed"},
        {"bootfs fails", 'A', 0, "ubiupdatevol", 0, "b", "0", "[Mirror] bootfs copy failed, aborting"},
        {"rootfs fails", 'A', 0, "mkfs.ubifs", 0, "b", "0", "[Mirror] rootfs copy failed, aborting"},
        {"bank unknown", 0, 0, "", 0, "", "1", "[Mirror] cannot determine running bank, skipping mirror"},
    };
    for (const RunCase& c : cases) {
        BankBoard board;
        if (c.running)
            bank::SetBank(board, static_cast<char>(std::tolower(c.running)));
        else
            board.write("/proc/cmdline", "quiet\n");
        if (c.mark)
            board.write("/usr/local/R382/mirror_pending", std::string(1, c.mark));
        setenv("BOARD_FAIL", c.fail, 1);
        // Neither of the two valid results, 1 for done and 0 for failed, so a call that never
        // happened cannot pass.
        int r = -1;
        const std::string out = bank::Capture([&] { r = Mirror_Run(); });
        unsetenv("BOARD_FAIL");
        EXPECT_EQ(r, c.want) << c.name << "\n" << out;
        EXPECT_EQ(Read(board, "/usr/local/R382/mirror_pending"), c.mark_after) << c.name;
        EXPECT_EQ(bank::GetEnv("boot_attempt"), c.boot_attempt) << c.name;
        EXPECT_NE(out.find(std::string(c.line) + "\n"), std::string::npos) << c.name << "\n" << out;
    }
}

TEST(MirrorVolumes, FindAndCopyFailures)
{
    BankBoard board;
    char dev[64] = "";
    EXPECT_EQ(Mirror_FindUbiVolume("rootfs_b", dev), 1);
    EXPECT_STREQ(dev, "ubi0_5");
    // The name has to match in full: "rootfs" is a prefix of rootfs_a and rootfs_b but finds
    // neither.
    EXPECT_EQ(Mirror_FindUbiVolume("rootfs", nullptr), 0);
    board.write("/sys/class/ubi/ubi0/name", "rootfs_c\n");  // the device entry is not a volume
    EXPECT_EQ(Mirror_FindUbiVolume("rootfs_c", nullptr), 0);

    // The whole output is compared, so a lookup that fails must stop the copy before any further
    // line is printed.
    struct Fail {
        const char* src;
        const char* dst;
        const char* line;
    } fails[] = {
        {"boot_x", "boot_b", "[Mirror] source volume not found: boot_x\n"},
        {"boot_a", "boot_x", "[Mirror] destination volume not found: boot_x\n"},
    };
    for (const Fail& f : fails) {
        int r = -1;
        std::string out = bank::Capture([&] { r = Mirror_CopyBootfs(f.src, f.dst); });
        EXPECT_EQ(r, 0);
        EXPECT_EQ(out, f.line);
    }
    // A length of 0 counts as a failure to read the size. The copy is refused here instead of
    // updating the destination with no data.
    board.write("/sys/class/ubi/ubi0_2/data_bytes", "0\n");
    int r = -1;
    std::string out = bank::Capture([&] { r = Mirror_CopyBootfs("boot_a", "boot_b"); });
    EXPECT_EQ(r, 0);
    EXPECT_EQ(out, "[Mirror] failed to get source data length: boot_a(ubi0_2)\n");
    out = bank::Capture([&] { r = Mirror_CopyRootfs("rootfs_x"); });
    EXPECT_EQ(out, "[Mirror] destination volume not found: rootfs_x\n");
    // With the whole sysfs directory gone the lookup has to report "not found" like any other
    // miss.
    std::filesystem::remove_all(board.path("/sys/class/ubi"));
    EXPECT_EQ(Mirror_FindUbiVolume("rootfs_b", nullptr), 0);
}

// The base comes from the prefix: "0x1F" is 31, and "017" is octal, 1*8+7 = 15. Parsing stops at
// the first character that does not fit, so "12abc" gives 12. A value without any leading digit
// counts as absent and yields 0xFFFFFFFF.
TEST(SystemUpdateResult, ParsedOnceWithItsBase)
{
    TestBoard board;
    struct Case {
        const char* value;  // nullptr: unset
        int present;
        uint32_t want;
    } cases[] = {
        {"0", 1, 0},          {"42", 1, 42},       {"0x1F", 1, 31},   {"0X10", 1, 16},
        {"0x40000000", 1, 0x40000000u},            {"017", 1, 15},    {"08", 1, 0},  // octal stops at 8
        {"0x", 1, 0},         // the leading 0 is a digit
        {"  7", 1, 7},        {"12abc", 1, 12},    {"abc", 0, 0xFFFFFFFFu},
        {"x12", 0, 0xFFFFFFFFu},                   {nullptr, 0, 0xFFFFFFFFu},
    };
    for (const Case& c : cases) {
        bank::SetEnv("update_result", c.value ? c.value : "");
        System_ResetUpdateResultCache();
        // A value no row expects, so the rows without a result prove that the output is
        // overwritten with 0xFFFFFFFF and not left alone.
        uint32_t v = 1234;
        EXPECT_EQ(System_GetUpdateResult(&v), c.present) << (c.value ? c.value : "unset");
        EXPECT_EQ(v, c.want) << (c.value ? c.value : "unset");
    }
    // Read once: later changes are not seen.
    bank::SetEnv("update_result", "0x5");
    System_ResetUpdateResultCache();
    uint32_t v = 0;
    ASSERT_EQ(System_GetUpdateResult(&v), 1);
    // The variable is emptied without a cache reset, so the 5 read before must still come back.
    bank::SetEnv("update_result", "");
    EXPECT_EQ(System_GetUpdateResult(&v), 1);
    EXPECT_EQ(v, 5u);
    EXPECT_EQ(bank::ToolCalls(board, {"fw_printenv"}).size(), 0u);
}
