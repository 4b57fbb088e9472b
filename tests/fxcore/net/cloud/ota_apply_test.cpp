// The OTA image apply on fixture boards, fed as the download task feeds it,
// judged by the board's tools.log, its flash and volume files and its U-Boot
// environment.
#include "fxcore/net/cloud/ota_apply.h"

#include "common/fwu_metadata.h"
#include "fxcore/core/startup/system.h"
#include "fxcore/net/cloud/lu_cloud_api_testing.h"
#include "fxcore/net/cloud/lu_cloud_ota_testing.h"
#include "fxcore/net/ota_feed.h"
#include "support/bank_board.h"
#include "support/kfwc_fixture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

// Environment writes through fw_setenv are left out on purpose: a refused apply still records its
// result there, and that must not count as a flash write.
const std::vector<std::string> kFlashTools = {"flash_erase", "nandwrite", "ubiupdatevol"};

// Each line carries its own offset, as in "BOOT new 0", "BOOT new 11", so a block that is shifted,
// repeated or dropped compares unequal. The tag keeps the images apart, and the last line is cut
// to reach exactly n bytes.
std::string Pattern(const std::string& tag, std::size_t n)
{
    std::string s;
    while (s.size() < n)
        s += tag + std::to_string(s.size()) + "\n";
    s.resize(n);
    return s;
}

// A test calls Lay for a fresh board, Make for a signed container and Apply to feed it. It then
// judges ok_, run_, the printed text and the board's files. The image files stay the same for the
// whole test, while the board may be laid again.
class OtaApplyTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Containers are signed with the test key, so a build holding another public key would
        // refuse them all. After a skip TearDown still runs, with board_ empty.
        if (!kfwc::HaveKey())
            GTEST_SKIP() << "the build's key is not a test pair (OTA_PUBKEY_PEM set)";
        // The sizes matter: they appear in the expected tool calls, in the table offsets and in
        // the read-back lengths.
        tfa_ = dir_.file("tfa.bin", Pattern("TFA new ", 20000));
        fip_ = dir_.file("fip.bin", Pattern("FIP new ", 30000));
        boot_ = dir_.file("boot.bin", Pattern("BOOT new ", 9000));
        root_ = dir_.file("root.bin", Pattern("ROOT new ", 70000));
        user_ = dir_.file("user.txt", "a user file\n");
    }
    void TearDown() override
    {
        // A test that ended early may have left the failure list set, and it would break the tools
        // of the next test.
        unsetenv("BOARD_FAIL");
        OtaApply_Reset();
        board_.reset();
    }

    // The options set the versions the board starts with, and bank the active Linux bank; a null
    // bank leaves the variable as the board lays it.
    void Lay(const std::string& options = "--fsbl 1.0.3 --fip 2.0.5", const char* bank = "A")
    {
        // The old board has to go before the new one is made. With a plain assignment the new one
        // would be built first, and the end of the old one would then unset the root it had just
        // set.
        board_.reset();  // its end unsets BOARD_ROOT
        board_ = std::make_unique<BankBoard>(options);
        if (bank)
            bank::SetEnv("main_boot_bank", bank);
        // Versions cached from the previous board must be dropped before the apply starts, or the
        // same-version check would compare with the wrong board.
        System_ResetVersionCache();
        OtaApply_Init();
        // A callback without captures is needed for the function pointer, so the fixture travels
        // as the cookie.
        OtaApply_SetResultCallback(
            [](int ok, const char*, void* self) { static_cast<OtaApplyTest*>(self)->ok_ = ok; }, this);
        // Laying the board runs tools as well; they are cleared so that FlashCalls lists just
        // those of the apply.
        bank::ClearToolCalls(*board_);
        // These copies are the reference for "not written" checks and belong to the latest Lay.
        mtd0_ = board_->read("/dev/mtd0");
        mtd1_ = board_->read("/dev/mtd1");
        md2_ = board_->read("/dev/mtd2");
    }

    // The version text is split at underscores: the first field is for TF-A, the second for the
    // FIP, so the default gives 105 and 206. The single quotes keep characters such as ";" and
    // "$(" literal while the container is made.
    std::string Make(const std::string& args, const std::string& version = "105_206_1.4.0",
                     const std::string& key = FX_OTA_TEST_KEY)
    {
        return kfwc::Make(dir_, args + " --version-code 0x01040000 --version-text '" + version + "'", key);
    }

    // Applies; returns what was printed.
    std::string Apply(const std::string& c, const std::string& extra = "")
    {
        // Neither 0 nor 1, so a result callback that never came cannot pass for a verdict.
        ok_ = -1;
        return bank::Capture([&] { run_ = OtaFeed_Run(c, 0x01000000, 0, extra); });
    }

    std::vector<std::string> FlashCalls() const { return bank::ToolCalls(*board_, kFlashTools); }
    std::string Env(const std::string& name) const { return bank::GetEnv(name); }
    std::string Head(const std::string& device, std::size_t n) const { return board_->read(device).substr(0, n); }
    // Copy 1 is read from mtd2 and copy 2 from mtd3; the tests take 1 as a good read.
    uint8_t Metadata(int copy, uint8_t* md) const
    {
        return static_cast<uint8_t>(FWU_METADATA_ReadDevice(copy == 1 ? "/dev/mtd2" : "/dev/mtd3", md));
    }

    kfwc::Dir dir_;
    std::unique_ptr<BankBoard> board_;
    std::string tfa_, fip_, boot_, root_, user_;
    std::string mtd0_, mtd1_, md2_;
    OtaFeedRun run_;
    int ok_ = -1;
};

