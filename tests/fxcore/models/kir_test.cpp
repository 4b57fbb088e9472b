// Kir files and the per-unit requested and loaded IR names.
#include "fxcore/models/kir.h"

#include "support/board_fixture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

// The device path of the IR folder. The tests hand it to the board, which maps it to a real file
// through path().
const std::string kDir = "/usr/local/R382/ir_data/";

// Builds a file image of the given size, all zero except for `first`, stored as a raw float at
// offset 0. A test can then tell from buf[0] whether the file's content reached the buffer.
std::string KirBytes(std::size_t size, float first)
{
    std::string s(size, '\0');
    // A size below four bytes has no room for the float, so such an image stays all zero.
    if (size >= 4)
        std::memcpy(&s[0], &first, 4);
    return s;
}

class KirTest : public testing::Test {
protected:
    // The names are held per unit outside the fixture, so units 0 to 13 are cleared before each
    // test. Otherwise a name loaded by one test could make the next one skip its read.
    void SetUp() override
    {
        board_ = std::make_unique<TestBoard>("", false);
        for (uint32_t u = 0; u < 14; ++u) {
            Kir_SetRequested(u, nullptr);
            Kir_ForgetLoaded(u);
        }
    }
    void Write(const std::string& name, const std::string& bytes) { board_->write(kDir + name, bytes); }
    // The default impulse is zero in every tap except the last, which is exactly 1. The loop
    // condition i + 1 < kKirTaps leaves that last tap to the return line.
    static bool IsDefault(const std::vector<float>& b)
    {
        for (uint32_t i = 0; i + 1 < kKirTaps; ++i)
            if (b[i] != 0.0f)
                return false;
        return b[kKirTaps - 1] == 1.0f;
    }
    std::unique_ptr<TestBoard> board_;
};

}  // namespace

TEST_F(KirTest, FilesThatCannotBeUsedGiveTheDefaultImpulse)
{
    struct Case {
        const char* name;
        long size;  // -1: no file
        const char* line;
    } cases[] = {
        {"short.kir", 8191, "[Kir] サイズが 8192 でない: 8191 (/usr/local/R382/ir_data/short.kir)\n"},
        {"long.kir", 8193, "[Kir] サイズが 8192 でない: 8193 (/usr/local/R382/ir_data/long.kir)\n"},
        {"missing.kir", -1, "[Kir] open 失敗: /usr/local/R382/ir_data/missing.kir\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A size of -1 writes nothing, which leads to the open failure. The other two sizes miss
        // 8192 by one byte on either side.
        if (c.size >= 0)
            Write(c.name, KirBytes(std::size_t(c.size), 0.25f));
        // The fill of 3 differs from both values of the default impulse, so the check passes only
        // if the failing call wrote the whole buffer.
        std::vector<float> buf(kKirTaps, 3.0f);
        Kir_SetRequested(4, c.name);
        testing::internal::CaptureStdout();
        EXPECT_EQ(Kir_ApplyUnit(4, buf.data()), -1);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.line);
        EXPECT_TRUE(IsDefault(buf));
        // The loaded name must stay empty after a failure. If it were recorded, the second apply
        // would take the file as loaded and not try again.
        EXPECT_STREQ(Kir_LoadedName(4), "");
        // A failed load is tried again.
        testing::internal::CaptureStdout();
        EXPECT_EQ(Kir_ApplyUnit(4, buf.data()), -1);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.line);
    }
}

TEST_F(KirTest, ReadsOncePerRequestedNameUntilForgotten)
{
    Write("a.kir", KirBytes(8192, 0.5f));
    // unlink() works on the real file system, so the board's mapping of the device path is needed
    // here.
    const std::string real = board_->path(kDir + "a.kir");
    std::vector<float> buf(kKirTaps, 0.0f);
    Kir_SetRequested(2, "a.kir");
    ASSERT_EQ(Kir_ApplyUnit(2, buf.data()), 0);
    EXPECT_EQ(buf[0], 0.5f);
    EXPECT_STREQ(Kir_LoadedName(2), "a.kir");

    struct Step {
        const char* what;
        bool forget;
        float expect;  // buf[0] after the apply: 0.5 read again, 9 left alone
    } steps[] = {{"same name again", false, 9.0f}, {"after forget", true, 0.5f}, {"again", false, 9.0f}};
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        if (s.forget)
            Kir_ForgetLoaded(2);
        // 9 marks the buffer as untouched. The file holds 0.5, so reading buf[0] afterwards shows
        // which of the two happened, while the return value is 0 either way.
        buf[0] = 9.0f;
        EXPECT_EQ(Kir_ApplyUnit(2, buf.data()), 0);
        EXPECT_EQ(buf[0], s.expect);
    }
    // Removing the file shows that the second apply does not touch it.
    ASSERT_EQ(::unlink(real.c_str()), 0);
    buf[0] = 9.0f;
    EXPECT_EQ(Kir_ApplyUnit(2, buf.data()), 0);
    EXPECT_EQ(buf[0], 9.0f);
}

TEST_F(KirTest, NamesUnitsAndArguments)
{
    // One character more than fits: of 64 characters the first 63 are kept.
    const std::string name64(64, 'n');
    Kir_SetRequested(0, name64.c_str());
    EXPECT_EQ(std::string(Kir_RequestedName(0)), name64.substr(0, 63));
    Kir_SetRequested(0, "");
    EXPECT_STREQ(Kir_RequestedName(0), "");

    std::vector<float> buf(kKirTaps, 3.0f);
    // Nothing requested: 0, buffer untouched.
    EXPECT_EQ(Kir_ApplyUnit(0, buf.data()), 0);
    EXPECT_EQ(buf[0], 3.0f);
    // Unit 14 is the first one out of range. Unlike a file that fails to load, it gets no default
    // impulse: the 3 stays in the buffer.
    EXPECT_EQ(Kir_ApplyUnit(14, buf.data()), -1);
    EXPECT_EQ(buf[0], 3.0f);
    EXPECT_EQ(Kir_ApplyUnit(0, nullptr), -1);
    // With a unit out of range these two calls have no result to check; the test only needs them
    // to return.
    Kir_SetRequested(14, "x.kir");
    Kir_ForgetLoaded(14);
    EXPECT_EQ(Kir_RequestedName(14), nullptr);

    Kir_DefaultImpulse(buf.data());
    EXPECT_TRUE(IsDefault(buf));
    // A null buffer must be accepted here without a write.
    Kir_DefaultImpulse(nullptr);
}
