// UI info files of the NAM and IR libraries: size limits, defaults and the
// read-once cache.
#include "fxcore/models/ir_ui_info.h"
#include "fxcore/models/nam_ui_info.h"
#include "fxcore/models/ui_info.h"

#include "support/board_fixture.h"
#include "support/captured_stdout.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <string>

namespace {

// One row per library, so a test body runs unchanged for both. load and forget are the library's
// own functions, path is the name the board fixture turns into a real file, and tag opens the line
// printed on a fallback.
struct Lib {
    const char* what;
    ModelLib lib;
    const char* (*load)(void);
    void (*forget)(void);
    const char* path;
    const char* tag;
};
const Lib kLibs[] = {
    {"NAM", kModelLibNam, NamUiInfo_Load, NamUiInfo_Forget, "/usr/local/R382/nam_data/nam_ui_info.json",
     "[NamUiInfo] NAM"},
    {"IR", kModelLibIr, IrUiInfo_Load, IrUiInfo_Forget, "/usr/local/R382/ir_data/ir_ui_info.json", "[IrUiInfo] IR"},
};

// A JSON text of exactly n bytes.
std::string TextOf(std::size_t n)
{
    const std::string head = "{\"parameters\":[],\"pad\":\"";
    const std::string tail = "\"}";
    // The fixed parts take 24 and 2 bytes, so n = 60 gives 34 pad characters. n must be at least
    // 26: below that the unsigned subtraction wraps and the string constructor throws.
    return head + std::string(n - head.size() - tail.size(), 'p') + tail;
}

class UiInfoTest : public testing::Test {
protected:
    void SetUp() override
    {
        board_ = std::make_unique<TestBoard>("", false);
        // The cached texts live outside the fixture, so without these calls a test could be served
        // the text an earlier one loaded.
        NamUiInfo_Forget();
        IrUiInfo_Forget();
    }
    std::unique_ptr<TestBoard> board_;
};

}  // namespace

TEST_F(UiInfoTest, BuiltInDefaults)
{
    EXPECT_STREQ(UiInfo_Default(kModelLibNam),
                 "{\"parameters\":[{\"id\":0,\"label\":\"Input\"},{\"id\":1,\"label\":\"Volume\"},{\"id\":2,\"label\":"
                 "\"Bass\"},{\"id\":3,\"label\":\"Middle\"},{\"id\":4,\"label\":\"Treble\"},{\"id\":6,\"label\":"
                 "\"Alias Suppression\",\"init\":0}]}");
    EXPECT_STREQ(UiInfo_Default(kModelLibIr),
                 "{\"parameters\":[{\"id\":0,\"label\":\"Low\"},{\"id\":1,\"label\":\"High\"},{\"id\":2,\"label\":"
                 "\"Balance\"},{\"id\":3,\"label\":\"Volume\"}]}");
    // A library without built-in text gives null, not an empty string, so callers have to check.
    EXPECT_EQ(UiInfo_Default(kModelLibDaz), nullptr);
}

TEST_F(UiInfoTest, FileSizesAndTheirReasons)
{
    struct Case {
        const char* what;
        int size;  // -1: no file
        bool used;
        const char* reason;  // null: the missing-file line; "" no line
    };
    // The 2047 and 2048 byte rows pin the size limit from both sides. The longer file is refused
    // as a whole rather than cut, since the load must then return the default.
    const Case cases[] = {
        {"missing", -1, false, nullptr},
        {"empty", 0, false, "空"},
        {"2047 bytes", 2047, true, ""},
        {"2048 bytes", 2048, false, "バッファ超過/読み込み失敗"},
        {"small", 60, true, ""},
    };
    for (const Lib& l : kLibs) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(l.what) + " " + c.what);
            // Drops the text cached by the previous case; otherwise the load below would never
            // look at the new file.
            l.forget();
            std::remove(board_->path(l.path).c_str());
            // Size 0 bypasses TextOf, which cannot build a text shorter than its fixed parts.
            const std::string text = c.size > 0 ? TextOf(std::size_t(c.size)) : std::string();
            if (c.size >= 0)
                board_->write(l.path, text);
            const char* got = nullptr;
            const std::string out = Captured([&] { got = l.load(); });
            if (c.used)
                EXPECT_EQ(std::string(got), text);
            else
                EXPECT_STREQ(got, UiInfo_Default(l.lib));
            if (!c.reason)
                EXPECT_EQ(out, std::string(l.tag) + " UI 情報が無いため内蔵既定値を使う: " + l.path + "\n");
            else if (*c.reason)
                EXPECT_EQ(out, std::string(l.tag) + " UI 情報を読めない(" + c.reason + ")ため内蔵既定値を使う: " +
                                   l.path + "\n");
            else
                EXPECT_EQ(out, "");
            // Later loads neither read the file nor print again.
            const std::string again = Captured([&] { EXPECT_STREQ(l.load(), got); });
            EXPECT_EQ(again, "");
        }
    }
}

TEST_F(UiInfoTest, NewFileAppliesOnlyAfterAForget)
{
    for (const Lib& l : kLibs) {
        SCOPED_TRACE(l.what);
        board_->write(l.path, "{\"parameters\":[{\"id\":0,\"label\":\"Old\"}]}");
        // Copied into a string, so the comparison below does not depend on what the returned
        // pointer shows later.
        const std::string first = l.load();
        board_->write(l.path, "{\"parameters\":[{\"id\":0,\"label\":\"New\"}]}");
        EXPECT_EQ(std::string(l.load()), first);
        l.forget();
        EXPECT_EQ(std::string(l.load()), "{\"parameters\":[{\"id\":0,\"label\":\"New\"}]}");
        // A file that breaks after a forget falls back to the default, once.
        board_->write(l.path, "");
        l.forget();
        // The forget also dropped the good "New" text, so a failed read ends at the default and
        // not at the last text that worked.
        EXPECT_STREQ(l.load(), UiInfo_Default(l.lib));
    }
}