TEST_F(OtaApplyTest, TableRefusalsWriteNothing)
{
    Lay();
    // Two entries (tf-a at 128, rootfs after it); the fields of entry 1 sit at body 30.
    const std::string two = "--entry tf-a=" + tfa_ + " --entry rootfs=" + root_;
    // This is 20128, where the second entry has to start: the data begins at body 128 and tf-a
    // takes 20000 bytes.
    const uint32_t end1 = 128 + 20000;
    struct Case {
        const char* name;
        std::string args;
        const char* line;
    };
    // Writes a 32-bit value low byte first, one option per byte. For "one byte late", 20129 is
    // 0x4EA1, so body 32 gets 161, body 33 gets 78 and the next two get 0. Offset 32 holds the
    // entry's start and 36 its size.
    auto le = [](uint32_t v, int at) {
        std::string s;
        for (int i = 0; i < 4; ++i)
            s += " --body-set " + std::to_string(at + i) + "=" + std::to_string((v >> (8 * i)) & 0xFF);
        return s;
    };
    // Each case breaks one field of an otherwise good table, so the expected line names the very
    // check that refused it. A size of 69999 or 70001 for rootfs leaves the table one byte short
    // of or beyond the body. Type 33 is 32 + 1, and 1 is the type of tf-a, so a check that looked
    // at the low five bits alone would call it a repeat.
    const std::vector<Case> cases = {
        {"one byte late", two + le(end1 + 1, 32), "[OtaApply] KIMG entry not contiguous"},
        {"size 0", two + le(0, 36), "[OtaApply] KIMG entry not contiguous"},
        {"repeated type", two + " --body-set 30=1", "[OtaApply] KIMG duplicated type"},
        {"type 3", two + " --body-set 30=3", "[OtaApply] KIMG type 3 is not OTA-updatable"},
        {"type 6", two + " --body-set 30=6", "[OtaApply] KIMG type 6 is not OTA-updatable"},
        {"type 8", two + " --body-set 30=8", "[OtaApply] KIMG type 8 is not OTA-updatable"},
        // Types are bytes: one above 31 is refused for its type, whatever came before it.
        {"type 37 after rootfs", "--entry rootfs=" + root_ + " --entry tf-a=" + tfa_ + " --body-set 30=37",
         "[OtaApply] KIMG type 37 is not OTA-updatable"},
        {"type 33 after tf-a", two + " --body-set 30=33", "[OtaApply] KIMG type 33 is not OTA-updatable"},
        {"type 255", two + " --body-set 30=255", "[OtaApply] KIMG type 255 is not OTA-updatable"},
        {"table ends before the body", two + le(69999, 36), "[OtaApply] KIMG total mismatch"},
        {"table ends after the body", two + le(70001, 36), "[OtaApply] KIMG total mismatch"},
        {"magic", two + " --body-set 0=0", "[OtaApply] KIMG magic mismatch"},
        {"count 0", two + " --body-set 8=0", "[OtaApply] KIMG image_count invalid: 0"},
        {"tf-a larger than mtd0", "--entry tf-a=" + dir_.file("big", std::string(70000, 'x')),
         "[OtaApply] KIMG tf-a does not fit mtd0"},
    };
    // One board serves all cases because none of them may write to flash; just the tool log is
    // cleared in between.
    for (const Case& c : cases) {
        bank::ClearToolCalls(*board_);
        const std::string out = Apply(Make(c.args));
        EXPECT_NE(out.find(c.line), std::string::npos) << c.name << "\n" << out;
        // The refusal comes while data is being fed, and finish is then called with 7.
        EXPECT_EQ(run_.feed_rc, -1) << c.name;
        EXPECT_EQ(run_.finish_code, 7) << c.name;
        EXPECT_EQ(ok_, 0) << c.name;
        EXPECT_TRUE(FlashCalls().empty()) << c.name;
        // Refused before any flash write: the start's word stays for the next start to report.
        EXPECT_EQ(Env("update_result"), "0x40000000") << c.name;
        EXPECT_EQ(OtaApply_State(), 0) << c.name;
    }
    // Checked once at the end, after every refused table has been tried.
    EXPECT_EQ(board_->read("/dev/mtd0"), mtd0_);
}

