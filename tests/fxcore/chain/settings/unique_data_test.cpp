// The device identity file.
#include "fxcore/chain/settings/unique_data.h"
#include "support/board_fixture.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>

namespace {

// Writes identity files to a test board, loads them, and checks the returned state, the printed
// lines and the values the getters give. The load keeps its result in shared state behind the
// getters, so each check follows its own load. Output is captured around the load alone, because
// the messages are part of what is tested.
constexpr const char* kIdentity = "/usr/local/R382/unique_data/unique_data.json";

// A null argument leaves its key out, while an empty string would write the key with an empty
// value. Values are inserted without escaping, so they must not contain quotes or backslashes.
std::string Id(const char* model, const char* sysex, const char* machine, const char* pedal)
{
    std::string s = "{";
    auto add = [&s](const char* k, const char* v) {
        if (!v)
            return;
        // Only the brace is present before the first key, so size 1 means no comma yet.
        if (s.size() > 1)
            s += ",";
        s += std::string("\"") + k + "\":\"" + v + "\"";
    };
    add("model", model);
    add("sysExID", sysex);
    add("machineType", machine);
    add("isPedal", pedal);
    return s + "}";
}

TEST(UniqueData, FileCases)
{
    struct Case {
        const char* name;
        std::optional<std::string> file;
        int32_t state;
        const char* line;     // a line the load prints
        const char* summary;  // the summary line
        uint32_t machine, pedal;
    };
    // A model mismatch gives -1 but does not stop the load: the MARVIT2 case still reports its own
    // id 01020304. A missing or non-hexadecimal id falls back to 002E006E, and machine types 2 and
    // 3 and pedal value 2 become 0.
    const Case cases[] = {
        {"the board's file", std::nullopt, 0, nullptr,
         "[UniqueData] state=0 model=MARVIT sysExID=002E006E machineType=0 pcbModelID=0\n", 0, 0},
        {"another id", Id("MARVIT", "12345678", "1", "1"), 0, nullptr,
         "[UniqueData] state=0 model=MARVIT sysExID=12345678 machineType=1 pcbModelID=0\n", 1, 1},
        {"no id", Id("MARVIT", nullptr, "0", "0"), 0, nullptr, "sysExID=002E006E", 0, 0},
        {"short id", Id("MARVIT", "2E006E", "3", "1"), 0, nullptr, "sysExID=002E006E machineType=0", 0, 1},
        {"id that is not hexadecimal", Id("MARVIT", "XYZ", "2", "2"), 0, nullptr, "sysExID=002E006E machineType=0", 0, 0},
        {"model MARVIT2", Id("MARVIT2", "01020304", "0", "0"), -1,
         "[UniqueData][ERROR] model mismatch: \"MARVIT2\" != \"MARVIT\"\n", "state=-1 model=MARVIT2 sysExID=01020304", 0, 0},
        {"model in lower case", Id("marvit", nullptr, nullptr, nullptr), -1, "model mismatch: \"marvit\"", "state=-1 model=marvit", 0, 0},
        {"no model", Id(nullptr, nullptr, nullptr, nullptr), -1, "model mismatch: \"\" != \"MARVIT\"", "state=-1 model= ", 0, 0},
        {"long model cut to 15", Id("MARVITMARVITMARVIT", nullptr, nullptr, nullptr), -1, "\"MARVITMARVITMAR\"", nullptr, 0, 0},
        {"empty file", std::string(""), -1,
         "[UniqueData][ERROR] UniqueData file is empty or broken: /usr/local/R382/unique_data/unique_data.json\n", "state=-1", 0, 0},
        {"not JSON", std::string("{\"model\": \"MARVIT\""), -1, "UniqueData file is empty or broken", "state=-1", 0, 0},
    };
    TestBoard board;
    // Read before the loop overwrites the file, so that the first case can load the board's own
    // content.
    const std::string factory = board.read(kIdentity);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        board.write(kIdentity, c.file ? *c.file : factory);
        testing::internal::CaptureStdout();
        int32_t state = UniqueData_Load();
        // Pushes buffered text into the capture before it is collected.
        std::fflush(stdout);
        std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(state, c.state);
        if (c.line) {
            EXPECT_NE(out.find(c.line), std::string::npos) << out;
        }
        if (c.summary) {
            EXPECT_NE(out.find(c.summary), std::string::npos) << out;
        }
        // The getters are checked only after a successful load; a failed one is judged by its
        // state and output.
        if (c.state == 0) {
            EXPECT_EQ(UniqueData_GetMachineType(), c.machine);
            EXPECT_EQ(UniqueData_GetIsPedal(), c.pedal);
            EXPECT_STREQ(UniqueData_GetModelName(), "MARVIT");
        }
    }
}

TEST(UniqueData, IdBytesAreLeastSignificantFirst)
{
    TestBoard board;
    board.write(kIdentity, Id("MARVIT", "2E006E", "0", "0"));
    testing::internal::CaptureStdout();
    ASSERT_EQ(UniqueData_Load(), 0);
    testing::internal::GetCapturedStdout();
    const uint8_t* id = UniqueData_GetSysExId();
    // "2E006E" is read as the number 0x002E006E and stored lowest byte first, giving 6E 00 2E 00.
    // The short text is thus padded at its high end.
    EXPECT_EQ(id[0], 0x6E);
    EXPECT_EQ(id[1], 0x00);
    EXPECT_EQ(id[2], 0x2E);
    EXPECT_EQ(id[3], 0x00);
}

TEST(UniqueData, MissingFilePrintsNotFoundThenTheSummary)
{
    TestBoard board;
    std::filesystem::remove(board.path(kIdentity));
    testing::internal::CaptureStdout();
    int32_t state = UniqueData_Load();
    std::fflush(stdout);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(state, -1);
    const std::string notFound =
        "[UniqueData][ERROR] UniqueData file not found: /usr/local/R382/unique_data/unique_data.json\n";
    const std::size_t at = out.find(notFound);
    ASSERT_NE(at, std::string::npos) << out;
    // The search starts behind the error line, so a summary printed before it would not be found.
    EXPECT_NE(out.find("[UniqueData] state=-1 model=", at + notFound.size()), std::string::npos) << out;
}

}  // namespace
