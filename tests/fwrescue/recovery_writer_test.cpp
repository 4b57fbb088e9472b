// The image writers in-process on a simulated board, fed by an image of
// their own and a verdict the test gives: what each status leaves on the
// flash, the volumes and below /usr/local (the commit points).
#include "common/crc32.h"
#include "fwrescue/recovery_proto.h"
#include "fwrescue/recovery_writer.h"
#include "support/board_fixture.h"
#include "support/stdout_of.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>

namespace {

// The payload, its link cut after cutAt bytes (-1: never), and the verdict.
class TestImage final : public RecoveryImageStream, public RecoveryVerdict {
public:
    // The bytes are the image's own copy, so the test can still compare the flash with its payload
    // afterwards.
    TestImage(std::string bytes, bool pass, long long cutAt = -1)
        : m_Bytes(std::move(bytes)), m_Pass(pass), m_Cut(cutAt)
    {
    }
    long long Size() const override { return static_cast<long long>(m_Bytes.size()); }
    // All or nothing: a read that would pass the cut returns -1 and moves nothing. With the cut at
    // 3000, a read of 4096 from the start fails at once, and one of 2048 succeeds. Callers keep
    // their reads within Size().
    int Read(void* out, std::size_t n) override
    {
        if (m_Cut >= 0 && static_cast<long long>(m_At + n) > m_Cut)
            return -1;
        std::memcpy(out, m_Bytes.data() + m_At, n);
        m_At += n;
        return 0;
    }
    // Skips bytes without handing them out. It shares the position and the cut with Read, so an
    // image that is only skipped can lose its link too.
    int Drop(long long n) override
    {
        if (m_Cut >= 0 && static_cast<long long>(m_At) + n > m_Cut)
            return -1;
        m_At += static_cast<std::size_t>(n);
        return 0;
    }
    // Ignores its argument and gives the fixed verdict; the count lets a test prove how often a
    // writer asked.
    bool Passed(bool) override
    {
        m_Asked++;
        return m_Pass;
    }
    int asked() const { return m_Asked; }

private:
    std::string m_Bytes;
    bool m_Pass;
    long long m_Cut;
    std::size_t m_At = 0;
    int m_Asked = 0;
};

// Byte i is seed + 7 * i, cut to 8 bits: 'b' gives 98, 105, 112 and so on. The pattern repeats
// only after 256 bytes, so data shifted by a few bytes does not compare equal.
std::string Payload(std::size_t n, char seed)
{
    std::string s(n, '\0');
    for (std::size_t i = 0; i < n; i++)
        s[i] = static_cast<char>(seed + i * 7);
    return s;
}

// The CRC of the whole payload in one call from 0, which the writers get as the expected value.
uint32_t Crc(const std::string& s)
{
    return Crc32_Update(0, s.data(), s.size());
}

// Turns a status into text so that a failed check prints words. The "?" is reached only by a value
// that is none of the enumerators.
const char* Name(RecoveryWriteStatus s)
{
    switch (s) {
    case RecoveryWriteStatus::kWritten: return "written";
    case RecoveryWriteStatus::kSignatureBad: return "signature bad";
    case RecoveryWriteStatus::kFailed: return "failed";
    case RecoveryWriteStatus::kMirrorTolerated: return "mirror tolerated";
    }
    return "?";
}

struct BootCase {
    const char* what;
    uint32_t mask;
    bool pass;
    long long cutAt;
    RecoveryWriteStatus want;
    // Kept apart from want, because an image the plan skips also reports kWritten while the flash
    // stays as it was.
    bool flashTakesIt;
};

// The whole image must be in and judged before the first change to the flash, so a cut link or a
// bad signature leaves the device byte for byte as it was. A cut link outranks the verdict: both
// rows cut at 3000 of 5000 bytes give kFailed.
TEST(RecoveryWriter, BootCopyIsWrittenOnlyAfterItsVerdict)
{
    // The last row has a failing verdict and still wants kWritten: its mask names only the fip
    // pair, so fsbl-1 is not to be written and the verdict does not change the status.
    const BootCase cases[] = {
        {"good", kTargetFsblPair, true, -1, RecoveryWriteStatus::kWritten, true},
        {"signature fails", kTargetFsblPair, false, -1, RecoveryWriteStatus::kSignatureBad, false},
        {"link cut", kTargetFsblPair, true, 3000, RecoveryWriteStatus::kFailed, false},
        {"link cut, signature fails", kTargetFsblPair, false, 3000, RecoveryWriteStatus::kFailed, false},
        {"skipped by the plan", kTargetFipPair, false, -1, RecoveryWriteStatus::kWritten, false},
    };
    for (const BootCase& c : cases) {
        SCOPED_TRACE(c.what);
        TestBoard board;
        const std::string before = board.read("/dev/mtd0");
        const std::string payload = Payload(5000, 'b');
        TestImage image(payload, c.pass, c.cutAt);
        RecoveryUpdatePlan plan;
        plan.mask = c.mask;
        plan.bank = 'B';
        plan.fipTarget = 1;
        RecoveryWriteStatus got{};
        // The image goes in twice, once as the source of the bytes and once as the verdict. The
        // status leaves the lambda through got.
        StdoutOf([&] { got = Recovery_WriteMtdPartition(plan, "fsbl-1", Crc(payload), image, image); });
        EXPECT_STREQ(Name(got), Name(c.want));
        // The verdict is asked for once in every row, even when the link was cut or the image is
        // skipped.
        EXPECT_EQ(image.asked(), 1);
        const std::string after = board.read("/dev/mtd0");
        ASSERT_EQ(after.size(), before.size());
        if (c.flashTakesIt) {
            // Only the payload's 5000 bytes are compared; what the writer leaves behind them on
            // the device is not fixed here.
            EXPECT_EQ(after.substr(0, payload.size()), payload);
        } else {
            EXPECT_TRUE(after == before) << "the flash changed";
        }
    }
}

// A volume is written while it streams in, unlike a boot copy, so a bad signature is known only
// when the bytes are already there. What protects the running system is the choice of bank.
TEST(RecoveryWriter, VolumeStreamsIntoThePlansBankOnly)
{
    struct VolumeCase {
        const char* what;
        char bank;
        bool pass;
        RecoveryWriteStatus want;
    };
    const VolumeCase cases[] = {
        {"bank A", 'A', true, RecoveryWriteStatus::kWritten},
        {"bank B", 'B', true, RecoveryWriteStatus::kWritten},
        {"bank B, signature fails", 'B', false, RecoveryWriteStatus::kSignatureBad},
    };
    for (const VolumeCase& c : cases) {
        SCOPED_TRACE(c.what);
        TestBoard board;
        // bootfs is ubi0_2 in bank A and ubi0_4 in bank B, so each row checks one as the target
        // and the other as untouched.
        const std::string target = std::string("/dev/") + Recovery_PartitionDevice("bootfs", c.bank, 0);
        const char otherBank = c.bank == 'A' ? 'B' : 'A';
        const std::string other = std::string("/dev/") + Recovery_PartitionDevice("bootfs", otherBank, 0);
        const std::string otherBefore = board.read(other);
        const std::string payload = Payload(3000, 'v');
        TestImage image(payload, c.pass);
        RecoveryUpdatePlan plan;
        plan.mask = kTargetVolumes;
        plan.bank = c.bank;
        RecoveryWriteStatus got{};
        StdoutOf([&] { got = Recovery_WriteUbiVolume(plan, "bootfs", Crc(payload), image, image); });
        EXPECT_STREQ(Name(got), Name(c.want));
        // The stream went into the bank that is not booted, whatever the
        // verdict: only the bank switch after a good one makes it active.
        EXPECT_EQ(board.read(target), payload);
        EXPECT_TRUE(board.read(other) == otherBefore);
    }
}

struct UserCase {
    const char* what;
    bool pass;
    bool crcRight;
    long long cutAt;
    bool wipe;
    RecoveryWriteStatus want;
};

// The new file may appear under its path only after a full read, a matching CRC and a good
// verdict. keep.txt stands for older user data, which must outlive every failure.
TEST(RecoveryWriter, UserFileGoesIntoPlaceOnlyWhenItPassed)
{
    // The three failing rows all ask for the wipe, to prove that a refused file does not cost the
    // data already there.
    const UserCase cases[] = {
        {"good", true, true, -1, false, RecoveryWriteStatus::kWritten},
        {"good, with the plan's wipe", true, true, -1, true, RecoveryWriteStatus::kWritten},
        {"signature fails", false, true, -1, true, RecoveryWriteStatus::kSignatureBad},
        {"CRC wrong", true, false, -1, true, RecoveryWriteStatus::kFailed},
        {"link cut", true, true, 1500, true, RecoveryWriteStatus::kFailed},
    };
    for (const UserCase& c : cases) {
        SCOPED_TRACE(c.what);
        TestBoard board;
        board.write("/usr/local/keep.txt", "kept");
        const char* path = "/usr/local/sub/new.bin";
        bool prepared = false;
        // Preparing comes first and must succeed, as it checks the path before any of the image is
        // taken.
        StdoutOf([&] { prepared = Recovery_PrepareUserFile(path); });
        ASSERT_TRUE(prepared);
        const std::string payload = Payload(2500, 'u');
        TestImage image(payload, c.pass, c.cutAt);
        RecoveryUpdatePlan plan;
        plan.userfsClear = c.wipe;
        // Starts true, so the writer must store false itself in the four rows where nothing is
        // wiped.
        bool cleared = true;
        RecoveryWriteStatus got{};
        StdoutOf([&] {
            // Flipping the lowest bit gives a value that is sure to differ from the right CRC.
            got = Recovery_WriteUserFile(plan, path, Crc(payload) ^ (c.crcRight ? 0u : 1u), image, image, &cleared);
        });
        EXPECT_STREQ(Name(got), Name(c.want));
        const bool written = c.want == RecoveryWriteStatus::kWritten;
        EXPECT_EQ(std::filesystem::exists(board.path(path)), written);
        if (written) {
            EXPECT_EQ(board.read(path), payload);
        }
        // The wipe comes only with a file that passed.
        EXPECT_EQ(cleared, written && c.wipe);
        // In the row with the wipe, keep.txt is gone but the new file is there, though both lie
        // below /usr/local: the wipe must not take the file it came with.
        EXPECT_EQ(std::filesystem::exists(board.path("/usr/local/keep.txt")), !(written && c.wipe));
        // Nothing is left in the staging folder.
        const std::string stage = board.path("/usr/local/.fwrescue");
        // The folder itself may stay or be gone; only files left in it count as a failure.
        if (std::filesystem::exists(stage)) {
            EXPECT_TRUE(std::filesystem::is_empty(stage));
        }
    }
}

TEST(RecoveryWriter, UserFileTargetsRefusedBeforeTheImage)
{
    TestBoard board;
    // The first has no folder part and the third lies outside /usr/local. The second begins with
    // /usr/local/ but climbs out through "..", so comparing the beginning of the path is not
    // enough.
    const char* refused[] = {"nofolder", "/usr/local/../etc/x", "/etc/passwd"};
    for (const char* path : refused) {
        // Starts true, so only a real refusal makes the check pass.
        bool prepared = true;
        StdoutOf([&] { prepared = Recovery_PrepareUserFile(path); });
        EXPECT_FALSE(prepared) << path;
    }
}

}  // namespace