TEST_F(OtaApplyTest, SameVersionsAreConsumedNotWritten)
{
    Lay();
    // "103" must count as equal to the board's "1.0.3" and "205" to "2.0.5", although they are
    // spelled differently. The bytes of a skipped entry still have to be read, or the next entry
    // would start at the wrong place.
    const std::string out = Apply(Make("--entry tf-a=" + tfa_ + " --entry fip=" + fip_, "103_205_1.4.0"));
    EXPECT_NE(out.find("[OtaApply] Skip tf-a (same version: 1.0.3)"), std::string::npos) << out;
    EXPECT_NE(out.find("[OtaApply] Skip fip (same version: 2.0.5)"), std::string::npos) << out;
    EXPECT_NE(out.find("[OtaApply] Skip write: tf-a (same version)"), std::string::npos) << out;
    // An update with nothing to write is still a success.
    EXPECT_EQ(ok_, 1) << out;
    EXPECT_TRUE(FlashCalls().empty());
    // The stored versions keep their dotted spelling, so a skipped entry does not rewrite them.
    EXPECT_EQ(Env("fsbl_version"), "1.0.3");
    EXPECT_EQ(Env("fip_version"), "2.0.5");
    EXPECT_EQ(board_->read("/dev/mtd0"), mtd0_);
    EXPECT_EQ(board_->read("/dev/mtd2"), md2_);
    EXPECT_EQ(Env("update_result"), "0x00000000");
}

