// Staged flash writes and the read-back of raw partitions with bad blocks.
#include "common/flash_stage.h"

#include "support/bank_board.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <sys/stat.h>

namespace {

TEST(FlashStage, StagesPrivatelyThenWritesAroundBadBlocks)
{
    BankBoard board;
    // Block 1 is bad, so the 30000 bytes, which need two blocks of 16384, have to go to blocks 0
    // and 2.
    board.write("/dev/mtd0.geometry", "erasesize 16384\nbad 1\n");
    std::string data;
    // Each line holds its own offset, so data that lands in the wrong place does not compare equal
    // by chance.
    while (data.size() < 30000)
        data += "stage " + std::to_string(data.size()) + "\n";
    data.resize(30000);

    FlashStage st;
    ASSERT_EQ(FlashStage_Open(&st), 0);
    struct stat sb;
    ASSERT_EQ(stat(st.path, &sb), 0);
    // Only the owner may read or write the staged file, and it lies under the board's own /tmp.
    EXPECT_EQ(sb.st_mode & 0777, 0600u);
    EXPECT_EQ(std::string(st.path).rfind(board.path("/tmp/"), 0), 0u) << st.path;
    // Two writes of unequal size show that size and crc build up across calls.
    ASSERT_EQ(FlashStage_Write(&st, data.data(), 10000), 0);
    ASSERT_EQ(FlashStage_Write(&st, data.data() + 10000, 20000), 0);
    EXPECT_EQ(st.size, 30000u);
    EXPECT_EQ(st.crc, bank::Crc(data));

    uint32_t crc = 0;
    EXPECT_EQ(FlashStage_WriteMtd(&st, "/dev/mtd0", &crc), 0);
    EXPECT_EQ(crc, bank::Crc(data));
    const std::string img = board.read("/dev/mtd0");
    EXPECT_EQ(img.substr(0, 16384), data.substr(0, 16384));
    // The first 16384 bytes fill block 0. The other 13616 continue at offset 32768, the start of
    // block 2.
    EXPECT_EQ(img.substr(2 * 16384, 30000 - 16384), data.substr(16384));
    EXPECT_EQ(bank::ToolCalls(board, {"flash_erase", "nandwrite"}).front(), "flash_erase /dev/mtd0 0 0");

    setenv("BOARD_FAIL", "nandwrite:mtd1", 1);
    EXPECT_EQ(FlashStage_WriteMtd(&st, "/dev/mtd1", nullptr), -1);
    unsetenv("BOARD_FAIL");
    // Copied before Close, so that the file's name is still at hand for the check that it is gone.
    const std::string path = st.path;
    FlashStage_Close(&st);
    EXPECT_FALSE(std::filesystem::exists(path));
    EXPECT_EQ(st.fd, -1);
    FlashStage_Close(&st);  // closed: ignored
}

TEST(FlashStage, ReadBack)
{
    BankBoard board;
    // Taken before the geometry changes, as the reference for the expected checksums.
    const std::string img = board.read("/dev/mtd4");
    // -1 stands for a device that is no flash partition, -2 for a length that cannot be read in
    // full. With one of four blocks bad only 49152 bytes can be had, so asking for 65536 fails. A
    // length of 20000 reaches into block 1, where the read error is.
    struct Case {
        const char* name;
        const char* geometry;
        uint64_t length;
        int want;
    };
    const Case cases[] = {
        {"whole", "erasesize 16384\n", 4 * 16384, 0},
        {"past the end", "erasesize 16384\n", 4 * 16384 + 1, -2},
        {"bad blocks take room", "erasesize 16384\nbad 0\n", 4 * 16384, -2},
        {"read error", "erasesize 16384\nreaderr 1\n", 20000, -2},
        {"not a flash partition", "", 100, -1},
    };
    for (const Case& c : cases) {
        board.write("/dev/mtd4.geometry", c.geometry);
        uint32_t crc = 0;
        EXPECT_EQ(FlashStage_MtdCrc("/dev/mtd4", c.length, &crc), c.want) << c.name;
        if (c.want == 0)
            EXPECT_EQ(crc, bank::Crc(img.substr(0, c.length))) << c.name;
    }
    board.write("/dev/mtd4.geometry", "erasesize 16384\nbad 0\n");
    uint32_t crc = 0;
    // With block 0 bad, reading starts at block 1, so the first 100 bytes come from offset 16384.
    ASSERT_EQ(FlashStage_MtdCrc("/dev/mtd4", 100, &crc), 0);
    EXPECT_EQ(crc, bank::Crc(img.substr(16384, 100))) << "the good block after the bad one";
    EXPECT_EQ(FlashStage_MtdCrc("/dev/mtd9", 1, &crc), -1);
    // The size is that of the whole partition, with the bad block counted. A missing device gives
    // 0.
    EXPECT_EQ(FlashStage_MtdSize("/dev/mtd4"), 4u * 16384);
    EXPECT_EQ(FlashStage_MtdSize("/dev/mtd9"), 0u);
}

}  // namespace
