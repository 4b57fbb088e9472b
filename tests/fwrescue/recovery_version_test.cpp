// Versions, key files and board id read from the simulated board.
#include "fwrescue/recovery_port.h"
#include "fwrescue/recovery_version.h"

#include "support/board_fixture.h"

#include <gtest/gtest.h>
#include <string>

namespace {

// Lays content as a file on the board and reads one key back. The buffer is filled with "Unknown"
// first, so a key that is not found shows up as that default.
std::string Key(const TestBoard& board, const std::string& content, const char* key)
{
    board.write("/etc/v.txt", content);
    char out[kRecoveryVersionSize] = "Unknown";
    Recovery_ReadKeyValue("/etc/v.txt", key, out);
    return out;
}

// Blanks before the key and the line end after the value are dropped. The '=' must follow the key
// at once, so "SYSTEMX=9" and "SYSTEM = 4" do not match, and the first matching line wins.
TEST(RecoveryVersion, KeyValueLines)
{
    TestBoard board("", false);
    EXPECT_EQ(Key(board, "  SYSTEM=1.20\r\n", "SYSTEM"), "1.20");
    EXPECT_EQ(Key(board, "\tSYSTEM=1.20\n", "SYSTEM"), "1.20");
    EXPECT_EQ(Key(board, "SYSTEMX=9\n", "SYSTEM"), "Unknown");
    EXPECT_EQ(Key(board, "SYSTEMX=9\nSYSTEM=2\nSYSTEM=3\n", "SYSTEM"), "2");
    EXPECT_EQ(Key(board, "SYSTEM = 4\n", "SYSTEM"), "Unknown");
    // The value has 18 characters and is cut to the first 15.
    EXPECT_EQ(Key(board, "SYSTEM=0123456789abcdefgh\n", "SYSTEM"), "0123456789abcde");
    // An empty value still counts as found: it replaces the default.
    EXPECT_EQ(Key(board, "SYSTEM=\n", "SYSTEM"), "");
    char out[kRecoveryVersionSize] = "kept";
    // A missing file leaves the buffer alone, so the caller's default stands.
    Recovery_ReadKeyValue("/etc/missing.txt", "SYSTEM", out);
    EXPECT_STREQ(out, "kept");
}

// A field runs from the end of its key to the next underscore or the end of the text. The key
// counts only where a field begins: in "XBOOT1v9_BOOT1v1" the first BOOT1 is passed over and the
// value is "v1".
TEST(RecoveryVersion, FieldsOfAVersionText)
{
    struct Case {
        const char* text;
        const char* key;
        const char* value;
    };
    const Case cases[] = {
        {"BOOT1v1.0_BOOT2v1.1_SYSTEMv1.2", "BOOT1", "v1.0"},
        {"BOOT1v1.0_BOOT2v1.1_SYSTEMv1.2", "BOOT2", "v1.1"},
        {"BOOT1v1.0_BOOT2v1.1_SYSTEMv1.2", "SYSTEM", "v1.2"},
        {"XBOOT1v9_BOOT1v1", "BOOT1", "v1"},
        {"SYSTEMv1", "BOOT2", ""},
        {"BOOT1", "BOOT1", ""},
        {"", "BOOT1", ""},
    };
    for (const Case& c : cases) {
        // Not initialised here, so the call must write an empty string itself when the key is
        // absent.
        char out[kRecoveryFieldSize];
        Recovery_GetVersionField(c.text, c.key, out);
        EXPECT_STREQ(out, c.value) << c.text << " " << c.key;
    }
    char out[kRecoveryFieldSize];
    // The 80 sevens are cut to 63.
    Recovery_GetVersionField(("BOOT1" + std::string(80, '7')).c_str(), "BOOT1", out);
    EXPECT_EQ(std::string(out), std::string(63, '7'));
}

// An index outside 0 to 3 gives "*.**", which differs from the "Unknown" of a version the board
// does not have.
TEST(RecoveryVersion, FromTheBoardOnce)
{
    TestBoard board("--system 1.20 --contents 3.4 --fsbl v9.1 --fip v9.2");
    Recovery_ResetVersions();
    EXPECT_STREQ(Recovery_GetVersion(0), "v9.1");
    EXPECT_STREQ(Recovery_GetVersion(1), "v9.2");
    EXPECT_STREQ(Recovery_GetVersion(2), "1.20");
    EXPECT_STREQ(Recovery_GetVersion(3), "3.4");
    EXPECT_STREQ(Recovery_GetVersion(4), "*.**");
    EXPECT_STREQ(Recovery_GetVersion(-1), "*.**");
    board.write("/etc/system_version.txt", "SYSTEM=2.0\n");
    EXPECT_STREQ(Recovery_GetVersion(2), "1.20");  // never read again

    TestBoard bare("--no-versions");
    // Drops what was read from the first board; without it, index 2 would still give "1.20".
    Recovery_ResetVersions();
    for (int i = 0; i < 4; ++i)
        EXPECT_STREQ(Recovery_GetVersion(i), "Unknown") << i;
}

TEST(RecoveryPort, BoardIdFromTheStraps)
{
    // One board laid with id 5; then the straps set as make_board lays them:
    // bit 0 on GPIOI line 5, bit 1 on line 0, bit 2 on line 4.
    TestBoard board("--board-id 5");
    auto strap = [&](int id) {
        const int line_of_bit[3] = {5, 0, 4};
        for (int bit = 0; bit < 3; ++bit)
            board.write("/dev/gpiochip8/" + std::to_string(line_of_bit[bit]), std::to_string((id >> bit) & 1) + "\n");
    };
    bool laid = true;  // the first round reads the straps make_board wrote
    for (int id : {5, 7, 2, 0, 5}) {
        if (!laid)
            strap(id);
        laid = false;
        Recovery_PortReset();
        Recovery_PortInit();
        EXPECT_EQ(Recovery_GetBoardId(), id);
        // Pulls bit 0 low behind the cache: a fresh read would turn 5 into 4 and 7 into 6.
        board.write("/dev/gpiochip8/5", "0\n");  // cached after the first read
        EXPECT_EQ(Recovery_GetBoardId(), id);
        Recovery_PortReset();
    }
    // Only GPIOI line 0 high.
    strap(0);
    board.write("/dev/gpiochip8/0", "1\n");
    Recovery_PortReset();
    Recovery_PortInit();
    EXPECT_EQ(Recovery_GetBoardId(), 2);
    EXPECT_EQ(Recovery_PortGet(3), 0);
    Recovery_PortReset();
}

TEST(RecoveryPort, LedIsActiveLowAndMissingChipsStayDark)
{
    TestBoard board;
    Recovery_PortReset();
    Recovery_PortInit();
    EXPECT_EQ(board.read("/dev/gpiochip3/2"), "0\n");  // lit at request
    Recovery_LedOff();
    EXPECT_EQ(board.read("/dev/gpiochip3/2"), "1\n");
    Recovery_LedOn();
    EXPECT_EQ(board.read("/dev/gpiochip3/2"), "0\n");
    Recovery_PortSet(1, 1);  // inputs are not driven
    EXPECT_EQ(board.read("/dev/gpiochip8/5"), "0\n");
    Recovery_PortReset();

    // Without GPIO chips the calls must still return, and the id is 0, the same as with all straps
    // low.
    TestBoard empty("", false);
    Recovery_PortInit();
    Recovery_LedOn();
    EXPECT_EQ(Recovery_GetBoardId(), 0);
    Recovery_PortReset();
}

}  // namespace