TEST_F(OtaApplyTest, LinuxBanks)
{
    struct Case {
        const char* bank;
        const char* boot_dev;
        const char* root_dev;
        const char* after;
    };
    // The bank that is not running gets the new system: with B active volumes 2 and 3 are written
    // and A becomes active, with A active volumes 4 and 5 are written and B becomes active.
    for (const Case& c : {Case{"B", "ubi0_2", "ubi0_3", "A"}, Case{"A", "ubi0_4", "ubi0_5", "B"}}) {
        Lay("--fsbl 1.0.3 --fip 2.0.5", c.bank);
        const std::string out = Apply(Make("--entry bootfs=" + boot_ + " --entry rootfs=" + root_));
        EXPECT_EQ(ok_, 1) << out;
        // The list is compared whole, so order counts and no other flash tool may run. The size is
        // announced with -s and the data comes through standard input.
        EXPECT_EQ(FlashCalls(), (std::vector<std::string>{"ubiupdatevol /dev/" + std::string(c.boot_dev) + " -s 9000 -",
                                                          "ubiupdatevol /dev/" + std::string(c.root_dev) + " -s 70000 -"}));
        EXPECT_EQ(board_->read(std::string("/dev/") + c.boot_dev), kfwc::Slurp(boot_));
        EXPECT_EQ(board_->read(std::string("/dev/") + c.root_dev), kfwc::Slurp(root_));
        EXPECT_EQ(board_->read(std::string("/sys/class/ubi/") + c.root_dev + "/data_bytes"), "70000\n");
        EXPECT_EQ(Env("main_boot_bank"), c.after);
        EXPECT_EQ(Env("update_result"), "0x00000000");
    }
    // Neither A nor B: file systems are refused, TF-A and user files still apply.
    Lay("--fsbl 1.0.3 --fip 2.0.5", "C");
    // A file system needs to know which bank is not running, and "C" does not tell, so the entry
    // is refused before a volume is chosen.
    std::string out = Apply(Make("--entry rootfs=" + root_));
    EXPECT_NE(out.find("[OtaApply] Invalid main_boot_bank value: C"), std::string::npos) << out;
    EXPECT_NE(out.find("[OtaApply] Linux bank unknown (main_boot_bank)"), std::string::npos) << out;
    EXPECT_EQ(ok_, 0);
    out = Apply(Make("--entry tf-a=" + tfa_ + " --user-file R382/new.txt=" + user_));
    EXPECT_EQ(ok_, 1) << out;
    // TF-A is kept as two copies, on mtd0 and mtd1, and does not depend on the Linux bank.
    EXPECT_EQ(Head("/dev/mtd0", 20000), kfwc::Slurp(tfa_));
    EXPECT_EQ(Head("/dev/mtd1", 20000), kfwc::Slurp(tfa_));
    EXPECT_EQ(board_->read("/usr/local/R382/new.txt"), "a user file\n");
    // The version is stored as the container spells it, without dots.
    EXPECT_EQ(Env("fsbl_version"), "105");
    EXPECT_EQ(Env("main_boot_bank"), "C");
}

TEST_F(OtaApplyTest, FipBankActivation)
{
    Lay();
    // A bad erase block inside the FIP's span: nandwrite skips it, so does the read-back.
    board_->write("/dev/mtd6.geometry", "erasesize 16384\nbad 1\n");
    const std::string out = Apply(Make("--entry fip=" + fip_));
    EXPECT_EQ(ok_, 1) << out;
    // Both FIP devices get the same image.
    EXPECT_NE(out.find("[OtaApply] Write start: fip -> mtd6 + mtd7 (30000 bytes)"), std::string::npos) << out;
    EXPECT_NE(out.find("[OtaApply] CRC32 OK on mtd6"), std::string::npos) << out;
    EXPECT_NE(out.find("[OtaApply] FIP active index -> B"), std::string::npos) << out;
    const std::string mtd6 = board_->read("/dev/mtd6"), img = kfwc::Slurp(fip_);
    // Block 0 holds the first 16384 bytes, block 1 is bad, and the other 13616 bytes continue at
    // 32768. The read-back CRC on mtd6 passes only if it skips the same block.
    EXPECT_EQ(mtd6.substr(0, 16384), img.substr(0, 16384));
    EXPECT_EQ(mtd6.substr(2 * 16384, 30000 - 16384), img.substr(16384));
    // mtd7 has no bad block, so the image lies there in one piece.
    EXPECT_EQ(Head("/dev/mtd7", 30000), img);
    // Both metadata copies have to agree: active index 1 is bank B, and the previous index is 0,
    // the bank it came from.
    for (int copy : {1, 2}) {
        uint8_t md[kFwuMetadataSize];
        ASSERT_EQ(Metadata(copy, md), 1) << copy;
        EXPECT_EQ(FWU_METADATA_ActiveIndexGet(md), 1u);
        EXPECT_EQ(md[12], 0);  // previous_active_index
        EXPECT_EQ(FWU_METADATA_BankStateGet(md, 1), 0xFC);
        EXPECT_EQ(FWU_METADATA_AcceptedGet(md, 1), 1u);
    }
    EXPECT_EQ(Env("fip_version"), "206");
    // A container without tf-a leaves the TF-A version alone.
    EXPECT_EQ(Env("fsbl_version"), "1.0.3");
}

