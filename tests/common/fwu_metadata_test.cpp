// The FWU metadata record on the board's flash copies /dev/mtd2 and /dev/mtd3.
#include "common/fwu_metadata.h"

#include "support/bank_board.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <filesystem>
#include <string>

namespace {

using Record = std::array<uint8_t, kFwuMetadataSize>;

uint32_t Get32(const uint8_t* p)
{
    // The top byte is made unsigned before the shift, as 24 places could push a set bit into the
    // sign of an int.
    return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24;
}

void Put32(uint8_t* p, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// A record with a distinct fill, active index and a CRC that holds (or not).
Record MakeRecord(uint8_t fill, uint32_t active, bool good_crc = true)
{
    Record r;
    r.fill(fill);
    Put32(&r[4], 2);
    Put32(&r[8], active);
    Put32(&r[16], 120);
    // The CRC goes in last, as it covers bytes 4 to 119 including the words just set. For a bad
    // record its lowest bit is flipped, so the stored value is sure to differ.
    Put32(&r[0], bank::Crc(std::string(r.begin() + 4, r.end())) ^ (good_crc ? 0u : 1u));
    return r;
}

std::string Bytes(const Record& r)
{
    return std::string(r.begin(), r.end());
}

}  // namespace

TEST(FwuMetadataRead, FirstGoodCopyWins)
{
    TestBoard board("", false);
    // Each record has its own fill byte, so the buffer shows which copy it came from.
    const Record c1 = MakeRecord(0x11, 0), c2 = MakeRecord(0x22, 1);
    const Record bad1 = MakeRecord(0x33, 0, false), bad2 = MakeRecord(0x44, 1, false);
    // The buffer holds the last copy that was read, even when the result is 1: with both CRCs bad
    // it is copy 2, and a copy 2 of 10 bytes leaves those 10 at the front.
    struct Case {
        const char* name;
        std::string mtd2, mtd3;  // "<none>": no device
        int want;
        std::string holds;       // the buffer afterwards (its first bytes)
    } cases[] = {
        {"copy 1 good: copy 2 not taken", Bytes(c1), Bytes(c2), 0, Bytes(c1)},
        {"copy 1 good, copy 2 missing", Bytes(c1), "<none>", 0, Bytes(c1)},
        {"copy 1 bad CRC: copy 2 decides", Bytes(bad1), Bytes(c2), 0, Bytes(c2)},
        {"copy 1 short: copy 2 decides", Bytes(c1).substr(0, 119), Bytes(c2), 0, Bytes(c2)},
        {"copy 1 missing: copy 2 decides", "<none>", Bytes(c2), 0, Bytes(c2)},
        {"longer device: first 120 bytes", Bytes(c1) + std::string(4000, '\xFF'), "<none>", 0, Bytes(c1)},
        {"both bad CRC", Bytes(bad1), Bytes(bad2), 1, Bytes(bad2)},
        {"copy 2 short", Bytes(bad1), Bytes(c2).substr(0, 10), 1, Bytes(c2).substr(0, 10)},
        {"both missing", "<none>", "<none>", 1, ""},
        {"empty devices", "", "", 1, ""},
    };
    for (const Case& c : cases) {
        std::filesystem::remove(board.path("/dev/mtd2"));
        std::filesystem::remove(board.path("/dev/mtd3"));
        if (c.mtd2 != "<none>")
            board.write("/dev/mtd2", c.mtd2);
        if (c.mtd3 != "<none>")
            board.write("/dev/mtd3", c.mtd3);
        Record out;
        // None of the records uses this fill, so a buffer left untouched does not pass for a copy.
        out.fill(0xEE);
        EXPECT_EQ(FWU_METADATA_Read(out.data()), c.want) << c.name;
        // Compares only as many bytes as the case names, which is none where nothing could be
        // read.
        EXPECT_EQ(std::string(out.begin(), out.begin() + c.holds.size()), c.holds) << c.name;
    }
}

TEST(FwuMetadataFields, AccessorsAndBankRange)
{
    Record r = MakeRecord(0x00, 0);
    // Bank states are single bytes at 24 + bank. The accepted words lie 24 bytes apart, at 88 for
    // bank 0 and 112 for bank 1.
    r[24] = 0xFC;
    r[25] = 0xFE;
    Put32(&r[88], 1);
    Put32(&r[112], 0);
    EXPECT_EQ(FWU_METADATA_ActiveIndexGet(r.data()), 0u);
    EXPECT_EQ(FWU_METADATA_BankStateGet(r.data(), 0), 0xFC);
    EXPECT_EQ(FWU_METADATA_BankStateGet(r.data(), 1), 0xFE);
    EXPECT_EQ(FWU_METADATA_BankStateGet(r.data(), 2), 255);
    EXPECT_EQ(FWU_METADATA_AcceptedGet(r.data(), 0), 1u);
    EXPECT_EQ(FWU_METADATA_AcceptedGet(r.data(), 1), 0u);
    r[26] = 0x5A;  // bytes 26 and 27 are not a bank's state
    EXPECT_EQ(FWU_METADATA_BankStateGet(r.data(), 2), 255);
    // A non-zero word right behind bank 0's must not show up as the accepted word of bank 2, which
    // reads as 0.
    Put32(&r[92], 7);
    EXPECT_EQ(FWU_METADATA_AcceptedGet(r.data(), 2), 0u);

    // Comparing the whole record afterwards shows that a setter with a bank out of range writes
    // nothing anywhere, not just outside the bank fields.
    const Record before = r;
    FWU_METADATA_BankStateSet(r.data(), 2, 0x00);
    FWU_METADATA_AcceptedSet(r.data(), 2, 9);
    FWU_METADATA_BankStateSet(r.data(), 0xFFFFFFFFu, 0x00);
    EXPECT_EQ(r, before) << "setters ignore banks beyond 1";

    FWU_METADATA_BankStateSet(r.data(), 1, kFwuBankAccepted);
    FWU_METADATA_AcceptedSet(r.data(), 1, 1);
    EXPECT_EQ(r[25], 0xFC);
    EXPECT_EQ(Get32(&r[112]), 1u);

    // Setting the index first moves the old one to offset 12. From 0, setting 1 leaves 0 there,
    // and setting 7 then leaves 1.
    FWU_METADATA_ActiveIndexSet(r.data(), 1);
    EXPECT_EQ(Get32(&r[8]), 1u);
    EXPECT_EQ(Get32(&r[12]), 0u);
    FWU_METADATA_ActiveIndexSet(r.data(), 7);  // no range check
    EXPECT_EQ(Get32(&r[8]), 7u);
    EXPECT_EQ(Get32(&r[12]), 1u);
}

TEST(FwuMetadataWrite, ErasesAndWritesBothCopiesInOrder)
{
    BankBoard board;
    Record r;
    ASSERT_EQ(FWU_METADATA_Read(r.data()), 0);
    ASSERT_EQ(FWU_METADATA_ActiveIndexGet(r.data()), 0u);
    Put32(&r[0], 0xDEADBEEF);  // the caller's stale CRC
    // The expected record is built with the single setters, so ActivateBank must do exactly what
    // the three together do.
    Record want = r;
    FWU_METADATA_ActiveIndexSet(want.data(), 1);
    FWU_METADATA_BankStateSet(want.data(), 1, kFwuBankAccepted);
    FWU_METADATA_AcceptedSet(want.data(), 1, 1);
    // Drops the calls logged so far, so that the count of four below belongs to the write alone.
    bank::ClearToolCalls(board);

    // Activating bank 1: index, state and accepted word, then both copies.
    ASSERT_EQ(FWU_METADATA_ActivateBank(r.data(), 1), 0);
    EXPECT_EQ(r, want) << "the caller's record holds the changes, its CRC untouched";
    EXPECT_EQ(Get32(&r[12]), 0u) << "previous_active_index";
    EXPECT_EQ(r[25], kFwuBankAccepted);
    EXPECT_EQ(Get32(&r[112]), 1u);
    const Record caller = r;

    auto calls = bank::ToolCalls(board, {"flash_erase", "nandwrite"});
    // The first copy is erased and written in full before the second is erased. A stop halfway
    // therefore leaves at least one copy intact.
    ASSERT_EQ(calls.size(), 4u);
    EXPECT_EQ(calls[0], "flash_erase /dev/mtd2 0 0");
    // rfind with position 0 compares only the start, because the rest of the temporary file's name
    // is not fixed here.
    EXPECT_EQ(calls[1].rfind("nandwrite -p /dev/mtd2 /tmp/fwu_mdata.", 0), 0u) << calls[1];
    EXPECT_EQ(calls[2], "flash_erase /dev/mtd3 0 0");
    EXPECT_EQ(calls[3].rfind("nandwrite -p /dev/mtd3 /tmp/fwu_mdata.", 0), 0u) << calls[3];

    for (const char* dev : {"/dev/mtd2", "/dev/mtd3"}) {
        const std::string img = board.read(dev);
        ASSERT_EQ(img.size(), 2u * 16384) << dev;
        // The CRC on flash is fresh and matches bytes 4 to 119, although the caller's record still
        // carries 0xDEADBEEF.
        EXPECT_EQ(Get32(reinterpret_cast<const uint8_t*>(img.data())), bank::Crc(img.substr(4, 116))) << dev;
        EXPECT_EQ(img.substr(4, 116), std::string(caller.begin() + 4, caller.end())) << dev;
        // The search starts at 120, just after the record, and must find nothing but erased bytes
        // up to the end of both blocks.
        EXPECT_EQ(img.find_first_not_of('\xFF', 120), std::string::npos) << dev << ": rest erased";
    }
    Record back;
    EXPECT_EQ(FWU_METADATA_Read(back.data()), 0);
    EXPECT_EQ(FWU_METADATA_ActiveIndexGet(back.data()), 1u);
    EXPECT_TRUE(std::filesystem::is_empty(board.path("/tmp"))) << "the temporary file is removed";
}

TEST(FwuMetadataWrite, OneFailedCopyStillSucceeds)
{
    // One good copy is enough for a result of 0. Only when neither could be written does the call
    // return 1.
    struct Case {
        const char* fail;  // BOARD_FAIL
        int want;
        bool mtd2_ok, mtd3_ok;  // copy holds the new record
        bool mtd2_old;          // copy keeps the old record (its erase failed)
    } cases[] = {
        {"nandwrite:mtd2", 0, false, true, false},
        {"nandwrite:mtd3", 0, true, false, false},
        {"nandwrite", 1, false, false, false},
        // Without its erase the copy is not written (flash needs erasing) and keeps the old record.
        {"flash_erase:mtd2", 0, false, true, true},
    };
    for (const Case& c : cases) {
        BankBoard board;
        Record old_rec, r;
        ASSERT_EQ(FWU_METADATA_Read(old_rec.data()), 0);
        // The old record is kept aside to compare with a copy whose erase failed.
        r = old_rec;
        FWU_METADATA_ActiveIndexSet(r.data(), 1);
        setenv("BOARD_FAIL", c.fail, 1);
        EXPECT_EQ(FWU_METADATA_Write(r.data()), c.want) << c.fail;
        unsetenv("BOARD_FAIL");
        const std::string m2 = board.read("/dev/mtd2"), m3 = board.read("/dev/mtd3");
        const std::string want_body(r.begin() + 4, r.end());
        // The CRC is worked out from the new body, since the one inside r still belongs to the old
        // contents.
        auto holds_new = [&](const std::string& img) {
            return img.substr(4, 116) == want_body && Get32(reinterpret_cast<const uint8_t*>(img.data())) ==
                                                          bank::Crc(want_body);
        };
        EXPECT_EQ(holds_new(m2), c.mtd2_ok) << c.fail;
        EXPECT_EQ(holds_new(m3), c.mtd3_ok) << c.fail;
        if (c.mtd2_old)
            EXPECT_EQ(m2.substr(0, 120), Bytes(old_rec)) << c.fail;
        Record back;
        if (c.want == 0) {
            EXPECT_EQ(FWU_METADATA_Read(back.data()), 0) << c.fail;
            // Where the erase of the first copy failed, its old record is still valid and is read
            // first, so the new index is not expected there.
            if (!c.mtd2_old)
                EXPECT_EQ(FWU_METADATA_ActiveIndexGet(back.data()), 1u) << c.fail << ": the good copy is read";
        }
    }
}

TEST(FwuMetadataWrite, CrcAlwaysCoversBytes4To119)
{
    BankBoard board;
    Record r;
    ASSERT_EQ(FWU_METADATA_Read(r.data()), 0);
    // Sizes above and far below 120 and the largest possible one. The record must be written and
    // read back with each.
    for (uint32_t size : {200u, 0u, 3u, 0xFFFFFFFFu}) {
        Put32(&r[16], size);  // metadata_size from flash is not trusted for the CRC range
        ASSERT_EQ(FWU_METADATA_Write(r.data()), 0) << size;
        Record back;
        EXPECT_EQ(FWU_METADATA_Read(back.data()), 0) << size;
        EXPECT_EQ(Get32(&back[16]), size);
        EXPECT_EQ(Get32(&back[0]), FWU_METADATA_Crc(r.data()));
    }
}

TEST(FwuMetadataWrite, DoesNotFollowAPlantedLink)
{
    BankBoard board;
    board.write("/victim", "keep me");
    // The link has the same name prefix as the temporary file of a write. The write must neither
    // go through it to the target nor replace it.
    std::filesystem::create_symlink(board.path("/victim"), board.path("/tmp/fwu_mdata.bin"));
    Record r;
    ASSERT_EQ(FWU_METADATA_Read(r.data()), 0);
    ASSERT_EQ(FWU_METADATA_Write(r.data()), 0);
    EXPECT_EQ(board.read("/victim"), "keep me");
    EXPECT_TRUE(std::filesystem::is_symlink(board.path("/tmp/fwu_mdata.bin")));
}

TEST(FwuMetadataDump, HexLines)
{
    Record r;
    for (std::size_t i = 0; i < r.size(); ++i)
        r[i] = static_cast<uint8_t>(i);
    const std::string out = bank::Capture([&] { FWU_METADATA_Dump(r.data()); });
    const auto lines = bank::Lines(out);
    // 120 bytes at 16 to a line make seven full lines and one of 8, plus the title line. The last
    // line starts at 0x70 = 112.
    ASSERT_EQ(lines.size(), 9u);
    EXPECT_EQ(lines[0], "--- FWU Metadata Hex Dump (Size: 120 bytes) ---");
    EXPECT_EQ(lines[1], "00 01 02 03 04 05 06 07 08 09 0a 0b 0c 0d 0e 0f ");
    EXPECT_EQ(lines[8], "70 71 72 73 74 75 76 77 ");
    // Each byte is followed by a space, the last one of a line too.
    EXPECT_EQ(out.substr(out.size() - 2), " \n");
}