TEST_F(OtaApplyTest, RefusedVerdictActivatesNothing)
{
    Lay();
    // Every kind of payload is in the container, so the one verdict has to hold back all of them.
    const std::string all = "--entry tf-a=" + tfa_ + " --entry fip=" + fip_ + " --entry bootfs=" + boot_ +
                            " --entry rootfs=" + root_ + " --user-file R382/new.txt=" + user_;
    // The table itself is good; the wrong key shows when the signature is judged at the end, after
    // the data has been fed.
    const std::string out = Apply(Make(all, "105_206_1.4.0", FX_OTA_WRONG_KEY));
    EXPECT_EQ(run_.finish_code, 4);
    EXPECT_EQ(ok_, 0);
    EXPECT_NE(out.find("[OtaApply] OTA failed (result=4). Nothing activated."), std::string::npos) << out;
    EXPECT_EQ(Env("update_result"), "0x00000034");
    EXPECT_EQ(Env("main_boot_bank"), "A");
    EXPECT_EQ(board_->read("/dev/mtd2"), md2_);
    // TF-A has no spare bank here, so neither of its copies may be touched before the verdict. The
    // metadata and the boot bank must also stay as they were.
    EXPECT_EQ(board_->read("/dev/mtd0"), mtd0_);
    EXPECT_EQ(board_->read("/dev/mtd1"), mtd1_);
    EXPECT_FALSE(std::filesystem::exists(board_->path("/usr/local/R382/new.txt")));
    // No staging file is left anywhere.
    EXPECT_EQ(bank::Sh("test -z \"$(find '" + board_->root() + "/tmp' '" + board_->root() +
                       "/usr/local' -name '*staged*' -o -name 'flash_stage*')\""),
              0);
}

TEST_F(OtaApplyTest, ToolFailures)
{
    struct Case {
        const char* name;
        // Each word names a tool and its target, separated by a colon; several words make several
        // failures.
        const char* fail;
        std::string args;
        int ok;
        const char* result;
        const char* bank;
        const char* line;
    };
    const std::string fs = "--entry bootfs=" + boot_ + " --entry rootfs=" + root_;
    // A failed TF-A copy is a warning and the update still counts as done. A failed volume,
    // metadata or bank write fails the update. In all five cases the boot bank stays A.
    const std::vector<Case> cases = {
        {"rootfs volume", "ubiupdatevol:ubi0_5", fs, 0, "0x00000030", "A", "failed (ubi0_5)"},
        {"tf-a mirror", "nandwrite:mtd1", "--entry tf-a=" + tfa_, 1, "0x00000002", "A",
         "[OtaApply] WARNING: TF-A mirror2 copy failed (mirror1 OK)"},
        {"tf-a first copy", "nandwrite:mtd0", "--entry tf-a=" + tfa_, 1, "0x00000002", "A",
         "[OtaApply] WARNING: TF-A write failed on mtd0"},
        {"metadata", "nandwrite:mtd2 nandwrite:mtd3", "--entry fip=" + fip_ + " " + fs, 0, "0x00000004", "A",
         "[OtaApply] FWU_METADATA_Write failed. Abort activation."},
        {"bank variable", "fw_setenv:main_boot_bank", "--entry fip=" + fip_ + " " + fs, 0, "0x00000030", "A",
         "[OtaApply] fw_setenv main_boot_bank failed. Abort activation."},
    };
    for (const Case& c : cases) {
        // These cases do write to flash, so each one gets a fresh board.
        Lay();
        const std::string container = Make(c.args);
        // Set after the container is made and unset right after the apply, so that the failures
        // affect neither the fixture's own work nor the checks below.
        setenv("BOARD_FAIL", c.fail, 1);
        const std::string out = Apply(container);
        unsetenv("BOARD_FAIL");
        EXPECT_EQ(ok_, c.ok) << c.name << "\n" << out;
        EXPECT_NE(out.find(c.line), std::string::npos) << c.name << "\n" << out;
        EXPECT_EQ(Env("update_result"), c.result) << c.name;
        EXPECT_EQ(Env("main_boot_bank"), c.bank) << c.name;
        // With one TF-A copy failed the old version stays recorded, even when the other copy was
        // written.
        if (std::string(c.args).find("tf-a") != std::string::npos)
            EXPECT_EQ(Env("fsbl_version"), "1.0.3") << c.name;
        // The metadata is written before the bank variable, so a failure of the latter leaves the
        // FIP switched to B while Linux stays on A.
        if (std::string(c.name) == "bank variable") {
            uint8_t md[kFwuMetadataSize];
            ASSERT_EQ(Metadata(1, md), 1);
            EXPECT_EQ(FWU_METADATA_ActiveIndexGet(md), 1u) << "the new FIP stays active";
        }
        // mtd0 is written first, and after its failure mtd1 is left alone, so one good copy
        // remains to boot from.
        if (std::string(c.name) == "tf-a first copy")
            EXPECT_EQ(board_->read("/dev/mtd1"), mtd1_) << "the second copy keeps the previous TF-A";
    }
}

TEST_F(OtaApplyTest, UserFiles)
{
    Lay();
    // This directory lies outside the board's root and stands for anything a user file must not
    // reach through a link.
    const std::string outside = dir_.path() + "/outside";
    std::filesystem::create_directories(outside);
    kfwc::Spew(outside + "/victim.txt", "keep\n");
    std::filesystem::create_directory_symlink(outside, board_->path("/usr/local/R382/out"));
    std::filesystem::create_symlink(outside + "/victim.txt", board_->path("/usr/local/R382/link.txt"));
    const std::string other = dir_.file("other.txt", "other data\n");

    // Five files: one in new directories, one with "..", one through the linked directory, one
    // onto the linked file, and a plain one. The second and third are refused and the others still
    // have to be placed.
    const std::string c = Make("--user-file 'R382/a/b/c.txt=" + user_ + "' --user-file 'R382/../../etc/x=" + user_ +
                               "' --user-file 'R382/out/made/y.txt=" + user_ + "' --user-file 'R382/link.txt=" + other +
                               "' --user-file 'R382/more.txt=" + other + "'");
    std::string out = Apply(c);
    EXPECT_EQ(ok_, 1) << out;
    // The ".." is refused from the text of the path alone; the linked directory passes that test
    // and is refused by where it really leads.
    EXPECT_NE(out.find("[OtaApply] userfs: invalid path: R382/../../etc/x"), std::string::npos) << out;
    EXPECT_NE(out.find("[OtaApply] userfs: target path out of scope: R382/out/made/y.txt -> "), std::string::npos)
        << out;
    EXPECT_EQ(board_->read("/usr/local/R382/a/b/c.txt"), "a user file\n");
    struct stat st;
    ASSERT_EQ(stat(board_->path("/usr/local/R382/a/b/c.txt").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644u);
    // The scope is judged before directories are created, or "made" would now exist outside.
    EXPECT_FALSE(std::filesystem::exists(outside + "/made"));
    EXPECT_FALSE(std::filesystem::exists(board_->path("/etc/x")));
    // The link itself is replaced by a regular file and not written through, so the file it
    // pointed to keeps its text.
    EXPECT_FALSE(std::filesystem::is_symlink(board_->path("/usr/local/R382/link.txt")));
    EXPECT_EQ(board_->read("/usr/local/R382/link.txt"), "other data\n");
    EXPECT_EQ(kfwc::Slurp(outside + "/victim.txt"), "keep\n");
    EXPECT_NE(out.find("[OtaApply] userfs result: 3 OK, 2 failed (does not affect OTA result)"), std::string::npos)
        << out;

    // A CRC mismatch: counted failed, the apply goes on.
    const std::size_t data_at = 128 + 16 + 264;  // the first file's data in the body
    // The value 88 replaces the leading "a" of the text. The container as a whole is still
    // accepted, so the file's own CRC is what finds the change.
    out = Apply(Make("--user-file R382/crc.txt=" + user_ + " --body-set " + std::to_string(data_at) + "=88"));
    EXPECT_EQ(ok_, 1) << out;
    EXPECT_NE(out.find("[OtaApply] userfs: CRC32 mismatch on /usr/local/R382/crc.txt"), std::string::npos) << out;
    EXPECT_NE(out.find("[OtaApply] userfs: /usr/local/R382/crc.txt FAILED"), std::string::npos) << out;
    EXPECT_FALSE(std::filesystem::exists(board_->path("/usr/local/R382/crc.txt")));

    // An empty list is a complete entry.
    out = Apply(Make("--userfs"));
    EXPECT_EQ(ok_, 1) << out;
    EXPECT_NE(out.find("[OtaApply] userfs done: 0 OK, 0 failed"), std::string::npos) << out;

    // List heads that do not fit their entry (the count sits at body 132): a count
    // whose records overflow 32 bits to a small size too.
    const struct {
        const char* name;
        uint32_t count;
        const char* line;
    } heads[] = {
        {"count 2", 2, "[OtaApply] userfs: file_count too large for entry size"},
        {"count wrapping 32 bits", 0x00F83E10, "[OtaApply] userfs: file_count too large for entry size"},
        {"count 0xFFFFFFFF", 0xFFFFFFFF, "[OtaApply] userfs: file_count too large for entry size"},
    };
    for (const auto& h : heads) {
        std::string set;
        // Writes the count low byte first into body 132 to 135.
        for (int i = 0; i < 4; ++i)
            set += " --body-set " + std::to_string(132 + i) + "=" + std::to_string((h.count >> (8 * i)) & 0xFF);
        out = Apply(Make("--user-file R382/head.txt=" + user_ + set));
        EXPECT_NE(out.find(h.line), std::string::npos) << h.name << "\n" << out;
        // A bad list head fails the whole apply, unlike a single file that cannot be placed.
        EXPECT_EQ(ok_, 0) << h.name;
        EXPECT_FALSE(std::filesystem::exists(board_->path("/usr/local/R382/head.txt"))) << h.name;
    }

    // Bytes after the last entry stop the apply.
    out = Apply(Make("--user-file R382/late.txt=" + user_), "more");
    EXPECT_NE(out.find("[OtaApply] unexpected data after last entry"), std::string::npos) << out;
    EXPECT_EQ(ok_, 0);
    // The file's own entry was complete before the extra bytes came, so user files must not reach
    // their place until the whole container has been accepted.
    EXPECT_FALSE(std::filesystem::exists(board_->path("/usr/local/R382/late.txt")));
}

TEST_F(OtaApplyTest, VersionTextIsStoredLiterally)
{
    Lay();
    // The text splits at the underscore into "1;x" and "$(id)". A shell given either one unquoted
    // would cut it at the ";" or run id.
    const std::string out = Apply(Make("--entry tf-a=" + tfa_ + " --entry fip=" + fip_, "1;x_$(id)"));
    EXPECT_EQ(ok_, 1) << out;
    EXPECT_EQ(Env("fsbl_version"), "1;x");
    EXPECT_EQ(Env("fip_version"), "$(id)");
    // The stored text alone might hide a command that ran on the side, so the tool log is searched
    // for it too.
    EXPECT_TRUE(bank::ToolCalls(*board_, {"id"}).empty());
}

TEST_F(OtaApplyTest, RegistersWithTheDownload)
{
    Lay();
    const LuCloudOtaRegistration reg = LuCloudOta_Registration();
    EXPECT_NE(reg.start, nullptr);
    EXPECT_NE(reg.feed, nullptr);
    EXPECT_NE(reg.finish, nullptr);
    // The first block covers the fixed head and the entry table, up to body 128 where the first
    // entry's data begins.
    EXPECT_EQ(reg.first_block, 128u);
    // Blocks end where entries end; the apply asks for the rest of its entry.
    LuCloudApi_TakeProgressLog();
    Apply(Make("--entry rootfs=" + root_));
    // The 70000 bytes of rootfs arrive as one block, so a receiver must be able to hold the
    // largest entry.
    EXPECT_EQ(run_.peak_block, 70000u);
    EXPECT_EQ(LuCloudApi_TakeProgressLog(), "100 applying");
}

}  // namespace
